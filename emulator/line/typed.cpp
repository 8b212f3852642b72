// The trigger names typed on standard input, one a line, and what each does.
#include "server.h"

#include "messages.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <unistd.h>

namespace emulator {
namespace {

// Trigger names are short; a longer line is no name, and what comes before
// its end is not kept.
constexpr std::size_t kTypedLimit = 256;

} // namespace

void Emulator::take(Trigger t)
{
    if (t == Trigger::Clear) {
        m_pending.clear();
        m_scheduled.clear();
    }
    if (is_one_shot(t) && m_pending.size() + m_scheduled.size() >= kArmedLimit) {
        say(format(tr("%zu faults are armed already; %s is not"), kArmedLimit,
                   std::string(name_of(t)).c_str()));
    } else if (is_one_shot(t)) {
        m_pending.push_back(t);
        say(format(tr("armed for the next command: %s"), std::string(name_of(t)).c_str()));
    } else {
        raise(t);
    }
}

// The roll ones are on disk before the next command runs, so a restart
// finds the printer as that command saw it.
void Emulator::raise(Trigger t)
{
    m_printer.apply(t);
    keep_trigger(t);
    say(format(tr("now: %s (paper left %d lines)"), std::string(name_of(t)).c_str(),
               m_printer.paper_left()));
    tell_standing();
}

// Reads what the input has and takes each whole line; false once it is
// closed.
bool Emulator::read_typed()
{
    char buffer[512];
    const ssize_t n = read(m_input_fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        say(tr("standard input closed"));
        return false;
    }
    for (std::string_view in(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
         !in.empty();) {
        const auto end = in.find('\n');
        if (!m_typed_too_long)
            m_typed.append(in.substr(0, end));
        in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
        if (m_typed.size() > kTypedLimit) {
            say(format(tr("a typed line is longer than %zu bytes; ignored to its end"),
                       kTypedLimit));
            m_typed.clear();
            m_typed_too_long = true;
        }
        if (end != std::string_view::npos) {
            if (!m_typed_too_long)
                typed_line(std::move(m_typed));
            m_typed.clear();
            m_typed_too_long = false;
        }
    }
    return true;
}

void Emulator::typed_line(std::string text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return;
    text = text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
    if (const auto t = trigger_named(text)) {
        take(*t);
        return;
    }
    std::string names;
    for (const auto &n : kTriggers)
        names += " " + std::string(n.name);
    say(format(tr("no trigger is named \"%s\"; try:%s"), printable(text).c_str(), names.c_str()));
}

} // namespace emulator

// The trigger names typed on standard input, one a line, and what each does.
#include "server.h"

#include "messages.h"

#include <cerrno>

#include <unistd.h>

namespace emulator {

void Emulator::take(Trigger t)
{
    if (t == Trigger::Clear)
        m_pending.clear();
    if (is_one_shot(t)) {
        m_pending.push_back(t);
        say(format(tr("armed for the next command: %s"), std::string(name_of(t)).c_str()));
    } else {
        m_printer.apply(t);
        say(format(tr("now: %s (paper left %d lines)"), std::string(name_of(t)).c_str(),
                   m_printer.paper_left()));
    }
}

// Reads what standard input has and takes each whole line; false once it
// is closed.
bool Emulator::read_typed()
{
    char buffer[512];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        say(tr("standard input closed"));
        return false;
    }
    if (n > 0)
        m_typed.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = m_typed.find('\n')) != std::string::npos;) {
        typed_line(m_typed.substr(0, end));
        m_typed.erase(0, end + 1);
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

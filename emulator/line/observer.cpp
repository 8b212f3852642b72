/*
 * Turns a command-log row into one line of terminal text, and gives fiscal-emulator's terminal
 * observer its paper through console::paper and its log through say.
 */
#include "observer.h"

#include "console.h"
#include "server.h"

namespace emulator {

std::string log_text(const LogRow &row)
{
    std::string text = row.subject;
    // ST1 and ST2 appear only after a reply, so a request with no reply shows its subject alone.
    if (!row.reply.empty()) {
        text += ": " + row.reply + " ST1=" + std::to_string(row.st1) +
                " ST2=" + std::to_string(row.st2);
    }
    if (!row.fault.empty())
        text += " (" + row.fault + ")";
    return text;
}

void TerminalObserver::printed(const std::string &utf8, std::chrono::milliseconds, bool)
{
    console::paper(utf8);
}

void TerminalObserver::logged(const LogRow &row)
{
    say(log_text(row));
}

} // namespace emulator

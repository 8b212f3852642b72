// The printer's state kept in its file: taken at start, written after every
// change and before the answer that acknowledges it.
#include "server.h"

#include "messages.h"

namespace emulator {
namespace {

std::string error_text(const std::string &path, const SavedError &e)
{
    const std::string shown = printable(path);
    const char *file = shown.c_str();
    using Kind = SavedError::Kind;
    switch (e.kind) {
    case Kind::Empty:
        return format(tr("the state file %s is empty"), file);
    case Kind::NotOurs:
        return format(tr("%s is not a fiscal-emulator state file"), file);
    case Kind::ByteOrderMark:
        return format(tr("the state file %s begins with a byte order mark, which an editor "
                         "added: the file holds plain text without it"),
                      file);
    case Kind::CrLf:
        return format(tr("the state file %s has CR LF line ends, which an editor made: the file "
                         "ends its lines with LF alone"),
                      file);
    case Kind::Newer:
        return format(tr("the state file %s is of format version %s, newer than the %d this "
                         "fiscal-emulator reads"),
                      file, e.detail.c_str(), kSavedVersion);
    case Kind::Truncated:
        return format(tr("the state file %s is cut short: its checksum line is missing"), file);
    case Kind::Checksum:
        return format(tr("the state file %s is damaged: its checksum does not match"), file);
    case Kind::Malformed:
        return format(tr("the state file %s, line %d: not the \"%s\" line expected there"), file,
                      e.line, e.detail.c_str());
    case Kind::OutOfRange:
        return format(tr("the state file %s, line %d: %s is out of range"), file, e.line,
                      e.detail.c_str());
    }
    return file;
}

} // namespace

bool Emulator::keep_state(std::unique_ptr<StateFile> file, std::string &why)
{
    if (!file->moved_to().empty())
        say(format(tr("the old state is kept as %s"), printable(file->moved_to()).c_str()));
    if (file->text()) {
        if (const auto error = m_printer.restore(*file->text())) {
            why = error_text(file->path(), *error) + tr("; it is left as it is (--fresh moves it "
                                                        "aside and starts a new printer)");
            return false;
        }
        m_saved = *file->text();
        say(format(tr("printer state from %s"), printable(file->path()).c_str()));
    }
    m_state = std::move(file);
    if (!save_state()) {
        why = tr("the state cannot be kept");
        return false;
    }
    return true;
}

bool Emulator::save_state()
{
    if (!m_state || m_state_lost)
        return !m_state_lost;
    std::string text = m_printer.saved();
    if (text == m_saved)
        return true;
    std::string why;
    if (!m_state->write(text, why)) {
        say(why);
        m_state_lost = true;
        return false;
    }
    m_saved = std::move(text);
    return true;
}

} // namespace emulator

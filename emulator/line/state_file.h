// The printer's state on disk. Each write goes to a temporary file beside it,
// is flushed, renamed over it and the folder flushed, so a kill or power cut
// at any instant leaves the state before or the state after, whole. A lock
// file beside it keeps a second emulator off the same state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace emulator {

class StateFile {
public:
    // Takes the lock and reads the file; with fresh, first moves the file
    // that is there aside under a dated name (said in moved_to). nullptr,
    // and why, when it cannot; nothing is written then.
    static std::unique_ptr<StateFile> open(const std::string &path, bool fresh, std::string &why);
    ~StateFile();
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    const std::string &path() const { return m_path; }
    // The file's bytes; nullopt when there was none.
    const std::optional<std::string> &text() const { return m_text; }
    // Where fresh moved the old state; empty when there was none.
    const std::string &moved_to() const { return m_moved_to; }

    // Puts text in place of the file, durably; false with why.
    bool write(std::string_view text, std::string &why);

private:
    StateFile() = default;
    bool lock(std::string &why);
    bool move_aside(std::string &why);
    bool read(std::string &why);

    std::string m_path;
    int m_lock_fd = -1;
    int m_folder_fd = -1;
    std::optional<std::string> m_text;
    std::string m_moved_to;
};

} // namespace emulator

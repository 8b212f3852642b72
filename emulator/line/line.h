// The emulator's end of the serial line: a new pseudo-terminal, or a serial
// device (a null-modem cable to another machine).
#pragma once

#include <memory>
#include <string>

namespace emulator {

class Line {
public:
    // A new pseudo-terminal in raw mode, open to its owner alone; with link
    // not empty, a symbolic link there names it (an earlier emulator's link
    // to a /dev/pts/ terminal is replaced, anything else there is left alone
    // and refused).
    static std::unique_ptr<Line> pseudo_terminal(const std::string &link, std::string &why);
    // An existing serial device, raw, at baud and framing ("8N1"), taken
    // with an exclusive lock.
    static std::unique_ptr<Line> device(const std::string &path, int baud,
                                        const std::string &framing, std::string &why);

    ~Line();
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    // Non-blocking, for poll().
    int fd() const { return m_fd; }
    // The device the library is to open.
    const std::string &device_path() const { return m_path; }
    const std::string &link() const { return m_link; }
    bool is_pseudo_terminal() const { return m_keep >= 0; }

    // Bytes written to the line that the far side has not taken yet.
    int unread() const;

    // Hangs up. A pseudo-terminal closes and a new one takes its place
    // (device_path() changes; the link follows). A device drops DTR and RTS
    // until raise().
    bool hang_up(std::string &why);
    void raise();

private:
    Line() = default;
    bool open_pseudo_terminal(std::string &why);
    void close_all();

    int m_fd = -1;
    int m_keep =
        -1; // the terminal's own side, held so the line stays up between the library's opens
    std::string m_path;
    std::string m_link;
};

} // namespace emulator

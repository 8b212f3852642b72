// The control socket's file: made mode 0600 on a path no other user may
// change (folders.h); a stale socket there (nobody listening) is replaced, a
// live one refused; removed when this goes, from the folder it was made in,
// unless another took its place meanwhile.
#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

namespace emulator::control {

class Endpoint {
public:
    // Whether open(path) would find the path free now (nothing there, or a
    // stale socket); false, and why, when not. Nothing is made.
    static bool free(const std::string &path, std::string &why);
    // A listening, non-blocking socket at path; nullptr, and why, when not.
    static std::unique_ptr<Endpoint> open(const std::string &path, std::string &why);
    ~Endpoint();
    Endpoint(const Endpoint &) = delete;
    Endpoint &operator=(const Endpoint &) = delete;

    int fd() const { return m_fd; }
    const std::string &path() const { return m_path; }

private:
    Endpoint(int fd, std::string path, int folder, std::string name, dev_t dev, ino_t ino)
        : m_fd(fd), m_path(std::move(path)), m_folder(folder), m_name(std::move(name)), m_dev(dev),
          m_ino(ino)
    {
    }

    int m_fd;
    std::string m_path;
    // The socket's folder, held so the socket is found there at the end
    // even if the folder was moved.
    int m_folder;
    std::string m_name;
    dev_t m_dev;
    ino_t m_ino;
};

} // namespace emulator::control

/*
 * Lists candidate serial devices in fixed groups: by-id names, then ttyUSB, ttyACM, and the ttyS
 * nodes real_uart confirms. Each group is sorted on its own.
 */
#include "devices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace rd64kv32 {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path &folder, const std::string &prefix)
{
    std::vector<std::string> found;
    std::error_code ec;
    // With the error_code overloads, a missing folder yields an empty list rather than an
    // exception; the empty prefix matches every name.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Every ttyS node exists whether or not a UART answers behind it; the
// serial core says which do.
bool real_uart(const std::string &sys, const std::string &name)
{
    std::ifstream type(sys + "/class/tty/" + name + "/type");
    int value = 0;
    // A missing type file, or one holding no number, counts as no UART.
    return type >> value && value != 0;
}

} // namespace

std::vector<std::string> serial_devices(const std::string &dev, const std::string &sys)
{
    std::vector<std::string> found = entries(dev + "/serial/by-id", "");
    for (const char *prefix : {"ttyUSB", "ttyACM"}) {
        const auto more = entries(dev, prefix);
        found.insert(found.end(), more.begin(), more.end());
    }
    for (const auto &path : entries(dev, "ttyS")) {
        if (real_uart(sys, fs::path(path).filename().string()))
            found.push_back(path);
    }
    return found;
}

} // namespace rd64kv32

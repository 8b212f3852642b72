// The library's configuration files: "key = value" lines, '#' comments and
// blank lines, read into one map where a later file's key wins. A leading
// byte-order mark and CR LF line ends are taken, as editors on Windows write
// them.
#ifndef RD64KV32_CONFIG_H
#define RD64KV32_CONFIG_H

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rd64kv32 {

// A key's value and where it was set, for a reason that names the line.
struct ConfigValue {
    std::string value;
    std::string file;
    int line = 0;
};

using Config = std::map<std::string, ConfigValue>;

// text in ASCII upper case, as keys and the names of ports compare.
std::string upper(std::string_view text);

// Whether key (upper case) is known and takes value; when not, why says what
// is wrong and what it takes.
using KeyCheck =
    std::function<bool(const std::string &key, const std::string &value, std::string &why)>;

struct ConfigFile {
    std::string path;
    // The variable that named it, which must then exist; null for the
    // system and user files, which may be absent.
    const char *named_by = nullptr;
};

// The files to read, in order: RD64KV32_CONFIG alone when it is set, else
// the system file (RD64KV32_SYSTEM_CONFIG, for tests, or system_file) and
// then the user's, under $XDG_CONFIG_HOME or ~/.config.
std::vector<ConfigFile> config_files(const std::string &system_file);

// Reads file over what config holds. An absent file that no variable named
// is no error; anything else that is wrong (a named file missing, a
// dangling symbolic link) gives false with why naming the file and the line.
bool read_config_file(const ConfigFile &file, const KeyCheck &check, Config &config,
                      std::string &why);

} // namespace rd64kv32

#endif

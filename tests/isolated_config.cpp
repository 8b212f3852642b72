// Keeps the library off this machine's and this user's configuration files:
// a test names its settings through the environment or a file of its own.
// TEST_NO_CONFIG_FILE is empty.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool isolated = setenv("RD64KV32_CONFIG", TEST_NO_CONFIG_FILE, 1) == 0;

} // namespace

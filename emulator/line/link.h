// The symbolic link that names the emulator's pseudo-terminal (--link): made
// under a name no one else holds and moved into place in one step, so no
// other file in its folder is ever touched.
#pragma once

#include <string>

namespace emulator {

// Points link at target, replacing an earlier emulator's link there (one to
// a /dev/pts/ terminal, there or gone); refuses anything else there.
bool place_link(const std::string &target, const std::string &link, std::string &why);

// Removes link while it still points at target.
void remove_link(const std::string &target, const std::string &link);

} // namespace emulator

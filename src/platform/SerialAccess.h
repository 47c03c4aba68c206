#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// What keeps a user from the serial ports on a fresh Linux desktop, told in
// Polish where the user meets it.

// brltty (Braille displays) claims USB-serial adapters with the CH340 and
// CP210x chips, which then vanish from /dev a moment after being plugged in.
// When it is installed and such an adapter is plugged in: the hint to add to
// a port error; otherwise empty. `root` is the file system's root (tests).
std::string BrlttyHint(const std::filesystem::path& root = "/");

// The hint of the wizard's port page when the user may not open serial
// ports: not root and not in the group that owns them (dialout). Empty when
// the user is in it or the group does not exist. The groups are the
// process's (getgroups); `user` names the account in the command to type.
std::string DialoutHint(uid_t uid, const std::vector<gid_t>& groups, const std::string& user);
// The same for this process.
std::string DialoutHintForThisUser();

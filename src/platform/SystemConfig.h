#pragma once

#include <filesystem>

// Settings files of an installation (ports.conf, central.conf) live in its
// working directory. An administrator may give every installation on the
// machine the same defaults in /etc/vintra-soft/: such a file is used when
// the working directory has none of its own, and only when it holds a setting
// (the packaged files hold comments only, so they change nothing).
inline constexpr const char* kSystemConfigDir = "/etc/vintra-soft";

// The file to read: workDir/name, or systemDir/name as said above.
std::filesystem::path ConfigFileFor(const std::filesystem::path& workDir, const char* name,
                                    const std::filesystem::path& systemDir = kSystemConfigDir);

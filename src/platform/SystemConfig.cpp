/*
 * Picks the settings file to read; the installation's own copy wins merely by existing, the shared
 * one must hold a setting.
 */
#include "platform/SystemConfig.h"

#include <fstream>
#include <string>

namespace {

bool HoldsASetting(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos && line[first] != '#')
            return true;
    }
    return false;
}

} // namespace

std::filesystem::path ConfigFileFor(const std::filesystem::path& workDir, const char* name,
                                    const std::filesystem::path& systemDir) {
    const std::filesystem::path own = workDir / name;
    std::error_code ec;
    if (std::filesystem::exists(own, ec) || systemDir.empty())
        return own;
    const std::filesystem::path shared = systemDir / name;
    // An unreadable or missing shared file yields no lines, so own is returned even though it was
    // not found.
    return HoldsASetting(shared) ? shared : own;
}

#pragma once

// The benchmarks' working directories and command lines. A benchmark works
// only in a directory it made itself in this run and removes only that: a
// directory named on its command line is where it makes its own, never one it
// empties or deletes.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace bench {

class ScratchDir {
public:
    // A new directory "<name>-XXXXXX" in `parent` (the system's temporary
    // directory when empty), removed by the destructor unless Keep() was
    // called.
    ScratchDir(const std::string& parent, const char* name) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base = parent.empty() ? fs::temp_directory_path(ec) : fs::path(parent);
        std::string pattern = (base / (std::string(name) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchDir() {
        if (!m_path.empty() && !m_keep) {
            std::error_code ec;
            std::filesystem::remove_all(m_path, ec);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    void Keep() { m_keep = true; }

private:
    std::string m_path;
    bool m_keep = false;
};

// A whole number from `text` within [low, high]; nullopt otherwise.
inline std::optional<long> ParseCount(const std::string& text, long low, long high) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace bench

#pragma once

#include "support/TempDir.h"

#include <filesystem>

// Makes a fresh temporary directory the working directory for the lifetime
// of the object (the program keeps its databases below the working directory).
class ScopedWorkDir {
public:
    ScopedWorkDir() : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(m_dir.path());
    }
    ~ScopedWorkDir() {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
    }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

    const std::string& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
    std::filesystem::path m_previous;
};

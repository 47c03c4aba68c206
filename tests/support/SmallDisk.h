#pragma once

#include "support/TempDir.h"

#include <string>
#include <sys/mount.h>
#include <unistd.h>

// A small tmpfs mounted on a fresh directory, for tests of a full or
// read-only disk. Mounting needs root (CAP_SYS_ADMIN); mounted() tells
// whether it worked, and a test skips otherwise.
class SmallDisk {
public:
    explicit SmallDisk(long kib) {
        m_mounted = ::geteuid() == 0 &&
                    ::mount("tmpfs", m_dir.path().c_str(), "tmpfs", 0, options(kib).c_str()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_dir.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& path() const { return m_dir.path(); }

    // Gives the disk a new size (frees space) or makes it read-only.
    bool resize(long kib) { return remount(0, kib); }
    bool setReadOnly(bool readOnly, long kib) { return remount(readOnly ? MS_RDONLY : 0, kib); }

private:
    static std::string options(long kib) { return "size=" + std::to_string(kib) + "k,mode=0755"; }
    bool remount(unsigned long flags, long kib) {
        return m_mounted && ::mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_REMOUNT | flags,
                                    options(kib).c_str()) == 0;
    }

    TempDir m_dir;
    bool m_mounted = false;
};

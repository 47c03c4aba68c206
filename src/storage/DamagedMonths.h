#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Month archive files that exist but could not be used (not a database of
// ours, truncated, damaged). The writer and the reader add to it from their
// own threads; the status display reads it. One list may be shared by both.
class DamagedMonths {
public:
    using Handler = std::function<void(const std::string& path)>;

    // Records `path` once; the handler (if any) is called, on the reporting
    // thread, the first time a path is recorded.
    void Add(const std::string& path);
    std::vector<std::string> Paths() const;
    bool Contains(const std::string& path) const;
    void SetHandler(Handler handler);

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
    Handler m_handler;
};

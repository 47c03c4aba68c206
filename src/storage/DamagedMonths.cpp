/*
 * Keeps a list of distinct paths behind one mutex, in the order they were first added; readers get
 * copies, so none of them looks into the vector while another thread appends.
 */
#include "storage/DamagedMonths.h"

#include <algorithm>

void DamagedMonths::Add(const std::string& path) {
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end())
            return;
        m_paths.push_back(path);
        // Copied under the lock, so a SetHandler on another thread cannot swap the function while
        // it is being called.
        handler = m_handler;
    }
    // Called outside the lock so that the handler may read the list.
    if (handler)
        handler(path);
}

std::vector<std::string> DamagedMonths::Paths() const {
    std::lock_guard lock(m_mutex);
    return m_paths;
}

bool DamagedMonths::Contains(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    return std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end();
}

void DamagedMonths::SetHandler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

#pragma once

#include "storage/ArchiveDates.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QObject;

namespace reports {

// Reads the dates the archive holds for a report's channels on a thread of
// its own (a slow or remote disk never holds up the window) and hands the
// answer to the user-interface thread. Only the newest question is answered:
// one asked meanwhile replaces a question not yet started, and the answer to
// an older one is dropped.
class THeldSpanReader final {
public:
    using Answer = std::function<void(const std::optional<archive::THeldSpan>&)>;
    // Where the dates are read: the month files of basesDir unless replaced.
    using Source = std::function<std::optional<archive::THeldSpan>(
        const std::string& basesDir, const std::vector<std::int32_t>& ids)>;

    // `answer` runs on the thread that made this object.
    explicit THeldSpanReader(Answer answer);
    // Waits for a reading in progress (one file's first or last row).
    ~THeldSpanReader();
    THeldSpanReader(const THeldSpanReader&) = delete;
    THeldSpanReader& operator=(const THeldSpanReader&) = delete;

    void Ask(std::string basesDir, std::vector<std::int32_t> ids);
    // Reads the dates from `source` from the next question on (it runs on
    // this object's thread).
    void SetSource(Source source);
    bool HasOwnSource() const { return m_ownSource; }
    // A question is being read or waits for its answer to be delivered.
    bool Busy() const { return m_asked != m_answered; }

private:
    struct Question {
        std::uint64_t Number = 0;
        std::string BasesDir;
        std::vector<std::int32_t> Ids;
    };
    void Run();

    Answer m_answer;
    // Answers are delivered through it; queued ones go with it.
    std::unique_ptr<QObject> m_context;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Question> m_pending; // guarded by m_mutex
    bool m_stop = false;               // guarded by m_mutex
    Source m_source;                   // guarded by m_mutex
    bool m_ownSource = false;          // user-interface thread only
    // User-interface thread only.
    std::uint64_t m_asked = 0;
    std::uint64_t m_answered = 0;
    std::thread m_thread;
};

} // namespace reports

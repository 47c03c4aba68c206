/*
 * Passes questions from the user-interface thread to one worker and brings answers back through
 * Qt's event queue. Ask numbers a question and leaves it in a single slot; Run takes it, reads
 * without the lock and queues a call on m_context. That call compares the number with m_asked, so
 * late answers are discarded.
 */
#include "reports/HeldSpanReader.h"

#include <QMetaObject>
#include <QObject>

namespace reports {

THeldSpanReader::THeldSpanReader(Answer answer)
    : m_answer(std::move(answer)), m_context(std::make_unique<QObject>()) {
    // Started last, when the members Run uses are already constructed.
    m_thread = std::thread([this] { Run(); });
}

THeldSpanReader::~THeldSpanReader() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // Answers still queued are dropped with their context.
    m_context.reset();
}

void THeldSpanReader::Ask(std::string basesDir, std::vector<std::int32_t> ids) {
    {
        std::lock_guard lock(m_mutex);
        m_pending = Question{++m_asked, std::move(basesDir), std::move(ids)};
    }
    m_wake.notify_all();
}

void THeldSpanReader::SetSource(Source source) {
    std::lock_guard lock(m_mutex);
    m_ownSource = static_cast<bool>(source);
    m_source = std::move(source);
}

void THeldSpanReader::Run() {
    for (;;) {
        Question question;
        Source source;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_pending; });
            if (m_stop)
                return;
            question = std::move(*m_pending);
            m_pending.reset();
            // Copied under the lock, so SetSource can replace the source while this reading runs.
            source = m_source;
        }
        const std::optional<archive::THeldSpan> span =
            source ? source(question.BasesDir, question.Ids)
                   : archive::HeldSpan(question.BasesDir, question.Ids);
        const std::uint64_t number = question.Number;
        QMetaObject::invokeMethod(
            m_context.get(),
            [this, number, span] {
                // Only the newest question's answer is shown.
                if (number != m_asked)
                    return;
                // Set before the callback, which therefore sees Busy as false.
                m_answered = number;
                m_answer(span);
            },
            Qt::QueuedConnection);
    }
}

} // namespace reports

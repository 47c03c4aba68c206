/*
 * Runs a call on the receiver's thread while the calling thread waits. Run gives each queued call
 * a rising ticket and sleeps until the shared state shows that ticket finished or the hand-over
 * cancelled; a cancel is final. Without a receiver, or when already on its thread, the call runs
 * directly.
 */
#include "install/UiHandover.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace {

// Marks a ticket finished when the queued call object is destroyed: after the
// call has run, or when Qt drops it together with its receiver.
struct FinishMark {
    std::shared_ptr<TUiHandover::Shared> shared;
    std::uint64_t ticket = 0;
    ~FinishMark() {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->finished < ticket)
                shared->finished = ticket;
        }
        shared->changed.notify_all();
    }
};

} // namespace

TUiHandover::TUiHandover(QObject* receiver)
    : m_receiver(receiver), m_direct(receiver == nullptr), m_shared(std::make_shared<Shared>()) {}

TUiHandover::~TUiHandover() {
    Cancel();
}

bool TUiHandover::Run(std::function<void()> call) {
    if (Cancelled())
        return false;
    QObject* receiver = m_receiver.data();
    if (m_direct || (receiver && QThread::currentThread() == receiver->thread())) {
        call();
        return true;
    }
    if (!receiver)
        return false;
    const std::uint64_t ticket = ++m_issued;
    // Copies of the queued lambda share this one mark, so the ticket finishes only when the last
    // copy is gone.
    auto mark = std::make_shared<FinishMark>();
    mark->shared = m_shared;
    mark->ticket = ticket;
    auto shared = m_shared;
    QMetaObject::invokeMethod(
        receiver,
        [mark = std::move(mark), shared, call = std::move(call)] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->cancelled)
                    return;
            }
            // Runs without the lock, so Cancel can release the waiting Run while the call is still
            // going; the call must not refer to the caller's stack.
            call();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait(lock,
                           [&] { return m_shared->finished >= ticket || m_shared->cancelled; });
    return m_shared->finished >= ticket && !m_shared->cancelled;
}

void TUiHandover::Cancel() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->cancelled = true;
    }
    m_shared->changed.notify_all();
}

bool TUiHandover::Cancelled() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->cancelled;
}

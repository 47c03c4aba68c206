#include "ui/UiThreadCall.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace ui {
namespace {

struct Handover {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

// Signals the handover when the last copy of the queued call is destroyed:
// after it has run, or when Qt drops it with the receiver.
struct HandoverSignal {
    std::shared_ptr<Handover> handover;
    ~HandoverSignal() {
        if (!handover)
            return;
        {
            std::lock_guard lock(handover->mutex);
            handover->done = true;
        }
        handover->finished.notify_all();
    }
};

} // namespace

void RunOnThreadOf(QObject& receiver, const std::function<void()>& call) {
    if (QThread::currentThread() == receiver.thread()) {
        call();
        return;
    }
    auto handover = std::make_shared<Handover>();
    auto signal = std::make_shared<HandoverSignal>();
    signal->handover = handover;
    QMetaObject::invokeMethod(
        &receiver, [signal = std::move(signal), &call] { call(); }, Qt::QueuedConnection);
    std::unique_lock lock(handover->mutex);
    handover->finished.wait(lock, [&] { return handover->done; });
}

} // namespace ui

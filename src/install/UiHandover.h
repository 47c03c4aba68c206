#pragma once

#include "installengine/UiCalls.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <QPointer>

class QObject;

// Synchronous hand-over of a call from a worker to the user-interface thread:
// the worker waits until the call has run there. Unlike a blocking queued
// call, the wait can be cancelled: once Cancel has been called (from any
// thread, usually the user-interface thread that wants the worker to end),
// every waiting and later Run returns false at once and calls not yet started
// never run. So the user-interface thread may wait for the worker after
// cancelling without ever deadlocking against it.
class TUiHandover : public IUiCalls {
public:
    // With no receiver, calls run directly on the calling thread (engines
    // driven without windows).
    explicit TUiHandover(QObject* receiver);
    ~TUiHandover() override;
    TUiHandover(const TUiHandover&) = delete;
    TUiHandover& operator=(const TUiHandover&) = delete;

    // Runs `call` on the receiver's thread and waits for it; false when the
    // hand-over was cancelled before the call finished, or the receiver is gone.
    bool Run(std::function<void()> call) override;
    void Cancel() override;
    bool Cancelled() const;

    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool cancelled = false;
        std::uint64_t finished = 0; // highest ticket whose call has ended
    };

private:
    QPointer<QObject> m_receiver;
    bool m_direct;
    std::shared_ptr<Shared> m_shared;
    std::uint64_t m_issued = 0; // tickets; used by the one worker thread only
};

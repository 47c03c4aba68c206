#pragma once

// The operation thread's private state, shared by the sources of TMBOpThr,
// TInSeriesAsk, TDevDetect and TDevReAddress.
#include "comm/MBOpThr.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct TMBOpThr::Impl {
    explicit Impl(TMBOpThrOptions opts) : options(std::move(opts)) {}

    const TMBOpThrOptions options;

    // Sleeping and waking: the thread waits under wakeMutex for a predicate
    // over the request flags, so a wake-up that arrives just before the wait
    // is seen by the predicate and never lost.
    std::mutex wakeMutex;
    std::condition_variable wakeCv;
    bool woken = false;                 // guarded by wakeMutex
    std::atomic<bool> terminate{false}; // written under wakeMutex, read anywhere
    std::atomic<bool> cycleDone{false};
    std::atomic<std::int32_t> pendingBaud{0}; // 0 = nothing to apply

    // Opening and closing the port, and taking probe and re-address
    // requests: a request is either served by the thread or answered at once,
    // never left pending behind a closed port or an ended thread.
    mutable std::mutex portMutex;
    bool accepting = true; // cleared when the thread body ends; guarded by portMutex
    std::string openError; // guarded by portMutex

    std::mutex sinkMutex;
    TMessageSink sink; // guarded by sinkMutex

    // Rows the writer added per device, kept beyond the writer's life.
    const std::shared_ptr<StoredTally> stored = std::make_shared<StoredTally>();
    std::unique_ptr<TDBwriteMan> writer; // the thread's own
    std::atomic<TDBwriteMan*> writerView{nullptr};

    std::mutex finishedMutex;
    std::condition_variable finishedCv;
    std::thread thread;
};

#pragma once

#include <atomic>
#include <functional>

// How the installation engine's calls to its user interface reach it: each
// call runs where the interface lives and the engine waits until it has run.
// Once Cancel has been called (from any thread), every waiting and later Run
// returns false at once, so a thread that waits for the engine after
// cancelling never deadlocks against it.
class IUiCalls {
public:
    virtual ~IUiCalls() = default;
    // Runs `call` and waits for it; false when cancelled before it finished.
    virtual bool Run(std::function<void()> call) = 0;
    virtual void Cancel() = 0;
};

// Calls run directly on the engine's own thread: an engine driven without
// windows (vintra-download --setup, tests).
class TDirectUiCalls : public IUiCalls {
public:
    bool Run(std::function<void()> call) override {
        if (m_cancelled)
            return false;
        call();
        return true;
    }
    void Cancel() override { m_cancelled = true; }

private:
    std::atomic<bool> m_cancelled{false};
};

#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (the session ending, Ctrl+C) into a call on the
// user-interface thread. The signal handler only writes a byte into a pipe;
// the call runs from the event loop when the pipe becomes readable.
class TShutdownSignals final : public QObject {
public:
    // Installs the handlers; one instance per process.
    explicit TShutdownSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TShutdownSignals() override;
    TShutdownSignals(const TShutdownSignals&) = delete;
    TShutdownSignals& operator=(const TShutdownSignals&) = delete;

    bool Installed() const { return m_installed; }

private:
    void readPipe();

    std::function<void()> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_installed = false;
};

/*
 * Lets code written against IBusThread drive a TMBOpThr: the overrides forward to one thread
 * object, created in the constructor and held until the adapter is destroyed.
 */
#pragma once

#include "comm/DownloadObserver.h"
#include "comm/MBOpThr.h"
#include "logging/BusThread.h"

#include <memory>

// The real Modbus operation thread behind IBusThread. Owns the thread; its
// destructor terminates and joins it.
class TMBOpThrAdapter final : public IBusThread {
public:
    explicit TMBOpThrAdapter(TMainDBParamsV4* config, TMBOpThrOptions options = {});
    ~TMBOpThrAdapter() override;

    int OpenPort(const std::string& path) override;
    void SetSpeed(std::int32_t baud) override;
    std::string OpenErrorText() const override;
    int RequestClosePort() override;
    void AbortHistory() override;
    void StartHistory() override;
    void Terminate() override;
    void Wake() override;
    void SetMessageSink(TMessageSink sink) override;
    void SetDownloadObserver(std::shared_ptr<IDownloadObserver> observer) override;
    bool PortOpen() const override;
    bool Finished() const override;
    bool HistoryActive() const override;
    bool PortLost() const override;
    bool HistoryWaiting() const override;
    // The adapter keeps ownership: the pointer is not null here, must not be deleted by the
    // caller, and is valid only while the adapter lives.
    TMBOpThr* Native() override { return m_thread.get(); }

private:
    std::unique_ptr<TMBOpThr> m_thread;
};

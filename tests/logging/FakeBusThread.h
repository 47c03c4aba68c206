#pragma once

#include "logging/BusThread.h"

#include <memory>
#include <string>
#include <vector>

// A scripted bus thread. What it was asked and what it answers live in a
// record the test keeps, so they can be read after the thread is freed.
struct FakeBusRecord {
    // Script.
    int OpenResult = 0;
    std::string OpenError;
    bool FinishOnTerminate = true; // the thread ends at once when told to
    bool CloseAtOnce = true;       // RequestClosePort closes before it returns

    // State and calls seen.
    bool PortOpen = false;
    bool Finished = false;
    bool HistoryActive = false;
    bool PortLost = false;
    bool HistoryWaiting = false;
    std::vector<std::string> Opened;
    std::vector<int> Speeds;
    int CloseRequests = 0;
    int Aborts = 0;
    int Terminates = 0;
    int Wakes = 0;
    bool HasSink = false;
    // What the logger set to hear of downloads; the test tells it what the
    // real thread would.
    std::shared_ptr<IDownloadObserver> Observer;
    int Made = 0;
    int Freed = 0;
};

class FakeBusThread final : public IBusThread {
public:
    explicit FakeBusThread(std::shared_ptr<FakeBusRecord> record) : m_record(std::move(record)) {
        ++m_record->Made;
    }
    ~FakeBusThread() override { ++m_record->Freed; }

    int OpenPort(const std::string& path) override {
        m_record->Opened.push_back(path);
        if (m_record->OpenResult == 0) {
            m_record->PortOpen = true;
            m_record->PortLost = false;
        }
        return m_record->OpenResult;
    }
    void SetSpeed(std::int32_t baud) override { m_record->Speeds.push_back(baud); }
    std::string OpenErrorText() const override { return m_record->OpenError; }
    int RequestClosePort() override {
        ++m_record->CloseRequests;
        if (!m_record->PortOpen)
            return 0;
        if (m_record->CloseAtOnce)
            m_record->PortOpen = false;
        return -1;
    }
    void AbortHistory() override {
        ++m_record->Aborts;
        m_record->HistoryActive = false;
    }
    void StartHistory() override { m_record->HistoryActive = true; }
    void Terminate() override {
        ++m_record->Terminates;
        if (m_record->FinishOnTerminate) {
            m_record->PortOpen = false;
            m_record->Finished = true;
        }
    }
    void Wake() override { ++m_record->Wakes; }
    void SetMessageSink(TMessageSink sink) override { m_record->HasSink = bool(sink); }
    void SetDownloadObserver(std::shared_ptr<IDownloadObserver> observer) override {
        m_record->Observer = std::move(observer);
    }
    bool PortOpen() const override { return m_record->PortOpen; }
    bool Finished() const override { return m_record->Finished; }
    bool HistoryActive() const override { return m_record->HistoryActive; }
    bool PortLost() const override { return m_record->PortLost; }
    bool HistoryWaiting() const override { return m_record->HistoryWaiting; }
    TMBOpThr* Native() override { return nullptr; }

private:
    std::shared_ptr<FakeBusRecord> m_record;
};

// Bus options whose threads are fakes sharing `record`, and whose ports 1..16
// are "/dev/fake-COMn".
inline TBusOptions FakeBusOptions(std::shared_ptr<FakeBusRecord> record) {
    TBusOptions options;
    options.MakeBusThread = [record](TMainDBParamsV4*) {
        return std::make_unique<FakeBusThread>(record);
    };
    options.PortPath = [](int port) {
        return port >= 1 && port <= 16 ? "/dev/fake-COM" + std::to_string(port) : std::string();
    };
    return options;
}

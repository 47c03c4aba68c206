/*
 * Passes bus calls on to an owned TMBOpThr and chooses between the program's defaults and the
 * replacements given in TBusOptions. Port and speed requests go to the thread object itself, while
 * the download observer and download status go through its History member. No state is kept here,
 * so a getter shows the thread's value at that moment.
 */
#include "logging/MBOpThrAdapter.h"

#include "comm/MBOpThr.h"
#include "config/MainDBParams.h"
#include "platform/PortTable.h"

// Without a config the thread gets a null unit list and the default kBasesDir. Otherwise the list
// is passed as a bare pointer that config goes on owning.
TMBOpThrAdapter::TMBOpThrAdapter(TMainDBParamsV4* config, TMBOpThrOptions options)
    : m_thread(std::make_unique<TMBOpThr>(config ? config->Units.get() : nullptr,
                                          config ? config->BasesDir
                                                 : std::string(TMainDBParamsV4::kBasesDir),
                                          std::move(options))) {}

TMBOpThrAdapter::~TMBOpThrAdapter() = default;

int TMBOpThrAdapter::OpenPort(const std::string& path) {
    return m_thread->OpenPort(path);
}
void TMBOpThrAdapter::SetSpeed(std::int32_t baud) {
    m_thread->SetSpeed(baud);
}
std::string TMBOpThrAdapter::OpenErrorText() const {
    return m_thread->OpenErrorText();
}
int TMBOpThrAdapter::RequestClosePort() {
    return m_thread->RequestClosePort();
}
void TMBOpThrAdapter::AbortHistory() {
    m_thread->AbortHistory();
}
void TMBOpThrAdapter::StartHistory() {
    m_thread->StartHistory();
}
void TMBOpThrAdapter::Terminate() {
    m_thread->Terminate();
}
void TMBOpThrAdapter::Wake() {
    m_thread->Wake();
}
void TMBOpThrAdapter::SetMessageSink(TMessageSink sink) {
    m_thread->SetMessageSink(std::move(sink));
}
void TMBOpThrAdapter::SetDownloadObserver(std::shared_ptr<IDownloadObserver> observer) {
    m_thread->History.SetObserver(std::move(observer));
}
bool TMBOpThrAdapter::PortOpen() const {
    return m_thread->PortOpen;
}
bool TMBOpThrAdapter::Finished() const {
    return m_thread->Finished;
}
bool TMBOpThrAdapter::HistoryActive() const {
    return m_thread->History.Active;
}
bool TMBOpThrAdapter::PortLost() const {
    return m_thread->PortLost;
}
bool TMBOpThrAdapter::HistoryWaiting() const {
    // Turns false once the port is open, even if the start is still pending.
    return m_thread->History.StartPending() && !m_thread->PortOpen;
}

std::unique_ptr<IBusThread> MakeBusThread(const TBusOptions& options, TMainDBParamsV4* config) {
    if (options.MakeBusThread)
        return options.MakeBusThread(config);
    return std::make_unique<TMBOpThrAdapter>(config);
}

std::string PortDevicePath(const TBusOptions& options, int port) {
    if (options.PortPath)
        return options.PortPath(port);
    // The table is loaded on every call, so a caller polling for a lost port gets no path
    // remembered here.
    return TPortTable::Load().DevicePath(port);
}

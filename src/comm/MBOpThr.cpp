#include "comm/MBOpThr.h"

#include "comm/MBOpThrImpl.h"
#include "comm/PortLibrary.h"

namespace {

std::unique_ptr<TModbusLibrary> makeLibrary(const TMBOpThrOptions& options) {
    if (options.LibraryFactory)
        if (auto library = options.LibraryFactory())
            return library;
    return std::make_unique<TPortLibrary>();
}

} // namespace

TMBOpThr::TMBOpThr(TUnitListV4* devices, std::string basesDir, TMBOpThrOptions options)
    : Devices(devices), BasesDir(std::move(basesDir)), Master(makeLibrary(options)),
      m_impl(std::make_unique<Impl>(std::move(options))) {
    m_impl->thread = std::thread([this] { body(); });
}

// Every wait of the thread body is bounded (bus time-outs, the archive flush
// and stop time-outs) or ends on Terminate (the pause while the archive queue
// is full), so joining cannot hang; the body sends no message once it has
// seen Terminate.
TMBOpThr::~TMBOpThr() {
    Terminate();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

void TMBOpThr::body() {
    m_impl->writer =
        std::make_unique<TDBwriteMan>(BasesDir, m_impl->options.Writer, nullptr, m_impl->stored);
    m_impl->writerView = m_impl->writer.get();

    for (;;) {
        if (PortOpen) {
            RunCycle();
            // A dead handle is closed at once, so that the port can be
            // opened again when its device is back.
            if (Master.PortLost()) {
                PortLost = true; // before PortOpen clears, for whoever waits on it
                ClosePort();
            } else if (CloseRequested) {
                ClosePort();
            }
        }
        std::unique_lock lock(m_impl->wakeMutex);
        if (m_impl->terminate)
            break;
        // Never sleeps while work is pending on an open port.
        m_impl->wakeCv.wait(lock, [this] {
            return m_impl->terminate ||
                   (PortOpen && (WorkPending || CloseRequested || m_impl->woken));
        });
        m_impl->woken = false;
        if (m_impl->terminate)
            break;
    }

    // No request is taken from now on; whatever is still pending is answered.
    {
        std::lock_guard lock(m_impl->portMutex);
        m_impl->accepting = false;
        PortOpen = false;
        CloseRequested = false;
        Master.Close();
        Detect.complete(TModbusLibrary::kNotOpen);
        ReAddress.complete(-1);
    }
    // The writer stores what is queued before it ends; whatever it has not
    // stored after a short while was never acknowledged (the acknowledge
    // waits for the archive), so the recorders keep it and it is given up
    // rather than keeping the program from ending.
    m_impl->writerView = nullptr;
    m_impl->writer->Stop(m_impl->options.WriterStopGrace);
    m_impl->writer.reset();

    {
        std::lock_guard lock(m_impl->finishedMutex);
        Finished = true;
    }
    m_impl->finishedCv.notify_all();
}

void TMBOpThr::RunCycle() {
    WorkPending = false;
    m_impl->cycleDone = false;
    while (!m_impl->cycleDone) {
        m_impl->cycleDone = true;
        if (const std::int32_t baud = m_impl->pendingBaud.exchange(0); baud != 0)
            Master.SetSpeed(baud);
        // A gateway connection lost in the last download connects again
        // before the next download or probe (not within the download it broke).
        if (!History.Active && (History.StartPending() || Detect.Pending) && !Master.Renew() &&
            Master.PortLost())
            return; // the dead handle is closed; the work waits for the port to open again
        if (History.Step() == 1)
            m_impl->cycleDone = false;
        Detect.Run();
        ReAddress.Run();
    }
}

void TMBOpThr::ClosePort() {
    std::lock_guard lock(m_impl->portMutex);
    CloseRequested = false;
    PortOpen = false;
    Master.Close();
    // A probe that came after the cycle's last check cannot be served now.
    Detect.complete(TModbusLibrary::kNotOpen);
    ReAddress.complete(-1);
}

bool TMBOpThr::acceptsRequests() const {
    return m_impl->accepting && PortOpen && !m_impl->terminate;
}

int TMBOpThr::OpenPort(const std::string& path) {
    {
        std::lock_guard lock(m_impl->portMutex);
        if (!m_impl->accepting) {
            m_impl->openError = "Wątek komunikacji został zakończony.";
            return -1;
        }
        // A port that is about to be closed is not handed out again.
        if (Master.Opened() && CloseRequested) {
            m_impl->openError = "Port jest zamykany.";
            return -1;
        }
        // An open port is left as it is: the thread may be using it.
        if (!Master.Opened()) {
            if (!Master.Open(path)) {
                m_impl->openError = Master.LastErrorText();
                return -1;
            }
            Master.SetTimeouts(m_impl->options.Timing.AnswerTimeoutMs);
            Master.SetRetries(m_impl->options.Timing.Repetitions);
        }
        m_impl->openError.clear();
        PortLost = false;
        PortOpen = true;
    }
    Wake();
    return 0;
}

void TMBOpThr::SetSpeed(std::int32_t baud) {
    // Applied by the thread before its next transaction, so that the port is
    // never reconfigured in the middle of one.
    m_impl->pendingBaud = baud;
}

void TMBOpThr::StartHistory() {
    // Asked for while the port is being closed, the download waits until the
    // port is open again (the history step does not start it before).
    History.RequestStart();
    m_impl->cycleDone = false;
    Wake();
}

int TMBOpThr::RequestClosePort() {
    if (!Master.Opened())
        return 0;
    CloseRequested = true;
    Wake();
    return -1;
}

void TMBOpThr::AbortHistory() {
    AbortRequested = true;
    // A download waiting for room in the archive queue stops waiting.
    std::lock_guard lock(m_impl->wakeMutex);
    m_impl->wakeCv.notify_all();
}

void TMBOpThr::StopHistory() {
    {
        // The history step takes a request under this lock too.
        std::lock_guard lock(m_impl->wakeMutex);
        History.m_startRequested = false;
        AbortRequested = true;
    }
    m_impl->wakeCv.notify_all();
}

void TMBOpThr::Terminate() {
    {
        std::lock_guard lock(m_impl->wakeMutex);
        m_impl->terminate = true;
    }
    m_impl->wakeCv.notify_all();
}

bool TMBOpThr::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_impl->finishedMutex);
    return m_impl->finishedCv.wait_for(lock, timeout, [this] { return Finished.load(); });
}

void TMBOpThr::Wake() {
    {
        std::lock_guard lock(m_impl->wakeMutex);
        m_impl->woken = true;
    }
    m_impl->wakeCv.notify_all();
}

void TMBOpThr::SetMessageSink(TMessageSink sink) {
    std::lock_guard lock(m_impl->sinkMutex);
    m_impl->sink = std::move(sink);
}

std::string TMBOpThr::PortFaultText() const {
    return Master.PortFaultText();
}

std::string TMBOpThr::OpenErrorText() const {
    std::lock_guard lock(m_impl->portMutex);
    return m_impl->openError;
}

std::uint64_t TMBOpThr::StoredRecords(std::int16_t deviceId) const {
    return m_impl->stored->Of(deviceId);
}

TDBwriteMan* TMBOpThr::Writer() const {
    return m_impl->writerView.load();
}

void TMBOpThr::notifyStatus() {
    if (m_impl->terminate)
        return;
    TMessageSink sink;
    {
        std::lock_guard lock(m_impl->sinkMutex);
        sink = m_impl->sink;
    }
    if (sink)
        sink(UserMsg::kRefreshStatus, 0, 0);
}

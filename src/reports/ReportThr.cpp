/*
 * Builds reports one after another on a worker thread and shows their progress and results through
 * notes run on the user-interface thread. Request stores a job by kind and wakes the worker;
 * NextJob takes it, Build reads the source and fills a result, and Deliver runs Starts, ShowState
 * and Ends in turn. m_mutex guards the waiting jobs, the busy and finished flags, the source
 * factory and the damaged months. m_wake wakes the worker, m_idle those who wait for it. Without a
 * form the notes run directly on the worker and no messages are sent.
 */
#include "reports/ReportThr.h"

#include "storage/DBreadMan.h"
#include "storage/DamagedMonths.h"
#include "ui/MainForm.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <utility>

namespace {

// Bound for the destructor's wait: a generation checks for termination after
// every reading, so it ends within one month file's load.
constexpr std::chrono::seconds kEndTimeout{60};

} // namespace

TReportThr::TReportThr(ui::TMainForm* form) : TReportThr(form, Timing{}) {}

TReportThr::TReportThr(ui::TMainForm* form, Timing timing) : m_form(form), m_timing(timing) {
    // Qt lets a timer be started and stopped only in the thread it belongs to, here the
    // constructing one, so with a form the object must be constructed on the thread that runs the
    // notes.
    if (m_form != nullptr) {
        m_progressTimer = std::make_unique<QTimer>();
        m_progressTimer->setInterval(static_cast<int>(m_timing.ProgressInterval.count()));
        QObject::connect(m_progressTimer.get(), &QTimer::timeout, m_form,
                         [this] { m_form->SendMessage(ui::kMsgRefreshStatus); });
    }
    // Started last, because Execute uses the form and may soon use the timer.
    m_thread = std::thread([this] { Execute(); });
}

TReportThr::~TReportThr() {
    Terminate();
    // This wait comes before the join because it keeps handling notes on the user-interface
    // thread; a join alone would block there while the worker waits for its note.
    WaitFor(kEndTimeout);
    if (m_thread.joinable())
        m_thread.join();
}

void TReportThr::Request(TReportJob job) {
    {
        // There is room for one waiting job per kind: a newer request replaces an older one not
        // yet started, while a build already running goes on.
        std::lock_guard lock(m_mutex);
        (job.Kind == TReportKind::Chart ? m_pendingChart : m_pendingTable) = std::move(job);
    }
    m_wake.notify_all();
}

void TReportThr::SetSourceFactory(TSourceFactory factory) {
    std::lock_guard lock(m_mutex);
    m_sourceFactory = std::move(factory);
}

void TReportThr::Terminate() {
    {
        std::lock_guard lock(m_mutex);
        m_terminated = true;
    }
    m_wake.notify_all();
}

bool TReportThr::WaitFor(std::chrono::milliseconds timeout) {
    return WaitUntil(timeout, [this] { return m_finished; });
}

bool TReportThr::WaitForIdle(std::chrono::milliseconds timeout) {
    // The waiting jobs are tested besides m_busy, which stays false after a request until the
    // sleeping worker wakes.
    return WaitUntil(
        timeout, [this] { return m_finished || (!m_busy && !m_pendingTable && !m_pendingChart); });
}

bool TReportThr::WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The worker hands its notes to the user-interface thread and waits for
    // them; waiting there must keep handling them.
    const bool onUi = m_form != nullptr && QThread::currentThread() == m_form->thread();
    std::unique_lock lock(m_mutex);
    // done() is called with m_mutex held and must not lock it. It is tested before the deadline,
    // so a timeout of zero still reports a condition already met.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (onUi) {
            // The lock is released because notes handled here, such as Starts and Ends, take
            // m_mutex themselves.
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            lock.lock();
            // Tested again because the worker may have signalled while events were handled. The
            // wait is short since a new note from the worker does not signal m_idle.
            if (!done())
                m_idle.wait_for(lock, std::chrono::milliseconds(2));
        } else {
            m_idle.wait_until(lock, deadline);
        }
    }
    return true;
}

std::vector<std::string> TReportThr::DamagedMonthsOfReport() const {
    std::lock_guard lock(m_mutex);
    return m_damaged;
}

void TReportThr::Execute() {
    Deliver([this] { Send(ui::kMsgReportState, ui::kReportNoneYet); });
    // A job without channels is dropped without a note, so the displayed state stays as it was.
    while (std::optional<TReportJob> job = NextJob())
        if (job->HasChannels())
            Build(*job);
    {
        std::lock_guard lock(m_mutex);
        m_busy = false;
        m_finished = true;
    }
    m_idle.notify_all();
}

std::optional<TReportJob> TReportThr::NextJob() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Termination is tested before the waiting jobs, so these are dropped rather than built.
        if (m_terminated)
            return std::nullopt;
        // A chart asked for together with a table is built first.
        if (m_pendingChart)
            return std::exchange(m_pendingChart, std::nullopt);
        if (m_pendingTable)
            return std::exchange(m_pendingTable, std::nullopt);
        m_busy = false;
        m_idle.notify_all();
        // The predicate is checked under the lock the requests are set
        // under, so a request made just before sleeping is never missed.
        m_wake.wait(lock, [this] { return m_pendingChart || m_pendingTable || m_terminated; });
        m_busy = true;
    }
}

void TReportThr::Build(const TReportJob& job) {
    const bool chart = job.Kind == TReportKind::Chart;
    Deliver([&] { Starts(job); });

    // A fresh list per report, so that the status names the months this
    // report could not read; the reader reports them on this thread.
    reports::TReportResult result;
    result.Kind = job.Kind;
    result.Number = job.Number;
    auto damaged = std::make_shared<DamagedMonths>();
    // The handler holds a reference to result, which is declared before the reader and therefore
    // outlives it.
    damaged->SetHandler([&result](const std::string& path) {
        result.DamagedMonths.push_back(std::filesystem::path(path).filename().string());
    });
    TDBreadMan reader(job.BasesDir, std::move(damaged));
    reports::TBuildHooks hooks;
    // The first reading's state is shown before the build goes on, so a stop
    // asked for meanwhile ends this build at its next reading.
    hooks.FirstReading = [&] {
        Deliver([&] { ShowState(chart ? kChartReading : kTableReading); });
    };
    // Only stores the values; the timer requests a status refresh at intervals, so a reading does
    // not cost a message to the form.
    hooks.Progress = [this](TDateTime time, int progress) {
        CurrentTime = time;
        Progress = progress;
    };
    hooks.Cancelled = [this] { return Terminated(); };
    reports::TArchiveSource archive(reader);
    TSourceFactory factory;
    {
        // The factory is copied under the lock but called outside it, so a slow one does not hold
        // up Request.
        std::lock_guard lock(m_mutex);
        factory = m_sourceFactory;
    }
    // The archive reader is used when no factory is set or when the factory returns null for this
    // job.
    std::unique_ptr<reports::IReadingSource> other = factory ? factory(job, m_terminated) : nullptr;
    reports::IReadingSource& source = other ? *other : archive;
    if (chart)
        result.Chart = reports::BuildChart(source, job, hooks);
    else
        result.Table = reports::BuildTable(source, job, hooks, job.DecimalPoint);
    // A report with readings left unread is never shown as complete.
    if (std::optional<std::string> failure = source.Failure()) {
        // With both reports cleared, Cancelled() is true and Ends takes the cancelled path;
        // Failure is what tells this case from a stop on request.
        result.Chart.reset();
        result.Table.reset();
        result.Failure = *failure;
    }
    Deliver([&] { Ends(result); });
}

void TReportThr::Deliver(const std::function<void()>& note) {
    if (m_form != nullptr)
        m_form->RunOnUiThread(note);
    else
        note();
}

// --- notes, on the user-interface thread ---------------------------------------

void TReportThr::Starts(const TReportJob& job) {
    {
        // Emptied at the start, so that during the build the months of the previous report are no
        // longer returned.
        std::lock_guard lock(m_mutex);
        m_damaged.clear();
    }
    if (job.Kind == TReportKind::Chart) {
        ReportState = kChartInit;
        Send(ui::kMsgRefreshStatus);
        Send(ui::kMsgReportState, ui::kReportChartStarts);
    } else {
        ReportState = kTableInit;
        Send(ui::kMsgReportState, ui::kReportTableStarts);
        Send(ui::kMsgRefreshStatus);
    }
    SetProgressTimer(true);
    if (IReportDisplay* display = m_display)
        display->ReportStarts(job);
}

void TReportThr::ShowState(std::int32_t state) {
    ReportState = state;
    Send(ui::kMsgRefreshStatus);
}

void TReportThr::Ends(reports::TReportResult& result) {
    {
        // Stored before the states below are shown, so that a status refresh they trigger finds
        // this report's months.
        std::lock_guard lock(m_mutex);
        m_damaged = result.DamagedMonths;
    }
    const bool chart = result.Kind == TReportKind::Chart;
    IReportDisplay* display = m_display;
    if (result.Cancelled()) {
        ShowState(chart ? kChartCancelled : kTableCancelled);
        if (display != nullptr)
            display->ReportCancelled(result);
        SetProgressTimer(false);
        return;
    }
    // The display is filled between the two states, so "finished" is shown only after ShowReport
    // has returned.
    ShowState(chart ? kChartDisplaying : kTableDisplaying);
    if (display != nullptr)
        display->ShowReport(result);
    Send(ui::kMsgReportState, chart ? ui::kReportChartReady : ui::kReportTableReady);
    ShowState(chart ? kChartFinished : kTableFinished);
    SetProgressTimer(false);
}

void TReportThr::Send(unsigned msg, std::uintptr_t wParam) {
    if (m_form != nullptr)
        m_form->SendMessage(msg, wParam);
}

void TReportThr::SetProgressTimer(bool enabled) {
    if (!m_progressTimer)
        return;
    if (enabled)
        m_progressTimer->start();
    else
        m_progressTimer->stop();
}

/*
 * Runs a worker thread that builds report tables and charts on request and passes them to the
 * form. A request sets a flag and wakes Execute, which takes the page's choice as a job on the
 * user-interface thread, reads the archives on its own thread and hands the result back through
 * OnUi. Under m_mutex, m_wake rouses the worker and m_idle those waiting for it. ReportState,
 * CurrentTime and Progress describe the progress, and refresh messages tell the form to show it.
 * Without a form, calls run directly and messages are dropped.
 */
#include "reports/ReportThr.h"

#include "config/MainDBParams.h"
#include "model/Group.h"
#include "model/InUnitV4.h"
#include "reports/ChartView.h"
#include "reports/ReportBuild.h"
#include "reports/ReportJob.h"
#include "storage/DBreadMan.h"
#include "ui/CaptionPanel.h"
#include "ui/EmiStringGrid.h"
#include "ui/MainForm.h"
#include "ui/ReportChart.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <filesystem>

namespace {

// Bound for the destructor's wait: a generation checks for termination after
// every reading, so it ends within one month file's load.
constexpr std::chrono::seconds kEndTimeout{60};

std::optional<std::string> NameOf(const TGroup* group) {
    return group != nullptr ? std::optional(group->Name) : std::nullopt;
}

std::optional<std::string> NameOf(const TInUnitV4* channel) {
    return channel != nullptr ? std::optional(channel->Name) : std::nullopt;
}

} // namespace

TReportThr::TReportThr(TMainDBParamsV4* config, ui::TMainForm* form)
    : TReportThr(config, form, Timing{}) {}

TReportThr::TReportThr(TMainDBParamsV4* config, ui::TMainForm* form, Timing timing)
    : m_config(config), m_form(form), m_timing(timing) {
    // With m_form as the connection's context, the timeout is handled in the form's thread.
    if (m_form != nullptr) {
        m_progressTimer = std::make_unique<QTimer>();
        m_progressTimer->setInterval(static_cast<int>(m_timing.ProgressInterval.count()));
        QObject::connect(m_progressTimer.get(), &QTimer::timeout, m_form,
                         [this] { m_form->SendMessage(ui::kMsgRefreshStatus); });
    }
    // Started last, since Execute uses the form and the timer set up above.
    m_thread = std::thread([this] { Execute(); });
}

// Waits through WaitFor before joining: on the user-interface thread WaitFor keeps handling
// events, which the worker may need to finish a call it is waiting for. A plain join there could
// block both threads.
TReportThr::~TReportThr() {
    Terminate();
    WaitFor(kEndTimeout);
    if (m_thread.joinable())
        m_thread.join();
}

// Requests are not counted: several made before the worker takes the flag give one table, built
// from the page's choice at that moment. One made during a build stays set and is served
// afterwards.
void TReportThr::RequestTable() {
    {
        std::lock_guard lock(m_mutex);
        m_tableRequested = true;
    }
    m_wake.notify_all();
}

void TReportThr::RequestChart() {
    {
        std::lock_guard lock(m_mutex);
        m_chartRequested = true;
    }
    m_wake.notify_all();
}

// A running build learns of this through its Cancelled hook, a sleeping worker through the notify.
void TReportThr::Terminate() {
    {
        std::lock_guard lock(m_mutex);
        m_terminated = true;
    }
    m_wake.notify_all();
}

bool TReportThr::WaitFor(std::chrono::milliseconds timeout) {
    return WaitUntil(timeout, [this] { return m_finished.load(); });
}

// Idle means no build running and no request pending. A finished worker counts as idle too, even
// if a request was left unserved.
bool TReportThr::WaitForIdle(std::chrono::milliseconds timeout) {
    return WaitUntil(timeout, [this] {
        return m_finished || (!m_busy && !m_tableRequested && !m_chartRequested);
    });
}

// Returns true once done() holds and false at the deadline. done() is called with m_mutex held and
// is tested before the clock, so a zero timeout simply asks for the present state.
bool TReportThr::WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The worker hands calls to the user-interface thread and waits for them;
    // waiting there must keep handling them.
    const bool onUi = m_form != nullptr && QThread::currentThread() == m_form->thread();
    std::unique_lock lock(m_mutex);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (onUi) {
            // The lock is released while events run, because their handlers and the worker may
            // need m_mutex. done() is therefore tested again before waiting, and the wait is kept
            // to 2 ms so that events are soon handled again.
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            lock.lock();
            if (!done())
                m_idle.wait_for(lock, std::chrono::milliseconds(2));
        } else {
            m_idle.wait_until(lock, deadline);
        }
    }
    return true;
}

// Returns a copy, since the worker may add to the list or clear it for the next report.
std::vector<std::string> TReportThr::DamagedMonthsOfReport() const {
    std::lock_guard lock(m_mutex);
    return m_damaged;
}

// Callers capture their locals by reference, so they rely on the call being over when OnUi
// returns.
void TReportThr::OnUi(const std::function<void()>& call) {
    if (m_form != nullptr)
        m_form->RunOnUiThread(call);
    else
        call();
}

void TReportThr::Send(unsigned msg, std::uintptr_t wParam) {
    if (m_form != nullptr)
        m_form->SendMessage(msg, wParam);
}

// The state is stored before the message goes out, so the refresh it causes finds the new value.
void TReportThr::SetState(std::int32_t state) {
    ReportState = state;
    Send(ui::kMsgRefreshStatus);
}

// A QTimer must be started and stopped in the thread it belongs to, hence the way through OnUi.
void TReportThr::SetProgressTimer(bool enabled) {
    if (!m_progressTimer)
        return;
    OnUi([&] {
        if (enabled)
            m_progressTimer->start();
        else
            m_progressTimer->stop();
    });
}

std::unique_ptr<TDBreadMan> TReportThr::NewReader() {
    {
        std::lock_guard lock(m_mutex);
        m_damaged.clear();
    }
    // A fresh list per report, so that the status names the months this
    // report could not read.
    auto damaged = std::make_shared<DamagedMonths>();
    // Keeps the file name alone, for example "2024-03.mdb" out of a full path, and locks because
    // other threads can read m_damaged.
    damaged->SetHandler([this](const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_damaged.push_back(std::filesystem::path(path).filename().string());
    });
    const std::string dir = m_config != nullptr ? m_config->BasesDir : std::string();
    return std::make_unique<TDBreadMan>(dir, std::move(damaged));
}

void TReportThr::Execute() {
    Send(ui::kMsgReportState, ui::kReportNoneYet);
    for (;;) {
        // Raised before a request flag is cleared below, so a request passes from pending to busy
        // with no state between them that looks idle.
        m_busy = true;
        bool served = false;
        // A chart asked for together with a table is built first.
        if (!Terminated() && m_chartRequested.exchange(false)) {
            served = true;
            if (auto job = PrepareChart())
                BuildChart(*job);
        }
        if (!Terminated() && m_tableRequested.exchange(false)) {
            served = true;
            if (auto job = PrepareTable())
                BuildTable(*job);
        }
        if (Terminated())
            break;
        // After a build the loop goes round once more without sleeping, which picks up requests
        // that came in meanwhile.
        if (!served) {
            std::unique_lock lock(m_mutex);
            m_busy = false;
            m_idle.notify_all();
            // The predicate is checked under the lock the requests are set
            // under, so a request made just before sleeping is never missed.
            m_wake.wait(lock,
                        [this] { return m_chartRequested || m_tableRequested || m_terminated; });
        }
    }
    {
        // Set under the lock so that a waiter between its test of done() and its sleep cannot miss
        // the notify.
        std::lock_guard lock(m_mutex);
        m_busy = false;
        m_finished = true;
    }
    m_idle.notify_all();
}

// Reads the page's choice and the model on the user-interface thread and copies them into a job
// the worker can use alone. Without channels it returns nothing and Execute skips the build, but
// the Shown fields for mode, name and choice have been updated by then.
std::optional<TReportJob> TReportThr::PrepareChart() {
    std::optional<TReportJob> job;
    OnUi([&] {
        const TUnitListV4* units = m_config != nullptr ? m_config->Units.get() : nullptr;
        TReportJob prepared;
        ShownChartMode = ChartMode;
        if (ChartMode == 0) {
            ShownChartGroup = ChartGroup;
            ShownChartName = NameOf(ChartGroup);
            prepared.Slots = TReportJob::SlotsOfGroup(ChartGroup, units);
        } else {
            ShownChartChannel = ChartChannel;
            ShownChartName = NameOf(ChartChannel);
            prepared.Slots = TReportJob::SlotsOfChannel(ChartChannel, units);
        }
        prepared.From = ChartFrom;
        prepared.To = ChartTo;
        if (prepared.HasChannels())
            job = std::move(prepared);
    });
    return job;
}

// Takes the same steps as PrepareChart with the table's own fields. Mode 0 uses the group, any
// other mode the single channel, and the Shown field of the kind not chosen keeps its earlier
// value.
std::optional<TReportJob> TReportThr::PrepareTable() {
    std::optional<TReportJob> job;
    OnUi([&] {
        const TUnitListV4* units = m_config != nullptr ? m_config->Units.get() : nullptr;
        TReportJob prepared;
        ShownTableMode = TableMode;
        if (TableMode == 0) {
            ShownTableGroup = TableGroup;
            ShownTableName = NameOf(TableGroup);
            prepared.Slots = TReportJob::SlotsOfGroup(TableGroup, units);
        } else {
            ShownTableChannel = TableChannel;
            ShownTableName = NameOf(TableChannel);
            prepared.Slots = TReportJob::SlotsOfChannel(TableChannel, units);
        }
        prepared.From = TableFrom;
        prepared.To = TableTo;
        if (prepared.HasChannels())
            job = std::move(prepared);
    });
    return job;
}

// Puts up the title row, reads the archives, then shows the rows. ReportState goes from init to
// reading at the first reading, then to displaying and finished, or to cancelled when the thread
// is told to end. Both ways out stop the progress timer.
void TReportThr::BuildTable(const TReportJob& job) {
    ReportState = kTableInit;
    Send(ui::kMsgReportState, ui::kReportTableStarts);
    Send(ui::kMsgRefreshStatus);
    SetProgressTimer(true);

    QChar decimalPoint = QLatin1Char('.');
    OnUi([&] {
        // The locale's decimal point is text, of which the first character is used; if it is
        // empty, the full stop set above remains.
        const QString point = QLocale().decimalPoint();
        if (!point.isEmpty())
            decimalPoint = point.at(0);
        ShownTableFrom = job.From;
        ShownTableTo = job.To;
        if (m_form != nullptr)
            m_form->ShowDataGrid->SetGridData(reports::EmptyTable(job));
    });

    const auto reader = NewReader();
    reports::TBuildHooks hooks;
    hooks.FirstReading = [this] { SetState(kTableReading); };
    // Stores the figures without sending a message. The timer refreshes the status bar at its own
    // interval, however many readings there are.
    hooks.Progress = [this](TDateTime time, int progress) {
        CurrentTime = time;
        Progress = progress;
    };
    hooks.Cancelled = [this] { return Terminated(); };
    reports::TArchiveSource source(*reader);
    auto grid = reports::BuildTable(source, job, hooks, decimalPoint);
    // No grid means cancelled, not a span without readings. The grid on the form then keeps the
    // title row set above.
    if (!grid) {
        SetState(kTableCancelled);
        OnUi([this] {
            if (m_form != nullptr)
                m_form->TabPanel->SetCaption(QStringLiteral("Generowanie tabeli przerwano"));
        });
        SetProgressTimer(false);
        return;
    }
    SetState(kTableDisplaying);
    OnUi([&] {
        if (m_form != nullptr)
            m_form->ShowDataGrid->SetGridData(std::move(*grid));
    });
    // Sent after the grid has its data, so that the form has the new table when the message
    // arrives.
    Send(ui::kMsgReportState, ui::kReportTableReady);
    SetState(kTableFinished);
    SetProgressTimer(false);
}

// Follows the course of BuildTable with the chart's states and messages; the chart is prepared
// with its titles before reading starts.
void TReportThr::BuildChart(const TReportJob& job) {
    ReportState = kChartInit;
    Send(ui::kMsgRefreshStatus);
    Send(ui::kMsgReportState, ui::kReportChartStarts);
    SetProgressTimer(true);

    // Titles come from the slot's own channel, so a slot the device list no longer knows still has
    // its entry.
    std::vector<QString> titles;
    for (const TReportSlot& slot : job.Slots)
        titles.push_back(QStringLiteral("%1 [%2]").arg(QString::fromStdString(slot.Own.Name),
                                                       QString::fromStdString(slot.Own.PhUnit)));
    OnUi([&] {
        if (m_form != nullptr)
            reports::PrepareChart(*m_form->ShowDataChart, titles);
        ShownChartFrom = job.From;
        ShownChartTo = job.To;
    });

    const auto reader = NewReader();
    reports::TBuildHooks hooks;
    hooks.FirstReading = [this] { SetState(kChartReading); };
    hooks.Progress = [this](TDateTime time, int progress) {
        CurrentTime = time;
        Progress = progress;
    };
    hooks.Cancelled = [this] { return Terminated(); };
    reports::TArchiveSource source(*reader);
    auto points = reports::BuildChart(source, job, hooks);
    if (!points) {
        SetState(kChartCancelled);
        OnUi([this] {
            if (m_form != nullptr)
                m_form->ChartPanel->SetCaption(QStringLiteral("Generowanie wykresu przerwano"));
        });
        SetProgressTimer(false);
        return;
    }
    SetState(kChartDisplaying);
    // The points are moved to the chart inside the call, so the local must not be used after it.
    OnUi([&] {
        if (m_form != nullptr)
            reports::ShowChartData(*m_form->ShowDataChart, std::move(*points));
    });
    Send(ui::kMsgReportState, ui::kReportChartReady);
    SetState(kChartFinished);
    SetProgressTimer(false);
}

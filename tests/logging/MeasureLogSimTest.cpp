// The measurement logger with the real bus thread, a recorder simulated on a
// pseudo-terminal that a udev-like link names as the port.
#include "Klt47Simulator.h"
#include "comm/HistoryStatus.h"
#include "comm/MBOpThr.h"
#include "config/MainDBParams.h"
#include "install/UnitsInstallForm.h"
#include "logging/MeasureLog.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "storage/ArchiveTestSupport.h"
#include "support/WorkDir.h"
#include "ui/MainForm.h"
#include "ui/ScriptedDialogService.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Handles the window's events (the bus thread's status messages wait for
// them) until `done` holds; false after two minutes.
bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::size_t archivedRows() {
    std::size_t rows = 0;
    for (const auto& e : fs::directory_iterator("bases"))
        if (e.path().filename() != "main.mdb" && e.path().extension() == ".mdb")
            rows += storedRows(e.path().string()).size();
    return rows;
}

// The adapter is unplugged during a download and plugged in again: the
// download ends as a port fault, the logger opens the port again once the
// node is back, without a box, and the next download stores every record
// once.
TEST(MeasureLogSimTest, unpluggedAdapterIsOpenedAgainWhenItIsBackAndTheNextDownloadCompletes) {
    ScopedWorkDir dir;
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    ASSERT_EQ(config.DB->Create(config.MainDbPath()), 0);
    config.Params->COMPort = 1;
    config.Params->BaudRate = 115200;
    ASSERT_NE(config.Units->AddUnit(types.FindByCode(8 * 256 + 122), 1, 101), nullptr);

    klt47sim::TKlt47Simulator sim({{1, 8, 11, 300}}, 5);
    ASSERT_TRUE(sim.Start());
    const std::string node = dir.path() + "/ttyUSB0";
    fs::create_symlink(sim.SlavePath(), node);

    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService dialogScope(dialogs);
    ui::TMainForm form;
    TUnitsInstallForm wizard;
    TBusOptions options;
    options.PortPath = [node](int port) { return port == 1 ? node : std::string(); };
    TMeasureLog log(&config, &form, &wizard, nullptr, options);
    log.Step();
    log.Step();
    ASSERT_EQ(log.State, TMeasureLog::kStateRunning);
    TMBOpThr* thread = log.BusThread()->Native();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->PortOpen);

    thread->StartHistory();
    ASSERT_TRUE(waitUntil([&] { return thread->History.Active && thread->History.Percent >= 0; }));
    sim.Stop();
    fs::remove(node);
    ASSERT_TRUE(waitUntil([&] {
        return !thread->History.Active &&
               thread->History.StatusCode == HistoryStatus::kFinishedPortLost;
    }));
    ASSERT_TRUE(waitUntil([&] { return !thread->PortOpen; }));
    EXPECT_EQ(sim.Recorder().AckTime(), 0U);
    log.Step();
    EXPECT_FALSE(thread->PortOpen) << "no node, nothing opened";

    ASSERT_TRUE(sim.Start());
    fs::create_symlink(sim.SlavePath(), node);
    log.Step();
    ASSERT_TRUE(thread->PortOpen) << "opened again once the node is back";
    thread->StartHistory();
    ASSERT_TRUE(waitUntil([&] {
        return !thread->History.Active && thread->History.StatusCode == HistoryStatus::kFinished;
    }));
    EXPECT_EQ(archivedRows(), sim.Recorder().Records().size());
    EXPECT_EQ(sim.Recorder().AckTime(), sim.Recorder().Records().back().time);
    EXPECT_TRUE(dialogs.shown().empty());

    log.RequestEnd();
    ASSERT_TRUE(waitUntil([&] {
        log.Step();
        return log.IsStopped();
    }));
    log.Detach();
}

} // namespace

// An adapter unplugged and plugged in again while no download runs: the
// handle is dead, but one "Pobierz dane" is enough: the port is opened anew
// before the download's first request, and the download completes.
TEST(MeasureLogSimTest, anAdapterRepluggedWhileIdleNeedsOneDownloadRequest) {
    ScopedWorkDir dir;
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    ASSERT_EQ(config.DB->Create(config.MainDbPath()), 0);
    config.Params->COMPort = 1;
    config.Params->BaudRate = 115200;
    ASSERT_NE(config.Units->AddUnit(types.FindByCode(8 * 256 + 122), 1, 101), nullptr);

    klt47sim::TKlt47Simulator sim({{1, 8, 11, 300}}, 5);
    ASSERT_TRUE(sim.Start());
    const std::string node = dir.path() + "/ttyUSB0";
    fs::create_symlink(sim.SlavePath(), node);

    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService dialogScope(dialogs);
    ui::TMainForm form;
    TUnitsInstallForm wizard;
    TBusOptions options;
    options.PortPath = [node](int port) { return port == 1 ? node : std::string(); };
    TMeasureLog log(&config, &form, &wizard, nullptr, options);
    log.Step();
    log.Step();
    ASSERT_EQ(log.State, TMeasureLog::kStateRunning);
    TMBOpThr* thread = log.BusThread()->Native();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->PortOpen);

    sim.Stop();
    fs::remove(node);
    ASSERT_TRUE(sim.Start());
    fs::create_symlink(sim.SlavePath(), node);

    thread->StartHistory();
    ASSERT_TRUE(waitUntil([&] {
        log.Step();
        return !thread->History.Active && !thread->History.StartPending() &&
               thread->History.StatusCode == HistoryStatus::kFinished;
    })) << "status "
        << thread->History.StatusCode;
    EXPECT_EQ(archivedRows(), sim.Recorder().Records().size());
    EXPECT_EQ(sim.Recorder().AckTime(), sim.Recorder().Records().back().time);
    EXPECT_TRUE(dialogs.shown().empty());

    log.RequestEnd();
    ASSERT_TRUE(waitUntil([&] {
        log.Step();
        return log.IsStopped();
    }));
    log.Detach();
}

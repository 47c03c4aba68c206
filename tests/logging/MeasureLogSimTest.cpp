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

// One recorder (address 1, 8 channels, 300 records) on a simulated line
// behind a device node of its own, which a test removes and makes again as
// a user unplugs and plugs in an adapter; the logger runs with its bus thread.
class MeasureLogSimTest : public testing::Test {
protected:
    void SetUp() override {
        types.Load("type.mdb");
        config = std::make_unique<TMainDBParamsV4>(&types);
        ASSERT_EQ(config->DB->Create(config->MainDbPath()), 0);
        config->Params->COMPort = 1;
        config->Params->BaudRate = 115200;
        ASSERT_NE(config->Units->AddUnit(types.FindByCode(8 * 256 + 122), 1, 101), nullptr);
        ASSERT_TRUE(sim.Start());
        node = dir.path() + "/ttyUSB0";
        plugIn();
        TBusOptions options;
        options.PortPath = [node = node](int port) { return port == 1 ? node : std::string(); };
        log = std::make_unique<TMeasureLog>(config.get(), &form, &wizard, nullptr, options);
        log->Step();
        log->Step();
        ASSERT_EQ(log->State, TMeasureLog::kStateRunning);
        thread = log->BusThread()->Native();
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(thread->PortOpen);
    }

    void TearDown() override {
        if (!log)
            return;
        EXPECT_TRUE(dialogs.shown().empty());
        log->RequestEnd();
        EXPECT_TRUE(waitUntil([&] {
            log->Step();
            return log->IsStopped();
        }));
        log->Detach();
    }

    void plugIn() { fs::create_symlink(sim.SlavePath(), node); }
    void unplug() {
        sim.Stop();
        fs::remove(node);
    }
    // The recorder's whole history is in the archive, once, and acknowledged.
    void expectEverythingStored() {
        EXPECT_EQ(archivedRows(), sim.Recorder().Records().size());
        EXPECT_EQ(sim.Recorder().AckTime(), sim.Recorder().Records().back().time);
    }

    ScopedWorkDir dir;
    TTypeListV4 types;
    std::unique_ptr<TMainDBParamsV4> config;
    klt47sim::TKlt47Simulator sim{{{1, 8, 11, 300}}, 5};
    std::string node;
    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService dialogScope{dialogs};
    ui::TMainForm form;
    TUnitsInstallForm wizard;
    std::unique_ptr<TMeasureLog> log;
    TMBOpThr* thread = nullptr;
};

// The adapter is unplugged during a download and plugged in again: the
// download ends as a port fault, the logger opens the port again once the
// node is back, without a box, and the next download stores every record
// once.
TEST_F(MeasureLogSimTest, unpluggedAdapterIsOpenedAgainWhenItIsBackAndTheNextDownloadCompletes) {
    thread->StartHistory();
    ASSERT_TRUE(waitUntil([&] { return thread->History.Active && thread->History.Percent >= 0; }));
    unplug();
    ASSERT_TRUE(waitUntil([&] {
        return !thread->History.Active &&
               thread->History.StatusCode == HistoryStatus::kFinishedPortLost;
    }));
    ASSERT_TRUE(waitUntil([&] { return !thread->PortOpen; }));
    EXPECT_EQ(sim.Recorder().AckTime(), 0U);
    log->Step();
    EXPECT_FALSE(thread->PortOpen) << "no node, nothing opened";

    ASSERT_TRUE(sim.Start());
    plugIn();
    log->Step();
    ASSERT_TRUE(thread->PortOpen) << "opened again once the node is back";
    thread->StartHistory();
    ASSERT_TRUE(waitUntil([&] {
        return !thread->History.Active && thread->History.StatusCode == HistoryStatus::kFinished;
    }));
    expectEverythingStored();
}

} // namespace

// An adapter unplugged and plugged in again while no download runs: the
// handle is dead, but one "Pobierz dane" is enough: the port is opened anew
// before the download's first request, and the download completes.
TEST_F(MeasureLogSimTest, anAdapterRepluggedWhileIdleNeedsOneDownloadRequest) {
    unplug();
    ASSERT_TRUE(sim.Start());
    plugIn();
    thread->StartHistory();
    ASSERT_TRUE(waitUntil([&] {
        log->Step();
        return !thread->History.Active && !thread->History.StartPending() &&
               thread->History.StatusCode == HistoryStatus::kFinished;
    })) << "status "
        << thread->History.StatusCode;
    expectEverythingStored();
}

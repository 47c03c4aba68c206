#pragma once

#include "app/LogicObj.h"
#include "install/UnitsInstallForm.h"
#include "logging/FakeBusThread.h"
#include "storage/MainDB.h"
#include "support/WorkDir.h"
#include "ui/MainForm.h"
#include "ui/ScriptedDialogService.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A controller in a fresh working directory with real windows, scripted
// dialogs, fake bus threads and a counted terminate request. Tests call Step
// themselves; no timer runs.
class LogicFixture : public ::testing::Test {
protected:
    LogicFixture() : dialogScope(dialogs) {}
    ~LogicFixture() override { logic.reset(); }

    // A main database as a finished installation leaves it.
    static void prepareInstalled(int comPort = 3, int baudRate = 19200) {
        TmainDBoper db;
        ASSERT_EQ(db.Create("bases/main.mdb"), 0);
        ASSERT_EQ(db.UpdateParam("WasInstall", 1), 0);
        ASSERT_EQ(db.UpdateParam("COMPort", comPort), 0);
        ASSERT_EQ(db.UpdateParam("BaudRate", baudRate), 0);
        db.Close();
    }

    TLogicObj& makeLogic(TLogicOptions options = {}) {
        options.Terminate = [this] { ++terminateRequests; };
        if (!options.Bus.MakeBusThread)
            options.Bus = FakeBusOptions(bus);
        logic = std::make_unique<TLogicObj>(TAppWindows{&splash, &mainForm, &wizard},
                                            std::move(options));
        return *logic;
    }

    // Steps once per expected state and records where the controller went.
    std::vector<int> stepStates(int steps) {
        std::vector<int> states;
        for (int i = 0; i < steps; ++i) {
            logic->Step();
            states.push_back(logic->State);
        }
        return states;
    }

    // Normal start up to logging with the port open.
    void startLogging() {
        prepareInstalled();
        makeLogic();
        ASSERT_EQ(stepStates(4), (std::vector<int>{1, 3, 11, 12}));
        logic->Step(); // logger: pages
        logic->Step(); // logger: port
        ASSERT_TRUE(bus->PortOpen);
    }

    // First start through the wizard's port page (COM1, a port that opens)
    // into the installation.
    void startInstalling() {
        writeFile(dir.path() + "/ports.conf", "COM1=/dev/null\n");
        wizard.ComPortComboBox->Fill();
        makeLogic();
        stepStates(4);
        logic->Next();
        ASSERT_TRUE(wizard.ComPortComboBox->SelectPort(1));
        logic->Next();
        ASSERT_EQ(logic->State, TLogicObj::kInstalling);
    }

    std::vector<ui::ScriptedDialogService::Shown> messages() const { return dialogs.shown(); }

    ScopedWorkDir dir;
    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService dialogScope;
    QWidget splash;
    ui::TMainForm mainForm;
    TUnitsInstallForm wizard;
    std::shared_ptr<FakeBusRecord> bus = std::make_shared<FakeBusRecord>();
    int terminateRequests = 0;
    std::unique_ptr<TLogicObj> logic;
};

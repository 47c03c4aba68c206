#pragma once

// A loaded configuration over a fresh main database in a temporary
// directory, the main window, scripted message boxes, and a way to act on
// the next modal dialog as the user would.
#include "config/MainDBParams.h"
#include "model/TypeListV4.h"
#include "support/TempDir.h"
#include "ui/MainForm.h"
#include "ui/ScriptedDialogService.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

// Runs `action` on the next modal dialog once it shows (polling the event
// loop that the dialog's exec runs). The action must close the dialog.
inline void OnNextModal(std::function<void(QDialog&)> action) {
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [action, poll](int triesLeft) {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            action(*dialog);
            *poll = nullptr; // breaks the self-reference
            return;
        }
        if (triesLeft > 0)
            QTimer::singleShot(5, [poll, triesLeft] { (*poll)(triesLeft - 1); });
        else
            ADD_FAILURE() << "no modal dialog was shown";
    };
    QTimer::singleShot(0, [poll] { (*poll)(1000); });
}

// The texts of every message box shown so far.
inline std::vector<ui::MessageRequest> Messages(const ui::ScriptedDialogService& dialogs) {
    std::vector<ui::MessageRequest> out;
    for (const auto& shown : dialogs.shown())
        if (shown.kind == ui::ScriptedDialogService::Kind::Message)
            out.push_back(shown.message);
    return out;
}

class PagesTest : public ::testing::Test {
protected:
    PagesTest() : scope(dialogs) {
        types.Load("type.mdb");
        openConfig();
    }

    // The configuration as the application controller loads it.
    void openConfig() {
        config = std::make_unique<TMainDBParamsV4>(&types);
        config->BasesDir = dir.path() + "/bases/";
        std::filesystem::create_directories(config->BasesDir);
        const std::string path = config->MainDbPath();
        if (std::filesystem::exists(path))
            EXPECT_EQ(config->DB->Open(path, false), 0) << config->DB->ErrorText();
        else
            EXPECT_EQ(config->DB->Create(path), 0) << config->DB->ErrorText();
        config->Units->Load();
        config->Params->Load();
        config->Groups->Load();
    }

    // A recorder of `channels` channels at `address`, stored.
    TUnitV4* install(std::uint8_t address, int channels) {
        const TTypeV4* type = types.FindByCode(static_cast<std::uint16_t>(channels * 256 + 122));
        TUnitV4* unit = config->Units->AddUnitByCode(type ? type->Code : 0, address);
        if (unit != nullptr)
            unit->Save();
        return unit;
    }

    TempDir dir;
    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService scope;
    TTypeListV4 types;
    std::unique_ptr<TMainDBParamsV4> config;
};

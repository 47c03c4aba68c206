/*
 * Checks message, file and print dialogs at two levels. In the scripted tests a
 * ScriptedDialogService stands in for the current service while a ScopedDialogService lives;
 * ui::ShowMessage and ui::Dialogs() then reach it, take queued answers and leave a record of each
 * request. The QtDialogService test opens a real modal QMessageBox instead and presses its button
 * from a timer. The translation test checks the Polish button texts that the real box uses when
 * they are installed.
 */
#include "ui/DialogService.h"
#include "ui/QtDialogService.h"
#include "ui/QtTranslation.h"
#include "ui/ScriptedDialogService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using ui::MsgButton;
using ui::MsgButtonFlag;
using ui::MsgIcon;

class DialogService : public testing::Test {
protected:
    // Declared before scope, which refers to it. Destruction runs in reverse, so the previous
    // service is back in place before this one is gone.
    ui::ScriptedDialogService scripted;
    ui::ScopedDialogService scope{scripted};
};

TEST_F(DialogService, scriptedAnswersAreGivenInOrderAndEveryBoxIsRecorded) {
    // Answers are queued before the boxes are shown and taken first in, first out: No for the
    // first box, Yes for the second.
    scripted.QueueAnswer(MsgButton::No);
    scripted.QueueAnswer(MsgButton::Yes);
    const auto yesNo = MsgButtonFlag::Yes | MsgButtonFlag::No;
    EXPECT_EQ(
        ui::ShowMessage(nullptr, "Pytanie", "Zamknąć?", MsgIcon::Question, yesNo, MsgButton::No),
        MsgButton::No);
    EXPECT_EQ(ui::ShowMessage(nullptr, "Pytanie", "Na pewno?", MsgIcon::Question, yesNo),
              MsgButton::Yes);

    const auto shown = scripted.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, ui::ScriptedDialogService::Kind::Message);
    EXPECT_EQ(shown[0].message.Caption, "Pytanie");
    EXPECT_EQ(shown[0].message.Text, QStringLiteral("Zamknąć?"));
    EXPECT_EQ(shown[0].message.Icon, MsgIcon::Question);
    EXPECT_EQ(shown[0].message.Buttons, yesNo);
    EXPECT_EQ(shown[0].message.DefaultButton, MsgButton::No);
    EXPECT_EQ(shown[1].answer, MsgButton::Yes);
    // Each box used up one answer; a number above 0 would mean that a box expected by the script
    // was not shown.
    EXPECT_EQ(scripted.pendingAnswers(), 0u);
}

TEST_F(DialogService, unscriptedBoxAnswersItsDefaultThenItsFirstButton) {
    struct Case {
        ui::MsgButtons buttons;
        MsgButton defaultButton;
        MsgButton expected;
    };
    // With nothing queued the default button answers. Without a default the first button does, so
    // Yes|No with None gives Yes, while Yes|No with No gives No.
    const Case cases[] = {
        {MsgButtonFlag::Ok, MsgButton::None, MsgButton::Ok},
        {MsgButtonFlag::Yes | MsgButtonFlag::No, MsgButton::None, MsgButton::Yes},
        {MsgButtonFlag::Yes | MsgButtonFlag::No, MsgButton::No, MsgButton::No},
        {MsgButtonFlag::Ok | MsgButtonFlag::Cancel, MsgButton::Cancel, MsgButton::Cancel},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::ShowMessage(nullptr, "c", "t", MsgIcon::Warning, c.buttons, c.defaultButton),
                  c.expected);
}

TEST_F(DialogService, fileAndPrintDialogsTakeScriptedAnswersOrCancel) {
    scripted.QueueFileName(QStringLiteral("/tmp/raport.txt"));
    ui::FileDialogRequest request{QStringLiteral("Zapisz"), QString(), QStringLiteral("*.txt")};
    EXPECT_EQ(ui::Dialogs().GetSaveFileName(nullptr, request), QStringLiteral("/tmp/raport.txt"));
    // The one queued name is used up, so the same request now behaves as if the user had
    // cancelled.
    EXPECT_EQ(ui::Dialogs().GetSaveFileName(nullptr, request), std::nullopt);

    QPrinter printer;
    scripted.QueuePrintAccepted(true);
    EXPECT_TRUE(ui::Dialogs().ExecPrintDialog(nullptr, printer));
    // The print dialog follows the same rule: one queued acceptance, then a refusal.
    EXPECT_FALSE(ui::Dialogs().ExecPrintDialog(nullptr, printer));

    const auto shown = scripted.shown();
    // Unanswered dialogs are recorded as well: two for saving and two for printing, so index 3 is
    // the refused print dialog.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].kind, ui::ScriptedDialogService::Kind::SaveFile);
    EXPECT_EQ(shown[0].file.Caption, "Zapisz");
    EXPECT_EQ(shown[3].kind, ui::ScriptedDialogService::Kind::Print);
}

TEST_F(DialogService, answersAWorkerThreadToo) {
    scripted.QueueAnswer(MsgButton::Ok);
    MsgButton answer = MsgButton::None;
    // The worker writes answer and the test reads it only after join, so the two accesses cannot
    // overlap.
    std::thread worker([&] { answer = ui::ShowMessage(nullptr, "c", "t", MsgIcon::Error); });
    worker.join();
    EXPECT_EQ(answer, MsgButton::Ok);
}

TEST(DialogServiceScope, restoresThePreviousService) {
    ui::ScriptedDialogService outer;
    ui::ScopedDialogService outerScope(outer);
    {
        ui::ScriptedDialogService inner;
        // Scopes nest: this one ends with the block, before inner is destroyed, and puts back the
        // service that was current when it began.
        ui::ScopedDialogService innerScope(inner);
        EXPECT_EQ(&ui::Dialogs(), &inner);
    }
    EXPECT_EQ(&ui::Dialogs(), &outer);
}

TEST(QtTranslation, polishStandardButtonsAfterInstalling) {
    const QString file = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                             .filePath(QStringLiteral("qtbase_pl.qm"));
    // The test depends on a file of the Qt installation, so it is skipped where that file is
    // absent.
    if (!QFile::exists(file))
        GTEST_SKIP() << "Qt's Polish translation is not installed";
    ASSERT_TRUE(ui::InstallQtPolishTranslation(*QCoreApplication::instance()));
    // The ampersand marks the shortcut letter and is part of both the lookup key and the
    // translated text.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Tak"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Nie"));
}

TEST(QtDialogService, messageBoxShowsCaptionTextIconAndPolishDefaultButton) {
    // The result is kept rather than required, so the test can run with or without the Polish file
    // and choose the expected button text at the end.
    const bool polish = ui::InstallQtPolishTranslation(*QCoreApplication::instance());
    ui::QtDialogService service;
    ui::MessageRequest request;
    request.Caption = QStringLiteral("Zamykanie");
    request.Text = QStringLiteral("Trwa pobieranie danych. Zakończyć?");
    request.Icon = MsgIcon::Question;
    request.Buttons = MsgButtonFlag::Yes | MsgButtonFlag::No;
    request.DefaultButton = MsgButton::No;

    QString title, text, defaultText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Runs inside the box's own event loop, reads it and presses "Yes".
    QTimer::singleShot(0, [&] {
        // MessageBox does not return until the box is closed and does not hand the box out, so the
        // box is looked up as the active modal widget.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        // All texts are copied into locals of the test before the click, because the box can be
        // inspected only while the call is still running.
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        // Presses the button that is not the default, so the Yes returned below can come only from
        // this click.
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(service.MessageBox(nullptr, request), MsgButton::Yes);
    EXPECT_EQ(title, request.Caption);
    EXPECT_EQ(text, request.Text);
    EXPECT_EQ(icon, QMessageBox::Question);
    // The shortcut marker may be present in the button text, so it is removed before the
    // comparison.
    EXPECT_EQ(defaultText.remove('&'), polish ? QStringLiteral("Nie") : QStringLiteral("No"));
}

/*
 * Shows message, file and print dialogs with Qt and hands back the user's answer, whichever thread
 * asks. Each public method wraps its work in a lambda for OnUiThread, which runs it directly on
 * the application's thread or sends it there through RunOnThreadOf. The message box goes through
 * the kButtons table three times: to pick the buttons, to mark the default one and to turn Qt's
 * result back into a MsgButton. The class keeps no state between calls.
 */
#include "ui/QtDialogService.h"

#include "platform/Log.h"
#include "ui/UiThreadCall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QThread>

namespace ui {
namespace {

// Dialogs live on the user-interface thread. A call from a worker is run there
// and the worker waits for the answer, as a synchronous window message would.
template <typename F> auto OnUiThread(F&& f) -> decltype(f()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread())
        return f();
    // Value-initialised because the call is dropped if the application object goes away first: a
    // file dialog then reads as cancelled (nullopt) and a print dialog as refused (false).
    decltype(f()) result{};
    // Capturing by reference is sound only because RunOnThreadOf returns after the call has run or
    // been dropped.
    RunOnThreadOf(*app, [&] { result = f(); });
    return result;
}

QMessageBox::Icon ToQt(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonMap {
    MsgButtonFlag flag;
    QMessageBox::StandardButton qt;
    MsgButton answer;
};

// A button missing from this table can be neither shown nor returned. Row order does not matter,
// since each loop matches by value.
constexpr ButtonMap kButtons[] = {
    {MsgButtonFlag::Ok, QMessageBox::Ok, MsgButton::Ok},
    {MsgButtonFlag::Yes, QMessageBox::Yes, MsgButton::Yes},
    {MsgButtonFlag::No, QMessageBox::No, MsgButton::No},
    {MsgButtonFlag::Cancel, QMessageBox::Cancel, MsgButton::Cancel},
    {MsgButtonFlag::Abort, QMessageBox::Abort, MsgButton::Abort},
    {MsgButtonFlag::Retry, QMessageBox::Retry, MsgButton::Retry},
    {MsgButtonFlag::Ignore, QMessageBox::Ignore, MsgButton::Ignore},
};

} // namespace

MsgButton QtDialogService::MessageBox(QWidget* parent, const MessageRequest& request) {
    // Every failure shown in a box is in the log too, where an administrator
    // finds it later; the library's own words are logged where it happened.
    if (request.Icon == MsgIcon::Error || request.Icon == MsgIcon::Warning)
        vlog::Warning(vlog::TCategory::App) << "message box \"" << request.Caption.toStdString()
                                            << "\": " << request.Text.toStdString();
    return OnUiThread([&]() -> MsgButton {
        QMessageBox box(ToQt(request.Icon), request.Caption, request.Text, QMessageBox::NoButton,
                        parent);
        QMessageBox::StandardButtons buttons;
        for (const auto& b : kButtons)
            if (request.Buttons.testFlag(b.flag))
                buttons |= b.qt;
        // A box needs a way out, so a request with none of the table's flags gets a single OK
        // button.
        if (buttons == QMessageBox::NoButton)
            buttons = QMessageBox::Ok;
        box.setStandardButtons(buttons);
        // Runs after setStandardButtons because the default must be a button the box already has.
        // A DefaultButton that is not among the shown ones is passed over, leaving the choice to
        // Qt.
        for (const auto& b : kButtons)
            if (b.answer == request.DefaultButton && (buttons & b.qt))
                box.setDefaultButton(b.qt);
        const int result = box.exec();
        for (const auto& b : kButtons)
            if (result == b.qt)
                return b.answer;
        // Closed with Escape or the title bar: the box's escape answer.
        if (request.Buttons.testFlag(MsgButtonFlag::Cancel))
            return MsgButton::Cancel;
        // Cancel is tested before No, so a Yes/No/Cancel box closed this way answers Cancel, and a
        // Yes/No box answers No.
        if (request.Buttons.testFlag(MsgButtonFlag::No))
            return MsgButton::No;
        return MsgButton::Ok;
    });
}

std::optional<QString> QtDialogService::GetSaveFileName(QWidget* parent,
                                                        const FileDialogRequest& request) {
    return OnUiThread([&]() -> std::optional<QString> {
        // Directory "/tmp" with FileName "a.txt" starts at "/tmp/a.txt"; without a name the dialog
        // just opens in the directory.
        const QString start = request.FileName.isEmpty()
                                  ? request.Directory
                                  : QDir(request.Directory).filePath(request.FileName);
        const QString name =
            QFileDialog::getSaveFileName(parent, request.Caption, start, request.Filter);
        // Qt reports a cancelled dialog as an empty string; callers get nullopt instead.
        if (name.isEmpty())
            return std::nullopt;
        return name;
    });
}

std::optional<QString> QtDialogService::GetOpenFileName(QWidget* parent,
                                                        const FileDialogRequest& request) {
    return OnUiThread([&]() -> std::optional<QString> {
        // Only the directory sets the starting place here; request.FileName is not used.
        const QString name = QFileDialog::getOpenFileName(parent, request.Caption,
                                                          request.Directory, request.Filter);
        if (name.isEmpty())
            return std::nullopt;
        return name;
    });
}

bool QtDialogService::ExecPrintDialog(QWidget* parent, QPrinter& printer) {
    return OnUiThread([&]() -> bool {
        // The dialog works on the caller's printer, so the settings the user accepts are in that
        // object when the call returns.
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    });
}

} // namespace ui

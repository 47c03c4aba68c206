#pragma once

#include <QFlags>
#include <QString>

#include <memory>
#include <optional>

class QPrinter;
class QWidget;

namespace ui {

enum class MsgIcon { None, Information, Warning, Error, Question };

// Answer of a message box; the values are the classic dialog result codes.
enum class MsgButton {
    None = 0,
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7
};

enum class MsgButtonFlag {
    Ok = 0x1,
    Cancel = 0x2,
    Yes = 0x4,
    No = 0x8,
    Abort = 0x10,
    Retry = 0x20,
    Ignore = 0x40,
};
Q_DECLARE_FLAGS(MsgButtons, MsgButtonFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(MsgButtons)

// Everything a modal message box shows. An unset default button leaves the
// choice to the box (its first button).
struct MessageRequest {
    QString Caption;
    QString Text;
    MsgIcon Icon = MsgIcon::None;
    MsgButtons Buttons = MsgButtonFlag::Ok;
    MsgButton DefaultButton = MsgButton::None;
};

struct FileDialogRequest {
    QString Caption;
    QString Directory;     // starting directory or file name
    QString Filter;        // "Pliki tekstowe (*.txt)"
    QString FileName = {}; // proposed name in Directory (save dialogs), or empty
};

// The one way the program shows message boxes, file dialogs and the print
// dialog, so that tests can answer them. Every call is modal and returns the
// user's answer. Calls must come from the user-interface thread; the Qt
// implementation moves a call from another thread over and waits.
class IDialogService {
public:
    virtual ~IDialogService() = default;

    virtual MsgButton MessageBox(QWidget* parent, const MessageRequest& request) = 0;
    // The chosen file name, or nothing when the dialog was cancelled.
    virtual std::optional<QString> GetSaveFileName(QWidget* parent,
                                                   const FileDialogRequest& request) = 0;
    virtual std::optional<QString> GetOpenFileName(QWidget* parent,
                                                   const FileDialogRequest& request) = 0;
    // Lets the user set up the printer; true when accepted.
    virtual bool ExecPrintDialog(QWidget* parent, QPrinter& printer) = 0;
};

// The service in use: the real Qt dialogs unless a test installed another.
IDialogService& Dialogs();

// Installs a service for the lifetime of this object, then restores the
// previous one. Meant for tests; not thread-safe against concurrent dialogs.
class ScopedDialogService {
public:
    explicit ScopedDialogService(IDialogService& service);
    ~ScopedDialogService();
    ScopedDialogService(const ScopedDialogService&) = delete;
    ScopedDialogService& operator=(const ScopedDialogService&) = delete;

private:
    IDialogService* previous_;
};

// Shorthand for the common box: caption, text, icon, buttons, default button.
MsgButton ShowMessage(QWidget* parent, const QString& caption, const QString& text, MsgIcon icon,
                      MsgButtons buttons = MsgButtonFlag::Ok,
                      MsgButton defaultButton = MsgButton::None);

} // namespace ui

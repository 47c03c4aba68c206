// Program entry: the command line (help and version only), then the splash
// window (which makes the application controller and starts its timer), then
// the main window and the installation wizard, both hidden; then the event
// loop. Only the controller ends the program.
#include "app/CommandLine.h"
#include "app/LogicObj.h"
#include "app/Office.h"
#include "app/ScheduledDownload.h"
#include "app/ShutdownSignals.h"
#include "app/SplashScreenForm.h"
#include "install/UnitsInstallForm.h"
#include "platform/InstanceLock.h"
#include "platform/LargeBlocks.h"
#include "platform/Log.h"
#include "platform/LogFile.h"
#include "ui/DialogService.h"
#include "ui/MainForm.h"
#include "ui/ProgramIcon.h"
#include "ui/QtTranslation.h"
#include "ui/WindowMemory.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QProcess>
#include <QtMessageHandler>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// With VINTRA_TEST_READY set, one line on stderr tells a test driving the
// program from outside that the main window is up.
class TReadyNote final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !m_told) {
            m_told = true;
            std::fprintf(stderr, "VINTRA_READY main window shown\n");
            std::fflush(stderr);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_told = false;
};

// Qt's own warnings go into the program's log with everything else.
void forwardQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    vlog::TLevel level = vlog::TLevel::Warning;
    if (type == QtDebugMsg)
        level = vlog::TLevel::Debug;
    else if (type == QtInfoMsg)
        level = vlog::TLevel::Info;
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        level = vlog::TLevel::Critical;
    if (vlog::IsEnabled(vlog::TCategory::App, level))
        vlog::Write(vlog::TCategory::App, level, "Qt: " + text.toStdString());
}

// Waits, with the splash window shown, for a program that is closing to
// release the installation; the refusal message when it has not done so
// within ten seconds, else empty.
std::string WaitForClosingProgram(TInstanceLock& lock, TSplashScreenForm& splash) {
    constexpr std::chrono::seconds kClosingWait{10};
    splash.SetWaiting(true);
    splash.show();
    splash.repaint();
    if (lock.WaitForClosingHolder(kClosingWait, [] { QCoreApplication::processEvents(); }) !=
        TInstanceLock::Result::Acquired)
        return lock.UserMessage();
    splash.SetWaiting(false);
    return {};
}

// Takes the installation for this program: true when it may go on; false
// when the user was told why not, or chose to end rather than wait for a
// scheduled download.
bool TakeInstallation(TInstanceLock& lock, TSplashScreenForm& splash) {
    std::string refusal = lock.Acquire();
    if (!refusal.empty() && lock.HolderIsClosing())
        refusal = WaitForClosingProgram(lock, splash);
    if (!refusal.empty()) {
        switch (OfferToWaitForScheduledDownload(lock, splash)) {
        case TScheduledWait::Acquired:
            refusal.clear();
            break;
        case TScheduledWait::Quit:
            return false;
        case TScheduledWait::Failed:
            refusal = lock.UserMessage();
            break;
        case TScheduledWait::NotScheduled:
            break;
        }
    }
    if (refusal.empty())
        return true;
    splash.hide();
    ui::Dialogs().MessageBox(nullptr, {QStringLiteral("Vintra Soft"),
                                       QString::fromStdString(refusal), ui::MsgIcon::Error});
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Answered before anything else: no display is needed and no file is
    // touched.
    const TCommandLine command = ParseCommandLine(argc, argv);
    switch (command.What) {
    case TCommandLine::Action::Help:
    case TCommandLine::Action::Version:
        std::fputs(command.Text.c_str(), stdout);
        return EXIT_SUCCESS;
    case TCommandLine::Action::Error:
        std::fputs(command.Text.c_str(), stderr);
        return kCommandLineError;
    case TCommandLine::Action::Run:
    case TCommandLine::Action::Office:
        break;
    }

    // The log goes to a small rotating file under the user's state directory.
    const std::string logPath = vlog::InstallLogFile();
    qInstallMessageHandler(forwardQtMessage);
    vlog::Info(vlog::TCategory::App) << "Vintra Soft started, log " << logPath;

    ReturnLargeBlocksToSystem();
    QApplication app(argc, argv);
    ui::InstallQtPolishTranslation(app);
    // Every window (and the task bar, Alt+Tab) shows the program's icon; the
    // desktop entry of the same name carries it too.
    QApplication::setWindowIcon(ui::ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("vintra-soft"));
    // The office opens no installation: no lock, no wizard, no port.
    if (command.What == TCommandLine::Action::Office)
        return RunOffice(command.Server);

    // One program at a time works on an installation (the desktop program or
    // the unattended download); the lock lives as long as the process. A
    // program that is closing still holds it for a moment: this one waits.
    TInstanceLock installationLock;
    TSplashScreenForm splash;
    if (!TakeInstallation(installationLock, splash))
        return EXIT_FAILURE;
    // A program started while this one closes waits for it.
    splash.OnClosing = [&installationLock] { installationLock.MarkClosing(); };

    // Showing the splash window makes the controller and starts the timer; the
    // first tick comes once the event loop runs.
    splash.show();
    splash.repaint();

    QApplication::setApplicationName(QStringLiteral("Vintra Soft"));

    ui::TMainForm mainForm;
    mainForm.hide();
    // The window opens where the user left it, if that is still on a screen.
    ui::TWindowMemory mainFormPlace(mainForm, ui::UserSettings());
    // The pages' memory of the user's choices lives in the same file.
    mainForm.SetUserMemory(ui::UserSettings());
    // "Archiwum centralne" on the Info page: the office, beside this program.
    mainForm.StartOffice = [] {
        return QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                       {QStringLiteral("--office")});
    };
    TReadyNote readyNote;
    if (std::getenv("VINTRA_TEST_READY") != nullptr)
        mainForm.installEventFilter(&readyNote);

    TUnitsInstallForm wizard;
    wizard.hide();

    splash.Logic()->SetWindows({&splash, &mainForm, &wizard});

    // The session ending closes the program as a confirmed close would: the
    // download is aborted, everything downloaded is stored, the port closed.
    TShutdownSignals shutdownSignals([&splash] {
        // A question that is open gets its cancel answer first, so that the
        // controller's step is not held up by it.
        if (QWidget* modal = QApplication::activeModalWidget())
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        if (TLogicObj* logic = splash.Logic())
            logic->RequestShutdown();
    });

    QApplication::setQuitOnLastWindowClosed(false);
    const int result = QApplication::exec();
    // Everything the controller made goes while the windows still exist.
    splash.ReleaseLogic();
    return result;
}

/*
 * Lets the starting program wait while a scheduled download holds the installation. The holder's
 * process name decides whether waiting is offered at all; if the user agrees, a loop on the
 * calling thread alternates between refreshing the splash note, running Qt events and trying the
 * lock, until the lock is taken or fails. The note's progress comes from the download journal,
 * which is only read here.
 */
#include "app/ScheduledDownload.h"

#include "app/SplashScreenForm.h"
#include "platform/InstanceLock.h"
#include "storage/DownloadJournal.h"
#include "ui/DialogService.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

#include <fstream>
#include <thread>

namespace {

// Compared with the name in /proc, which Linux cuts to 15 characters. This name is exactly 15
// long, so it still matches whole; a longer one would never compare equal.
constexpr const char* kDownloadProgram = "vintra-download";

// "Odczytano urządzeń: 2." from the journal's unfinished newest download.
QString ProgressNote(const std::string& basesDir) {
    // The journal is opened anew for each note, so devices recorded since the last one are
    // counted. A journal that can't be opened, is empty or has a finished newest entry gives an
    // empty text, and the note then goes without its second line.
    TDownloadJournal journal(basesDir);
    if (!journal.OpenForReading())
        return {};
    const auto recent = journal.Recent(1);
    if (recent.empty() || recent.front().Finished())
        return {};
    return QStringLiteral("Pobieranie rozpoczęte %1; odczytano urządzeń: %2.")
        .arg(QString::fromStdString(recent.front().StartedAt))
        .arg(recent.front().Devices.size());
}

void ShowWaitNote(TSplashScreenForm& splash, pid_t pid, std::chrono::seconds waited,
                  const QString& progress) {
    QString text = QStringLiteral("Trwa zaplanowane pobieranie danych (vintra-download, proces "
                                  "%1). Program otworzy się po jego zakończeniu (czekam %2 s).")
                       .arg(pid)
                       .arg(waited.count());
    if (!progress.isEmpty())
        text += QLatin1Char('\n') + progress;
    splash.Memo->setPlainText(text);
}

} // namespace

// A pid of zero or below, or a process that has already ended, gives an empty name, which matches
// no program.
std::string ProcessName(pid_t pid) {
    if (pid <= 0)
        return {};
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TScheduledWait OfferToWaitForScheduledDownload(TInstanceLock& lock, TSplashScreenForm& splash,
                                               const std::string& basesDir,
                                               std::chrono::milliseconds poll) {
    const pid_t holder = lock.HolderPid();
    // The holder is looked up once; the question and every later note show this same pid.
    if (ProcessName(holder) != kDownloadProgram)
        return TScheduledWait::NotScheduled;
    ui::MessageRequest question;
    question.Caption = QStringLiteral("Vintra Soft");
    question.Text = QStringLiteral("Trwa zaplanowane pobieranie danych (vintra-download, proces "
                                   "%1). Program może poczekać, aż pobieranie się zakończy, i "
                                   "wtedy się otworzy.")
                        .arg(holder);
    question.Icon = ui::MsgIcon::Information;
    question.Buttons = ui::MsgButtonFlag::Retry | ui::MsgButtonFlag::Abort;
    question.DefaultButton = ui::MsgButton::Retry;
    question.ButtonTexts = {{ui::MsgButton::Retry, QStringLiteral("Czekaj")},
                            {ui::MsgButton::Abort, QStringLiteral("Zakończ")}};
    // Any answer other than Retry counts as quitting.
    if (ui::Dialogs().MessageBox(nullptr, question) != ui::MsgButton::Retry)
        return TScheduledWait::Quit;

    splash.SetWaiting(true);
    splash.show();
    const auto start = std::chrono::steady_clock::now();
    auto nextNote = start;
    // The note is renewed about once a second while the lock is tried on every pass: with a poll
    // of 250 ms that is roughly four tries per note. Results other than Acquired and Error keep
    // the loop going.
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextNote) {
            ShowWaitNote(splash, holder,
                         std::chrono::duration_cast<std::chrono::seconds>(now - start),
                         ProgressNote(basesDir));
            nextNote = now + std::chrono::seconds(1);
        }
        // The application's event loop is not running here, so without this call the splash window
        // would neither repaint nor respond.
        QCoreApplication::processEvents();
        const TInstanceLock::Result result = lock.TryAcquire();
        if (result == TInstanceLock::Result::Acquired)
            break;
        if (result == TInstanceLock::Result::Error) {
            splash.hide();
            return TScheduledWait::Failed;
        }
        std::this_thread::sleep_for(poll);
    }
    // The caller shows the window again, which then makes the controller.
    splash.hide();
    splash.SetWaiting(false);
    return TScheduledWait::Acquired;
}

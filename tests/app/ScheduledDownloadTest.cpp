// The desktop program started while vintra-download holds the installation:
// it names the scheduled download, and on "Czekaj" opens once the download
// has ended (showing how it goes meanwhile); on "Zakończ" it leaves the
// download alone. The holder is the real vintra-download reading a slow
// simulated line.
#include "ChildProcess.h"

#include "app/LogicObj.h"
#include "app/ScheduledDownload.h"
#include "app/SplashScreenForm.h"
#include "config/MainDBParams.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "platform/InstanceLock.h"
#include "storage/DownloadJournal.h"
#include "support/TempDir.h"
#include "ui/ScriptedDialogService.h"

#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

// Gives each test a finished installation in its own directory and a simulated recorder running as
// a child process. The tests play the desktop program and compete with a real vintra-download
// process for the installation's lock.
class ScheduledDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Declared before the configuration, which keeps a pointer to it, and therefore destroyed
        // after it.
        TTypeListV4 types;
        types.Load("type.mdb");
        TMainDBParamsV4 config(&types);
        config.BasesDir = dir.file("bases/");
        ASSERT_EQ(config.DB->Create(config.MainDbPath()), 0) << config.DB->ErrorText();
        // The type code is 4 * 256 + 122 = 1146. The 3 has to match the recorder started below
        // with 3:4, just as port 1 and 9600 match its --com and --baud; otherwise the download
        // would find nobody to read.
        ASSERT_NE(config.Units->AddUnit(types.FindByCode(4 * 256 + 122), 3, 1), nullptr);
        config.Units->SaveAll();
        ASSERT_EQ(config.DB->UpdateParam("COMPort", 1), 0);
        ASSERT_EQ(config.DB->UpdateParam("BaudRate", 9600), 0);
        ASSERT_EQ(config.DB->UpdateParam("WasInstall", 1), 0);
        // 9600 b/s: a history of some seconds to read.
        sim = std::make_unique<ChildProcess>(
            std::vector<std::string>{KLT47_SIM, "--recorder", "3:4", "--records", "250", "--baud",
                                     "9600", "--ports-conf", dir.file("ports.conf"), "--com", "1"});
        std::string line;
        // The simulator's first line of output shows that it is up; a download started earlier
        // might find no line to read.
        ASSERT_TRUE(sim->readLine(line, 30s)) << sim->err();
    }

    // Starts the download and waits until it holds the installation.
    void startDownload() {
        // Returns while the download is still at work, so a test that tries the lock next finds it
        // held.
        download = std::make_unique<ChildProcess>(
            std::vector<std::string>{VINTRA_DOWNLOAD, "--dir", dir.path(), "--quiet"});
        // Trying the lock here could take it first: the journal tells when
        // the download (which takes the lock before it) has begun.
        const auto end = std::chrono::steady_clock::now() + 30s;
        // The journal is opened anew on each pass, since it may not exist at first. An entry that
        // is already finished doesn't count, because the lock would be free again; the loop then
        // runs out and the test fails with the program's exit code and error output.
        while (std::chrono::steady_clock::now() < end) {
            TDownloadJournal journal(dir.file("bases"));
            if (journal.OpenForReading()) {
                const auto recent = journal.Recent(1);
                if (!recent.empty() && !recent.front().Finished())
                    return;
            }
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "vintra-download never held the installation: " << download->finish(5s) << " "
               << download->err();
    }

    // Members are destroyed in reverse order: the download goes before the simulator it reads
    // from, and both go before the directory they use.
    TempDir dir;
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<ChildProcess> download;
    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService scoped{dialogs};
    TSplashScreenForm splash{[] { return nullptr; }};
};

TEST_F(ScheduledDownloadTest, waitOpensTheProgramWhenTheDownloadEnds) {
    ASSERT_NO_FATAL_FAILURE(startDownload());
    TInstanceLock lock(dir.file("bases/"));
    ASSERT_EQ(lock.TryAcquire(), TInstanceLock::Result::Held);
    // Retry is the button labelled "Czekaj", as the check of ButtonTexts below shows.
    dialogs.QueueAnswer(ui::MsgButton::Retry);
    QStringList notes;
    QTimer sampler;
    // The timer fires only while events are processed, so the notes also prove that the wait keeps
    // the event loop running and the splash alive.
    QObject::connect(&sampler, &QTimer::timeout, [&] { notes << splash.Memo->toPlainText(); });
    sampler.start(100);
    const TScheduledWait result =
        OfferToWaitForScheduledDownload(lock, splash, dir.file("bases/"), 50ms);
    sampler.stop();
    EXPECT_EQ(result, TScheduledWait::Acquired);
    EXPECT_TRUE(lock.IsHeld());
    // The download had ended by itself, complete.
    EXPECT_EQ(download->finish(10s), 0) << download->err();

    const auto shown = dialogs.shown();
    ASSERT_EQ(shown.size(), 1u);
    const ui::MessageRequest& question = shown[0].message;
    // Only the beginning is compared, because the process number that follows differs from run to
    // run.
    EXPECT_TRUE(question.Text.startsWith(
        QStringLiteral("Trwa zaplanowane pobieranie danych (vintra-download, proces ")))
        << question.Text.toStdString();
    EXPECT_EQ(question.ButtonTexts, (std::vector<std::pair<ui::MsgButton, QString>>{
                                        {ui::MsgButton::Retry, QStringLiteral("Czekaj")},
                                        {ui::MsgButton::Abort, QStringLiteral("Zakończ")}}));
    ASSERT_FALSE(notes.isEmpty()) << "the download ended before the first note";
    EXPECT_TRUE(notes.front().contains(QStringLiteral("Program otworzy się po jego zakończeniu")))
        << notes.front().toStdString();
    // At least one sample must have caught the count of devices read, so the splash shows progress
    // and not just the opening sentence.
    EXPECT_TRUE(notes.filter(QStringLiteral("odczytano urządzeń: ")).size() > 0)
        << notes.join(QStringLiteral(" / ")).toStdString();
}

TEST_F(ScheduledDownloadTest, quitLeavesTheDownloadRunning) {
    ASSERT_NO_FATAL_FAILURE(startDownload());
    TInstanceLock lock(dir.file("bases/"));
    ASSERT_EQ(lock.TryAcquire(), TInstanceLock::Result::Held);
    // Abort is the button labelled "Zakończ".
    dialogs.QueueAnswer(ui::MsgButton::Abort);
    EXPECT_EQ(OfferToWaitForScheduledDownload(lock, splash, dir.file("bases/")),
              TScheduledWait::Quit);
    EXPECT_FALSE(lock.IsHeld());
    // Exit code 0, with ample time for the slow line, shows that the download ran to its normal
    // end after the desktop program had given up.
    EXPECT_EQ(download->finish(120s), 0) << download->err();
}

TEST(ScheduledDownload, anotherHolderIsNoScheduledDownload) {
    TempDir dir;
    ui::ScriptedDialogService dialogs;
    ui::ScopedDialogService scoped{dialogs};
    TInstanceLock mine(dir.file("bases/"));
    // Both locks belong to this one process, yet the second attempt reports Held: the lock also
    // excludes a second holder within the same process.
    ASSERT_EQ(mine.TryAcquire(), TInstanceLock::Result::Acquired);
    // This test program holds it: not vintra-download.
    TInstanceLock lock(dir.file("bases/"));
    ASSERT_EQ(lock.TryAcquire(), TInstanceLock::Result::Held);
    TSplashScreenForm splash{[] { return nullptr; }};
    // A held lock alone isn't enough for the offer; the holder has to be vintra-download.
    // Otherwise the function returns without a question and the caller has to deal with the other
    // holder.
    EXPECT_EQ(OfferToWaitForScheduledDownload(lock, splash, dir.file("bases/")),
              TScheduledWait::NotScheduled);
    EXPECT_TRUE(dialogs.shown().empty());
}

} // namespace

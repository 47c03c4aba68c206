// The desktop program's status bar and its notice to the copy after a
// download, with the controller stepped by the test.
#include "LogicFixture.h"
#include "PgServer.h"
#include "storage/ArchiveAppender.h"
#include "storage/ArchiveTestSupport.h"

#include <QLabel>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

class CentralAppTest : public LogicFixture {
protected:
    QString centralText() const { return mainForm.CentralStatusLabel->text(); }

    // Steps the controller, as its timer would, until the status bar says
    // `text` (bounded).
    bool stepUntilCentralSays(const QString& text) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (centralText() != text && std::chrono::steady_clock::now() < deadline) {
            logic->Step();
            std::this_thread::sleep_for(20ms);
        }
        return centralText() == text;
    }
};

TEST_F(CentralAppTest, withoutACentralServerNothingIsShown) {
    startLogging();
    logic->Step();
    EXPECT_TRUE(mainForm.CentralStatusLabel->isHidden());
    EXPECT_TRUE(centralText().isEmpty());
    EXPECT_FALSE(std::filesystem::exists("bases/central.db"));
}

TEST_F(CentralAppTest, aFinishedDownloadIsSentAndTheStatusBarSaysHowFar) {
    REQUIRE_POSTGRES();
    PgServer server;
    ASSERT_TRUE(server.Create()) << server.error();
    writeFile("central.conf", "server=" + server.ConnInfo() + "\nname=Linia\n");
    startLogging();
    ASSERT_TRUE(stepUntilCentralSays("Serwer centralny: brak danych do przesłania"))
        << centralText().toStdString();
    EXPECT_FALSE(mainForm.CentralStatusLabel->isHidden());

    // A download stores records and ends.
    bus->HistoryActive = true;
    logic->Step();
    {
        ArchiveAppender appender("bases/", nullptr);
        ASSERT_EQ(appender.Append(makeRecord(1, 0x0003, at(2026, 10, 5, 7, 30), {12, 34})),
                  ArchiveAppender::Result::Appended);
        ASSERT_TRUE(appender.Commit());
    }
    bus->HistoryActive = false;
    EXPECT_TRUE(stepUntilCentralSays("Serwer centralny: dane przesłane do 2026-10-05 07:30:00"))
        << centralText().toStdString();
}

TEST_F(CentralAppTest, aPasswordInTheSettingsIsShownAsAnErrorAndNothingIsSent) {
    writeFile("central.conf", "server=host=db password=tajne\n");
    startLogging();
    logic->Step();
    EXPECT_TRUE(centralText().startsWith("Serwer centralny: Opis połączenia z serwerem "
                                         "centralnym zawiera hasło."))
        << centralText().toStdString();
    EXPECT_FALSE(centralText().contains("tajne"));
}

} // namespace

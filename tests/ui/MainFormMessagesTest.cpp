// The main window's user messages: report state switching, forwarding to the
// page controllers and the synchronous send from a worker thread.
#include "RecordingClient.h"

#include "charting/ReportChart.h"
#include "ui/CaptionPanel.h"
#include "ui/EmiStringGrid.h"
#include "ui/MainForm.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using Calls = std::vector<std::string>;

namespace {

// What the report controls show.
struct ReportControls {
    // Read fills these fields by position, so their order must match the order of its
    // initialisers; two swapped flags would still compile.
    bool gridShown;
    bool chartShown;
    std::string tableCaption;
    std::string chartCaption;
    bool refresh;
    bool print;
    bool toFile;
};

// Uses isHidden instead of isVisible, because a child of a window that was not shown is never
// visible, while isHidden still tells whether the control itself was hidden.
ReportControls Read(const ui::TMainForm& f) {
    return {!f.ShowDataGrid->isHidden(),
            !f.ShowDataChart->isHidden(),
            f.TabPanel->Caption().toStdString(),
            f.ChartPanel->Caption().toStdString(),
            f.RefreshRepBnt->isEnabled(),
            f.PrintRepBtn->isEnabled(),
            f.ToFileBtn->isEnabled()};
}

} // namespace

// A window wired to a client that records each call as text. Calls to the different controllers
// land in one list, so tests can compare their order across pages.
class MainFormMessages : public testing::Test {
protected:
    void SetUp() override { ConnectEverySeam(form, client); }
    // A known state to change from: both reports shown, captions set, every
    // button in a distinct state.
    void Baseline() {
        form.ShowDataGrid->show();
        form.ShowDataChart->show();
        form.TabPanel->SetCaption("T");
        form.ChartPanel->SetCaption("C");
        // Print starts off while the other two are on, so the cases can tell a button that is set
        // from one that is left as it was.
        form.RefreshRepBnt->setEnabled(true);
        form.PrintRepBtn->setEnabled(false);
        form.ToFileBtn->setEnabled(true);
    }

    ui::TMainForm form{nullptr, QSize(1920, 1080)};
    RecordingClient client;
};

TEST_F(MainFormMessages, reportStateSwitchesControlsByEvent) {
    struct Case {
        ui::WParam wParam;
        ReportControls expected;
    };
    const char* tableWait = "Trwa generowanie tabeli. Proszę czekać.";
    const char* chartWait = "Trwa generowanie wykresu. Proszę czekać.";
    // The high word must be exactly 1, and the low word picks the event: 2 and 3 for the table
    // starting and ready, 0x12 and 0x13 for the chart, 0 to hide both. 0x110002 has the high word
    // 0x11 and is ignored, so the word is compared whole and not by its lowest bit.
    const Case cases[] = {
        {0x10000, {false, false, "T", "C", true, false, false}},
        {0x10002, {false, true, tableWait, "C", false, false, false}},
        {0x10003, {true, true, "", "C", true, true, true}},
        {0x10012, {true, false, "T", chartWait, false, false, true}},
        {0x10013, {true, true, "T", "", true, true, true}},
        // Ignored: wrong high word, unknown low words.
        {0x20002, {true, true, "T", "C", true, false, true}},
        {0x10001, {true, true, "T", "C", true, false, true}},
        {0x00002, {true, true, "T", "C", true, false, true}},
        {0x10004, {true, true, "T", "C", true, false, true}},
        {0x110002, {true, true, "T", "C", true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.wParam);
        // Handlers change only some of the controls, so without this reset a case would inherit
        // the state left by the one before.
        Baseline();
        form.SendMessage(ui::kMsgReportState, c.wParam);
        const ReportControls got = Read(form);
        EXPECT_EQ(got.gridShown, c.expected.gridShown);
        EXPECT_EQ(got.chartShown, c.expected.chartShown);
        EXPECT_EQ(got.tableCaption, c.expected.tableCaption);
        EXPECT_EQ(got.chartCaption, c.expected.chartCaption);
        EXPECT_EQ(got.refresh, c.expected.refresh);
        EXPECT_EQ(got.print, c.expected.print);
        EXPECT_EQ(got.toFile, c.expected.toFile);
    }
}

TEST_F(MainFormMessages, devicesChangedRebuildsEveryListInOrder) {
    form.SendMessage(ui::kMsgDevicesChanged);
    // The whole sequence is compared, including the second FillChannelList, so a dropped or
    // reordered step fails.
    EXPECT_EQ(client.calls(), (Calls{"RefreshChannelList", "FillChannelList", "RebuildTree",
                                     "RefreshInputChoices", "FillChannelList", "SyncGroupTree"}));
}

TEST_F(MainFormMessages, groupsChangedAndRefreshStatusForward) {
    form.SendMessage(ui::kMsgGroupsChanged);
    form.SendMessage(ui::kMsgRefreshStatus);
    EXPECT_EQ(client.calls(), (Calls{"RefreshGroupTree", "ShowStatus"}));
}

TEST_F(MainFormMessages, handlersWithoutTargetsDoNothing) {
    // No controller is connected to this window, so each handler has to check its target before it
    // calls it.
    ui::TMainForm bare(nullptr, QSize(1920, 1080));
    // Walks all numbers between the two constants, so a new message is covered only if its number
    // lies in this span.
    for (unsigned msg = ui::kMsgDevicesChanged; msg <= ui::kMsgReportState; ++msg)
        EXPECT_EQ(bare.SendMessage(msg), 0);
    bare.RefreshRepBntClick();
    bare.PrintRepBtnClick();
    bare.ToFileBtnClick();
    bare.AddGroupClick();
    bare.DelGroupClick();
    bare.MainPageControl->setCurrentIndex(2);
    bare.RepPageControl->setCurrentIndex(1);
    bare.Button1->click();
}

// "Pobierz dane" pressed in the first moments after start, before the device
// page is wired to the window, is handed to the page when it comes.
TEST_F(MainFormMessages, downloadPressedBeforeThePageIsWiredIsKept) {
    ui::TMainForm early(nullptr, QSize(1920, 1080));
    early.show();
    QTest::mouseClick(early.Button1, Qt::LeftButton);
    RecordingClient page;
    early.SetDevicePage(&page);
    EXPECT_EQ(page.calls(), std::vector<std::string>{"DownloadHistory"});
    // Detaching and attaching again would deliver the download a second time if the first
    // hand-over had not cleared the pending request.
    early.SetDevicePage(nullptr);
    early.SetDevicePage(&page);
    EXPECT_EQ(page.calls(), std::vector<std::string>{"DownloadHistory"}) << "handed over once";
}

TEST_F(MainFormMessages, showWindowMessageShowsAndHides) {
    // 1 shows the window, 3 leaves a shown window visible and 2 hides it.
    form.SendMessage(ui::kMsgShowWindow, 1);
    EXPECT_TRUE(form.isVisible());
    form.SendMessage(ui::kMsgShowWindow, 3);
    EXPECT_TRUE(form.isVisible());
    form.SendMessage(ui::kMsgShowWindow, 2);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainFormMessages, workerSendWaitsUntilHandledOnTheUiThread) {
    std::atomic<bool> done{false};
    std::atomic<bool> handledBeforeReturn{false};
    // SendMessage blocks the worker until the user-interface thread has run the handler. The main
    // thread therefore has to process events until done is set; joining at once would leave both
    // threads waiting for each other.
    std::thread worker([&] {
        form.SendMessage(ui::kMsgRefreshStatus);
        // Read directly after the send returns: a call already recorded here proves that the send
        // did not merely queue the message.
        handledBeforeReturn = !client.calls().empty();
        done = true;
    });
    // The user-interface thread serves the queued call while the worker waits.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(handledBeforeReturn);
    EXPECT_EQ(client.calls(), Calls{"ShowStatus"});
    EXPECT_EQ(client.lastThread.load(), form.thread());
}

TEST_F(MainFormMessages, workerHandsPreparedGridRowsOverInOneCall) {
    ui::TEmiGridData rows;
    rows.SetColCount(2);
    rows.SetRowCount(3);
    rows.SetCell(1, 2, "7 [mA]");
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Widgets may be touched only on the user-interface thread, so the worker passes the whole
        // hand-over as a callable. The rows are prepared on the test's side and moved once, with
        // no message per cell.
        form.RunOnUiThread([&] { form.ShowDataGrid->SetGridData(std::move(rows)); });
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(form.ShowDataGrid->Cells(1, 2), "7 [mA]");
}

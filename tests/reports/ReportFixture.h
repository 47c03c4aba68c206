#pragma once

#include "charting/ReportChart.h"
#include "config/MainDBParams.h"
#include "model/Groups.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "reports/RaportUI.h"
#include "reports/ReportThr.h"
#include "storage/ArchiveTestSupport.h"
#include "storage/DBwriteMan.h"
#include "support/TempDir.h"
#include "ui/MainForm.h"
#include "ui/MainFormSeams.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Stands in for the measurement logger: shows the report status when the
// window asks for it and records every message the window got, with the
// generator's state at that moment.
class ReportLogger final : public ui::IMainFormClient {
public:
    TRaportUI* page = nullptr;
    TReportThr* generator = nullptr;
    std::vector<std::int32_t> statesShown;
    // Called at every status refresh with the state being shown.
    std::function<void(std::int32_t)> onStatus;

    void CloseRequest() override {}
    void RequestReinstall() override {}
    void SetActivePage(int) override {}
    void ShowStatus() override {
        if (generator == nullptr)
            return;
        const std::int32_t state = generator->ReportState;
        statesShown.push_back(state);
        if (page != nullptr)
            page->ShowReportStatus();
        if (onStatus)
            onStatus(state);
    }
};

// One installed KLT47 with eight channels (device 1, address 3), a main
// window, the generator and the report page, with archives in a temporary
// directory. Values are written with one decimal place.
class ReportTest : public testing::Test {
protected:
    static constexpr std::int16_t kDevice = 1;

    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        ASSERT_EQ(types.Load("type.mdb"), 0);
        config.BasesDir = dir.path() + "/bases/";
        std::filesystem::create_directories(config.BasesDir);
        config.Units = std::make_unique<TUnitListV4>(nullptr, &types);
        config.Groups = std::make_unique<TGroups>(nullptr, config.Units.get());
        device = config.Units->AddUnit(types.FindById(1), 3, kDevice);
        for (int i = 0; i < 8; ++i) {
            TInUnitV4& ch = channel(i);
            ch.Name = "K" + std::to_string(i + 1);
            ch.PhUnit = "mA";
        }
        generator = std::make_unique<TReportThr>(&form);
        page = std::make_unique<TRaportUI>(&config, generator.get(), &form, [this] { return now; });
        logger.generator = generator.get();
        logger.page = page.get();
        form.SetClient(&logger);
        form.SetReportPage(page.get());
        form.SetPrinting(page->Printing());
        form.SetReportModes(page->ReportModes());
        ASSERT_TRUE(generator->WaitForIdle(kWait));
    }

    void TearDown() override {
        generator->Terminate();
        EXPECT_TRUE(generator->WaitFor(kWait));
        form.SetClient(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    TInUnitV4& channel(int index) { return *device->InUnits[static_cast<std::size_t>(index)]; }

    // Stores rows through the archive writer: each row holds the given
    // channels (mask bits) with their raw words (tenths).
    void store(const std::vector<TDBMeasRec>& records) {
        TDBwriteMan writer(config.BasesDir);
        for (const TDBMeasRec& rec : records)
            enqueueWaiting(writer, rec);
        ASSERT_EQ(writer.Flush(std::chrono::seconds(30)), FlushResult::Stored);
        writer.Stop();
    }

    // A stored row of device 1: the channels of `mask` with their words in
    // tenths; with alarm bits the alarm word follows (bit k: first kind of
    // channel k + 1, bit k + 8: second kind).
    static TDBMeasRec row(TDateTime time, std::uint16_t mask, std::vector<std::int16_t> tenths,
                          std::uint16_t alarms = 0) {
        if (alarms != 0) {
            mask = static_cast<std::uint16_t>(mask | 0x100);
            tenths.push_back(static_cast<std::int16_t>(alarms));
        }
        TDBMeasRec rec = makeRecord(kDevice, mask, time, {}, kOneDecimal);
        rec.BinData.clear();
        for (std::int16_t w : tenths) {
            rec.BinData.push_back(static_cast<std::uint8_t>(w & 0xFF));
            rec.BinData.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
        }
        rec.BinData.push_back(kOneDecimal & 0xFF);
        rec.BinData.push_back(kOneDecimal >> 8);
        return rec;
    }
    // One decimal place for every channel: two bits per channel.
    static constexpr std::uint16_t kOneDecimal = 0x5555;

    TGroup* group(const std::string& name, std::initializer_list<int> channels) {
        TGroup* g = config.Groups->AddGroup(
            name, static_cast<std::int32_t>(config.Groups->List.size()) + 1);
        for (int c : channels)
            g->AddMember(&channel(c));
        return g;
    }

    void table(TDateTime from, TDateTime to) {
        page->TableFrom = from;
        page->TableTo = to;
        page->RequestTable();
        ASSERT_TRUE(generator->WaitForIdle(kWait));
    }

    void chart(TDateTime from, TDateTime to) {
        page->ChartFrom = from;
        page->ChartTo = to;
        page->RequestChart();
        ASSERT_TRUE(generator->WaitForIdle(kWait));
    }

    // A chart of one channel over 3000 readings a minute apart from
    // 2024-01-01 00:00.
    charting::TReportChart& chartOfManyPositions() {
        const auto minute = [](int m) { return at(2024, 1, 1, 0, m); };
        std::vector<TDBMeasRec> rows;
        for (int m = 0; m < 3000; ++m)
            rows.push_back(row(minute(m), 0x1, {static_cast<std::int16_t>(m % 100)}));
        store(rows);
        page->ChartMode = 1;
        page->ChartChannel = &channel(0);
        chart(minute(0), minute(3000));
        return *form.ShowDataChart;
    }

    static constexpr std::chrono::seconds kWait{60};

    // The page's clock.
    QDateTime now = QDateTime::currentDateTime();
    TempDir dir;
    TTypeListV4 types;
    TMainDBParamsV4 config{&types};
    TUnitV4* device = nullptr;
    ui::TMainForm form;
    ReportLogger logger;
    std::unique_ptr<TReportThr> generator;
    std::unique_ptr<TRaportUI> page;
};

// Time and memory of the two reports over a year of readings, against the
// sqlite3 shell selecting the same rows into a file in the same run.
//
//   report-bench [WORK_DIR]
//
// One device with five channels, one reading per minute through 2023
// (525 600 rows in 12 month files, written by TDBwriteMan). Measured:
//  - baseline: `sqlite3 -separator` running the reader's query over the 12
//    files, output into a file;
//  - table: from the request until the generator is idle (the table is shown
//    after $10003) and one paint of the grid;
//  - chart: the same with $10013 and one paint of the chart;
//  - redraws of the shown table (scrolling) and chart (zoom, full view);
//  - peak resident memory (VmHWM) after each report.
#include "app/MainDBParams.h"
#include "model/Groups.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "reports/RaportUI.h"
#include "reports/ReportThr.h"
#include "storage/ArchiveFile.h"
#include "storage/DBwriteMan.h"
#include "ui/EmiStringGrid.h"
#include "ui/MainForm.h"
#include "ui/ReportChart.h"

#include <QApplication>
#include <QScrollBar>
#include <QTabWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long vmHwmKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

TDBMeasRec reading(TDateTime time, int n) {
    TDBMeasRec rec;
    rec.DeviceId = 1;
    rec.Mask = 0x1F;
    rec.Time = time;
    auto put = [&](int w) {
        rec.BinData.push_back(static_cast<std::uint8_t>(w & 0xFF));
        rec.BinData.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
    };
    for (int ch = 0; ch < 5; ++ch)
        put((n * 7 + ch * 131) % 2000 - 300);
    put(0x5555);
    return rec;
}

void writeYear(const std::string& basesDir) {
    TDBwriteMan writer(basesDir);
    const TDateTime start = EncodeDateTime({2023, 1, 1, 0, 0, 0});
    for (int m = 0; m < 525600; ++m) {
        const TDBMeasRec rec = reading(start + SecondsToDateTime(60LL * m), m);
        while (writer.Enqueue(rec) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (writer.Flush(std::chrono::minutes(10)) != FlushResult::Stored)
        std::fprintf(stderr, "writing the archive failed\n");
    writer.Stop();
}

// The reader's query for the year through the sqlite3 shell, into a file.
double shellBaseline(const std::string& basesDir, const std::string& out) {
    std::string command = "rm -f '" + out + "'";
    for (int month = 1; month <= 12; ++month) {
        char name[16];
        std::snprintf(name, sizeof name, "2023-%02d.mdb", month);
        command += "; sqlite3 -separator '\t' '" + basesDir + name +
                   "' \"select IDDev, IDCh, MeasDate, hex(BinData) from Measure where IDDev in "
                   "(1,-1,-1,-1,-1) and MeasDate >= '2023-01-01 00:00:00' and MeasDate <= "
                   "'2023-12-31 23:59:59' order by MeasDate;\" >> '" +
                   out + "'";
    }
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "sqlite3 shell failed\n");
    return secondsSince(start);
}

class StatusClient final : public ui::IMainFormClient {
public:
    TRaportUI* page = nullptr;
    void CloseRequest() override {}
    void RequestReinstall() override {}
    void SetActivePage(int) override {}
    void ShowStatus() override {
        if (page)
            page->ShowReportStatus();
    }
};

template <class F> double timed(F&& f) {
    const auto start = Clock::now();
    f();
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "report-bench";
    const std::string basesDir = (work / "bases").string() + "/";
    fs::create_directories(basesDir);
    if (!fs::exists(basesDir + "2023-12.mdb")) {
        std::printf("writing a year of readings into %s ...\n", basesDir.c_str());
        writeYear(basesDir);
    }

    const double baseline = shellBaseline(basesDir, (work / "shell-out.txt").string());
    std::printf("baseline: sqlite3 shell, 525600 rows into a file: %.3f s\n", baseline);

    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    config.BasesDir = basesDir;
    config.Units = std::make_unique<TUnitListV4>(nullptr, &types);
    config.Groups = std::make_unique<TGroups>(nullptr, config.Units.get());
    TUnitV4* device = config.Units->AddUnit(types.FindById(1), 3, 1);
    TGroup* group = config.Groups->AddGroup("Rok", 1);
    for (int ch = 0; ch < 5; ++ch) {
        std::string name = "K";
        name += std::to_string(ch + 1);
        device->InUnits[static_cast<std::size_t>(ch)]->Name = name;
        device->InUnits[static_cast<std::size_t>(ch)]->PhUnit = "mA";
        group->AddMember(device->InUnits[static_cast<std::size_t>(ch)].get());
    }

    ui::TMainForm form;
    form.resize(1200, 800);
    form.show();
    StatusClient client;
    TReportThr generator(&config, &form);
    TRaportUI page(&config, &generator, &form);
    client.page = &page;
    form.SetClient(&client);
    form.SetReportPage(&page);
    generator.WaitForIdle(std::chrono::seconds(10));
    generator.TableGroup = generator.ChartGroup = group;
    generator.TableFrom = generator.ChartFrom = EncodeDateTime({2023, 1, 1, 0, 0, 0});
    generator.TableTo = generator.ChartTo = EncodeDateTime({2023, 12, 31, 23, 59, 59});
    const long before = vmHwmKiB();

    form.ShowDataPageControl->setCurrentWidget(form.ShowTableSheet);
    const double tableTime = timed([&] {
        generator.RequestTable();
        generator.WaitForIdle(std::chrono::minutes(10));
        form.ShowDataGrid->repaint();
    });
    const long afterTable = vmHwmKiB();
    std::printf("table: %d rows in %.3f s (%.2fx baseline), VmHWM %ld MiB\n",
                form.ShowDataGrid->RowCount() - 1, tableTime, tableTime / baseline,
                afterTable / 1024);

    QScrollBar* bar = form.ShowDataGrid->verticalScrollBar();
    double scroll = 0;
    const int scrolls = 10;
    for (int i = 1; i <= scrolls; ++i)
        scroll += timed([&] {
            bar->setValue(bar->maximum() / scrolls * i);
            form.ShowDataGrid->repaint();
        });
    std::printf("table: scroll and repaint, mean of %d: %.2f ms\n", scrolls,
                scroll / scrolls * 1e3);

    form.ShowDataPageControl->setCurrentWidget(form.ShowGraphSheet);
    const double chartTime = timed([&] {
        generator.RequestChart();
        generator.WaitForIdle(std::chrono::minutes(10));
        form.ShowDataChart->repaint();
    });
    const long afterChart = vmHwmKiB();
    ui::TReportChart& chart = *form.ShowDataChart;
    std::printf("chart: %d points per series in %.3f s (%.2fx baseline), VmHWM %ld MiB\n",
                chart.Series(1)->dataCount(), chartTime, chartTime / baseline, afterChart / 1024);

    const QCPRange full = chart.xAxis->range();
    const double zoom =
        timed([&] {
            for (int i = 0; i < 5; ++i) {
                chart.xAxis->setRange(full.lower + i * 50000, full.lower + i * 50000 + 1440);
                chart.replot(QCustomPlot::rpImmediateRefresh);
            }
        }) /
        5;
    const double whole = timed([&] {
                             for (int i = 0; i < 3; ++i) {
                                 chart.xAxis->setRange(full);
                                 chart.replot(QCustomPlot::rpImmediateRefresh);
                             }
                         }) /
                         3;
    std::printf("chart: replot zoomed to one day %.1f ms, whole year %.1f ms\n", zoom * 1e3,
                whole * 1e3);
    std::printf("VmHWM before the reports %ld MiB\n", before / 1024);

    generator.Terminate();
    generator.WaitFor(std::chrono::seconds(60));
    form.SetClient(nullptr);
    return 0;
}

// Time and memory of the two reports over a year of readings, against the
// sqlite3 shell selecting the same rows into a file in the same run.
//
//   report-bench [WORK_DIR] [RUNS]
//
// One device with five channels, one reading per minute through 2023 but
// for two stretches (10 and 11 March, 15 June 06:00 to 12:00): 522 360 rows
// in 12 month files, written by TDBwriteMan. Each run measures
// the baseline and then each report in a fresh process of this program, so
// that peak memory is the report's own; the figures are the medians of the
// runs (three by default). Measured:
//  - baseline: `sqlite3 -separator` running the reader's query over the 12
//    files, output into a file;
//  - table: from the request until the generator is idle (the table is shown
//    after $10003) and one paint of the grid; then scrolling with repaints;
//  - chart (in a process that has built and still shows the table): the same
//    with $10013 and one paint of the chart; then replots of the whole year
//    (with its two gaps marked), zoomed to one day, and of the whole year on
//    the real-time axis;
//  - peak resident memory (VmHWM) after each report;
//  - peak resident memory after the chart's process has then built both
//    reports three times more (each replacing the one shown), and the same
//    in a process with glibc's default heap settings, i.e. without the
//    program's ReturnLargeBlocksToSystem, to show what that call saves;
//  - the same table and chart (and their baseline) over ten years of the
//    same readings, 2014 to 2023 without gaps: 5 258 880 rows in 120 month
//    files, which "Całe archiwum" asks for on an archive of that age.
//
//   report-bench --office [WORK_DIR] [RUNS]
//
// The office's reports instead: the same year sent to a throw-away
// PostgreSQL server (set up with the administrator's script, sent with a
// line's role) and reported from there with a reader's role, each run beside
// the same reports from the month files, each report in its own process.
#include "PgServer.h"
#include "central/CentralSync.h"
#include "charting/ReportChart.h"
#include "config/MainDBParams.h"
#include "model/Groups.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "platform/LargeBlocks.h"
#include "reports/RaportUI.h"
#include "reports/ReportThr.h"
#include "reports/ServerSource.h"
#include "storage/ArchiveFile.h"
#include "storage/DBwriteMan.h"
#include "ui/EmiStringGrid.h"
#include "ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QTabWidget>

#include <ctime>

#include "BenchRecords.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::SecondsSince;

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

// The archive's directory below WORK_DIR (a new name since the year has its
// gaps, so that a year written without them is not taken for it).
constexpr const char* kBasesName = "bases-with-gaps";

// Ten years of readings, 2014 to 2023, every minute.
constexpr const char* kDecadeName = "bases-ten-years";
constexpr int kDecadeFirstYear = 2014;
constexpr int kDecadeYears = 10;

// What a report run reads: the archive's directory below WORK_DIR and the
// span of its readings.
struct DataSet {
    const char* basesName;
    CivilDateTime from;
    CivilDateTime to;
    int firstYear;
    int years;
};
const DataSet kYear{kBasesName, {2023, 1, 1, 0, 0, 0}, {2023, 12, 31, 23, 59, 59}, 2023, 1};
const DataSet kDecade{kDecadeName,
                      {kDecadeFirstYear, 1, 1, 0, 0, 0},
                      {kDecadeFirstYear + kDecadeYears - 1, 12, 31, 23, 59, 59},
                      kDecadeFirstYear,
                      kDecadeYears};

// Minutes of 2023 without a reading: 10 and 11 March, 15 June 06:00-12:00.
bool Missing(int minute) {
    constexpr int kDay = 1440;
    return (minute >= 68 * kDay && minute < 70 * kDay) ||
           (minute >= 165 * kDay + 360 && minute < 165 * kDay + 720);
}

void writeYear(const std::string& basesDir) {
    TDBwriteMan writer(basesDir);
    const TDateTime start = EncodeDateTime({2023, 1, 1, 0, 0, 0});
    for (int m = 0; m < 525600; ++m) {
        if (Missing(m))
            continue;
        const TDBMeasRec rec = reading(start + SecondsToDateTime(60LL * m), m);
        while (writer.Enqueue(rec) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (writer.Flush(std::chrono::minutes(10)) != FlushResult::Stored)
        std::fprintf(stderr, "writing the archive failed\n");
    writer.Stop();
}

void writeDecade(const std::string& basesDir) {
    TDBwriteMan writer(basesDir);
    const TDateTime start = EncodeDateTime(kDecade.from);
    const TDateTime end = EncodeDateTime(kDecade.to);
    for (int m = 0;; ++m) {
        const TDateTime time = start + SecondsToDateTime(60LL * m);
        if (time > end)
            break;
        const TDBMeasRec rec = reading(time, m);
        while (writer.Enqueue(rec) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (writer.Flush(std::chrono::minutes(30)) != FlushResult::Stored)
        std::fprintf(stderr, "writing the archive failed\n");
    writer.Stop();
}

// The reader's query for the data set's span through the sqlite3 shell, into
// a file.
double shellBaseline(const std::string& basesDir, const DataSet& data, const std::string& out) {
    const std::string from = FormatDateTime(EncodeDateTime(data.from));
    const std::string to = FormatDateTime(EncodeDateTime(data.to));
    std::string command = "rm -f '" + out + "'";
    for (int year = data.firstYear; year < data.firstYear + data.years; ++year)
        for (int month = 1; month <= 12; ++month) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d-%02d.mdb", year, month);
            command += "; sqlite3 -separator '\t' '" + basesDir + name +
                       "' \"select IDDev, IDCh, MeasDate, hex(BinData) from Measure where IDDev "
                       "in (1,-1,-1,-1,-1) and MeasDate >= '" +
                       from + "' and MeasDate <= '" + to + "' order by MeasDate;\" >> '" + out +
                       "'";
        }
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "sqlite3 shell failed\n");
    return SecondsSince(start);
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
    return SecondsSince(start);
}

// Seconds of processor time this thread spent in f: unlike the time on the
// clock it does not grow with the load other programs put on the machine.
template <class F> double cpuTimed(F&& f) {
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    const double start = now();
    f();
    return now() - start;
}

// The year's device: one KLT47 with five channels K1..K5 in mA, all in
// the group "Rok", with the archive in basesDir.
struct YearModel {
    TTypeListV4 types;
    TMainDBParamsV4 config{&types};
    TGroup* group = nullptr;

    explicit YearModel(const std::string& basesDir) {
        types.Load("type.mdb");
        config.BasesDir = basesDir;
        config.Units = std::make_unique<TUnitListV4>(nullptr, &types);
        config.Groups = std::make_unique<TGroups>(nullptr, config.Units.get());
        TUnitV4* device = config.Units->AddUnit(types.FindById(1), 3, 1);
        group = config.Groups->AddGroup("Rok", 1);
        for (int ch = 0; ch < 5; ++ch) {
            std::string name = "K";
            name += std::to_string(ch + 1);
            device->InUnits[static_cast<std::size_t>(ch)]->Name = name;
            device->InUnits[static_cast<std::size_t>(ch)]->PhUnit = "mA";
            group->AddMember(device->InUnits[static_cast<std::size_t>(ch)].get());
        }
    }
};

// The main window with the generator and the report page, both reports
// asked for over the whole of 2023.
struct ReportWindow {
    ui::TMainForm form;
    StatusClient client;
    TReportThr generator{&form};
    TRaportUI page;

    ReportWindow(YearModel& model, const DataSet& data) : page(&model.config, &generator, &form) {
        form.resize(1200, 800);
        form.show();
        client.page = &page;
        form.SetClient(&client);
        form.SetReportPage(&page);
        generator.WaitForIdle(std::chrono::seconds(10));
        page.TableGroup = page.ChartGroup = model.group;
        page.TableFrom = page.ChartFrom = EncodeDateTime(data.from);
        page.TableTo = page.ChartTo = EncodeDateTime(data.to);
    }
    ~ReportWindow() {
        generator.Terminate();
        generator.WaitFor(std::chrono::seconds(60));
        form.SetClient(nullptr);
    }
    ReportWindow(const ReportWindow&) = delete;
    ReportWindow& operator=(const ReportWindow&) = delete;

    // Asks for a report and waits until the generator has shown it.
    void generate(void (TRaportUI::*request)()) {
        (page.*request)();
        generator.WaitForIdle(std::chrono::minutes(10));
    }
};

// The table: built and shown, then scrolled with repaints.
void measureTable(ReportWindow& w) {
    ui::TMainForm& form = w.form;
    form.ShowDataPageControl->setCurrentWidget(form.ShowTableSheet);
    const double tableTime = timed([&] {
        w.generate(&TRaportUI::RequestTable);
        form.ShowDataGrid->repaint();
    });
    std::printf("table_s %.6f\n", tableTime);
    std::printf("table_rows %d\n", form.ShowDataGrid->RowCount() - 1);
    std::printf("table_hwm_kib %ld\n", vmHwmKiB());

    QScrollBar* bar = form.ShowDataGrid->verticalScrollBar();
    double scroll = 0;
    const int scrolls = 10;
    for (int i = 1; i <= scrolls; ++i)
        scroll += timed([&] {
            bar->setValue(bar->maximum() / scrolls * i);
            form.ShowDataGrid->repaint();
        });
    std::printf("scroll_ms %.6f\n", scroll / scrolls * 1e3);
}

// Replots of the shown chart: zoomed to a day, the whole year, and the whole
// year on the real-time axis (clock and processor time).
void measureReplots(charting::TReportChart& chart) {
    const QCPRange full = chart.xAxis->range();
    const double zoom =
        timed([&] {
            for (int i = 0; i < 5; ++i) {
                chart.xAxis->setRange(full.lower + i * 50000, full.lower + i * 50000 + 1440);
                chart.replot(QCustomPlot::rpImmediateRefresh);
            }
        }) /
        5;
    const auto replotYear = [&chart](const QCPRange& range) {
        for (int i = 0; i < 3; ++i) {
            chart.xAxis->setRange(range);
            chart.replot(QCustomPlot::rpImmediateRefresh);
        }
    };
    const double whole = timed([&] { replotYear(full); }) / 3;
    const double wholeCpu = cpuTimed([&] { replotYear(full); }) / 3;
    std::printf("replot_day_ms %.6f\nreplot_year_ms %.6f\n", zoom * 1e3, whole * 1e3);

    // The same year on the real-time axis, as the context menu switches it
    // (the switch itself replots).
    const double switchOn = timed([&] { chart.RealTimeAxisAction()->setChecked(true); });
    const QCPRange real = chart.xAxis->range();
    const double wholeReal = timed([&] { replotYear(real); }) / 3;
    const double wholeRealCpu = cpuTimed([&] { replotYear(real); }) / 3;
    const double switchOff = timed([&] { chart.RealTimeAxisAction()->setChecked(false); });
    std::printf("replot_year_real_ms %.6f\n", wholeReal * 1e3);
    std::printf("real_time_on_ms %.6f\nreal_time_off_ms %.6f\n", switchOn * 1e3, switchOff * 1e3);
    std::printf("replot_year_cpu_ms %.6f\nreplot_year_real_cpu_ms %.6f\n", wholeCpu * 1e3,
                wholeRealCpu * 1e3);
}

// The chart, built and shown while the table is still shown, its replots,
// then a day's work: the same two reports asked for again, each replacing
// the one shown.
void measureChart(ReportWindow& w) {
    ui::TMainForm& form = w.form;
    form.ShowDataPageControl->setCurrentWidget(form.ShowGraphSheet);
    const double chartTime = timed([&] {
        w.generate(&TRaportUI::RequestChart);
        form.ShowDataChart->repaint();
    });
    std::printf("chart_s %.6f\n", chartTime);
    std::printf("chart_hwm_kib %ld\n", vmHwmKiB());

    measureReplots(*form.ShowDataChart);
    // The real-time axis, switched on and off by the replots, moves the
    // series' keys in place: the peak must not grow from it.
    std::printf("real_time_hwm_kib %ld\n", vmHwmKiB());

    for (int n = 0; n < 3; ++n) {
        w.generate(&TRaportUI::RequestTable);
        w.generate(&TRaportUI::RequestChart);
    }
    std::printf("again_hwm_kib %ld\n", vmHwmKiB());
}

// One report in this process: prints "name value" lines for the parent.
int runReport(const fs::path& work, const std::string& report, int argc, char** argv) {
    const bool decade = report.find("-decade") != std::string::npos;
    const bool chartToo = report.rfind("chart", 0) == 0;
    const DataSet& data = decade ? kDecade : kYear;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // As the program does at its start (VS_BENCH_DEFAULT_HEAP=1 measures
    // without it).
    if (std::getenv("VS_BENCH_DEFAULT_HEAP") == nullptr)
        ReturnLargeBlocksToSystem();
    QApplication app(argc, argv);
    YearModel model((work / data.basesName).string() + "/");
    ReportWindow window(model, data);
    // The office's reports read the server given by the parent.
    if (report.find("-office") != std::string::npos) {
        const char* server = std::getenv("VS_BENCH_OFFICE_SERVER");
        const char* id = std::getenv("VS_BENCH_OFFICE_ID");
        if (server == nullptr || id == nullptr)
            return 1;
        window.generator.SetSourceFactory([server = std::string(server), id = std::string(id)](
                                              const TReportJob&, const std::atomic<bool>& stop) {
            return std::make_unique<reports::TServerSource>(server, id, &stop);
        });
    }
    std::printf("hwm_start_kib %ld\n", vmHwmKiB());

    measureTable(window);
    if (chartToo)
        measureChart(window);
    std::fflush(stdout);
    return 0;
}

using Figures = std::map<std::string, double>;

// Runs this program on one report and reads back its figures.
Figures runChild(const char* self, const fs::path& work, const char* report,
                 bool defaultHeap = false) {
    const std::string command = std::string(defaultHeap ? "VS_BENCH_DEFAULT_HEAP=1 " : "") + "'" +
                                self + "' --report " + report + " '" + work.string() + "'";
    Figures figures;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return figures;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream in(line);
        std::string name;
        double value = 0;
        if (in >> name >> value)
            figures[name] = value;
    }
    if (pclose(pipe) != 0)
        std::fprintf(stderr, "the %s report process failed\n", report);
    return figures;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

using Series = std::map<std::string, std::vector<double>>;

// Ten years, with their own baseline in the same run, and how they grew
// against the year's figures of that run.
void measureDecade(const char* self, const fs::path& work, int run, Figures& table, Figures& chart,
                   Series& series) {
    const std::string decadeDir = (work / kDecadeName).string() + "/";
    const double decadeBaseline =
        shellBaseline(decadeDir, kDecade, (work / "shell-out.txt").string());
    fs::remove(work / "shell-out.txt");
    Figures decadeTable = runChild(self, work, "table-decade");
    Figures decadeChart = runChild(self, work, "chart-decade");
    series["decade_baseline_s"].push_back(decadeBaseline);
    series["decade_table_s"].push_back(decadeTable["table_s"]);
    series["decade_table_ratio"].push_back(decadeTable["table_s"] / decadeBaseline);
    series["decade_table_hwm_mib"].push_back(decadeTable["table_hwm_kib"] / 1024);
    series["decade_scroll_ms"].push_back(decadeTable["scroll_ms"]);
    series["decade_chart_s"].push_back(decadeChart["chart_s"]);
    series["decade_chart_ratio"].push_back(decadeChart["chart_s"] / decadeBaseline);
    series["decade_chart_hwm_mib"].push_back(decadeChart["chart_hwm_kib"] / 1024);
    series["decade_again_hwm_mib"].push_back(decadeChart["again_hwm_kib"] / 1024);
    series["decade_real_time_hwm_mib"].push_back(decadeChart["real_time_hwm_kib"] / 1024);
    series["decade_replot_all_ms"].push_back(decadeChart["replot_year_ms"]);
    series["decade_replot_day_ms"].push_back(decadeChart["replot_day_ms"]);
    series["decade_replot_real_ms"].push_back(decadeChart["replot_year_real_ms"]);
    series["decade_real_time_on_ms"].push_back(decadeChart["real_time_on_ms"]);
    series["decade_real_time_off_ms"].push_back(decadeChart["real_time_off_ms"]);
    series["table_s_growth"].push_back(decadeTable["table_s"] / table["table_s"]);
    series["chart_s_growth"].push_back(decadeChart["chart_s"] / chart["chart_s"]);
    series["table_hwm_growth"].push_back(
        (decadeTable["table_hwm_kib"] - decadeTable["hwm_start_kib"]) /
        (table["table_hwm_kib"] - table["hwm_start_kib"]));
    series["chart_hwm_growth"].push_back(
        (decadeChart["chart_hwm_kib"] - decadeChart["hwm_start_kib"]) /
        (chart["chart_hwm_kib"] - chart["hwm_start_kib"]));
    std::printf("run %d, ten years: baseline %.3f s, table %.3f s (%d rows, %.0f MiB), "
                "chart %.3f s (%.0f MiB)\n",
                run, decadeBaseline, decadeTable["table_s"],
                static_cast<int>(decadeTable["table_rows"]), decadeTable["table_hwm_kib"] / 1024,
                decadeChart["chart_s"], decadeChart["chart_hwm_kib"] / 1024);
}

// The medians of the runs beside their goals.
void printMedians(int runs, Series& series) {
    struct Line {
        const char* label;
        const char* key;
        const char* unit;
        const char* goal;
    };
    const Line lines[] = {
        {"baseline: sqlite3 shell, 522360 rows into a file", "baseline_s", "s", ""},
        {"table: build and show", "table_s", "s", ""},
        {"table: build and show / baseline", "table_ratio", "x", "<= 1.5x"},
        {"peak memory after the table", "table_hwm_mib", "MiB", "<= 120 MiB"},
        {"chart: build and show", "chart_s", "s", ""},
        {"chart: build and show / baseline", "chart_ratio", "x", "<= 1.2x"},
        {"peak memory after the chart (table still shown)", "chart_hwm_mib", "MiB", "<= 200 MiB"},
        {"peak memory after the real-time axis was shown", "real_time_hwm_mib", "MiB", ""},
        {"peak memory after both reports three times more", "again_hwm_mib", "MiB", ""},
        {"  the same with glibc's default heap settings", "again_hwm_default_mib", "MiB", ""},
        {"chart: replot of the whole year (gaps marked)", "replot_year_ms", "ms", "<= 30 ms"},
        {"chart: replot of the whole year, real-time axis", "replot_year_real_ms", "ms",
         "<= 30 ms"},
        {"  the same, processor time (gaps marked)", "replot_year_cpu_ms", "ms", ""},
        {"  the same, processor time (real-time axis)", "replot_year_real_cpu_ms", "ms", ""},
        {"chart: switching the real-time axis on (with its replot)", "real_time_on_ms", "ms", ""},
        {"chart: switching the real-time axis off (with its replot)", "real_time_off_ms", "ms", ""},
        {"chart: replot zoomed to a day", "replot_day_ms", "ms", "<= 16 ms"},
        {"table: scroll and repaint", "scroll_ms", "ms", "<= 8 ms"},
        {"ten years: sqlite3 shell, 5258880 rows into a file", "decade_baseline_s", "s", ""},
        {"ten years: table, build and show", "decade_table_s", "s", ""},
        {"ten years: table / its baseline", "decade_table_ratio", "x", ""},
        {"ten years: peak memory after the table", "decade_table_hwm_mib", "MiB", "< 1024 MiB"},
        {"ten years: table, scroll and repaint", "decade_scroll_ms", "ms", "<= 8 ms"},
        {"ten years: chart, build and show", "decade_chart_s", "s", ""},
        {"ten years: chart / its baseline", "decade_chart_ratio", "x", ""},
        {"ten years: peak memory after the chart (table shown)", "decade_chart_hwm_mib", "MiB",
         "< 1024 MiB"},
        {"ten years: peak memory after the real-time axis was shown", "decade_real_time_hwm_mib",
         "MiB", ""},
        {"ten years: peak memory after both reports three times more", "decade_again_hwm_mib",
         "MiB", ""},
        {"ten years: replot of all ten years", "decade_replot_all_ms", "ms", ""},
        {"ten years: replot of all ten years, real-time axis", "decade_replot_real_ms", "ms", ""},
        {"ten years: switching the real-time axis on", "decade_real_time_on_ms", "ms", ""},
        {"ten years: switching the real-time axis off", "decade_real_time_off_ms", "ms", ""},
        {"ten years: replot zoomed to a day", "decade_replot_day_ms", "ms", "<= 16 ms"},
        {"ten years / one year: table time (rows x10.07)", "table_s_growth", "x", "~10x"},
        {"ten years / one year: chart time", "chart_s_growth", "x", "~10x"},
        {"ten years / one year: table memory above the start", "table_hwm_growth", "x", "~10x"},
        {"ten years / one year: chart memory above the start", "chart_hwm_growth", "x", "~10x"},
    };
    std::printf("\nmedian of %d runs (each report in its own process):\n", runs);
    for (const Line& l : lines) {
        const std::vector<double>& v = series[l.key];
        std::string all;
        for (double x : v) {
            char one[32];
            std::snprintf(one, sizeof one, "%s%.3g", all.empty() ? "" : " ", x);
            all += one;
        }
        std::printf("%-50s %9.3g %-3s  (runs: %s)  goal %s\n", l.label, median(v), l.unit,
                    all.c_str(), *l.goal ? l.goal : "-");
    }
}

} // namespace

// The year's device in a main database beside its month files, which the
// copy to the server reads.
void writeYearMainDb(const std::string& basesDir) {
    if (fs::exists(basesDir + TMainDBParamsV4::kMainDbName))
        return;
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    config.BasesDir = basesDir;
    if (config.DB->Create(config.MainDbPath()) != 0)
        return;
    TUnitV4* device = config.Units->AddUnit(types.FindById(1), 3, 1);
    for (int ch = 0; ch < 5; ++ch) {
        device->InUnits[static_cast<std::size_t>(ch)]->Name = "K" + std::to_string(ch + 1);
        device->InUnits[static_cast<std::size_t>(ch)]->PhUnit = "mA";
    }
    config.Units->SaveAll();
}

// A throw-away server set up as a plant's administrator does, with the
// year sent by a line's role; the reader's connection string and the line's
// id, or nothing.
std::optional<std::pair<std::string, std::string>> officeServer(PgServer& server,
                                                                const std::string& basesDir) {
    using namespace std::chrono_literals;
    if (!server.Create())
        return std::nullopt;
    const auto info = [&](const std::string& user) {
        return "host=" + server.Dir() + " port=" + std::to_string(server.Port()) + " user=" + user +
               " dbname=vintra";
    };
    pg::Connection admin;
    if (!admin.open(server.ConnInfo(), 30s) ||
        !admin.exec("CREATE ROLE vintra_owner LOGIN CREATEROLE").ok() ||
        !admin.exec("CREATE DATABASE vintra OWNER vintra_owner").ok())
        return std::nullopt;
    const std::string psql = std::string(PgServer::kBinDir) +
                             "/psql -X -q -v ON_ERROR_STOP=1 -f '" + CENTRAL_SETUP_SQL + "' '" +
                             info("vintra_owner") + "' >/dev/null";
    if (std::system(psql.c_str()) != 0 ||
        !admin
             .exec("CREATE ROLE linia1 LOGIN IN ROLE vintra_line; "
                   "CREATE ROLE biuro LOGIN IN ROLE vintra_reader")
             .ok())
        return std::nullopt;
    writeYearMainDb(basesDir);
    fs::remove(basesDir + "central.db");
    const auto start = Clock::now();
    const TSyncOutcome sent = TCentralSync({info("linia1"), "Rok"}, basesDir).Run();
    if (sent.Result != TSyncOutcome::Kind::Done) {
        std::fprintf(stderr, "copy to the server failed: %s\n", sent.Detail.c_str());
        return std::nullopt;
    }
    std::printf("sent %lld rows to the server in %.1f s\n", static_cast<long long>(sent.RowsSent),
                SecondsSince(start));
    pg::Connection owner;
    if (!owner.open(info("vintra_owner"), 30s))
        return std::nullopt;
    owner.exec("VACUUM ANALYZE");
    const pg::Result id = owner.exec("SELECT id FROM vintra.installation WHERE name = 'Rok'");
    if (!id.ok() || id.rows() != 1)
        return std::nullopt;
    return std::pair{info("biuro"), id.text(0, 0)};
}

// The office's table and chart of the year from the server beside the same
// from the month files, in the same runs.
int runOffice(const char* self, const fs::path& work, int runs) {
    const std::string basesDir = (work / kBasesName).string() + "/";
    fs::create_directories(basesDir);
    if (!fs::exists(basesDir + "2023-12.mdb")) {
        std::printf("writing a year of readings into %s ...\n", basesDir.c_str());
        writeYear(basesDir);
    }
    PgServer server;
    const auto office = officeServer(server, basesDir);
    if (!office) {
        std::fprintf(stderr, "no server: %s\n", server.error().c_str());
        return 1;
    }
    setenv("VS_BENCH_OFFICE_SERVER", office->first.c_str(), 1);
    setenv("VS_BENCH_OFFICE_ID", office->second.c_str(), 1);
    Series series;
    for (int run = 1; run <= runs; ++run) {
        Figures local = runChild(self, work, "chart");
        Figures remote = runChild(self, work, "chart-office");
        for (const char* key : {"table_s", "chart_s"}) {
            series[std::string("local_") + key].push_back(local[key]);
            series[std::string("office_") + key].push_back(remote[key]);
            series[std::string(key) + "_ratio"].push_back(remote[key] / local[key]);
        }
        for (const char* key : {"table_hwm_kib", "chart_hwm_kib"}) {
            series[std::string("local_") + key].push_back(local[key] / 1024);
            series[std::string("office_") + key].push_back(remote[key] / 1024);
            series[std::string(key) + "_ratio"].push_back(remote[key] / local[key]);
        }
        std::printf("run %d: month files table %.3f s chart %.3f s (%.0f MiB); server table "
                    "%.3f s chart %.3f s (%.0f MiB), %d rows\n",
                    run, local["table_s"], local["chart_s"], local["chart_hwm_kib"] / 1024,
                    remote["table_s"], remote["chart_s"], remote["chart_hwm_kib"] / 1024,
                    static_cast<int>(remote["table_rows"]));
    }
    std::printf("\nmedian of %d runs (each report in its own process):\n", runs);
    const std::pair<const char*, const char*> lines[] = {
        {"month files: table, build and show (s)", "local_table_s"},
        {"server: table, build and show (s)", "office_table_s"},
        {"server / month files: table (goal <= 1.5x)", "table_s_ratio"},
        {"month files: chart, build and show (s)", "local_chart_s"},
        {"server: chart, build and show (s)", "office_chart_s"},
        {"server / month files: chart (goal <= 1.5x)", "chart_s_ratio"},
        {"month files: peak memory after the table (MiB)", "local_table_hwm_kib"},
        {"server: peak memory after the table (MiB)", "office_table_hwm_kib"},
        {"server / month files: memory, table (goal <= 1.5x)", "table_hwm_kib_ratio"},
        {"month files: peak memory after the chart (MiB)", "local_chart_hwm_kib"},
        {"server: peak memory after the chart (MiB)", "office_chart_hwm_kib"},
        {"server / month files: memory, chart (goal <= 1.5x)", "chart_hwm_kib_ratio"},
    };
    for (const auto& [label, key] : lines) {
        std::string all;
        for (double x : series[key]) {
            char one[32];
            std::snprintf(one, sizeof one, "%s%.3g", all.empty() ? "" : " ", x);
            all += one;
        }
        std::printf("%-52s %9.3g  (runs: %s)\n", label, median(series[key]), all.c_str());
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--office") {
        const fs::path work =
            argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "report-bench";
        return runOffice(argv[0], work, argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
    }
    if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("usage: report-bench [WORK_DIR] [RUNS]\n"
                    "       report-bench --office [WORK_DIR] [RUNS]   (from a local server)\n"
                    "  WORK_DIR  where the year's and the ten years' archives are written\n"
                    "            once and kept (about 750 MB)\n"
                    "            (default: %s)\n"
                    "  RUNS      runs to take the median of (default: 3)\n",
                    (fs::temp_directory_path() / "report-bench").c_str());
        return 0;
    }
    if (argc >= 4 && std::string(argv[1]) == "--report")
        return runReport(argv[3], argv[2], argc, argv);

    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "report-bench";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string basesDir = (work / kBasesName).string() + "/";
    fs::create_directories(basesDir);
    if (!fs::exists(basesDir + "2023-12.mdb")) {
        std::printf("writing a year of readings into %s ...\n", basesDir.c_str());
        writeYear(basesDir);
    }
    const std::string decadeDir = (work / kDecadeName).string() + "/";
    fs::create_directories(decadeDir);
    if (!fs::exists(decadeDir + "2023-12.mdb")) {
        std::printf("writing ten years of readings into %s ...\n", decadeDir.c_str());
        writeDecade(decadeDir);
    }

    Series series;
    for (int run = 1; run <= runs; ++run) {
        const double baseline = shellBaseline(basesDir, kYear, (work / "shell-out.txt").string());
        Figures table = runChild(argv[0], work, "table");
        Figures chart = runChild(argv[0], work, "chart");
        Figures defaultHeap = runChild(argv[0], work, "chart", true);
        series["baseline_s"].push_back(baseline);
        series["table_s"].push_back(table["table_s"]);
        series["table_ratio"].push_back(table["table_s"] / baseline);
        series["table_hwm_mib"].push_back(table["table_hwm_kib"] / 1024);
        series["scroll_ms"].push_back(table["scroll_ms"]);
        series["chart_s"].push_back(chart["chart_s"]);
        series["chart_ratio"].push_back(chart["chart_s"] / baseline);
        series["chart_hwm_mib"].push_back(chart["chart_hwm_kib"] / 1024);
        series["again_hwm_mib"].push_back(chart["again_hwm_kib"] / 1024);
        series["again_hwm_default_mib"].push_back(defaultHeap["again_hwm_kib"] / 1024);
        series["real_time_hwm_mib"].push_back(chart["real_time_hwm_kib"] / 1024);
        series["replot_year_ms"].push_back(chart["replot_year_ms"]);
        series["replot_day_ms"].push_back(chart["replot_day_ms"]);
        series["replot_year_real_ms"].push_back(chart["replot_year_real_ms"]);
        series["replot_year_cpu_ms"].push_back(chart["replot_year_cpu_ms"]);
        series["replot_year_real_cpu_ms"].push_back(chart["replot_year_real_cpu_ms"]);
        series["real_time_on_ms"].push_back(chart["real_time_on_ms"]);
        series["real_time_off_ms"].push_back(chart["real_time_off_ms"]);
        std::printf("run %d: baseline %.3f s, table %.3f s (%d rows), chart %.3f s\n", run,
                    baseline, table["table_s"], static_cast<int>(table["table_rows"]),
                    chart["chart_s"]);

        measureDecade(argv[0], work, run, table, chart, series);
    }

    printMedians(runs, series);
    return 0;
}

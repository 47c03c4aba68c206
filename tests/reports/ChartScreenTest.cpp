// The chart as the technician uses it on screen: the legend beside the plot
// hides and shows series, the value axis names the unit the shown series
// share, the readout follows the mouse, the wheel, the right button and the
// keys zoom and pan the time axis; printing still sees the plain chart.
#include "ReportSlots.h"
#include "charting/ChartLegend.h"
#include "charting/ChartView.h"
#include "charting/ReportChart.h"
#include "reports/ReportBuild.h"
#include "storage/ArchiveTestSupport.h"
#include "storage/MeasReading.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two channels every 30 minutes over two days from 1 June, the second 7
// minutes after the first: A around 20 (range 0..25, so its peaks are out
// of range), B around 60. A pauses on 2 June from 06:00 to 12:00.
class TwoRecorders final : public reports::IReadingSource {
public:
    TwoRecorders() {
        const TDateTime start = at(2024, 6, 1);
        for (int i = 0; i < 96; ++i) {
            const TDateTime a = start + i / 48.0;
            const bool paused = a > at(2024, 6, 2, 6) + 1e-9 && a < at(2024, 6, 2, 12) - 1e-9;
            if (!paused)
                readings_.push_back({kA, a, 20 + 6 * std::sin(i / 5.0)});
            readings_.push_back({kB, a + 7.0 / 1440, 60 + static_cast<double>(i % 4)});
        }
    }
    void Open(const std::vector<std::int32_t>&, TDateTime, TDateTime) override {}
    int First() override {
        pos_ = 0;
        return 0;
    }
    int Read(MeasReading& r) override {
        r.Id = readings_[pos_].id;
        r.Time = readings_[pos_].time;
        r.Value = readings_[pos_].value;
        r.Status = 0;
        return 0;
    }
    int Next() override { return ++pos_ < readings_.size() ? 0 : -1; }

private:
    struct Reading {
        std::int32_t id;
        TDateTime time;
        double value;
    };
    std::vector<Reading> readings_;
    std::size_t pos_ = 0;
};

TReportJob twoChannels() {
    TReportJob j;
    j.Slots = {slotFor(kA, "Kocioł", 0, 25), slotFor(kB, "Ciśnienie")};
    j.From = at(2024, 6, 1);
    j.To = at(2024, 6, 3);
    return j;
}

bool IsRed(QColor c) {
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
bool IsGreen(QColor c) { // series 1
    return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}

class ChartScreen : public testing::Test {
protected:
    ChartScreen() {
        chart.resize(1000, 500);
        chart.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&chart));
        show({charting::TSeriesTitle(QStringLiteral("Kocioł [°C]"), QStringLiteral("°C"), 3),
              charting::TSeriesTitle(QStringLiteral("Ciśnienie [MPa]"), QStringLiteral("MPa"), 7)});
    }

    void show(const std::vector<charting::TSeriesTitle>& titles) {
        TwoRecorders source;
        data = *reports::BuildChart(source, twoChannels(), {});
        charting::PrepareChart(chart, titles);
        charting::ShowChartData(chart, data);
        chart.replot();
        QCoreApplication::processEvents();
    }

    // Pixels of the plot (the axis rectangle) for which `is` holds.
    int plotPixels(bool (*is)(QColor)) {
        const QImage image = chart.grab().toImage();
        const double scale = image.width() / static_cast<double>(chart.width());
        const QRect plot = chart.axisRect()->rect();
        int n = 0;
        for (int y = plot.top() + 1; y < plot.bottom(); ++y)
            for (int x = plot.left() + 1; x < plot.right(); ++x)
                n += is(image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale)))
                         ? 1
                         : 0;
        return n;
    }

    void wheel(QPoint at, int notches, Qt::KeyboardModifiers modifiers = {}) {
        QWheelEvent event(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&chart, &event);
    }

    QPoint pixelOf(double key) {
        return QPoint(static_cast<int>(std::lround(chart.xAxis->coordToPixel(key))),
                      chart.axisRect()->center().y());
    }

    charting::TReportChart chart;
    charting::TChartData data;
};

} // namespace

TEST_F(ChartScreen, theLegendStandsBesideThePlotWithColourNameUnitAndAddress) {
    charting::TChartLegend& legend = chart.Legend();
    ASSERT_TRUE(legend.isVisible());
    ASSERT_EQ(legend.EntryCount(), 2);
    EXPECT_FALSE(legend.InRow());
    // Beside the plot, not over it.
    EXPECT_GE(legend.geometry().left(), chart.viewport().right());
    EXPECT_GT(legend.geometry().left(), chart.axisRect()->rect().right());
    EXPECT_EQ(legend.Entry(1)->text(), QStringLiteral("Kocioł [°C] (adr:3)"));
    EXPECT_EQ(legend.Entry(2)->text(), QStringLiteral("Ciśnienie [MPa] (adr:7)"));
    EXPECT_EQ(legend.Entry(2)->accessibleName(), QStringLiteral("Ciśnienie [MPa] (adr:7)"));
    EXPECT_FALSE(legend.accessibleName().isEmpty());
    // Each entry shows its series' own colour, also for a series drawn red
    // where it is out of range.
    for (int series = 1; series <= 2; ++series) {
        const QImage swatch = legend.Entry(series)->icon().pixmap(12, 12).toImage();
        EXPECT_EQ(swatch.pixelColor(6, 6), charting::SeriesColour(series)) << series;
    }
    EXPECT_GT(plotPixels(IsRed), 0);
    // A narrow chart puts the legend in a row below the plot.
    chart.resize(420, 400);
    QCoreApplication::processEvents();
    EXPECT_TRUE(legend.InRow());
    EXPECT_GT(legend.geometry().top(), chart.axisRect()->rect().bottom());
    EXPECT_TRUE(legend.Entry(1)->toolTip().startsWith(QStringLiteral("Kocioł [°C] (adr:3)")));
}

TEST_F(ChartScreen, clickingAnEntryHidesAndShowsItsSeriesWithItsRedPoints) {
    QCheckBox* entry = chart.Legend().Entry(1);
    ASSERT_TRUE(entry->isChecked());
    ASSERT_GT(plotPixels(IsGreen), 0);
    ASSERT_GT(plotPixels(IsRed), 0);
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    EXPECT_FALSE(entry->isChecked());
    EXPECT_FALSE(chart.SeriesShown(1));
    EXPECT_TRUE(chart.SeriesShown(2));
    EXPECT_EQ(plotPixels(IsGreen), 0);
    EXPECT_EQ(plotPixels(IsRed), 0); // the red points were series 1's
    EXPECT_TRUE(chart.accessibleDescription().contains(QStringLiteral("Kocioł [°C]: 86 punktów "
                                                                      "(ukryta)")))
        << chart.accessibleDescription().toStdString();
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    EXPECT_TRUE(chart.SeriesShown(1));
    EXPECT_GT(plotPixels(IsGreen), 0);
    EXPECT_GT(plotPixels(IsRed), 0);
    // From the keyboard: Space on the entry.
    entry->setFocus();
    QTest::keyClick(entry, Qt::Key_Space);
    EXPECT_FALSE(chart.SeriesShown(1));
}

TEST_F(ChartScreen, theGapMarkFollowsTheSeriesShown) {
    const auto marks = [this] {
        for (int i = 0; i < chart.graphCount(); ++i)
            if (chart.graph(i)->objectName() == QStringLiteral("GapMarks"))
                return chart.graph(i)->dataCount();
        return -1;
    };
    // Only A pauses: no mark while B goes on.
    EXPECT_TRUE(data.GapKeys.empty());
    EXPECT_EQ(marks(), 0);
    QCheckBox* b = chart.Legend().Entry(2);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_EQ(marks(), 3); // one dashed line where A, now alone, pauses
}

TEST_F(ChartScreen, theValueAxisNamesTheUnitTheShownSeriesShare) {
    EXPECT_EQ(chart.yAxis->label(), QStringLiteral("pomiar"));
    QCheckBox* b = chart.Legend().Entry(2);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_EQ(chart.yAxis->label(), QStringLiteral("pomiar [°C]"));
    // Printing shows the kit's legend: every series and the plain title.
    chart.legend->setVisible(true);
    chart.replot();
    EXPECT_EQ(chart.yAxis->label(), QStringLiteral("pomiar"));
    EXPECT_TRUE(chart.graph(2)->visible());
    chart.legend->setVisible(false);
    chart.replot();
    EXPECT_EQ(chart.yAxis->label(), QStringLiteral("pomiar [°C]"));
    EXPECT_FALSE(chart.graph(2)->visible());

    show({charting::TSeriesTitle(QStringLiteral("A [mA]"), QStringLiteral("mA"), 1),
          charting::TSeriesTitle(QStringLiteral("B [mA]"), QStringLiteral("mA"), 2)});
    EXPECT_EQ(chart.yAxis->label(), QStringLiteral("pomiar [mA]"));
    EXPECT_TRUE(chart.SeriesShown(2)); // a new report shows every series
}

TEST_F(ChartScreen, theReadoutShowsTheTimeAndEachShownSeriesUnderTheMouse) {
    QLabel& readout = chart.Readout();
    ASSERT_TRUE(readout.isVisible());
    EXPECT_GT(readout.geometry().top(), chart.axisRect()->rect().bottom());
    // Position 3 is A's second reading (00:30); B's nearest is its 00:07.
    QTest::mouseMove(&chart, pixelOf(3));
    const QString text = readout.text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("2024-06-01 00:30:00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Kocioł [°C]: ") +
                              QLocale().toString(20 + 6 * std::sin(1 / 5.0), 'g', 15)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ciśnienie [MPa]: ")));
    EXPECT_EQ(readout.accessibleDescription(), text);
    // A hidden series is left out.
    QCheckBox* b = chart.Legend().Entry(2);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    QTest::mouseMove(&chart, pixelOf(5));
    EXPECT_TRUE(readout.text().startsWith(QStringLiteral("2024-06-01 01:00:00")));
    EXPECT_FALSE(readout.text().contains(QStringLiteral("Ciśnienie")));
}

TEST_F(ChartScreen, theWheelZoomsTheTimeAxisAroundTheMouseAndShiftPans) {
    const QCPRange whole = chart.xAxis->range();
    const QCPRange values = chart.yAxis->range();
    const QPoint at = pixelOf(40);
    const double keyAtMouse = chart.xAxis->pixelToCoord(at.x());
    int zooms = 0;
    QObject::connect(&chart, &charting::TReportChart::Zoomed, [&zooms] { ++zooms; });
    wheel(at, 2);
    const QCPRange zoomed = chart.xAxis->range();
    EXPECT_TRUE(chart.IsZoomed());
    EXPECT_NEAR(zoomed.size(), whole.size() * 0.64, 1e-6);
    EXPECT_NEAR(chart.xAxis->pixelToCoord(at.x()), keyAtMouse, 0.05); // stays under the mouse
    EXPECT_EQ(zooms, 1);
    EXPECT_EQ(chart.yAxis->range(), values); // the value axis stays

    wheel(at, -1, Qt::ShiftModifier); // pans towards later times
    EXPECT_NEAR(chart.xAxis->range().lower, zoomed.lower + 0.1 * zoomed.size(), 1e-6);
    EXPECT_NEAR(chart.xAxis->range().size(), zoomed.size(), 1e-9);

    // Zooming out again ends at the whole report, and the zoom is undone.
    wheel(at, -10);
    EXPECT_FALSE(chart.IsZoomed());
    EXPECT_EQ(chart.xAxis->range(), whole);

    // The hint under the plot says how to undo a zoom.
    EXPECT_TRUE(chart.Hint().isVisible());
    EXPECT_GT(chart.Hint().geometry().top(), chart.Readout().geometry().top());
    EXPECT_TRUE(chart.Hint().accessibleDescription().contains(QStringLiteral("cofnij")));
}

TEST_F(ChartScreen, draggingWithTheRightButtonPansAndAClickStillOpensTheMenu) {
    const QPoint at = pixelOf(40);
    wheel(at, 3);
    const QCPRange zoomed = chart.xAxis->range();
    const double perPixel = zoomed.size() / chart.axisRect()->width();
    QTest::mousePress(chart.windowHandle(), Qt::RightButton, {}, at);
    QTest::mouseMove(chart.windowHandle(), at + QPoint(-60, 0));
    QTest::mouseRelease(chart.windowHandle(), Qt::RightButton, {}, at + QPoint(-60, 0));
    EXPECT_NEAR(chart.xAxis->range().lower, zoomed.lower + 60 * perPixel, 1e-6);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr); // a drag opens no menu

    QTest::mouseClick(chart.windowHandle(), Qt::RightButton, {}, at);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().contains(chart.RealTimeAxisAction()));
    menu->close();
}

// As the "Info" page says: a rectangle drawn with the left button from left
// to right zooms, one drawn from right to left or a double click undoes.
TEST_F(ChartScreen, aRectangleDrawnLeftwardsOrADoubleClickUndoesTheZoom) {
    const QCPRange whole = chart.xAxis->range();
    const QPoint from = pixelOf(20) + QPoint(0, -40);
    const QPoint to = pixelOf(60) + QPoint(0, 40);
    const auto drag = [this](QPoint a, QPoint b) {
        QTest::mousePress(chart.windowHandle(), Qt::LeftButton, {}, a);
        QTest::mouseMove(chart.windowHandle(), (a + b) / 2);
        QTest::mouseMove(chart.windowHandle(), b);
        QTest::mouseRelease(chart.windowHandle(), Qt::LeftButton, {}, b);
    };
    drag(from, to);
    ASSERT_TRUE(chart.IsZoomed());
    EXPECT_NEAR(chart.xAxis->range().lower, 20, 0.5);
    EXPECT_NEAR(chart.xAxis->range().upper, 60, 0.5);
    drag(to, from);
    EXPECT_FALSE(chart.IsZoomed());
    EXPECT_EQ(chart.xAxis->range(), whole);

    drag(from, to);
    ASSERT_TRUE(chart.IsZoomed());
    QTest::mouseDClick(chart.windowHandle(), Qt::LeftButton, {}, pixelOf(30));
    EXPECT_FALSE(chart.IsZoomed());
    EXPECT_EQ(chart.xAxis->range(), whole);
}

TEST_F(ChartScreen, plusMinusAndTheArrowsDoTheSameFromTheKeyboard) {
    const QCPRange whole = chart.xAxis->range();
    chart.setFocus();
    QTest::keyClick(&chart, Qt::Key_Plus);
    const QCPRange zoomed = chart.xAxis->range();
    EXPECT_NEAR(zoomed.size(), whole.size() * 0.8, 1e-6);
    EXPECT_NEAR(zoomed.center(), whole.center(), 1e-6);
    QTest::keyClick(&chart, Qt::Key_Right);
    EXPECT_NEAR(chart.xAxis->range().lower, zoomed.lower + 0.1 * zoomed.size(), 1e-6);
    QTest::keyClick(&chart, Qt::Key_Left);
    EXPECT_NEAR(chart.xAxis->range().lower, zoomed.lower, 1e-6);
    QTest::keyClick(&chart, Qt::Key_Minus);
    EXPECT_FALSE(chart.IsZoomed());
    QTest::keyClick(&chart, Qt::Key_Plus);
    QTest::keyClick(&chart, Qt::Key_Escape);
    EXPECT_FALSE(chart.IsZoomed());
    EXPECT_EQ(chart.xAxis->range(), whole);
}

// What is printed (the kit's own drawing with its legend shown, as the
// printing does it) is the same whatever the screen hides or shows.
TEST_F(ChartScreen, printingDrawsThePlainChartWhateverTheScreenShows) {
    const auto printed = [](charting::TReportChart& c) {
        c.legend->setVisible(true);
        c.replot();
        QImage image(1100, 700, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QCPPainter painter(&image);
        c.toPainter(&painter, image.width(), image.height());
        painter.end();
        c.legend->setVisible(false);
        c.replot();
        return image;
    };
    charting::TReportChart plain;
    plain.resize(chart.size());
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    charting::PrepareChart(plain,
                           {QStringLiteral("Kocioł [°C]"), QStringLiteral("Ciśnienie [MPa]")});
    charting::ShowChartData(plain, data);
    plain.replot();
    const QImage expected = printed(plain);

    QCheckBox* b = chart.Legend().Entry(2);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    QTest::mouseMove(&chart, pixelOf(10));
    ASSERT_FALSE(chart.SeriesShown(2));
    EXPECT_TRUE(printed(chart) == expected);
    // And the screen is as the user left it.
    EXPECT_FALSE(chart.SeriesShown(2));
    EXPECT_FALSE(chart.graph(2)->visible());
    EXPECT_EQ(chart.yAxis->label(), QStringLiteral("pomiar [°C]"));
}

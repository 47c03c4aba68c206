// The status-bar texts of a download for every state, as pure data.
#include "pages/DownloadStatus.h"
#include "comm/MBOpThr.h"

#include <gtest/gtest.h>

namespace {

TEST(DownloadStatus, everyCodeGivesItsTextsAndGauge) {
    const TDateTime recordTime = EncodeDateTime({2024, 2, 29, 23, 59, 58});
    struct Case {
        TDownloadSnapshot in;
        std::optional<QString> panel0, panel1;
        std::optional<bool> gauge;
        std::optional<int> value;
    };
    const auto snap = [&](std::int32_t code, std::int32_t percent, bool showGauge, bool device) {
        TDownloadSnapshot s;
        s.StatusCode = code;
        s.Percent = percent;
        s.ShowGauge = showGauge;
        s.HasDevice = device;
        s.TypeName = "KLT47-8";
        s.Address = 12;
        s.RecordTime = recordTime;
        return s;
    };
    const QString dev = QStringLiteral("KLT47-8 (adr:12)");
    const Case cases[] = {
        {snap(HistoryStatus::kNone, -1, false, false), "Konfiguracja", "", false, {}},
        {snap(HistoryStatus::kNone, 30, true, false), "Konfiguracja", "", false, {}},
        {snap(HistoryStatus::kReading, 30, true, true), dev,
         "Odczytywanie danych [2024-02-29 23:59:58]", true, 30},
        {snap(HistoryStatus::kReading, -1, true, true),
         dev,
         "Odczytywanie danych [2024-02-29 23:59:58]",
         false,
         {}},
        {snap(HistoryStatus::kReading, 100, false, true),
         dev,
         "Odczytywanie danych [2024-02-29 23:59:58]",
         {},
         100},
        {snap(HistoryStatus::kNoAnswer, -1, false, true), dev, "Urządzenie nie odpowiada", {}, {}},
        {snap(HistoryStatus::kTransmissionError, -1, false, true),
         dev,
         "Odczytywanie danych - bład transmisji",
         {},
         {}},
        {snap(HistoryStatus::kFinished, -1, false, true),
         "Konfiguracja",
         "Pobieranie danych zakończone prawidłowo",
         {},
         {}},
        {snap(HistoryStatus::kFinishedFailed, -1, false, true),
         "Konfiguracja",
         "Zakończono - wystąpiły błędy transmisji",
         {},
         {}},
        {snap(0x1002, 50, true, true), {}, {}, true, {}},
        {snap(-1, -1, false, true), {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.StatusCode);
        const TDownloadDisplay d = DescribeDownload(c.in);
        EXPECT_EQ(d.Panel0, c.panel0);
        EXPECT_EQ(d.Panel1, c.panel1);
        EXPECT_EQ(d.GaugeVisible, c.gauge);
        EXPECT_EQ(d.GaugeValue, c.value);
    }
}

TEST(DownloadStatus, aTypeNameWithPlaceholdersIsShownAsItIs) {
    TDownloadSnapshot s;
    s.StatusCode = HistoryStatus::kNoAnswer;
    s.HasDevice = true;
    s.TypeName = "%1 %2";
    s.Address = 3;
    EXPECT_EQ(DescribeDownload(s).Panel0, QStringLiteral("%1 %2 (adr:3)"));
}

} // namespace

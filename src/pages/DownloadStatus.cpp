#include "pages/DownloadStatus.h"

#include "comm/MBOpThr.h"

namespace {

QString deviceText(const TDownloadSnapshot& s) {
    return QStringLiteral("%1 (adr:%2)")
        .arg(QString::fromStdString(s.TypeName), QString::number(s.Address));
}

} // namespace

TDownloadDisplay DescribeDownload(const TDownloadSnapshot& s) {
    TDownloadDisplay d;
    if (s.ShowGauge)
        d.GaugeVisible = s.Percent != -1;
    switch (s.StatusCode) {
    case HistoryStatus::kNone:
        d.Panel0 = QStringLiteral("Konfiguracja");
        d.Panel1 = QString();
        d.GaugeVisible = false;
        break;
    case HistoryStatus::kReading: {
        if (s.HasDevice)
            d.Panel0 = deviceText(s);
        // Before the first record of a pass there is no time to show yet.
        const QString time =
            s.RecordTime != 0.0 ? QString::fromStdString(FormatDateTime(s.RecordTime)) : QString();
        d.Panel1 = QStringLiteral("Odczytywanie danych [%1]").arg(time);
        if (s.Percent >= 0)
            d.GaugeValue = s.Percent;
        break;
    }
    case HistoryStatus::kNoAnswer:
        if (s.HasDevice)
            d.Panel0 = deviceText(s);
        d.Panel1 = QStringLiteral("Urządzenie nie odpowiada");
        break;
    case HistoryStatus::kTransmissionError:
        if (s.HasDevice)
            d.Panel0 = deviceText(s);
        d.Panel1 = QStringLiteral("Odczytywanie danych - bład transmisji");
        break;
    case HistoryStatus::kFinished:
        d.Panel0 = QStringLiteral("Konfiguracja");
        d.Panel1 = QStringLiteral("Pobieranie danych zakończone prawidłowo");
        break;
    case HistoryStatus::kFinishedFailed:
        d.Panel0 = QStringLiteral("Konfiguracja");
        d.Panel1 = QStringLiteral("Zakończono - wystąpiły błędy transmisji");
        break;
    default:
        break;
    }
    return d;
}

/*
 * Turns a snapshot of the download into the texts and gauge of the status bar, and one device's
 * outcome into a sentence for the user. DescribeDownload deals with a port still waited for, then
 * chooses the panels by status code; most finished codes go through finishedText, which appends a
 * DescribeOutcome line for each device that has something to report. DescribeOutcome takes its
 * main sentence from describeKind and adds the notes of OutcomeNotes. The functions keep no state
 * and touch no control: the caller applies the result.
 */
#include "pages/DownloadStatus.h"

#include "comm/DeviceOutcome.h"
#include "comm/HistoryStatus.h"

#include <QStringList>

#include <algorithm>

namespace {

QString deviceText(const std::string& typeName, int address) {
    // Both values go into one arg call, which replaces the markers in a single pass, so a "%2"
    // inside a type name would stay as it is.
    return QStringLiteral("%1 (adr:%2)")
        .arg(QString::fromStdString(typeName), QString::number(address));
}

QString deviceText(const TDownloadSnapshot& s) {
    return deviceText(s.TypeName, s.Address);
}

// The text as a sentence ending with a full stop.
QString sentence(const std::string& text) {
    // An empty text stays empty instead of becoming a lone full stop. "Brak portu " becomes "Brak
    // portu.", and a text that already ends with a stop gets no second one.
    QString q = QString::fromStdString(text).trimmed();
    if (!q.isEmpty() && !q.endsWith(QLatin1Char('.')))
        q += QLatin1Char('.');
    return q;
}

// A negative count means that the number is not known; 0 is a real count and is shown as such.
QString unreadText(std::int32_t unread) {
    return unread >= 0 ? QStringLiteral("nieodczytane rekordy w rejestratorze: %1").arg(unread)
                       : QStringLiteral("nie odczytano stanu rejestratora");
}

// "KLT47 (adr:3)", followed by the rows stored in this download when some
// were stored before the device ended short of its newest record.
QString deviceWithStored(const QString& device, const TDeviceOutcome& o) {
    // Ends with a comma or a colon because the caller continues the sentence: "KLT47 (adr:3):
    // zapisane rekordy: 12," or, with nothing stored, "KLT47 (adr:3):".
    return o.StoredRecords > 0
               ? QStringLiteral("%1: zapisane rekordy: %2,").arg(device).arg(o.StoredRecords)
               : device + QStringLiteral(":");
}

// The final text followed by what went wrong on each device.
QString finishedText(const QString& head, const TDownloadSnapshot& s) {
    // The head is passed without its final full stop, since the join puts ". " between the parts.
    // Devices with an empty line add no part, so a head alone comes back unchanged.
    QStringList parts{head};
    for (const auto& entry : s.Outcomes) {
        const QString line = DescribeOutcome(entry.TypeName, entry.Outcome);
        if (!line.isEmpty())
            parts << line;
    }
    return parts.join(QStringLiteral(". "));
}

// One stopped device is enough; with no outcomes the answer is false.
bool stoppedByUser(const TDownloadSnapshot& s) {
    return std::any_of(s.Outcomes.begin(), s.Outcomes.end(), [](const auto& entry) {
        return entry.Outcome.What == TDeviceOutcome::Kind::Stopped;
    });
}
// Declared ahead because DescribeOutcome calls it before its definition in the reopened namespace
// below.
QString describeKind(const std::string& typeName, const TDeviceOutcome& o);

} // namespace

// A complete device without notes gives an empty text, which finishedText leaves out. With notes
// it does get a line, "KLT47 (adr:3): pobrano wszystko; " and the notes, as describeKind has no
// sentence for it.
QString DescribeOutcome(const std::string& typeName, const TDeviceOutcome& o) {
    const QString line = describeKind(typeName, o);
    const std::string notes = OutcomeNotes(o);
    if (notes.empty())
        return line;
    const QString device = deviceWithStored(deviceText(typeName, o.Address), o);
    return (line.isEmpty() ? device + QStringLiteral(" pobrano wszystko") : line) +
           QStringLiteral("; ") + QString::fromStdString(notes);
}

namespace {

QString describeKind(const std::string& typeName, const TDeviceOutcome& o) {
    const QString device = deviceWithStored(deviceText(typeName, o.Address), o);
    using Kind = TDeviceOutcome::Kind;
    // There is no default label, so a compiler can warn when a new Kind has no text here. The
    // return after the switch serves values outside the enumeration.
    switch (o.What) {
    case Kind::Complete:
        return {};
    case Kind::NotAcknowledged:
        return QStringLiteral("%1 %2, %3")
            .arg(device, QString::fromUtf8(kNotAcknowledgedText), unreadText(o.Unread));
    case Kind::NoAnswer:
        return QStringLiteral("%1 urządzenie nie odpowiada").arg(device);
    case Kind::LeftUnread: {
        // A record that stopped several downloads in a row will not come by
        // itself: the user is told to look at the recorder instead.
        const std::string note = RepeatedFailureText(o);
        // Damage is tested first, so its own wording wins over the general transmission error; the
        // note on repeated failures is then only an optional ending.
        if (o.StoppedAtDamage)
            return QStringLiteral("%1 %2, %3%4")
                .arg(device, QString::fromStdString(DamageStopText(o)), unreadText(o.Unread),
                     note.empty() ? QString()
                                  : QStringLiteral("; ") + QString::fromStdString(note));
        if (!note.empty())
            return QStringLiteral("%1 błędy transmisji przerwały odczyt, %2; %3")
                .arg(device, unreadText(o.Unread), QString::fromStdString(note));
        return QStringLiteral("%1 błędy transmisji przerwały odczyt, %2; zostaną pobrane przy "
                              "następnym pobieraniu")
            .arg(device, unreadText(o.Unread));
    }
    case Kind::NotStored:
        return QStringLiteral("%1 nie zapisano rekordów - %2; rekordy pozostały w rejestratorze")
            .arg(device, QString::fromStdString(StorageFailureText(o.Failure)));
    case Kind::BadAddress:
        return QStringLiteral("%1 nie odczytano - adres spoza zakresu 1..253").arg(device);
    case Kind::Stopped:
        return QStringLiteral("%1 pobieranie przerwano, %2").arg(device, unreadText(o.Unread));
    // Unlike Stopped, this text gives no count of unread records.
    case Kind::PortLost:
        return QStringLiteral("%1 pobieranie przerwano, nieodczytane rekordy zostały w "
                              "rejestratorze")
            .arg(device);
    }
    return {};
}

} // namespace

TDownloadDisplay DescribeDownload(const TDownloadSnapshot& s) {
    TDownloadDisplay d;
    // A wait for the port hides the result of an earlier download, but not a reading in progress:
    // the three codes excluded here are the ones that count as reading below, and both lists must
    // agree.
    if (s.WaitingForPort && s.StatusCode != HistoryStatus::kReading &&
        s.StatusCode != HistoryStatus::kNoAnswer &&
        s.StatusCode != HistoryStatus::kTransmissionError) {
        d.Panel0 = QStringLiteral("Konfiguracja");
        // Waiting is only said while the port is really being opened; a port
        // that failed to open is not tried again until its settings change.
        d.Panel1 = s.PortProblem.empty()
                       ? QStringLiteral("Oczekiwanie na otwarcie portu - pobieranie danych "
                                        "rozpocznie się po jego otwarciu")
                       : QStringLiteral("Port komunikacyjny nie jest otwarty: %1 Pobieranie "
                                        "danych rozpocznie się po zmianie ustawień portu.")
                             .arg(sentence(s.PortProblem));
        d.GaugeVisible = false;
        return d;
    }
    // Without ShowGauge the visibility stays unset. With it, 40 percent shows the gauge and -1
    // hides it; this also holds for the finished codes, while kNone overrides it.
    if (s.ShowGauge)
        d.GaugeVisible = s.Percent != -1;
    const bool reading = s.StatusCode == HistoryStatus::kReading ||
                         s.StatusCode == HistoryStatus::kNoAnswer ||
                         s.StatusCode == HistoryStatus::kTransmissionError;
    // Both numbers must be known: 2 and 4 give "urządzenie 2 z 4", while a 0 in either leaves the
    // text empty.
    if (reading && s.DeviceNumber > 0 && s.DeviceCount > 0)
        d.DeviceCount = QStringLiteral("urządzenie %1 z %2").arg(s.DeviceNumber).arg(s.DeviceCount);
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
        // With no record time yet the brackets stay empty: "Odczytywanie danych []".
        d.Panel1 = QStringLiteral("Odczytywanie danych [%1]").arg(time);
        // At -1 the value stays unset; 0 is a real value and moves the gauge to its start.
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
        // A download the user stopped did not end "prawidłowo": it says so,
        // with what was stored and what the recorder still holds.
        d.Panel1 = stoppedByUser(s) ? finishedText(QStringLiteral("Pobieranie danych przerwane"), s)
                                    : QStringLiteral("Pobieranie danych zakończone prawidłowo");
        break;
    case HistoryStatus::kFinishedFailed:
        d.Panel0 = QStringLiteral("Konfiguracja");
        // The fault is closed with a full stop because another sentence follows it: "brak sieci"
        // gives "Zakończono - błąd portu: brak sieci. Następne pobieranie połączy się ponownie",
        // and then the device lines.
        d.Panel1 = s.PortFault.empty()
                       ? finishedText(QStringLiteral("Zakończono - wystąpiły błędy transmisji"), s)
                       : finishedText(QStringLiteral("Zakończono - błąd portu: %1 Następne "
                                                     "pobieranie połączy się ponownie")
                                          .arg(sentence(s.PortFault)),
                                      s);
        break;
    case HistoryStatus::kFinishedNotStored:
        d.Panel0 = QStringLiteral("Konfiguracja");
        d.Panel1 = finishedText(QStringLiteral("Zakończono - nie wszystkie dane zapisano"), s);
        break;
    case HistoryStatus::kFinishedSkipped:
        d.Panel0 = QStringLiteral("Konfiguracja");
        d.Panel1 = finishedText(QStringLiteral("Zakończono - pominięto urządzenie"), s);
        break;
    case HistoryStatus::kFinishedPortLost:
        d.Panel0 = QStringLiteral("Konfiguracja");
        d.Panel1 = finishedText(
            QStringLiteral("Przerwano - %1; port zostanie otwarty ponownie po jej podłączeniu")
                .arg(QString::fromUtf8(kPortLostText)),
            s);
        break;
    case HistoryStatus::kFinishedRejected:
        d.Panel0 = QStringLiteral("Konfiguracja");
        d.Panel1 = finishedText(QString::fromUtf8(kFinishedRejectedText), s);
        break;
    // An unknown code leaves both panels unset, though the gauge's visibility may already have
    // been decided above.
    default:
        break;
    }
    return d;
}

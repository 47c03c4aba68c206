/*
 * Turns the events of a history download into entries of the download journal. DownloadBegun
 * starts an entry and keeps its id, DeviceEnded adds device lines under that id, and DownloadEnded
 * or EndIfOpen closes it. The journal, the id and the open flag share one mutex, so a note or a
 * stop from another thread can arrive while the bus thread writes. Whichever closing call comes
 * first clears the open flag, and a later one then writes no second end line.
 */
#include "comm/DownloadRecorder.h"

#include "comm/HistoryStatus.h"
#include "model/UnitV4.h"
#include "platform/Log.h"
#include "storage/StorageFailure.h"

TJournalDevice JournalLineOf(const TDeviceOutcome& o, std::uint64_t storedRecords) {
    TJournalDevice line;
    line.DeviceId = o.Device ? o.Device->IDPhDev : 0;
    line.Address = o.Address;
    line.TypeName = o.TypeName;
    line.Stored = static_cast<std::int64_t>(storedRecords);
    line.Unread = o.Unread;
    using Kind = TDeviceOutcome::Kind;
    // The reason set here comes first. Notes found after the switch are joined to it with "; ", or
    // become the whole reason where a case leaves it empty, as Complete does.
    switch (o.What) {
    case Kind::Complete:
        line.Outcome = TJournalOutcome::Complete;
        // Replaces whatever count the outcome carried, so a completed device's line holds no
        // unread figure.
        line.Unread = -1;
        break;
    case Kind::NoAnswer:
        line.Outcome = TJournalOutcome::NoAnswer;
        line.Reason = "brak odpowiedzi na kolejne zapytania";
        break;
    case Kind::LeftUnread:
        line.Outcome = TJournalOutcome::LeftUnread;
        line.Reason = o.StoppedAtDamage ? DamageStopText(o) : "błędy transmisji";
        break;
    case Kind::NotAcknowledged:
        line.Outcome = TJournalOutcome::NotAcknowledged;
        break;
    case Kind::NotStored:
        line.Outcome = TJournalOutcome::NotStored;
        line.Reason = StorageFailureText(o.Failure);
        break;
    case Kind::BadAddress:
        line.Outcome = TJournalOutcome::BadAddress;
        line.Reason = "adres spoza zakresu 1..253";
        break;
    case Kind::Stopped:
        line.Outcome = TJournalOutcome::Stopped;
        line.Reason = "pobieranie przerwano";
        break;
    case Kind::PortLost:
        // The journal has one outcome for both kinds of stop; only the reason text tells a lost
        // port from an abort.
        line.Outcome = TJournalOutcome::Stopped;
        line.Reason = std::string("pobieranie przerwano: ") + kPortLostText;
        break;
    }
    // A record that has stopped several downloads in a row is named, so that
    // the journal says the recorder needs looking at.
    for (const std::string& note : {RepeatedFailureText(o), OutcomeNotes(o)})
        if (!note.empty())
            line.Reason = line.Reason.empty() ? note : line.Reason + "; " + note;
    return line;
}

std::string FinalStatusText(std::int32_t finalCode) {
    switch (finalCode) {
    case HistoryStatus::kFinished:
        return "Pobieranie danych zakończone prawidłowo";
    case HistoryStatus::kFinishedFailed:
        return "Zakończono - wystąpiły błędy transmisji";
    case HistoryStatus::kFinishedNotStored:
        return "Zakończono - nie wszystkie dane zapisano";
    case HistoryStatus::kFinishedSkipped:
        return "Zakończono - pominięto urządzenie";
    case HistoryStatus::kFinishedPortLost:
        return std::string("Przerwano - ") + kPortLostText;
    case HistoryStatus::kFinishedRejected:
        return kFinishedRejectedText;
    default:
        // Reached by codes that are not final, such as kNone or kReading.
        return "Zakończono";
    }
}

TDownloadRecorder::TDownloadRecorder(std::string basesDir, std::string program,
                                     TJournalLimits limits)
    : m_program(std::move(program)), m_journal(std::move(basesDir), limits) {
    m_journal.Open();
}

std::int64_t TDownloadRecorder::CurrentId() const {
    std::lock_guard lock(m_mutex);
    return m_id;
}

void TDownloadRecorder::NoteCentral(const std::string& text) {
    // The id is read under the same lock as the write, so DownloadBegun cannot switch to a new
    // entry between the two.
    std::lock_guard lock(m_mutex);
    m_journal.SetCentral(m_id, text);
}

void TDownloadRecorder::NoteCentral(std::int64_t id, const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_journal.SetCentral(id, text);
}

void TDownloadRecorder::EndIfOpen(const std::string& result) {
    std::lock_guard lock(m_mutex);
    if (m_open)
        m_journal.EndDownload(m_id, result);
    m_open = false;
}

void TDownloadRecorder::RecordNotStarted(const std::string& reason) {
    std::lock_guard lock(m_mutex);
    // The id moves to this entry, so a later NoteCentral without an id lands on it.
    m_id = m_journal.BeginDownload(m_program);
    m_journal.EndDownload(m_id, reason);
    m_open = false;
}

void TDownloadRecorder::DownloadBegun() {
    std::lock_guard lock(m_mutex);
    m_id = m_journal.BeginDownload(m_program);
    // A negative id means that no entry was begun; the flag then stays false and the closing calls
    // leave the journal alone.
    m_open = m_id >= 0;
    vlog::Debug(vlog::TCategory::Download) << "download begun (journal entry " << m_id << ")";
}

void TDownloadRecorder::DeviceEnded(const TDeviceOutcome& outcome, std::uint64_t storedRecords) {
    // Worded before the lock is taken, so the mutex is not held while texts are built and logged.
    const TJournalDevice line = JournalLineOf(outcome, storedRecords);
    if (line.Outcome != TJournalOutcome::Complete)
        vlog::Warning(vlog::TCategory::Download)
            << JournalDeviceName(line) << ": " << JournalOutcomeText(line)
            << (outcome.Failure.Failed() ? " [" + outcome.Failure.Path + "]" : std::string());
    std::lock_guard lock(m_mutex);
    m_journal.AddDevice(m_id, line);
}

void TDownloadRecorder::SetPortFaultSource(std::function<std::string()> source) {
    std::lock_guard lock(m_mutex);
    m_portFault = std::move(source);
}

void TDownloadRecorder::DownloadEnded(std::int32_t finalCode) {
    std::string text = FinalStatusText(finalCode);
    std::lock_guard lock(m_mutex);
    // The source runs with m_mutex held. It must not call back into this recorder, because the
    // mutex is not recursive and the thread would block on itself.
    if (m_portFault)
        if (const std::string fault = m_portFault(); !fault.empty())
            text += " - błąd portu: " + fault;
    vlog::Debug(vlog::TCategory::Download) << "download ended: " << text;
    if (m_open)
        m_journal.EndDownload(m_id, text);
    m_open = false;
}

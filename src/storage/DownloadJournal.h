#pragma once

#include "storage/Sqlite.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The download journal: every download, by the desktop program or by
// vintra-download, with one line per device, in a file of its own beside the
// archive ("bases/journal.db"; never in main.mdb, never in a month file).
// Each line is committed when it is written, so a program killed in the middle
// of a download leaves an entry without an end time: visibly unfinished.
// Plain C++, no Qt, so that both programs use it.
//
// Other parts of the program may keep tables of their own in the same file;
// the journal only ever creates, fills and trims the tables "download" and
// "download_device".

// How a download ended for one device. Stored as a text key, so that new
// kinds need no change of the file.
enum class TJournalOutcome {
    Complete,   // read to the newest record and acknowledged
    NoAnswer,   // never answered
    LeftUnread, // line errors ended the reading before the newest record
    NotStored,  // records could not be stored; the recorder keeps them
    BadAddress, // the stored address is outside 1..253: not polled
    Stopped,    // the download was stopped
    Other,      // a key this program does not know (written by a newer one)
    // Stored, but the recorder did not take the acknowledge.
    NotAcknowledged,
};
const char* JournalOutcomeKey(TJournalOutcome outcome);
TJournalOutcome JournalOutcomeFromKey(std::string_view key);

// One device's line.
struct TJournalDevice {
    std::int64_t DeviceId = 0; // IDPhDev
    int Address = 0;           // the address stored for the device, as stored
    std::string TypeName;
    TJournalOutcome Outcome = TJournalOutcome::Complete;
    std::int64_t Stored = 0;  // records of this device stored in the archive
    std::int64_t Unread = -1; // records left on the recorder; -1 = unknown or none known
    std::string Reason;       // why, in Polish; empty when nothing went wrong
    std::string EndedAt;      // "yyyy-mm-dd hh:mm:ss"; filled by the journal
};

// One download with its device lines.
struct TJournalDownload {
    std::int64_t Id = 0;
    std::string Program;   // "Vintra Soft" or "vintra-download"
    std::string StartedAt; // "yyyy-mm-dd hh:mm:ss"
    std::string EndedAt;   // empty: the download never reached its end
    std::string Result;    // the final text, in Polish
    std::string Central;   // what the copy to the central server answered; may be empty
    std::vector<TJournalDevice> Devices;

    bool Finished() const { return !EndedAt.empty(); }
};

// What a device's line means for the user, in Polish, without the device's
// name: "pobrano wszystko, zapisane rekordy: 700", "urządzenie nie odpowiada".
// The one wording used by the desktop program and by vintra-download.
std::string JournalOutcomeText(const TJournalDevice& line);
// The device as the programs name it: "KLT47-4 (adr:3)".
std::string JournalDeviceName(const TJournalDevice& line);

struct TJournalLimits {
    int MaxDownloads = 10000; // older downloads are removed beyond this many
    int MaxAgeDays = 366;     // and downloads older than this, counted back from the newest
};

class TDownloadJournal {
public:
    static constexpr const char* kFileName = "journal.db";
    static constexpr std::int32_t kAppId = 0x56534A52; // "VSJR"

    // `basesDir` ends with a slash or not; the journal is basesDir/journal.db.
    explicit TDownloadJournal(std::string basesDir, TJournalLimits limits = {});

    // Opens the journal for writing, creating it when missing. A file that is
    // not a readable journal is set aside under a new name (never deleted) and
    // a new journal is started; Notice() then says so in Polish. False when no
    // journal can be written at all (the reason in Error() and Notice()); the
    // download goes on without it.
    bool Open();
    // Opens an existing journal read-only (for showing it). False when there is
    // none (Error() empty) or it cannot be read (Error() in Polish).
    bool OpenForReading();
    bool IsOpen() const { return m_db.isOpen(); }

    const std::string& Path() const { return m_path; }
    const std::string& Notice() const { return m_notice; }
    const std::string& Error() const { return m_error; }

    // A new download's line; its id, or -1 when it could not be written.
    std::int64_t BeginDownload(std::string_view program);
    bool AddDevice(std::int64_t download, const TJournalDevice& line);
    bool EndDownload(std::int64_t download, std::string_view result);
    bool SetCentral(std::int64_t download, std::string_view text);

    // The newest `count` downloads, newest first, each with its devices in the
    // order they ended.
    std::vector<TJournalDownload> Recent(int count);
    // The newest line of every device that has one, by device id.
    std::vector<TJournalDevice> LastPerDevice();

private:
    bool openOrCreate();
    bool createTables();
    bool setAside(const std::string& why);
    // Removes the downloads beyond MaxDownloads and those begun more than
    // MaxAgeDays before the newest one before `begun` (the download just
    // begun, stamped by a clock that may have jumped): the journal's own
    // times decide, never the clock.
    void trim(std::int64_t begun);
    bool failed(std::string_view what);

    std::string m_path;
    TJournalLimits m_limits;
    sqlite::Database m_db;
    std::string m_notice;
    std::string m_error;
};

#pragma once

#include "storage/Sqlite.h"

#include <cstdint>
#include <string>
#include <string_view>

// What this installation keeps about the central archive, in
// "<bases>/central.db" beside the main database: its identity, made once when
// the file is created, and per month file how far its rows are on the server.
// A mark moves only after the server has committed the rows below it.
class TCentralLocal {
public:
    static constexpr const char* kFileName = "central.db";
    static constexpr std::int32_t kAppId = 0x56534345; // "VSCE"

    struct Mark {
        // Every archive row with a rowid up to LastRowId is on the server;
        // RowsUpTo of them existed when the mark was set, which tells a month
        // file that was rebuilt from one that only grew.
        std::int64_t LastRowId = 0;
        std::int64_t RowsUpTo = 0;
        // Newest MeasDate sent from this file, "yyyy-mm-dd hh:mm:ss".
        std::string NewestTime;
        // The content of the row at LastRowId (RowContent): a file put back
        // from an older copy and grown again past the mark holds another row
        // there, though its row numbers and count may match. Empty when the
        // mark was set by a version that did not keep it.
        std::string LastRow;
    };

    // Opens the file, creating it with a new identity the first time.
    bool Open(const std::string& basesDir, std::string& error);
    // Opens the file, creating it with the identity `uid` (an installation
    // restored from the server) when it is missing; fails when an existing
    // file holds another identity.
    bool Adopt(const std::string& basesDir, const std::string& uid, std::string& error);
    const std::string& Uid() const { return m_uid; }

    Mark MarkOf(const std::string& month);
    bool SetMark(const std::string& month, const Mark& mark);
    // Newest MeasDate on the server over all month files; empty when none.
    std::string NewestSent();

private:
    bool open(const std::string& basesDir, const std::string& newUid, std::string& error);

    sqlite::Database m_db;
    std::string m_uid;
};

// A row of a month file in one comparable text: IDDev, IDCh, MeasDate and the
// BinData bytes in hex.
std::string RowContent(std::int64_t deviceId, std::int64_t mask, std::string_view time,
                       std::string_view bytes);

// A random (version 4) UUID in its usual text form.
std::string NewUuid();

#pragma once

#include "central/CentralConfig.h"
#include "central/MainDbSnapshot.h"
#include "central/Pg.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Rebuilding a line's archive from the central server, when its PC's disk is
// gone: the month files get the exact rows the server holds of one
// installation (IDDev, IDCh, MeasDate, BinData), the devices and channels come
// back for a new main database, and central.db takes over the installation's
// identity, so that the line goes on sending without a duplicate.
//
// A missing month file is written whole under a temporary name and appears
// under its own only when complete; an existing one is never replaced: the
// server's rows it lacks are added to it. Each month's rows in the file are
// counted against the server's. The server's rows come a page at a time.
class TCentralRestore {
public:
    // Rows of a month fetched from the server at a time.
    static constexpr int kPageRows = 20000;

    struct Installation {
        std::string Id, Uid, Name, Host, LastSeen;
        std::string FirstMonth, LastMonth; // "yyyy-mm"; empty without rows
    };
    struct Month {
        std::string Name;            // "yyyy-mm"
        std::int64_t ServerRows = 0; // rows of the installation in that month
        std::int64_t Added = 0;      // rows written into the file
        bool NewFile = false;        // the file was made by the restore
    };

    TCentralRestore(TCentralConfig config, std::string basesDir);

    // Each false return leaves a Polish Reason and the library's Detail.
    bool Connect();
    // The installations the server lets this role see.
    bool List(std::vector<Installation>& out);
    // One installation by its uid or its name; a name that several carry is
    // refused with their uids in the reason.
    std::optional<Installation> Find(const std::string& nameOrUid);
    // Refuses when bases/central.db belongs to another installation.
    bool CheckIdentity(const Installation& which);
    // Refuses, before anything is written, when this role may not send as
    // the installation (a reader, or a line role that is not its own).
    bool CheckMayAdopt(const Installation& which);
    // Month files of the installation; `progress` after each month.
    bool RestoreMonths(const Installation& which, std::vector<Month>& months,
                       const std::function<void(const Month&)>& progress = {});
    // The installation's devices and channels as the server holds them.
    // The installation's devices, channels and channel groups.
    bool ReadDevices(const Installation& which, TMainDbSnapshot& snapshot);
    // bases/central.db takes the installation's identity (made when missing),
    // and the marks of months whose file holds exactly the server's rows are
    // set, on the server too, so that the next pass sends nothing again.
    bool AdoptIdentity(const Installation& which, const std::vector<Month>& months);

    std::string Reason;
    std::string Detail;

private:
    bool ReadGroups(const Installation& which, TMainDbSnapshot& snapshot);
    bool serverFailed();
    bool localFailed(std::string reason, std::string detail);
    bool restoreMonth(const Installation& which, Month& month);
    // The month's rows in time order, `page` after each page of them: a
    // month is never held in memory whole. False when the server fails or
    // `page` refuses.
    bool forEachPage(const Installation& which, const Month& month,
                     const std::function<bool(const pg::Result&)>& page);

    TCentralConfig m_config;
    std::string m_basesDir;
    pg::Connection m_db;
};

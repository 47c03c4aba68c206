#pragma once

#include "platform/DateTime.h"
#include "storage/Sqlite.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// One PhDevs row.
struct TrawUnit {
    std::int32_t Valid = 0; // 1 after a row was read
    std::int32_t IDType = 0;
    std::int32_t IDPhDev = 0;
    std::int32_t Adr = 0;
    bool DelFlag = false;
    TDateTime DateAdd = 0.0; // 0 when the row holds no date
    TDateTime DateDel = 0.0;
};

// One LogDevs row. IDPhDev is written, not read back (rows are selected by it).
struct TrawInUnit {
    std::uint32_t IDLogDev = 0;
    std::int32_t IDPhDev = 0;
    std::string Name;
    std::int32_t PosPoint = 0;
    std::string PhUnit;
    double MinValue = 0.0;
    double MaxValue = 0.0;
    std::int32_t NoCol = 0;
};

// One Groups row as written; New while the row was never stored.
struct TrawGroup {
    std::int32_t ID = 0;
    std::string Name;
    bool Active = false;
    bool New = true;
};

// One GroupDevs row as written; New while the row was never stored.
struct TrawGroupDev {
    std::int32_t IDGroup = 0;
    std::uint32_t IDLogDev = 0;
    bool New = true;
};

// The main configuration database: devices, channels, groups and settings.
// Every operation returns 0 on success and -1 on failure (Create also 1, see
// there). The connection is shared by the user-interface thread and the
// installation thread: it is opened in SQLite's serialized mode and every
// operation holds m_lock while it touches the connection.
class TmainDBoper {
public:
    // A reading cursor handed out by a Select operation. First/Next return 0
    // while a row was read and -1 at the end or after an error; on -1 the
    // cursor is released.
    using TQuery = std::unique_ptr<sqlite::Statement>;

    TmainDBoper() = default;
    ~TmainDBoper();
    TmainDBoper(const TmainDBoper&) = delete;
    TmainDBoper& operator=(const TmainDBoper&) = delete;

    // Opens an existing main database. A file that is not one of our main
    // databases (another program's SQLite file, an Access file, an empty file)
    // is refused with -1 and left as it is.
    int Open(const std::string& path, bool readOnly);
    // Creates a new main database with its tables and default settings and
    // leaves it open. Returns -1 when the directory cannot be made or a file
    // already exists at `path` (it is never touched), 1 when the schema could
    // not be built (nothing is left behind) or the new file cannot be opened.
    int Create(const std::string& path);
    void Close();
    bool IsOpen() const;
    // Why the last Open or Create failed, for the user's message.
    std::string ErrorText() const;

    TQuery SelectParams();
    int FirstParam(TQuery& query, std::string& name, std::int32_t& value);
    int NextParam(TQuery& query, std::string& name, std::int32_t& value);

    TQuery SelectPhDevs();
    int FirstPhDev(TQuery& query, TrawUnit& row);
    int NextPhDev(TQuery& query, TrawUnit& row);

    TQuery SelectLogDevs(std::int32_t idPhDev);
    int FirstLogDev(TQuery& query, TrawInUnit& row);
    int NextLogDev(TQuery& query, TrawInUnit& row);

    TQuery SelectGroups();
    int FirstGroup(TQuery& query, std::int32_t& id, bool& active, std::string& name);
    int NextGroup(TQuery& query, std::int32_t& id, bool& active, std::string& name);

    TQuery SelectGroupDevs(std::int32_t idGroup);
    int FirstGroupDev(TQuery& query, std::uint32_t& idLogDev);
    int NextGroupDev(TQuery& query, std::uint32_t& idLogDev);

    int UpdateParam(const std::string& name, std::int32_t value);
    // The deletion time is written only for a deleted device.
    int InsertPhDev(const TrawUnit& unit);
    // Stores the deletion flag and time of a stored device.
    int UpdatePhDevDeleted(const TrawUnit& unit);
    int InsertLogDev(const TrawInUnit& channel);
    // Updates the channel's row; inserts it when the update fails or finds no row.
    int UpdateLogDev(const TrawInUnit& channel);
    // Inserts a new group's row, updates a stored one.
    int SaveGroup(const TrawGroup& group);
    int UpdateGroup(const TrawGroup& group);
    int DeleteGroup(const TrawGroup& group);
    // Stores a new member and clears its New flag; 0 without writing for a
    // member that is stored already.
    int InsertGroupDev(TrawGroupDev& member);
    int DeleteGroupDev(const TrawGroupDev* member);

    // Named text values that must not sit among the integer settings, such as
    // the salted hash of the advanced-mode password. The table "Secrets" is
    // made on the first write, so older databases need no migration.
    // ReadSecret: 0 and the value when stored, -1 when absent (or no table).
    int ReadSecret(const std::string& name, std::string& value);
    // Replaces the value stored under `name`; 0 on success, -1 on failure.
    int WriteSecret(const std::string& name, const std::string& value);

private:
    // Prepares a select, binding `id` as its one parameter when given.
    TQuery prepareQuery(const char* sql, const std::int32_t* id);
    template <class Fill> int stepRow(TQuery& query, Fill fill);

    mutable std::mutex m_lock;
    sqlite::Database m_db;
    std::string m_error;
};

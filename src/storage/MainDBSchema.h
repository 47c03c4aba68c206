#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace maindb {

// The schema of a new main database, run statement by statement in this order.
// Text columns are TEXT so that a name such as "007" stays text; date-times
// are TEXT "yyyy-mm-dd hh:mm:ss". Index names are global to an SQLite file, so
// the index names that occur on several tables carry their table's name.
inline constexpr std::array<std::string_view, 13> kSchema = {
    "CREATE TABLE PhDevs( IDPhDev INTEGER NOT NULL, IDType INTEGER NOT NULL, Adr INTEGER NOT "
    "NULL, DelFlag INTEGER, DateAdd TEXT, DateDel TEXT);",
    "CREATE INDEX PhDevs_IDPhDev on PhDevs(IDPhDev);",
    "CREATE INDEX Adr on PhDevs(Adr);",
    "CREATE TABLE LogDevs(\n"
    "IDLogDev INTEGER NOT NULL, IDPhDev INTEGER NOT NULL, IDReg INTEGER, Name TEXT,\n"
    "IDInDev INTEGER, StdPoint INTEGER, PosPoint INTEGER, PhUnit TEXT, MinValue REAL, MaxValue "
    "REAL, NoCol INTEGER);",
    "CREATE INDEX IDLogDev on LogDevs(IDLogDev);",
    "CREATE INDEX LogDevs_IDPhDev on LogDevs(IDPhDev);",
    "CREATE TABLE Groups( IDGroup INTEGER NOT NULL, Name TEXT, Active INTEGER);",
    "CREATE INDEX Groups_IDGroup on Groups(IDGroup);",
    "CREATE TABLE GroupDevs( IDGroup INTEGER NOT NULL, IDLogDev INTEGER NOT NULL);",
    "CREATE INDEX GroupDevs_IDGroup on GroupDevs(IDGroup);",
    "CREATE TABLE RegsToWrite( IDRegToWrite INTEGER NOT NULL, IDPhDev INTEGER NOT NULL, Val "
    "INTEGER);",
    "CREATE INDEX RegsToWrite_IDPhDev on RegsToWrite(IDPhDev);",
    "CREATE TABLE Params( Name TEXT NOT NULL, val INTEGER NOT NULL);",
};

inline constexpr std::string_view kInsertParam = "insert into Params values(:Name, :val);";

struct DefaultParam {
    std::string_view Name;
    std::int32_t Value;
};

// The settings of a new database, in the order they are inserted.
inline constexpr std::array<DefaultParam, 8> kDefaultParams = {{
    {"NoRepeats", 3},
    {"TimeOut", 500},
    {"COMPort", -1},
    {"WasInstall", 0},
    {"MesureTime", 900},
    {"ChartPoints", 100},
    {"CheckData", 0},
    {"BaudRate", 115200},
}};

} // namespace maindb

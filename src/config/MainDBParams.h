#pragma once

#include "config/Params.h"
#include "model/Groups.h"
#include "model/UnitListV4.h"
#include "storage/MainDB.h"

#include <memory>
#include <string>

class TTypeListV4;

// The loaded configuration handed to every subsystem: the main database, the
// settings, the installed devices and the channel groups. Nothing is opened or
// loaded by the constructor; the application controller opens (or creates) the
// database and then loads the devices, the settings and the groups, in this
// order. Members are freed in reverse order, so nothing outlives what it uses.
class TMainDBParamsV4 {
public:
    explicit TMainDBParamsV4(const TTypeListV4* typeList);
    TMainDBParamsV4(const TMainDBParamsV4&) = delete;
    TMainDBParamsV4& operator=(const TMainDBParamsV4&) = delete;

    std::string BasesDir;
    const TTypeListV4* TypeList = nullptr;
    std::unique_ptr<TmainDBoper> DB;
    std::unique_ptr<TParams> Params;
    std::unique_ptr<TUnitListV4> Units;
    std::unique_ptr<TGroups> Groups;

    // The directory of the databases, relative to the working directory.
    static constexpr const char* kBasesDir = "bases/";
    static constexpr const char* kMainDbName = "main.mdb";
    std::string MainDbPath() const { return BasesDir + kMainDbName; }
};

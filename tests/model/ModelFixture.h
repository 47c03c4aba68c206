#pragma once

#include "model/Groups.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "storage/MainDB.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh main database in a temporary directory with the built-in types, and
// a way to drop the model and load it again as a restart would.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(types.Load("type.mdb"), 0);
        ASSERT_EQ(db.Create(path), 0) << db.ErrorText();
        fresh();
    }

    // Replaces the in-memory model by an empty one (nothing loaded).
    void fresh() {
        groups.reset();
        units = std::make_unique<TUnitListV4>(&db, &types);
        groups = std::make_unique<TGroups>(&db, units.get());
    }

    // Drops the model and loads devices and groups from the database.
    void reload() {
        fresh();
        units->Load();
        groups->Load();
    }

    TempDir dir;
    std::string path = dir.file("bases/main.mdb");
    TTypeListV4 types;
    TmainDBoper db;
    std::unique_ptr<TUnitListV4> units;
    std::unique_ptr<TGroups> groups;
};

// Names that must come back from the database exactly as they were written.
inline const char* const kTrickyNames[] = {
    "007",
    "0",
    "Kanał \"główny\"",
    "O'Brien's probe",
    "a;b; DROP TABLE LogDevs;--",
    "Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ",
    "  spaces at both ends  ",
    "",
    "%s %d \\n",
};

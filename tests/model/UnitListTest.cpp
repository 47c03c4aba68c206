/*
 * Checks the list of installed devices: how devices and channels get their identifiers, what is
 * written to the main database and what a later load makes of it. Most tests add devices with a
 * type, an address and an identifier, save them, call reload() and look at the new model. Because
 * reload() replaces the list, device pointers taken before it must not be used afterwards. Some
 * tests also read or change the tables directly with SQL, to see the stored rows or to make
 * contents that the model would not write. A channel identifier is the device identifier times
 * 65536 plus one bit for the channel, which explains numbers such as 65537.
 */
#include "comm/DevKLT47.h"
#include "comm/DeviceDrivers.h"
#include "model/ModelFixture.h"
#include "support/SqlPeek.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using UnitListTest = ModelTest;

TEST_F(UnitListTest, channelsOfANewDeviceCarryTheDeviceIdAndTheirBit) {
    TUnitV4* unit = units->AddUnit(types.FindById(1), 17, 3);
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->New);
    EXPECT_FALSE(unit->Deleted);
    EXPECT_EQ(unit->TypeID, 1);
    EXPECT_EQ(unit->GetTypeName(), "KLT47-8");
    ASSERT_EQ(unit->InUnits.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        const TInUnitV4& ch = *unit->InUnits[k];
        // For device 3 the first channel gets 196608 + 1 = 196609 and the eighth 196608 + 128 =
        // 196736. The low part is a bit and not a running number, so the third channel has 4.
        EXPECT_EQ(ch.IDLogDev, 3u * 65536u + (1u << k));
        EXPECT_EQ(ch.RegID, 3u * 65536u + (1u << k));
        EXPECT_EQ(ch.Name, "Kanał " + std::to_string(k + 1));
        EXPECT_EQ(ch.PhUnit, "mA");
        EXPECT_TRUE(ch.Active);
        EXPECT_EQ(ch.Device, unit);
        // The channel points at the register inside the type and does not copy it, so the type
        // list has to outlive the devices.
        EXPECT_EQ(ch.TypeReg, types.FindById(1)->InRegs[k].get());
        ASSERT_EQ(ch.States.size(), 1u);
        EXPECT_EQ(ch.FindState(0), ch.States[0].get());
        EXPECT_EQ(ch.States[0]->LastStatus, -1);
    }
    // The driver writes the device into every archive record and talks to the address.
    EXPECT_EQ(unit->Address, 17);
    TDeviceDrivers drivers;
    EXPECT_EQ(drivers.For(*unit).Address, 17);
    // The record carries the identifier 3, not the address 17; mixing up the two would file
    // measurements under another device.
    EXPECT_EQ(drivers.For(*unit).HistoryRecord().DeviceId, 3);
}

TEST_F(UnitListTest, nextDeviceIdFollowsTheLargestStoredOne) {
    units->AddUnit(types.FindById(1), 1, 2)->Save();
    units->AddUnit(types.FindById(8), 2, 7)->Save();
    reload();
    ASSERT_EQ(units->Count(), 2);
    // One more than the largest stored identifier, 7 + 1 = 8, and not the number of devices plus
    // one, which would be 3.
    EXPECT_EQ(units->NextIDPhDev, 8);
    // The code is 1 * 256 + 122 and finds type 8, the one with a single channel. The new device
    // takes the waiting identifier 8, and the next one becomes 9.
    TUnitV4* added = units->AddUnitByCode(0x017A, 9);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->IDPhDev, 8);
    EXPECT_EQ(added->TypeID, 8);
    EXPECT_EQ(units->NextIDPhDev, 9);
}

// Two stored devices whose archive identifier is the same (IDPhDev, or its
// low 16 bits, which the month files keep) are named; deleted ones count.
TEST_F(UnitListTest, devicesSharingAnArchiveIdentifierAreNamed) {
    // The fourth case differs in the full numbers only: 65539 is 65536 + 3, so its low 16 bits are
    // 3 as well, and the text then names both identifiers.
    const struct {
        std::int32_t first, second;
        bool deleted;
        const char* text; // empty: no duplicate
    } cases[] = {
        {3, 4, false, ""},
        {3, 3, false, "(adresy 3 i 17) mają ten sam identyfikator (IDPhDev 3)"},
        {3, 3, true, "(adresy 3 i 17) mają ten sam identyfikator (IDPhDev 3)"},
        {3, 65539, false, "(IDPhDev 3 i 65539)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        // The database file lasts for the whole test, so the rows of the previous case are removed
        // before the model is emptied; otherwise they would come back with reload() and be
        // reported again.
        ASSERT_TRUE(execSql(path, "DELETE FROM PhDevs; DELETE FROM LogDevs;"));
        fresh();
        units->AddUnit(types.FindById(1), 3, c.first)->Save();
        TUnitV4* other = units->AddUnit(types.FindById(1), 17, c.second);
        // Set before the save, so that the row is stored as deleted. A deleted device still
        // counts, since its text is the same as in the case before.
        if (c.deleted)
            other->Deleted = true;
        other->Save();
        reload();
        const std::string text = units->DuplicateIdText();
        if (*c.text == '\0') {
            EXPECT_TRUE(text.empty()) << text;
        } else {
            EXPECT_NE(text.find(c.text), std::string::npos) << text;
            // rfind with position 0 can match only at the very start, so this checks how the text
            // begins.
            EXPECT_EQ(text.rfind("W bazie main.mdb dwa urządzenia", 0), 0U) << text;
        }
    }
}

// With no rows there is no largest identifier to follow, so the numbering starts at 1.
TEST_F(UnitListTest, emptyDatabaseStartsIdentifiersAtOne) {
    reload();
    EXPECT_EQ(units->Count(), 0);
    EXPECT_EQ(units->NextIDPhDev, 1);
    EXPECT_EQ(units->AddUnitByCode(0x087A, 1)->IDPhDev, 1);
}

// The code 0x097A is 9 * 256 + 122 and matches no type. The device is still added and stored, with
// type 0 and no channels, so it is not lost at the next start.
TEST_F(UnitListTest, unknownCodeInstallsAnUnsupportedDeviceWithoutChannels) {
    TUnitV4* unit = units->AddUnitByCode(0x097A, 4);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->TypeID, 0);
    EXPECT_TRUE(unit->InUnits.empty());
    unit->Save();
    EXPECT_EQ(rowsOf(path, "select IDPhDev,IDType,Adr,DelFlag from PhDevs"),
              std::vector<std::string>{"1|0|4|0"});
    EXPECT_TRUE(rowsOf(path, "select * from LogDevs").empty());
}

TEST_F(UnitListTest, savingTwiceInsertsOnceThenUpdates) {
    TUnitV4* unit = units->AddUnit(types.FindById(7), 5, 1);
    unit->Save();
    // The flag decides between inserting and updating. If it stayed set, the second save would try
    // to insert the same device again.
    EXPECT_FALSE(unit->New);
    unit->InUnits[1]->Name = "Ciśnienie";
    unit->InUnits[1]->MaxValue = 20.5;
    unit->Save();
    EXPECT_EQ(rowsOf(path, "select count(*) from PhDevs"), std::vector<std::string>{"1"});
    // Type 7 has two channels, so device 1 owns 65536 + 1 and 65536 + 2. The first row keeps the
    // values given at creation, which shows that the update touched only what was edited.
    EXPECT_EQ(rowsOf(path, "select IDLogDev,IDPhDev,IDReg,Name,IDInDev,StdPoint,PhUnit,MaxValue "
                           "from LogDevs order by IDLogDev"),
              (std::vector<std::string>{"65537|1|0|Kanał 1|-1|0|mA|0.0",
                                        "65538|1|0|Ciśnienie|-1|0|mA|20.5"}));
}

TEST_F(UnitListTest, namesUnitsAndRangesSurviveSaveAndLoadUnchanged) {
    // This device keeps its default names and takes place 0, which moves the others by one: name i
    // belongs to the device with identifier i + 2 at place i + 1. With nine names, ten devices are
    // expected.
    TUnitV4* unit = units->AddUnit(types.FindById(1), 1, 1);
    for (std::size_t i = 0; i < std::size(kTrickyNames); ++i) {
        TUnitV4* u = units->AddUnit(types.FindById(1), 1, static_cast<std::int32_t>(i) + 2);
        u->InUnits[0]->Name = kTrickyNames[i];
        u->InUnits[0]->PhUnit = kTrickyNames[i];
        // Values such as -0.1 * 3 have no short decimal form. The exact comparison after loading
        // therefore fails if the database keeps fewer digits than the number has.
        u->InUnits[0]->MinValue = -0.1 * static_cast<double>(i);
        u->InUnits[0]->MaxValue = 1e6 + static_cast<double>(i);
    }
    (void)unit;
    units->SaveAll();
    reload();
    ASSERT_EQ(units->Count(), static_cast<int>(std::size(kTrickyNames)) + 1);
    for (std::size_t i = 0; i < std::size(kTrickyNames); ++i) {
        const TInUnitV4& ch = *units->DeviceAt(static_cast<int>(i) + 1)->InUnits[0];
        EXPECT_EQ(ch.Name, kTrickyNames[i]);
        EXPECT_EQ(ch.PhUnit, kTrickyNames[i]);
        EXPECT_EQ(ch.MinValue, -0.1 * static_cast<double>(i));
        EXPECT_EQ(ch.MaxValue, 1e6 + static_cast<double>(i));
    }
    // Edited names are written by the update path too.
    units->DeviceAt(0)->InUnits[2]->Name = "0123";
    units->DeviceAt(0)->Save();
    reload();
    EXPECT_EQ(units->DeviceAt(0)->InUnits[2]->Name, "0123");
    // A name made of digits must be stored as text; kept as a number, 0123 would come back as 123.
    EXPECT_EQ(rowsOf(path, "select typeof(Name) from LogDevs where Name='0123'"),
              std::vector<std::string>{"text"});
}

TEST_F(UnitListTest, storedRowOfAnotherChannelChangesNothing) {
    units->AddUnit(types.FindById(8), 1, 1)->Save();
    // 65540 is 65536 + 4, the third channel of device 1, but type 8 has only one channel. The row
    // must neither add a channel nor rename the existing one.
    ASSERT_TRUE(execSql(path, "insert into LogDevs values (65540,1,0,'obcy',-1,0,0,'V',1,2,0)"));
    reload();
    ASSERT_EQ(units->Count(), 1);
    const TUnitV4* unit = units->DeviceAt(0);
    ASSERT_EQ(unit->InUnits.size(), 1u);
    EXPECT_EQ(unit->InUnits[0]->Name, "Kanał 1");
    EXPECT_EQ(unit->FindIn(65540), nullptr);
}

TEST_F(UnitListTest, updateRestoresAChannelRowThatWentMissing) {
    TUnitV4* unit = units->AddUnit(types.FindById(7), 1, 1);
    unit->Save();
    // Removed behind the model's back. The device is no longer new, so the next save takes the
    // update path, which finds no such row and has to write it again.
    ASSERT_TRUE(execSql(path, "delete from LogDevs where IDLogDev=65538"));
    unit->InUnits[1]->Name = "wrócił";
    unit->Save();
    reload();
    EXPECT_EQ(units->DeviceAt(0)->InUnits[1]->Name, "wrócił");
    EXPECT_EQ(rowsOf(path, "select count(*) from LogDevs"), std::vector<std::string>{"2"});
}

TEST_F(UnitListTest, aDeviceWhoseRowCouldNotBeStoredStaysNewAndIsStoredLater) {
    db.Close();
    // The second argument makes the database read-only, so the save below cannot write. The list
    // refers to the same database object and needs no rebuilding when it is reopened.
    ASSERT_EQ(db.Open(path, true), 0);
    TUnitV4* unit = units->AddUnit(types.FindById(8), 1, 1);
    unit->Save();
    // Still new, because nothing was stored. Had the flag been cleared, the later save would take
    // the device for one that already has a row.
    EXPECT_TRUE(unit->New);
    db.Close();
    ASSERT_EQ(db.Open(path, false), 0);
    unit->Save();
    EXPECT_FALSE(unit->New);
    reload();
    EXPECT_EQ(units->Count(), 1);
}

TEST_F(UnitListTest, findByAddressReturnsTheLaterDevice) {
    units->AddUnit(types.FindById(1), 5, 1);
    TUnitV4* later = units->AddUnit(types.FindById(2), 5, 2);
    units->AddUnit(types.FindById(2), 6, 3);
    EXPECT_EQ(units->FindByAddress(5), later);
    // Deletion changes nothing here: the later device is still returned, and the search does not
    // fall back to the earlier one with address 5.
    later->MarkDeleted();
    EXPECT_EQ(units->FindByAddress(5), later);
    EXPECT_EQ(units->FindByAddress(7), nullptr);
}

TEST_F(UnitListTest, deletedDevicesAreSkippedByIteratorsButTheirChannelsAreFound) {
    units->AddUnit(types.FindById(7), 1, 1); // 2 channels
    TUnitV4* middle = units->AddUnit(types.FindById(8), 2, 2);
    units->AddUnit(types.FindById(8), 3, 3);
    // Marks the device and its channels and sets the date, but leaves the device at its place, so
    // DeviceAt(1) still finds it.
    middle->MarkDeleted();
    EXPECT_TRUE(middle->Deleted);
    EXPECT_NE(middle->DateDel, 0.0);
    EXPECT_TRUE(middle->InUnits[0]->Deleted);

    int cursor = 0;
    std::vector<std::int32_t> seen;
    // The second argument says whether deleted devices are included. FirstDevice sets the cursor
    // itself, which is why the second loop can use it again without a reset.
    for (TUnitV4* u = units->FirstDevice(cursor, false); u; u = units->NextDevice(cursor, false))
        seen.push_back(u->IDPhDev);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 3}));
    seen.clear();
    for (TUnitV4* u = units->FirstDevice(cursor, true); u; u = units->NextDevice(cursor, true))
        seen.push_back(u->IDPhDev);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(units->DeviceAt(1), middle);
    EXPECT_EQ(units->DeviceAt(3), nullptr);
    EXPECT_EQ(units->DeviceAt(-1), nullptr);

    // The channel 131073 belongs to the deleted device and is still found by its identifier.
    // 131074 is not, since type 8 has no second channel.
    EXPECT_EQ(units->FindChannel(2u * 65536u + 1u), middle->InUnits[0].get());
    EXPECT_EQ(units->FindChannel(2u * 65536u + 2u), nullptr);

    int dev = 0;
    int ch = 0;
    std::vector<std::uint32_t> channels;
    // Walks through the channels of one device after another with a cursor for each level. Device
    // 2 is deleted, so 131073 is left out between 65538 and 196609.
    for (TInUnitV4* c = units->FirstChannel(dev, ch); c; c = units->NextChannel(dev, ch))
        channels.push_back(c->IDLogDev);
    EXPECT_EQ(channels, (std::vector<std::uint32_t>{65537, 65538, 3 * 65536 + 1}));
}

TEST_F(UnitListTest, markDeletedKeepsTheFirstDeletionTime) {
    TUnitV4* unit = units->AddUnit(types.FindById(8), 1, 1);
    unit->MarkDeleted();
    // Replaced by a value that no current time would give. Two calls made at nearly the same
    // moment could otherwise leave equal dates and hide an overwritten one.
    unit->DateDel = 1000.5;
    unit->MarkDeleted();
    EXPECT_EQ(unit->DateDel, 1000.5);
}

TEST_F(UnitListTest, deletionAndInstallationTimeOutlastARestart) {
    TUnitV4* kept = units->AddUnit(types.FindById(8), 1, 1);
    TUnitV4* gone = units->AddUnit(types.FindById(8), 2, 2);
    // Two seconds before midnight on a leap day, where a rounding error or a wrong calendar would
    // change the date as well as the time.
    kept->DateAdd = EncodeDateTime({2024, 2, 29, 23, 59, 58});
    units->SaveAll();
    // Deleted after its first save, so this deletion goes through the update path, while the third
    // device goes through the insert path.
    gone->MarkDeleted();
    gone->DateDel = EncodeDateTime({2025, 1, 2, 3, 4, 5});
    // Deleted before it was ever stored: the first save writes it as deleted.
    TUnitV4* goneBeforeSaving = units->AddUnit(types.FindById(8), 3, 3);
    goneBeforeSaving->MarkDeleted();
    goneBeforeSaving->DateDel = EncodeDateTime({2025, 6, 7, 8, 9, 10});
    units->SaveAll();

    reload();
    ASSERT_EQ(units->Count(), 3);
    const TUnitV4* k = units->DeviceAt(0);
    EXPECT_FALSE(k->Deleted);
    EXPECT_EQ(FormatDateTime(k->DateAdd), "2024-02-29 23:59:58");
    EXPECT_EQ(k->DateDel, 0.0);
    const TUnitV4* g = units->DeviceAt(1);
    EXPECT_TRUE(g->Deleted);
    EXPECT_TRUE(g->InUnits[0]->Deleted);
    EXPECT_EQ(FormatDateTime(g->DateDel), "2025-01-02 03:04:05");
    EXPECT_TRUE(units->DeviceAt(2)->Deleted);
    EXPECT_EQ(FormatDateTime(units->DeviceAt(2)->DateDel), "2025-06-07 08:09:10");
    // A device that is not deleted has the date 0.0 in memory and NULL in the table, not a stored
    // zero date.
    EXPECT_EQ(rowsOf(path, "select IDPhDev,DelFlag,DateDel from PhDevs order by IDPhDev"),
              (std::vector<std::string>{"1|0|<null>", "2|1|2025-01-02 03:04:05",
                                        "3|1|2025-06-07 08:09:10"}));
}

TEST_F(UnitListTest, storedDeviceOfAnUnknownTypeLoadsWithoutChannelsAndKeepsItsRows) {
    ASSERT_TRUE(execSql(path,
                        "insert into PhDevs values (4,42,9,0,'2023-05-06 07:08:09',NULL);"
                        "insert into LogDevs values (262145,4,0,'zachowany',-1,0,0,'V',0,1,0);"));
    reload();
    ASSERT_EQ(units->Count(), 1);
    TUnitV4* unit = units->DeviceAt(0);
    // The stored type number is kept although no such type is known, while the Type pointer leads
    // to the type with identifier 0. Saving can therefore write 42 back and not 0.
    EXPECT_EQ(unit->TypeID, 42);
    ASSERT_NE(unit->Type, nullptr);
    EXPECT_EQ(unit->Type->ID, 0);
    EXPECT_TRUE(unit->InUnits.empty());
    EXPECT_EQ(unit->Address, 9);
    EXPECT_EQ(units->NextIDPhDev, 5);
    // Saved both alone and through SaveAll: neither may change the device row or drop the channel
    // row, which the model could not load.
    unit->Save();
    units->SaveAll();
    EXPECT_EQ(rowsOf(path, "select * from PhDevs"),
              std::vector<std::string>{"4|42|9|0|2023-05-06 07:08:09|<null>"});
    EXPECT_EQ(rowsOf(path, "select Name from LogDevs"), std::vector<std::string>{"zachowany"});
}

// Its low byte would be another device's address (300 -> 44): the device
// loads with address 0, which the bus thread never polls.
TEST_F(UnitListTest, addressOutsideAByteLoadsAsZeroNotAsAnotherDevicesAddress) {
    ASSERT_TRUE(execSql(path, "insert into PhDevs values (1,8,300,0,NULL,NULL)"));
    reload();
    ASSERT_EQ(units->Count(), 1);
    EXPECT_EQ(units->DeviceAt(0)->Address, 0);
    EXPECT_EQ(TDeviceDrivers().For(*units->DeviceAt(0)).Address, 0);
}

// Needs no fixture: the types are made here, AddUnit gets them directly, and nothing is saved, so
// the list works with neither a database nor a type list. The type is declared before the list
// because its devices refer to it.
TEST(UnitOutputs, outputChannelsAreNumberedAcrossDevicesAndOthersCopyTheirRegister) {
    TTypeV4 type(20);
    type.Name = "Wzór";
    type.OutRegs.push_back(std::make_unique<TOutRegV4>(TOutRegV4{7, 8, 9, 10}));
    type.OutRegs.push_back(std::make_unique<TOutRegV4>());
    auto listed = std::make_unique<TOtherRegV4>();
    listed->Name = "tryb";
    listed->HasList = true;
    // Given on purpose although the register has a list, so that the check below can show that the
    // range is ignored in that case.
    listed->MinValue = 5;
    listed->Values.push_back(std::make_unique<TValListElV4>(TValListElV4{"wył.", 0}));
    listed->Values.push_back(std::make_unique<TValListElV4>(TValListElV4{"wł.", 1}));
    type.OtherRegs.push_back(std::move(listed));
    auto ranged = std::make_unique<TOtherRegV4>();
    ranged->MinValue = 3;
    ranged->MaxValue = 30;
    type.OtherRegs.push_back(std::move(ranged));

    TUnitListV4 list(nullptr, nullptr);
    TUnitV4* a = list.AddUnit(&type, 1, 1);
    TUnitV4* b = list.AddUnit(&type, 2, 2);
    ASSERT_EQ(a->OutUnits.size(), 2u);
    EXPECT_EQ(a->OutUnits[0]->Number, 1);
    EXPECT_EQ(a->OutUnits[1]->Number, 2);
    EXPECT_EQ(b->OutUnits[0]->Number, 3);
    // The last number given, not the next free one: the first device has outputs 1 and 2, the
    // second 3 and 4.
    EXPECT_EQ(list.OutCounter, 4);
    EXPECT_EQ(a->OutUnits[0]->Name, "Wzór (wyjscie)");
    EXPECT_EQ(a->OutUnits[0]->RegID, 7);
    EXPECT_EQ(list.FindOutChannel(3), b->OutUnits[0].get());
    EXPECT_EQ(a->ChannelKind(a->OutUnits[1].get()), 2);
    // The channel is an output of the same type but of the other device, so the answer is -1:
    // belonging is decided by the object and not by its kind.
    EXPECT_EQ(a->ChannelKind(b->OutUnits[1].get()), -1);

    ASSERT_EQ(a->Others.size(), 2u);
    const TOtherV4& withList = *a->Others[0];
    ASSERT_EQ(withList.Values.size(), 2u);
    EXPECT_EQ(withList.Values[1]->Text, "wł.");
    // Each device gets its own copies of the list entries, so a change to one of them does not
    // reach the type or other devices.
    EXPECT_NE(withList.Values[1].get(), type.OtherRegs[0]->Values[1].get());
    EXPECT_EQ(withList.MinValue, 0); // the range applies only without a list
    EXPECT_EQ(a->Others[1]->MinValue, 3);
    EXPECT_EQ(a->Others[1]->MaxValue, 30);

    int cursor = 0;
    EXPECT_EQ(a->FirstOther(cursor), a->Others[0].get());
    EXPECT_EQ(a->NextOther(cursor), a->Others[1].get());
    EXPECT_EQ(a->NextOther(cursor), nullptr);
    // A device without input channels gives null at once, even with a cursor that another walk has
    // already moved.
    EXPECT_EQ(a->FirstIn(cursor), nullptr);
}

TEST_F(UnitListTest, channelKindTellsInputChannelsOfThisDeviceOnly) {
    TUnitV4* a = units->AddUnit(types.FindById(8), 1, 1);
    TUnitV4* b = units->AddUnit(types.FindById(8), 2, 2);
    // 1 stands for an input channel and 2, as in the test above, for an output. Another device's
    // channel and a null pointer both give -1.
    EXPECT_EQ(a->ChannelKind(a->InUnits[0].get()), 1);
    EXPECT_EQ(a->ChannelKind(b->InUnits[0].get()), -1);
    EXPECT_EQ(a->ChannelKind(nullptr), -1);
}

} // namespace

/*
 * Pins down the built-in catalogue of device types and the lookups on it. Loading fills the list;
 * codes and identifiers then lead to a type, and the type leads to its registers and error texts.
 * The two lookups differ on a miss: a code falls back to the unsupported type with identifier 0,
 * while an identifier gives null. The last tests build a type by hand to check cursors and
 * numbering without the catalogue.
 */
#include "model/TypeListV4.h"

#include <gtest/gtest.h>

namespace {

class TypeListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(types.Load("type.mdb"), 0); }
    TTypeListV4 types;
};

// Each supported code is the channel count times 256 plus 122: 8 * 256 + 122 = 2170 for eight
// channels, 1 * 256 + 122 = 378 for one. Identifiers run the other way, from 1 for eight channels
// to 8 for one.
TEST_F(TypeListTest, builtInCatalogueHasNineTypesWithTheirCodesAndChannels) {
    struct Row {
        int id;
        const char* name;
        std::uint16_t code;
        int channels;
    };
    const Row rows[] = {
        {0, "[Urządzenie nieobsługiwane]", 0, 0},
        {1, "KLT47-8", 2170, 8},
        {2, "KLT47-7", 1914, 7},
        {3, "KLT47-6", 1658, 6},
        {4, "KLT47-5", 1402, 5},
        {5, "KLT47-4", 1146, 4},
        {6, "KLT47-3", 890, 3},
        {7, "KLT47-2", 634, 2},
        {8, "KLT47-1", 378, 1},
    };
    ASSERT_EQ(types.Count(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const TTypeV4* t = types.TypeAt(static_cast<int>(i));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->ID, r.id);
        EXPECT_EQ(t->Name, r.name);
        EXPECT_EQ(t->Code, r.code);
        ASSERT_EQ(t->InRegs.size(), static_cast<std::size_t>(r.channels)) << r.name;
        EXPECT_TRUE(t->OutRegs.empty());
        EXPECT_TRUE(t->OtherRegs.empty());
        EXPECT_EQ(t->Errors.size(), r.channels ? 2u : 0u);
        for (int b = 1; b <= r.channels; ++b) {
            const TPomRegV4& reg = *t->InRegs[static_cast<std::size_t>(b - 1)];
            // Each channel has a single bit, so the fourth has mask 8. Channel identifiers are
            // built from these masks.
            EXPECT_EQ(reg.Mask, 1u << (b - 1));
            EXPECT_EQ(reg.Name, "Kanał " + std::to_string(b));
            EXPECT_EQ(reg.PhUnit, "mA");
            EXPECT_EQ(reg.RegCount, 1);
            EXPECT_EQ(reg.StatusReg, -1);
            EXPECT_EQ(reg.PosPoint, 0);
            EXPECT_FALSE(reg.PosPointEditable);
        }
    }
}

// 0x087A is 2170 and 0x017A is 378. The others match no entry in full: 122 has the right low byte
// but no channels, and 0x097A would mean nine.
TEST_F(TypeListTest, findByCodeFallsBackToTheUnsupportedType) {
    const struct {
        std::uint16_t code;
        int id;
    } cases[] = {{0x087A, 1}, {0x017A, 8}, {122, 0}, {0x097A, 0}, {0, 0}, {0xFFFF, 0}};
    for (const auto& c : cases) {
        const TTypeV4* t = types.FindByCode(c.code);
        ASSERT_NE(t, nullptr) << c.code;
        EXPECT_EQ(t->ID, c.id) << c.code;
    }
}

// The fallback is itself an entry of the list, so before loading there is nothing to fall back to
// and callers get null.
TEST(TypeListWithoutUnsupportedType, findByCodeGivesNothing) {
    TTypeListV4 empty;
    EXPECT_EQ(empty.FindByCode(0x087A), nullptr);
    EXPECT_EQ(empty.FindById(0), nullptr);
}

TEST_F(TypeListTest, findByIdReturnsTheTypeOrNothing) {
    const TTypeV4* one = types.FindById(8);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Name, "KLT47-1");
    ASSERT_EQ(one->InRegs.size(), 1u);
    EXPECT_EQ(one->InRegs[0]->Mask, 1u);
    EXPECT_EQ(types.FindById(9), nullptr);
    EXPECT_EQ(types.FindById(-1), nullptr);
}

TEST_F(TypeListTest, findErrorKnowsLoAndHiOnly) {
    const TTypeV4* t = types.FindById(3);
    ASSERT_NE(t, nullptr);
    const TErrorV4* lo = t->FindError(64);
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(lo->Text, "-LO-");
    EXPECT_EQ(lo->Index, 1);
    const TErrorV4* hi = t->FindError(128);
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->Text, "-HI-");
    EXPECT_EQ(hi->Index, 2);
    // 65 contains the bit of 64 but is not found: codes are compared whole, not as bit masks.
    EXPECT_EQ(t->FindError(65), nullptr);
    EXPECT_EQ(types.FindById(0)->FindError(64), nullptr);
}

// SetUp has already loaded the list once, so this is the second load; nine types, not eighteen,
// must remain.
TEST_F(TypeListTest, loadingTwiceDoesNotDuplicateTypes) {
    ASSERT_EQ(types.Load("type.mdb"), 0);
    EXPECT_EQ(types.Count(), 9u);
}

TEST(TypeIteration, cursorWalksInRegsAndKeepsCountingPastTheEnd) {
    TTypeV4 t(5);
    t.AddInReg()->Mask = 1;
    t.AddInReg()->Mask = 2;
    // A start value out of range shows that FirstInReg resets the cursor. After the last register
    // it moves on to 2, one past the end, unlike the member cursor of a group, which stays on the
    // last item.
    int cursor = 99;
    TPomRegV4* reg = t.FirstInReg(cursor);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(reg->Mask, 1u);
    reg = t.NextInReg(cursor);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->Mask, 2u);
    EXPECT_EQ(t.NextInReg(cursor), nullptr);
    EXPECT_EQ(cursor, 2);
    EXPECT_EQ(t.NextInReg(cursor), nullptr);

    int outCursor = 0;
    EXPECT_EQ(t.FirstOutReg(outCursor), nullptr);
    EXPECT_EQ(t.FirstOtherReg(outCursor), nullptr);
}

TEST(TypeErrors, indexCountsFromOneInAddOrder) {
    TTypeV4 t(1);
    EXPECT_EQ(t.AddError()->Index, 1);
    EXPECT_EQ(t.AddError()->Index, 2);
    EXPECT_EQ(t.AddError()->Index, 3);
}

} // namespace

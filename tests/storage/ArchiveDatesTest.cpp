// The dates the archive holds for a report's channels, from the month files'
// names and their first and last rows.
#include "storage/ArchiveDates.h"

#include "ArchiveTestSupport.h"
#include "storage/ArchiveFile.h"
#include "storage/DBwriteMan.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;

// The device number fills the upper 16 bits and one bit of the record mask is set in the lower
// ones, so device 1, bit 1 gives 0x10002.
constexpr std::int32_t channelId(int device, int bit) {
    return device * 65536 + (1 << bit);
}

class ArchiveDates : public testing::Test {
protected:
    // Waits for the flush so that the rows are committed before a test looks at the files. A
    // failed ASSERT_EQ leaves only this helper, not the calling test.
    void store(const std::vector<TDBMeasRec>& recs) {
        TDBwriteMan writer(dir.path());
        for (const auto& rec : recs)
            enqueueWaiting(writer, rec);
        ASSERT_EQ(writer.Flush(30s), FlushResult::Stored);
    }
    // Puts both ends of the span in one string, so a single comparison checks them together.
    std::string held(const std::vector<std::int32_t>& ids) {
        const auto span = archive::HeldSpan(dir.path(), ids);
        return span ? FormatDateTime(span->First) + " .. " + FormatDateTime(span->Last) : "none";
    }
    TempDir dir;
};

TEST_F(ArchiveDates, monthsComeFromTheFileNamesInCalendarOrder) {
    store({makeRecord(1, 0x1, at(2024, 3, 5), {1}), makeRecord(1, 0x1, at(2023, 12, 1), {1})});
    // Near misses among the names: month 13, a one-digit month, a good date with the wrong
    // extension. Taking one for a month would push the count past two.
    for (const char* other : {"main.mdb", "2024-13.mdb", "2024-1.mdb", "journal.db", "2024-02.txt"})
        std::ofstream(dir.file(other)) << "x";
    std::filesystem::create_directory(dir.file("2024-05.mdb")); // not a file
    const std::vector<TDateTime> months = archive::ArchiveMonths(dir.path());
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(FormatDateTime(months[0]), "2023-12-01 00:00:00");
    EXPECT_EQ(FormatDateTime(months[1]), "2024-03-01 00:00:00");
    EXPECT_TRUE(archive::ArchiveMonths(dir.file("brak")).empty());
}

TEST_F(ArchiveDates, firstAndLastRowOfTheChannelsAcrossTheMonths) {
    store({
        // Device 2 only in the first and last months.
        makeRecord(2, 0x1, at(2023, 11, 30, 23, 0), {1}),
        makeRecord(1, 0x3, at(2023, 12, 1, 0, 0, 5), {1, 2}),
        makeRecord(1, 0x3, at(2023, 12, 31, 23, 59, 59), {1, 2}),
        makeRecord(1, 0x1, at(2024, 1, 10), {1}), // channel 2 missing from this row
        makeRecord(1, 0x3, at(2024, 2, 2, 12), {1, 2}),
        makeRecord(1, 0x1, at(2024, 2, 20, 6), {1}),
        makeRecord(2, 0x1, at(2024, 3, 1, 7), {1}),
    });
    // An id of -1 is an empty slot, wherever it stands. The second case ends on 2 February because
    // the row of 20 February has mask 0x1, without bit 1. The fourth mixes devices and takes the
    // earliest first row and the latest last row among them.
    const struct {
        std::vector<std::int32_t> ids;
        const char* expected;
    } cases[] = {
        {{channelId(1, 0), -1, -1, -1, -1}, "2023-12-01 00:00:05 .. 2024-02-20 06:00:00"},
        {{channelId(1, 1), -1, -1, -1, -1}, "2023-12-01 00:00:05 .. 2024-02-02 12:00:00"},
        {{channelId(2, 0), -1, -1, -1, -1}, "2023-11-30 23:00:00 .. 2024-03-01 07:00:00"},
        {{-1, channelId(1, 1), channelId(2, 0), -1, -1},
         "2023-11-30 23:00:00 .. 2024-03-01 07:00:00"},
        {{channelId(1, 5), -1, -1, -1, -1}, "none"}, // never stored
        {{channelId(3, 0), -1, -1, -1, -1}, "none"}, // no such device
        {{-1, -1, -1, -1, -1}, "none"},
        {{}, "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(held(c.ids), c.expected) << std::hex << (c.ids.empty() ? 0 : c.ids[0]);
}

TEST_F(ArchiveDates, aSingleRowAndAnUnreadableMonth) {
    store({makeRecord(1, 0x1, at(2024, 2, 10, 8), {1})});
    EXPECT_EQ(held({channelId(1, 0)}), "2024-02-10 08:00:00 .. 2024-02-10 08:00:00");
    // A damaged month file at either end is a month without rows.
    std::ofstream(dir.file("2024-01.mdb")) << "not a database";
    // With bad files on both sides of February, the search must get past one from either end to
    // reach the only row.
    std::ofstream(dir.file("2024-03.mdb")) << "not a database";
    EXPECT_EQ(held({channelId(1, 0)}), "2024-02-10 08:00:00 .. 2024-02-10 08:00:00");
    EXPECT_EQ(held({channelId(2, 0)}), "none");
}

} // namespace

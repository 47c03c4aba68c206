// The streak of downloads stopped by the same record of a recorder.
#include "storage/RecordFailures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(RecordFailures, countsDownloadsInARowStoppedAtTheSamePlace) {
    TempDir dir;
    struct Step {
        std::int32_t device;
        std::uint32_t stuckAfter; // 0: this download stored nothing new
        bool read;                // the history was read to its end instead
        int downloads;            // the count expected after the step
        std::uint32_t at;
    };
    const Step steps[] = {
        {1, 500, false, 1, 500}, // stopped after the record of time 500
        {1, 0, false, 2, 500},   // nothing new stored: the same place
        {2, 0, false, 1, 0},     // another device has its own count
        {1, 500, false, 3, 500}, // the same place named again
        {1, 900, false, 1, 900}, // got further, stopped at a new place
        {1, 0, true, 0, 0},      // read to the end: the count starts again
        {1, 0, false, 1, 0},
    };
    for (const Step& s : steps) {
        // A new object each time, as each download makes one.
        TRecordFailures failures(dir.path());
        if (s.read) {
            failures.NoteRead(s.device);
            continue;
        }
        std::uint32_t at = 12345;
        EXPECT_EQ(failures.NoteStuck(s.device, s.stuckAfter, at), s.downloads)
            << "device " << s.device << " after " << s.stuckAfter;
        EXPECT_EQ(at, s.at);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file(TRecordFailures::kFileName)));
}

// A journal that cannot be used never stops anything: the count is unknown.
TEST(RecordFailures, unusableFileGivesAnUnknownCount) {
    TempDir dir;
    std::filesystem::create_directories(dir.file(TRecordFailures::kFileName));
    TRecordFailures failures(dir.path());
    std::uint32_t at = 0;
    EXPECT_EQ(failures.NoteStuck(1, 7, at), 0);
    failures.NoteRead(1);
}

} // namespace

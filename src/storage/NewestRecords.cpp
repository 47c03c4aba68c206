/*
 * Finds the latest stored time per device by walking the month files backwards with a shrinking
 * list of unanswered ids. A device leaves the list at its first hit, so an older file can't
 * overwrite a newer answer, and the walk ends early once the list is empty.
 */
#include "storage/NewestRecords.h"

#include "platform/Log.h"
#include "storage/ArchiveDates.h"
#include "storage/ArchiveFile.h"
#include "storage/Sqlite.h"

#include <chrono>

namespace archive {

namespace {

// A month file another connection is writing to is not waited for long: the
// answer is for a display on the user-interface thread.
constexpr std::chrono::milliseconds kBusyWait{200};

// The month files, newest first.
std::vector<std::string> monthFilesNewestFirst(const std::string& basesDir) {
    std::vector<std::string> files;
    const std::vector<TDateTime> months = ArchiveMonths(basesDir);
    for (auto month = months.rbegin(); month != months.rend(); ++month)
        files.push_back(FileName(basesDir, *month));
    return files;
}

} // namespace

std::map<std::int64_t, std::string> NewestRecordTimes(const std::string& basesDir,
                                                      const std::vector<std::int64_t>& deviceIds) {
    std::map<std::int64_t, std::string> newest;
    std::vector<std::int64_t> missing = deviceIds;
    for (const auto& file : monthFilesNewestFirst(basesDir)) {
        if (missing.empty())
            break;
        sqlite::Database db;
        db.setBusyTimeout(kBusyWait);
        if (!db.openExisting(file, true, sqlite::kArchiveDatabaseId)) {
            vlog::Warning(vlog::TCategory::Archive)
                << "newest records: " << file << ": " << db.error();
            // `missing` is left untouched, so these devices are still looked up in the older
            // months.
            continue;
        }
        // An aggregate without GROUP BY yields one row even when nothing matches, with NULL in it;
        // hence the `isNull` test below. The text maximum is the latest time because "yyyy-mm-dd
        // hh:mm:ss" sorts chronologically.
        sqlite::Statement st = db.prepare("select max(MeasDate) from Measure where IDDev = ?;");
        std::vector<std::int64_t> stillMissing;
        for (const std::int64_t id : missing) {
            st.reset();
            st.bind(1, id);
            if (st.step() == sqlite::Statement::Step::Row && !st.isNull(0))
                newest[id] = st.text(0);
            else
                stillMissing.push_back(id);
        }
        missing = std::move(stillMissing);
    }
    return newest;
}

} // namespace archive

#include "storage/NewestRecords.h"

#include "platform/Log.h"
#include "storage/Sqlite.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

namespace archive {

namespace {

// A month file another connection is writing to is not waited for long: the
// answer is for a display on the user-interface thread.
constexpr std::chrono::milliseconds kBusyWait{200};

// The month files' names, newest first ("yyyy-mm.mdb" sorts by time).
std::vector<std::filesystem::path> monthFilesNewestFirst(const std::string& basesDir) {
    static const std::regex monthName(R"(\d{4}-\d{2}\.mdb)");
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(basesDir, ec))
        if (std::regex_match(entry.path().filename().string(), monthName))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename() > b.filename(); });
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
        if (!db.openExisting(file.string(), true, sqlite::kArchiveDatabaseId)) {
            vlog::Warning(vlog::TCategory::Archive)
                << "newest records: " << file.string() << ": " << db.error();
            continue;
        }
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

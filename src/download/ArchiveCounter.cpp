/*
 * Adds up the rows of each device across the month files of a directory, opened one after another,
 * and then answers lookups of a single device's total.
 */
#include "download/ArchiveCounter.h"

#include "storage/Sqlite.h"

#include <filesystem>
#include <regex>

TArchiveCount TArchiveCount::Take(const std::string& basesDir) {
    TArchiveCount count;
    static const std::regex monthName(R"(\d{4}-\d{2}\.mdb)");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(basesDir, ec)) {
        const std::string name = entry.path().filename().string();
        // The whole name must match: 2024-05.mdb is counted, main.mdb is passed over.
        if (!std::regex_match(name, monthName))
            continue;
        sqlite::Database db;
        if (!db.openExisting(entry.path().string(), true, sqlite::kArchiveDatabaseId)) {
            count.Unreadable.push_back(name);
            continue;
        }
        sqlite::Statement st = db.prepare("SELECT IDDev, COUNT(*) FROM Measure GROUP BY IDDev");
        auto step = st.step();
        while (step == sqlite::Statement::Step::Row) {
            count.PerDevice[st.int64(0)] += st.int64(1);
            step = st.step();
        }
        // When reading breaks off partway, the rows added so far stay in PerDevice and the file is
        // listed as well.
        if (step != sqlite::Statement::Step::Done)
            count.Unreadable.push_back(name);
    }
    return count;
}

std::int64_t TArchiveCount::Of(std::int64_t deviceId) const {
    const auto it = PerDevice.find(deviceId);
    return it == PerDevice.end() ? 0 : it->second;
}

// The desktop program's rotating log file.
#include "platform/LogFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(LogFileTest, rotatesIntoAFewSmallFilesAndKeepsTheNewestLines) {
    TempDir dir;
    vlog::TLogFileOptions options;
    options.Dir = dir.file("state/vintra-soft");
    options.MaxBytes = 2000;
    options.Keep = 2;
    auto log = vlog::TLogFile::Make(options);
    ASSERT_TRUE(log);
    for (int i = 0; i < 200; ++i)
        log->Write(vlog::TCategory::Bus, vlog::TLevel::Warning,
                   "line " + std::to_string(i) + " password=secret");
    namespace fs = std::filesystem;
    const std::string path = options.Dir + "/vintra-soft.log";
    int files = 0;
    for (const auto& e : fs::directory_iterator(options.Dir)) {
        ++files;
        EXPECT_LE(fs::file_size(e.path()), options.MaxBytes) << e.path();
    }
    EXPECT_EQ(files, 3) << "the current file and two old ones";
    const std::string current = readFile(path);
    EXPECT_NE(current.find("vintra.bus warning: line 199"), std::string::npos) << current;
    EXPECT_NE(readFile(path + ".1").find("line "), std::string::npos);
}

TEST(LogFileTest, theInstalledSinkScrubsPasswordsAndFollowsXdgStateHome) {
    TempDir dir;
    ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(vlog::DefaultLogDir(), dir.path() + "/vintra-soft");
    const std::string path = vlog::InstallLogFile();
    ASSERT_EQ(path, dir.path() + "/vintra-soft/vintra-soft.log");
    vlog::Warning(vlog::TCategory::Central)
        << "connection failed: postgresql://user:tajne@host/db password=tajne2";
    vlog::SetSink({});
    const std::string text = readFile(path);
    EXPECT_NE(text.find("vintra.central warning: connection failed"), std::string::npos) << text;
    EXPECT_EQ(text.find("tajne"), std::string::npos) << text;
    ::unsetenv("XDG_STATE_HOME");
}

} // namespace

// The desktop program's rotating log file.
#include "platform/LogFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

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

TEST(LogFileTest, journalLinesCarryTheSyslogPriorityAndStayOneLine) {
    using vlog::TLevel;
    const struct {
        TLevel level;
        const char* line;
    } cases[] = {
        {TLevel::Critical, "<3>vintra.archive critical: a b\n"},
        {TLevel::Warning, "<4>vintra.archive warning: a b\n"},
        {TLevel::Info, "<6>vintra.archive info: a b\n"},
        {TLevel::Debug, "<7>vintra.archive debug: a b\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlog::JournalLine(vlog::TCategory::Archive, c.level, "a\nb"), c.line);
}

TEST(LogFileTest, journalStreamMustNameTheVeryFileOfTheDescriptor) {
    TempDir dir;
    const std::string path = dir.file("stream");
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    struct stat st {};
    ASSERT_EQ(::fstat(::fileno(file), &st), 0);
    const std::string self = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
    const std::string trailing = self + "x";
    EXPECT_TRUE(vlog::IsJournalStream(self.c_str(), ::fileno(file)));
    for (const char* no : {"", "garbage", "1:", other.c_str(), trailing.c_str()})
        EXPECT_FALSE(vlog::IsJournalStream(no, ::fileno(file))) << no;
    EXPECT_FALSE(vlog::IsJournalStream(nullptr, ::fileno(file)));
    std::fclose(file);
}

} // namespace

// Where vintra-download works when no --dir is given, and that it says so.
#include "ChildProcess.h"

#include "download/DownloadOptions.h"
#include "platform/BuildInfo.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;

// A working directory with bases/main.mdb, or with bases/ and nothing in it.
enum class Current { Installation, EmptyBases, Nothing };

// An empty main.mdb is enough for DefaultWorkDir to take the directory as an installation. For
// Nothing the directory stays as it is, without bases.
void prepare(const TempDir& dir, Current current) {
    if (current == Current::Nothing)
        return;
    std::filesystem::create_directories(dir.file("bases"));
    if (current == Current::Installation)
        writeFile(dir.file("bases/main.mdb"), "");
}

// The variables are passed in as arguments, so the cases can cover unset and empty values without
// changing the test process's own environment.
TEST(DefaultWorkDir, currentInstallationFirstThenTheMenuProgramsDataDirectory) {
    const struct {
        const char* name;
        Current current;
        const char* xdgDataHome; // nullptr: unset
        const char* home;
        const char* expected; // "." stands for the current directory
    } cases[] = {
        {"installation here", Current::Installation, "/x/data", "/h", "."},
        {"installation here, no variables", Current::Installation, nullptr, nullptr, "."},
        {"nothing here", Current::Nothing, "/x/data", "/h", "/x/data/vintra-soft"},
        {"bases without main.mdb", Current::EmptyBases, "/x/data", "/h", "/x/data/vintra-soft"},
        {"no XDG_DATA_HOME", Current::Nothing, nullptr, "/h", "/h/.local/share/vintra-soft"},
        {"empty XDG_DATA_HOME", Current::Nothing, "", "/h", "/h/.local/share/vintra-soft"},
        {"trailing slash", Current::Nothing, "/x/data/", "/h", "/x/data/vintra-soft"},
        {"no variables at all", Current::Nothing, nullptr, nullptr, "."},
        {"empty HOME", Current::Nothing, nullptr, "", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that a main.mdb left by one cannot decide the next.
        TempDir dir;
        prepare(dir, c.current);
        // The temporary path is known only at run time, so the table writes a dot for it and the
        // real path is put in here.
        const std::string expected = std::string(c.expected) == "." ? dir.path() : c.expected;
        EXPECT_EQ(DefaultWorkDir(dir.path(), c.xdgDataHome, c.home), expected);
    }
}

// The real program started without --dir, as a cron line would start it: the
// first line names the directory it chose, and a missing installation there
// is reported with that directory.
TEST(DefaultWorkDir, programNamesTheDirectoryItChoseOnItsFirstLine) {
    const struct {
        const char* name;
        bool installationHere;
        const char* message;
    } cases[] = {
        {"installation here", true, "Nie można otworzyć bazy danych"},
        {"nothing here", false, "Nie można przejść do katalogu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        TempDir data;
        if (c.installationHere) {
            // This creates bases with an empty main.mdb, which is then overwritten with text that
            // is no database.
            prepare(here, Current::Installation);
            // Not a database: the run stops before any port is looked at.
            writeFile(here.file("bases/main.mdb"), "Standard Jet DB");
        }
        // Without an installation the choice falls on vintra-soft under the data directory.
        // Nothing creates it, so the program fails on entering it.
        const std::string chosen = c.installationHere ? here.path() : data.file("vintra-soft");
        // env sets the working directory and XDG_DATA_HOME for the child alone. The test process
        // keeps its own, and the data directory of the user running the tests plays no part.
        ChildProcess run(
            {"/usr/bin/env", "-C", here.path(), "XDG_DATA_HOME=" + data.path(), VINTRA_DOWNLOAD});
        EXPECT_EQ(run.finish(60s), 3) << run.out() << run.err();
        // If the output has no line break, find gives npos and the whole output is compared.
        EXPECT_EQ(run.out().substr(0, run.out().find('\n')), "Katalog danych: " + chosen)
            << run.out();
        EXPECT_NE(run.err().find(chosen), std::string::npos) << run.err();
        EXPECT_NE(run.err().find(c.message), std::string::npos) << run.err();
    }
}

// Both runs end with code 3, as there is no installation either in the given directory or in the
// one chosen by default. The reason goes to standard error, so any text on standard output would
// be the directory line.
TEST(DefaultWorkDir, quietRunAndGivenDirectoryPrintNoDirectoryLine) {
    TempDir here;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--quiet"}, std::vector<std::string>{"--dir", here.path()}}) {
        std::vector<std::string> argv{"/usr/bin/env", "-C", here.path(),
                                      "XDG_DATA_HOME=" + here.path(), VINTRA_DOWNLOAD};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess run(argv);
        EXPECT_EQ(run.finish(60s), 3) << run.err();
        EXPECT_TRUE(run.out().empty()) << run.out();
    }
}

TEST(DefaultWorkDir, versionStatesTheLicence) {
    ChildProcess run({VINTRA_DOWNLOAD, "--version"});
    EXPECT_EQ(run.finish(60s), 0);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // expected text comes from VersionLine, so a new version number needs no change here.
    EXPECT_EQ(run.out().rfind(vs::VersionLine("vintra-download (Vintra Soft)"), 0), 0u)
        << run.out();
    EXPECT_NE(run.out().find("Licencja GPL-3.0-or-later"), std::string::npos) << run.out();
}

} // namespace

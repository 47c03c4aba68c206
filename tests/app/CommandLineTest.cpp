// The program's command line: help and version without a window or a file,
// Qt's own options passed on, anything else refused with status 2.
#include "app/CommandLine.h"
#include "platform/BuildInfo.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// The connection text may hold spaces and further equals signs: "--server=service=zaklad" has to
// split at its first "=" only, giving "service=zaklad". The two halves also swap the order of
// --office and --server, which must not matter. The counts 4 and 3 include the program name.
TEST(CommandLine, theOfficeTakesItsServer) {
    const char* both[] = {"vintra-soft", "--server", "host=srv user=biuro", "--office"};
    TCommandLine line = ParseCommandLine(4, both);
    EXPECT_EQ(line.What, TCommandLine::Action::Office);
    EXPECT_EQ(line.Server, "host=srv user=biuro");
    const char* joined[] = {"vintra-soft", "--office", "--server=service=zaklad"};
    line = ParseCommandLine(3, joined);
    EXPECT_EQ(line.Server, "service=zaklad");
}

using Action = TCommandLine::Action;

// Puts the program name in front, as in a real argv, so an empty list becomes a count of 1. The
// pointer array lives only until the return; the strings are literals and outlast it.
TCommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "vintra-soft");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, eachKindOfArgument) {
    const struct {
        std::vector<const char*> args;
        Action action;
        // Looked for anywhere in the result's text. An empty string is found in every text, so
        // those rows check the action alone.
        std::string textHas;
    } cases[] = {
        {{}, Action::Run, ""},
        {{"--help"}, Action::Help, "Użycie: vintra-soft"},
        {{"-h"}, Action::Help, "bases/"},
        {{"--version"}, Action::Version, vs::VersionLine("Vintra Soft")},
        {{"-v"}, Action::Version, "Vintra Soft " VS_PROJECT_VERSION " (git "},
        {{"--version"}, Action::Version, "\nLicencja GPL-3.0-or-later: GNU GPL w wersji 3"},
        {{"-platform", "offscreen"}, Action::Run, ""},
        {{"--platform=offscreen", "-reverse"}, Action::Run, ""},
        {{"-style", "Fusion", "--help"}, Action::Help, "vintra-soft-launcher"},
        {{"--bogus"}, Action::Error, "nieznana opcja „--bogus”"},
        {{"-x"}, Action::Error, "nieznana opcja „-x”"},
        {{"raport.txt"}, Action::Error, "nieoczekiwany argument „raport.txt”"},
        {{"-platform", "offscreen", "extra"}, Action::Error, "nieoczekiwany argument"},
        {{"--office"}, Action::Office, ""},
        {{"--office", "-platform", "offscreen"}, Action::Office, ""},
        {{"--server", "service=zaklad"}, Action::Error, "tylko z „--office”"},
        {{"--office", "--server"}, Action::Error, "wymaga opisu połączenia"},
        {{"--help"}, Action::Help, "--office [--server OPIS]"},
    };
    // The Qt rows also show that an option's value is consumed: if "-platform" did not take
    // "offscreen", that word would be a stray argument like "raport.txt" and give Error instead of
    // Run.
    for (const auto& c : cases) {
        const TCommandLine result = parse(c.args);
        // The empty list has no front(), hence the substitute label.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        EXPECT_EQ(result.What, c.action);
        EXPECT_NE(result.Text.find(c.textHas), std::string::npos) << result.Text;
    }
}

// The real program, without any display: it must answer without opening a
// window (which would fail here) and leave its working directory empty.
TEST(CommandLine, realProgramAnswersWithoutWindowOrFiles) {
    const struct {
        const char* option;
        int status;
        const char* stdoutHas;
        const char* stderrHas;
    } cases[] = {
        {"--help", 0, "Użycie: vintra-soft", ""},
        {"--version", 0, "Vintra Soft " VS_PROJECT_VERSION " (git ", ""},
        {"-v", 0, "Licencja GPL-3.0-or-later", ""},
        {"--bogus", kCommandLineError, "", "nieznana opcja"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // Two directories, because the captured output must not land in the working directory that
        // is checked for emptiness below.
        TempDir work;
        TempDir out;
        // QT_QPA_PLATFORM is removed along with the display variables, since an inherited
        // "offscreen" would let a window open unnoticed. The && keeps the program from starting in
        // the wrong directory if cd fails.
        const std::string command = "cd '" + work.path() +
                                    "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                    VS_APP_BINARY + "' " + c.option + " >'" + out.file("stdout") +
                                    "' 2>'" + out.file("stderr") + "'";
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not an exit code, so WEXITSTATUS below has a meaning
        // only after this check. A result of -1, when no shell could be started, fails here too.
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << readFile(out.file("stderr"));
        EXPECT_NE(readFile(out.file("stdout")).find(c.stdoutHas), std::string::npos);
        EXPECT_NE(readFile(out.file("stderr")).find(c.stderrHas), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "files appeared";
    }
}

} // namespace

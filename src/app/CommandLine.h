#pragma once

#include <string>

// What the program's command line asks for. The program has no settings on
// its command line: only the help and the version, which are answered
// without opening a window or touching a file, and the office's read-only
// window onto the central archive (--office, with --server CONNECTION). Qt's
// own options (-platform, -style, -display, ...) are left to Qt.
struct TCommandLine {
    enum class Action { Run, Help, Version, Office, Error };
    Action What = Action::Run;
    // The text to print: the usage (stdout), the version (stdout) or the
    // complaint about the command line (stderr).
    std::string Text;
    // --server of the office; empty: central.conf's.
    std::string Server = {};
};

TCommandLine ParseCommandLine(int argc, const char* const* argv);

// Exit status for a command line the program does not understand.
inline constexpr int kCommandLineError = 2;

#pragma once

#include <string>

// Why an operation on a file, a directory or a port failed, in the terms a
// technician acts on. Every reason that comes from the system or from SQLite
// is turned into one of these before a user sees it, and ReasonText is the one
// place that words them in Polish.
enum class TReason {
    None,
    NoSpace,         // the disk is full
    FileTooLarge,    // a file size limit was reached
    NoRight,         // no right to write (or open) the file or directory
    ReadOnlyFs,      // the file system is mounted read-only
    NoSuchFile,      // the file or directory does not exist
    IsDirectory,     // a directory stands where a file was expected
    NotATerminal,    // the device is not a serial port
    Busy,            // the device is used by another program
    Locked,          // the file is locked by another program
    NotADatabase,    // the file is not a database
    ForeignDatabase, // a database of another program
    EmptyFile,       // the file is empty
    Damaged,         // the file is damaged
    WriteTimeout,    // writing did not finish in the time allowed
    SymlinkLoop,     // symbolic links that lead round in a circle
    NameTooLong,     // a file name or path too long for the system
    DanglingLink,    // a symbolic link to a file that is not there
    MissingTable,    // a database of ours without the table it must hold
    Other,           // anything else; the system's error number is added
};

// The reason behind a system error number (errno); Other for unknown ones.
TReason ReasonFromErrno(int error);

// A Polish sentence (without a final period) for the reason. For Other,
// `error` (when not 0) is named by its number.
std::string ReasonText(TReason reason, int error = 0);

// ReasonText(ReasonFromErrno(error), error).
std::string ErrnoText(int error);

#pragma once

#include "platform/Log.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vlog {

// The desktop program's log: a small file that rotates, so that it never
// grows without bound. When the file would pass MaxBytes it is renamed
// "<name>.1" (an older ".1" becomes ".2", and so on up to Keep old files; the
// oldest goes) and a new file is begun.
struct TLogFileOptions {
    std::string Dir; // created when missing
    std::string Name = "vintra-soft.log";
    std::uintmax_t MaxBytes = 1 << 20; // 1 MB
    int Keep = 3;                      // old files kept beside the current one
};

// ${XDG_STATE_HOME:-~/.local/state}/vintra-soft; empty when neither
// XDG_STATE_HOME nor HOME is set.
std::string DefaultLogDir();

// A sink for SetSink that writes lines as the default sink formats them.
// Make() opens the file; null (with `error` set) when it cannot be opened.
class TLogFile {
public:
    static std::shared_ptr<TLogFile> Make(TLogFileOptions options, std::string* error = nullptr);
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    void Write(TCategory category, TLevel level, std::string_view text);
    std::string Path() const;

private:
    explicit TLogFile(TLogFileOptions options);
    bool open(std::string* error);
    void rotate();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Sends every log line to a rotating file `name` in DefaultLogDir() (or
// `dir`); the path of the file, or empty when it could not be opened (then the
// lines go where they went before).
std::string InstallLogFile(const std::string& dir = {}, const std::string& name = {});

// "<4>vintra.bus warning: text": a line for the systemd journal, which takes
// the syslog priority from the prefix (critical 3, warning 4, info 6, debug 7)
// and stamps the time itself.
std::string JournalLine(TCategory category, TLevel level, std::string_view text);
// True when `journalStream` (JOURNAL_STREAM, "device:inode", set by systemd
// for the streams it connects to the journal) names the file `fd` is open on.
bool IsJournalStream(const char* journalStream, int fd);

} // namespace vlog

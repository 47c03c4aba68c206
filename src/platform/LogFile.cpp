#include "platform/LogFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace vlog {

namespace fs = std::filesystem;

struct TLogFile::Impl {
    TLogFileOptions options;
    std::mutex mutex;
    std::FILE* file = nullptr; // guarded by mutex
    std::uintmax_t size = 0;   // guarded by mutex

    std::string path() const { return (fs::path(options.Dir) / options.Name).string(); }
};

std::string DefaultLogDir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && *state == '/')
        return (fs::path(state) / "vintra-soft").string();
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return {};
    return (fs::path(home) / ".local" / "state" / "vintra-soft").string();
}

TLogFile::TLogFile(TLogFileOptions options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = std::move(options);
}

TLogFile::~TLogFile() {
    if (m_impl->file != nullptr)
        std::fclose(m_impl->file);
}

std::shared_ptr<TLogFile> TLogFile::Make(TLogFileOptions options, std::string* error) {
    std::shared_ptr<TLogFile> log(new TLogFile(std::move(options)));
    if (!log->open(error))
        return nullptr;
    return log;
}

std::string TLogFile::Path() const {
    return m_impl->path();
}

bool TLogFile::open(std::string* error) {
    std::error_code ec;
    fs::create_directories(m_impl->options.Dir, ec);
    const std::string path = m_impl->path();
    m_impl->file = std::fopen(path.c_str(), "a");
    if (m_impl->file == nullptr) {
        if (error != nullptr)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    const auto size = fs::file_size(path, ec);
    m_impl->size = ec ? 0 : size;
    return true;
}

void TLogFile::rotate() {
    std::fclose(m_impl->file);
    m_impl->file = nullptr;
    const std::string path = m_impl->path();
    std::error_code ec;
    for (int n = m_impl->options.Keep; n >= 1; --n) {
        const std::string from = n == 1 ? path : path + "." + std::to_string(n - 1);
        const std::string to = path + "." + std::to_string(n);
        if (fs::exists(from, ec))
            fs::rename(from, to, ec);
    }
    if (m_impl->options.Keep < 1)
        fs::remove(path, ec);
    m_impl->file = std::fopen(path.c_str(), "a");
    m_impl->size = 0;
}

void TLogFile::Write(TCategory category, TLevel level, std::string_view text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char head[96];
    const int headSize =
        std::snprintf(head, sizeof head, "%s.%03d %s %s: ", stamp, static_cast<int>(millis),
                      CategoryName(category), LevelName(level));
    const std::uintmax_t lineSize = static_cast<std::uintmax_t>(headSize) + text.size() + 1;
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->file != nullptr && m_impl->size > 0 &&
        m_impl->size + lineSize > m_impl->options.MaxBytes)
        rotate();
    if (m_impl->file == nullptr) {
        WriteToStderr(category, level, text);
        return;
    }
    std::fwrite(head, 1, static_cast<std::size_t>(headSize), m_impl->file);
    std::fwrite(text.data(), 1, text.size(), m_impl->file);
    std::fputc('\n', m_impl->file);
    std::fflush(m_impl->file);
    m_impl->size += lineSize;
}

std::string InstallLogFile(const std::string& dir, const std::string& name) {
    TLogFileOptions options;
    options.Dir = dir.empty() ? DefaultLogDir() : dir;
    if (!name.empty())
        options.Name = name;
    if (options.Dir.empty())
        return {};
    std::string error;
    auto log = TLogFile::Make(options, &error);
    if (!log) {
        Warning(TCategory::App) << "log file cannot be opened: " << error;
        return {};
    }
    const std::string path = log->Path();
    SetSink([log](TCategory c, TLevel l, std::string_view text) { log->Write(c, l, text); });
    return path;
}

std::string JournalLine(TCategory category, TLevel level, std::string_view text) {
    const char* priority = "<6>";
    switch (level) {
    case TLevel::Critical:
        priority = "<3>";
        break;
    case TLevel::Warning:
        priority = "<4>";
        break;
    case TLevel::Info:
        priority = "<6>";
        break;
    case TLevel::Debug:
        priority = "<7>";
        break;
    }
    std::string line = std::string(priority) + CategoryName(category) + " " + LevelName(level) +
                       ": " + std::string(text);
    // One journal entry per line: a text with line breaks stays one entry.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line + "\n";
}

bool IsJournalStream(const char* journalStream, int fd) {
    if (journalStream == nullptr || *journalStream == '\0')
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char rest = 0;
    if (std::sscanf(journalStream, "%llu:%llu%c", &device, &inode, &rest) != 2)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    return static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}

} // namespace vlog

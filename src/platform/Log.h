#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

// The program's log: one category per subsystem, so that an administrator can
// turn on the debug output of one part alone. Categories are named
// "vintra.<subsystem>" and follow QT_LOGGING_RULES as Qt's own categories do
// ("vintra.bus.debug=true", "vintra.*.debug=true", "vintra.central=false").
// Plain C++ so that the unattended download, which has no Qt, logs the same way;
// the desktop program installs a sink that writes into its own log file.
//
// Every line passes ScrubSecrets before it reaches a sink: a connection string
// or an error text may carry a password, and no log ever holds one.
namespace vlog {

enum class TCategory { App, Bus, Archive, Download, Central, Reports, Install };
enum class TLevel { Debug, Info, Warning, Critical };

// "vintra.app", "vintra.bus", "vintra.archive", "vintra.download",
// "vintra.central", "vintra.reports", "vintra.install".
const char* CategoryName(TCategory category);
const char* LevelName(TLevel level);

// Receives every enabled line, already scrubbed. May be called from any thread
// (one call at a time). The default sink writes to standard error:
// "2024-06-15 12:00:00.123 vintra.bus warning: text".
using TSink = std::function<void(TCategory, TLevel, std::string_view)>;
void SetSink(TSink sink); // an empty sink brings the default back
void WriteToStderr(TCategory category, TLevel level, std::string_view text);

// Debug is off and the other levels are on unless the rules say otherwise;
// the last rule that matches decides. The rules come from QT_LOGGING_RULES
// (read once, at the first question); SetRules replaces them (for tests and for
// a program that reads them from elsewhere).
bool IsEnabled(TCategory category, TLevel level);
void SetRules(std::string_view rules);

void Write(TCategory category, TLevel level, std::string_view text);

// Replaces the value of password=..., the password of a postgres URI
// ("postgresql://user:secret@host") and of PGPASSWORD=... with "***".
std::string ScrubSecrets(std::string_view text);

// One log line built with <<, written when the statement ends:
//   vlog::Warning(vlog::TCategory::Bus) << "port " << path << ": " << strerror(errno);
class TLine {
public:
    TLine(TCategory category, TLevel level)
        : m_category(category), m_level(level), m_on(IsEnabled(category, level)) {}
    ~TLine() {
        if (m_on)
            Write(m_category, m_level, m_text.str());
    }
    TLine(const TLine&) = delete;
    TLine& operator=(const TLine&) = delete;

    template <typename T> TLine& operator<<(const T& value) {
        if (m_on)
            m_text << value;
        return *this;
    }

private:
    TCategory m_category;
    TLevel m_level;
    bool m_on;
    std::ostringstream m_text;
};

inline TLine Debug(TCategory c) {
    return TLine(c, TLevel::Debug);
}
inline TLine Info(TCategory c) {
    return TLine(c, TLevel::Info);
}
inline TLine Warning(TCategory c) {
    return TLine(c, TLevel::Warning);
}
inline TLine Critical(TCategory c) {
    return TLine(c, TLevel::Critical);
}

} // namespace vlog

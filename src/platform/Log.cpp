#include "platform/Log.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <regex>
#include <vector>

namespace vlog {
namespace {

constexpr std::array<const char*, 7> kCategoryNames = {
    "vintra.app",     "vintra.bus",     "vintra.archive", "vintra.download",
    "vintra.central", "vintra.reports", "vintra.install",
};
constexpr std::array<const char*, 4> kLevelNames = {"debug", "info", "warning", "critical"};
constexpr int kLevels = static_cast<int>(kLevelNames.size());
constexpr int kCategories = static_cast<int>(kCategoryNames.size());

// One rule of QT_LOGGING_RULES: "pattern[.level]=true|false", where the pattern
// may start or end with "*".
struct TRule {
    std::string pattern;
    int level = -1; // -1: every level
    bool on = true;
};

bool Matches(const std::string& pattern, std::string_view name) {
    if (pattern == "*")
        return true;
    const bool head = pattern.starts_with('*');
    const bool tail = pattern.ends_with('*');
    std::string_view core(pattern);
    if (head)
        core.remove_prefix(1);
    if (tail && !core.empty())
        core.remove_suffix(1);
    if (head && tail)
        return name.find(core) != std::string_view::npos;
    if (head)
        return name.ends_with(core);
    if (tail)
        return name.starts_with(core);
    return name == core;
}

std::string Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

std::vector<TRule> ParseRules(std::string_view text) {
    std::vector<TRule> rules;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find_first_of(";\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string item = Trim(text.substr(start, end - start));
        start = end + 1;
        const auto eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        TRule rule;
        rule.pattern = Trim(std::string_view(item).substr(0, eq));
        const std::string value = Trim(std::string_view(item).substr(eq + 1));
        if (value != "true" && value != "false")
            continue;
        rule.on = value == "true";
        for (int l = 0; l < kLevels; ++l) {
            const std::string suffix = std::string(".") + kLevelNames[l];
            if (rule.pattern.ends_with(suffix)) {
                rule.pattern.resize(rule.pattern.size() - suffix.size());
                rule.level = l;
                break;
            }
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

struct TState {
    std::mutex mutex;
    TSink sink;
    bool rulesRead = false;
    std::array<std::array<bool, kLevels>, kCategories> enabled{};

    void ApplyRules(std::string_view text) {
        const auto rules = ParseRules(text);
        for (int c = 0; c < kCategories; ++c) {
            for (int l = 0; l < kLevels; ++l) {
                bool on = l != static_cast<int>(TLevel::Debug);
                for (const TRule& rule : rules) {
                    if ((rule.level < 0 || rule.level == l) &&
                        Matches(rule.pattern, kCategoryNames[c]))
                        on = rule.on;
                }
                enabled[c][l] = on;
            }
        }
        rulesRead = true;
    }
};

TState& State() {
    static TState state;
    return state;
}

std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms));
    return text;
}

} // namespace

const char* CategoryName(TCategory category) {
    return kCategoryNames[static_cast<int>(category)];
}
const char* LevelName(TLevel level) {
    return kLevelNames[static_cast<int>(level)];
}

void SetSink(TSink sink) {
    std::lock_guard lock(State().mutex);
    State().sink = std::move(sink);
}

void WriteToStderr(TCategory category, TLevel level, std::string_view text) {
    const std::string line = Timestamp() + " " + CategoryName(category) + " " + LevelName(level) +
                             ": " + std::string(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

bool IsEnabled(TCategory category, TLevel level) {
    TState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.rulesRead) {
        const char* env = std::getenv("QT_LOGGING_RULES");
        state.ApplyRules(env ? env : "");
    }
    return state.enabled[static_cast<int>(category)][static_cast<int>(level)];
}

void SetRules(std::string_view rules) {
    std::lock_guard lock(State().mutex);
    State().ApplyRules(rules);
}

void Write(TCategory category, TLevel level, std::string_view text) {
    const std::string clean = ScrubSecrets(text);
    TState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.sink)
        state.sink(category, level, clean);
    else
        WriteToStderr(category, level, clean);
}

std::string ScrubSecrets(std::string_view text) {
    // password=value (libpq keyword form, quoted or not), PGPASSWORD=value and
    // the password of a URI's user info.
    static const std::regex keyword(R"((password|PGPASSWORD)\s*=\s*('([^'\\]|\\.)*'|[^\s;,]*))",
                                    std::regex::icase);
    static const std::regex uri(R"((postgres(ql)?://[^:/@\s]*):[^@\s]*@)", std::regex::icase);
    std::string out = std::regex_replace(std::string(text), keyword, "$1=***");
    return std::regex_replace(out, uri, "$1:***@");
}

} // namespace vlog

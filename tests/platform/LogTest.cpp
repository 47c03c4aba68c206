/*
 * Checks the logger from the outside: which category and level pairs pass the rules, what text
 * arrives at the sink, and how passwords are masked on the way. The rules and the sink belong to
 * the vlog namespace and not to an object, so they outlive a test; the fixture and the rule table
 * both set the empty rules again when they finish. Fixture tests write through the stream calls
 * and read what the sink stored, while the other two call IsEnabled and ScrubSecrets directly and
 * need no sink.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TCaught {
    vlog::TCategory category;
    vlog::TLevel level;
    // An owned copy, because the sink is handed a string_view that need not stay valid after the
    // call.
    std::string text;
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        vlog::SetRules("");
        vlog::SetSink([this](vlog::TCategory c, vlog::TLevel l, std::string_view t) {
            m_lines.push_back({c, l, std::string(t)});
        });
    }
    void TearDown() override {
        // The sink holds this fixture's address, so it has to be replaced before m_lines is
        // destroyed.
        vlog::SetSink({});
        vlog::SetRules("");
    }
    std::vector<TCaught> m_lines;
};

TEST_F(LogTest, debugIsOffByDefault_otherLevelsReachTheSink) {
    vlog::Debug(vlog::TCategory::Bus) << "quiet";
    vlog::Warning(vlog::TCategory::Bus) << "port " << 3 << " failed";
    // The Debug text is dropped, and the three pieces streamed into Warning arrive as one line.
    // ASSERT stops the test before m_lines[0] is read from an empty vector.
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].text, "port 3 failed");
    EXPECT_EQ(m_lines[0].level, vlog::TLevel::Warning);
    EXPECT_STREQ(vlog::CategoryName(m_lines[0].category), "vintra.bus");
}

TEST(LogRules, followQtLoggingRulesSyntax) {
    using C = vlog::TCategory;
    using L = vlog::TLevel;
    struct TCase {
        const char* rules;
        C category;
        L level;
        bool enabled;
    };
    // The last matching rule decides, not the most specific one:
    // "vintra.*=true;vintra.bus.debug=false" leaves Debug off for the bus, and the reverse order
    // turns it on. An unreadable value such as "maybe" leaves the default.
    const TCase cases[] = {
        {"vintra.bus.debug=true", C::Bus, L::Debug, true},
        {"vintra.bus.debug=true", C::Central, L::Debug, false},
        {"vintra.*.debug=true", C::Central, L::Debug, true},
        {"*.debug=true", C::Archive, L::Debug, true},
        {"vintra.central=false", C::Central, L::Warning, false},
        {"vintra.central=false", C::Bus, L::Warning, true},
        {"vintra.*=true;vintra.bus.debug=false", C::Bus, L::Debug, false},
        {"vintra.bus.debug=false\nvintra.*=true", C::Bus, L::Debug, true},
        {"*bus=false", C::Bus, L::Info, false},
        {"garbage;vintra.bus.debug=maybe", C::Bus, L::Debug, false},
        {" vintra.download.debug = true ", C::Download, L::Debug, true},
    };
    for (const TCase& c : cases) {
        vlog::SetRules(c.rules);
        EXPECT_EQ(vlog::IsEnabled(c.category, c.level), c.enabled)
            << c.rules << " / " << vlog::CategoryName(c.category) << "."
            << vlog::LevelName(c.level);
    }
    vlog::SetRules("");
}

TEST_F(LogTest, passwordsNeverReachTheSink) {
    vlog::Warning(vlog::TCategory::Central)
        << "connect host=db password=tajne12 user=x failed; url postgresql://ala:kot@db/z";
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].text.find("tajne12"), std::string::npos) << m_lines[0].text;
    EXPECT_EQ(m_lines[0].text.find("kot@"), std::string::npos) << m_lines[0].text;
    // Masking must end with the password's value, so the key after it still arrives.
    EXPECT_NE(m_lines[0].text.find("user=x"), std::string::npos);
}

TEST(LogScrub, coversTheFormsAPasswordTakes) {
    // In the quoted row the value contains an escaped quote, so masking has to run past both the
    // space and \' to the closing quote. The key keeps its case, but the spaces around "=" are
    // gone from the result.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"password=abc", "password=***"},
        {"PASSWORD = 'a b\\' c' dbname=x", "PASSWORD=*** dbname=x"},
        {"PGPASSWORD=zz ls", "PGPASSWORD=*** ls"},
        {"postgres://u:p@h/d", "postgres://u:***@h/d"},
        {"no secret here", "no secret here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlog::ScrubSecrets(c.in), c.out) << c.in;
}

} // namespace

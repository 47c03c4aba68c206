// central.conf: the central server named without a secret of ours.
#include "central/CentralConfig.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// One row of the table below. reasonPart is looked at only when Reject returns a reason, so it
// says nothing for an accepted text.
struct ServerCase {
    const char* name;
    const char* server;
    bool accepted;
    const char* reasonPart; // a part of the Polish reason when refused
};

class CentralServerText : public ::testing::TestWithParam<ServerCase> {};

// Reject returns an optional reason, and an empty optional means the text is accepted. The reason
// is dereferenced only inside the if, and value_or keeps the failure message printable when there
// is none.
TEST_P(CentralServerText, isAcceptedOnlyWithoutAPassword) {
    const ServerCase& c = GetParam();
    const auto reason = TCentralConfig::Reject(c.server);
    EXPECT_EQ(!reason.has_value(), c.accepted) << reason.value_or("");
    if (reason) {
        EXPECT_NE(reason->find(c.reasonPart), std::string::npos) << *reason;
    }
}

// The lambda turns the name field into the test's name, so each name must be unique and made of
// letters, digits or underscores, or GoogleTest rejects the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, CentralServerText,
    ::testing::Values(
        ServerCase{"service", "service=zaklad", true, ""},
        ServerCase{"keywords", "host=db.zaklad dbname=vintra user=linia2", true, ""},
        ServerCase{"uri", "postgresql://linia2@db.zaklad/vintra", true, ""},
        ServerCase{"password", "host=db dbname=vintra password=tajne", false, "hasło"},
        ServerCase{"uriPassword", "postgresql://linia2:tajne@db/vintra", false, "hasło"},
        ServerCase{"empty", "", false, "Nie podano serwera"},
        ServerCase{"garbage", "host=db dbname", false, "Niepoprawny opis"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file and a refused one both give no config. Only the error text tells them apart: it
// stays empty here and is filled in the refusal tests below.
TEST(CentralConfigFile, missingMeansNoCentralServer) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(TCentralConfig::Load(dir.file("central.conf"), error));
    EXPECT_TRUE(error.empty()) << error;
}

// The server line is cut at its first equals sign, so "server = service=zaklad" yields
// "service=zaklad" with its own sign kept. Spaces around key and value go, while the one inside
// "Linia 2" stays.
TEST(CentralConfigFile, readsServerAndNameAndSkipsComments) {
    TempDir dir;
    writeFile(dir.file("central.conf"),
              "# serwer zakładowy\n server = service=zaklad \nname=Linia 2\n\n");
    std::string error;
    const auto config = TCentralConfig::Load(dir.file("central.conf"), error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->Server, "service=zaklad");
    EXPECT_EQ(config->Name, "Linia 2");
}

// Each limit is a whole number of seconds. A file that names neither gets 10 and 60.
TEST(CentralConfigFile, serverTimeLimitsHaveDefaultsAndCanBeSet) {
    TempDir dir;
    writeFile(dir.file("central.conf"), "server=service=zaklad\n");
    std::string error;
    auto config = TCentralConfig::Load(dir.file("central.conf"), error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->LockTimeout, std::chrono::seconds(10));
    EXPECT_EQ(config->StatementTimeout, std::chrono::seconds(60));

    writeFile(dir.file("central.conf"),
              "server=service=zaklad\nlock_timeout=3\nstatement_timeout = 120\n");
    config = TCentralConfig::Load(dir.file("central.conf"), error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->LockTimeout, std::chrono::seconds(3));
    EXPECT_EQ(config->StatementTimeout, std::chrono::seconds(120));

    for (const char* bad :
         {"lock_timeout=0", "lock_timeout=10s", "statement_timeout=3601", "statement_timeout="}) {
        writeFile(dir.file("central.conf"), std::string("server=service=zaklad\n") + bad + "\n");
        EXPECT_FALSE(TCentralConfig::Load(dir.file("central.conf"), error)) << bad;
        EXPECT_NE(error.find("wierszu 2"), std::string::npos) << error;
    }
}

TEST(CentralConfigFile, aPasswordInTheFileIsRefusedInPolish) {
    TempDir dir;
    writeFile(dir.file("central.conf"), "server=host=db user=a password=tajne\n");
    std::string error;
    EXPECT_FALSE(TCentralConfig::Load(dir.file("central.conf"), error));
    EXPECT_NE(error.find("zawiera hasło"), std::string::npos) << error;
    // libpq reads passwords from ~/.pgpass, so the message has to name the place where the
    // password can go instead.
    EXPECT_NE(error.find("~/.pgpass"), std::string::npos) << error;
    EXPECT_EQ(error.find("tajne"), std::string::npos) << "the secret must not be repeated";
}

// An unknown key stops the load instead of being skipped. The text sought is "wiersz 2", which
// "wierszu 2" from the time limit test does not contain, so the two messages are worded
// differently.
TEST(CentralConfigFile, anUnknownLineIsRefused) {
    TempDir dir;
    writeFile(dir.file("central.conf"), "server=service=zaklad\npassword=tajne\n");
    std::string error;
    EXPECT_FALSE(TCentralConfig::Load(dir.file("central.conf"), error));
    EXPECT_NE(error.find("wiersz 2"), std::string::npos) << error;
}

} // namespace

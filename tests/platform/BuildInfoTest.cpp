// The version line every program's --version prints: the project's version,
// the sources' git description and the build date (SOURCE_DATE_EPOCH).
#include "platform/BuildInfo.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

TEST(BuildInfo, versionLineNamesVersionDescriptionAndDate) {
    EXPECT_EQ(vs::kVersion, VS_PROJECT_VERSION);
    EXPECT_TRUE(std::regex_match(std::string(vs::kVersion), std::regex(R"(\d+\.\d+\.\d+)")))
        << vs::kVersion;
    EXPECT_FALSE(vs::kGitDescription.empty());
    EXPECT_TRUE(std::regex_match(std::string(vs::kBuildDate),
                                 std::regex(R"(20\d\d-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01]))")))
        << vs::kBuildDate;
    const std::string expected = "prog " + std::string(vs::kVersion) + " (git " +
                                 std::string(vs::kGitDescription) + ", zbudowano " +
                                 std::string(vs::kBuildDate) + ")\n";
    EXPECT_EQ(vs::VersionLine("prog"), expected);
}

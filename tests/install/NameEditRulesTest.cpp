// What a keystroke in the naming grid does, under the Polish locale the
// users have (decimal comma).
#include "install/NameEditRules.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

using nameedit::Action;
using nameedit::RowKind;

// Puts Polish in place as the default locale for the length of one test, so that texts such as
// "10,5" count as numbers here, and hands the former default back so that a test run later in the
// same process does not inherit it.
class NameEditRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A default-constructed QLocale is a copy of the current default, so it has to be taken
        // before setDefault; the other way round TearDown would "restore" Polish.
        previous = QLocale();
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    }
    void TearDown() override { QLocale::setDefault(previous); }
    QLocale previous;
};

// One expectation: text is the whole content of the cell after the keystroke, not the key pressed.
struct EditCase {
    RowKind kind;
    int col;
    const char* text;
    Action action;
};

TEST_F(NameEditRulesTest, typedTexts) {
    // Keep and Reject differ for ranges: an empty cell is a normal stage of typing, while "1x" or
    // "--" cannot become a number by typing on. The dot is refused even in "1.000", so it counts
    // neither as decimal nor as thousands separator.
    const EditCase cases[] = {
        // Ranges: numbers with a decimal comma, a lone minus sign while typing.
        {RowKind::In, nameedit::kColMin, "-", Action::Save},
        {RowKind::In, nameedit::kColMin, "-5", Action::Save},
        {RowKind::In, nameedit::kColMax, "10,5", Action::Save},
        {RowKind::In, nameedit::kColMax, "1", Action::Save},
        {RowKind::In, nameedit::kColMax, "1x", Action::Reject},
        {RowKind::In, nameedit::kColMax, "10.5", Action::Reject},
        {RowKind::In, nameedit::kColMin, "1.000", Action::Reject},
        {RowKind::In, nameedit::kColMin, "abc", Action::Reject},
        {RowKind::In, nameedit::kColMin, "--", Action::Reject},
        {RowKind::In, nameedit::kColMax, "", Action::Keep},
        // Name and unit: any text, but an emptied cell keeps the last value.
        {RowKind::In, nameedit::kColName, "Kocioł 1", Action::Save},
        {RowKind::In, nameedit::kColName, "", Action::Keep},
        {RowKind::In, nameedit::kColUnit, "°C", Action::Save},
        {RowKind::In, nameedit::kColUnit, "1x", Action::Save},
        // Outputs: only the name, even when emptied.
        {RowKind::Out, nameedit::kColName, "Pompa", Action::Save},
        {RowKind::Out, nameedit::kColName, "", Action::Save},
        {RowKind::Out, nameedit::kColMin, "5", Action::Keep},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "col " << c.col << " text '" << c.text << "'");
        // The table holds UTF-8 literals with "ł" and "°", hence fromUtf8.
        EXPECT_EQ(nameedit::Classify(c.kind, c.col, QString::fromUtf8(c.text)), c.action);
    }
}

TEST_F(NameEditRulesTest, numbersReadAndShownWithDecimalComma) {
    EXPECT_EQ(nameedit::ParseNumber(QStringLiteral("10,5")), 10.5);
    EXPECT_EQ(nameedit::ParseNumber(QStringLiteral("-5")), -5.0);
    // Classify answers Save for this same "-", so code acting on Save must still expect that no
    // number comes back.
    EXPECT_FALSE(nameedit::ParseNumber(QStringLiteral("-")));
    EXPECT_EQ(nameedit::FormatNumber(10.5), QStringLiteral("10,5"));
    EXPECT_EQ(nameedit::FormatNumber(0.0), QStringLiteral("0"));
    // Thousands are not grouped: 1234.25 has four digits before the comma and no separator among
    // them.
    EXPECT_EQ(nameedit::FormatNumber(-1234.25), QStringLiteral("-1234,25"));
}

TEST_F(NameEditRulesTest, outputsEditOnlyTheirName) {
    EXPECT_TRUE(nameedit::MayEdit(RowKind::Out, nameedit::kColName));
    for (int col : {nameedit::kColUnit, nameedit::kColMin, nameedit::kColMax})
        EXPECT_FALSE(nameedit::MayEdit(RowKind::Out, col)) << col;
    // Columns 1 to 4 are name, unit, minimum and maximum; column 0, the installation date, is
    // outside the loop.
    for (int col = 1; col <= 4; ++col)
        EXPECT_TRUE(nameedit::MayEdit(RowKind::In, col)) << col;
}

TEST_F(NameEditRulesTest, dateTimeInShortDateAndTimeOfDay) {
    const TDateTime t = EncodeDateTime({2026, 3, 7, 14, 5, 9});
    const QString text = nameedit::FormatDateTime(t);
    EXPECT_TRUE(text.contains(QStringLiteral("14:05:09"))) << text.toStdString();
    // The date part is compared with what QLocale gives at run time, because the short format
    // comes from Qt's locale data and may differ between Qt versions.
    EXPECT_TRUE(text.startsWith(QLocale().toString(QDate(2026, 3, 7), QLocale::ShortFormat)))
        << text.toStdString();
}

} // namespace

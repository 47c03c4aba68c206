// The advanced-mode password: default, exact comparison, salted digest in the
// main database, the password and change dialogs.
#include "PagesFixture.h"

#include "pages/AdvancedPassword.h"
#include "pages/ChangePasswordDlg.h"
#include "pages/PasswordDlg.h"
#include "storage/Sqlite.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// Few iterations keep the tests quick; stored records carry their own count.
constexpr int kTestIterations = 1000;

class PasswordTest : public PagesTest {
protected:
    // Every row of the Secrets table as "name=value".
    std::vector<std::string> secretRows() {
        std::vector<std::string> rows;
        sqlite::Database db;
        if (!db.openExisting(config->MainDbPath(), true))
            return rows;
        sqlite::Statement st = db.prepare("select Name, val from Secrets");
        while (st.valid() && st.step() == sqlite::Statement::Step::Row)
            rows.push_back(st.text(0) + "=" + st.text(1));
        return rows;
    }
};

TEST_F(PasswordTest, theDefaultPasswordAppliesWhileNoneIsStoredAndIsComparedExactly) {
    TAdvancedPassword password(config->DB.get(), kTestIterations);
    struct Case {
        const char* typed;
        bool accepted;
    };
    const Case cases[] = {{"kal vortex", true},   {"Kal vortex", false}, {"kal vortex ", false},
                          {" kal vortex", false}, {"kalvortex", false},  {"", false},
                          {"KAL VORTEX", false}};
    for (const Case& c : cases)
        EXPECT_EQ(password.Verify(QString::fromUtf8(c.typed)), c.accepted) << c.typed;
    EXPECT_TRUE(secretRows().empty()) << "checking writes nothing";
}

TEST_F(PasswordTest, aChangedPasswordIsStoredOnlyAsASaltedDigestAndSurvivesARestart) {
    {
        TAdvancedPassword password(config->DB.get(), kTestIterations);
        ASSERT_EQ(password.Change(QStringLiteral("Nowe hasło ąę")), 0);
        EXPECT_TRUE(password.Verify(QStringLiteral("Nowe hasło ąę")));
        EXPECT_FALSE(password.Verify(QStringLiteral("kal vortex")));
        EXPECT_FALSE(password.Verify(QStringLiteral("nowe hasło ąę")));
    }
    const auto rows = secretRows();
    ASSERT_EQ(rows.size(), 1U);
    const std::string& row = rows[0];
    EXPECT_EQ(row.rfind("AdvancedPassword=", 0), 0U) << row;
    EXPECT_EQ(row.find("Nowe"), std::string::npos) << "the text never reaches the file";
    const std::string record = row.substr(row.find('=') + 1);
    // salt (16 bytes) $ iterations $ SHA-256 digest, both in hex
    ASSERT_EQ(std::count(record.begin(), record.end(), '$'), 2) << record;
    EXPECT_EQ(record.find('$'), 32U);
    EXPECT_NE(record.find("$1000$"), std::string::npos);
    EXPECT_EQ(record.size() - record.rfind('$') - 1, 64U);

    // A restart reads the stored digest.
    config.reset();
    openConfig();
    TAdvancedPassword again(config->DB.get());
    EXPECT_TRUE(again.Verify(QStringLiteral("Nowe hasło ąę")));
    EXPECT_FALSE(again.Verify(QStringLiteral("kal vortex")));
}

TEST_F(PasswordTest, digestsOfTheSamePasswordDifferByTheirSalt) {
    const std::string a = TAdvancedPassword::MakeDigest(QStringLiteral("x"), kTestIterations);
    const std::string b = TAdvancedPassword::MakeDigest(QStringLiteral("x"), kTestIterations);
    EXPECT_NE(a, b);
    EXPECT_TRUE(TAdvancedPassword::MatchesDigest(QStringLiteral("x"), a));
    EXPECT_TRUE(TAdvancedPassword::MatchesDigest(QStringLiteral("x"), b));
}

// Published PBKDF2-HMAC-SHA256 vectors (RFC 7914, section 11), first 32 bytes:
// the digest is standard PBKDF2, whatever library computes it.
TEST_F(PasswordTest, digestsArePbkdf2HmacSha256) {
    struct Case {
        const char* password;
        const char* record;
    };
    const Case cases[] = {
        {"passwd", "73616c74$1$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
        {"Password",
         "4e61436c$80000$4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"}};
    for (const Case& c : cases) {
        EXPECT_TRUE(TAdvancedPassword::MatchesDigest(QString::fromUtf8(c.password), c.record))
            << c.password;
        EXPECT_FALSE(TAdvancedPassword::MatchesDigest(QStringLiteral("other"), c.record));
    }
}

TEST_F(PasswordTest, malformedRecordsMatchNothing) {
    const std::string good = TAdvancedPassword::MakeDigest(QStringLiteral("x"), kTestIterations);
    const std::string salt = good.substr(0, good.find('$'));
    const std::string hash = good.substr(good.rfind('$') + 1);
    for (const std::string& record :
         {std::string(), std::string("x"), salt + "$" + hash, salt + "$0$" + hash,
          salt + "$-5$" + hash, salt + "$abc$" + hash, salt + "$99999999999$" + hash,
          "$1000$" + hash, salt + "$1000$" + hash.substr(2), salt + "$1000$" + hash + "$"})
        EXPECT_FALSE(TAdvancedPassword::MatchesDigest(QStringLiteral("x"), record)) << record;
}

TEST_F(PasswordTest, anEmptyPasswordOrAReadOnlyDatabaseKeepsThePreviousPassword) {
    TAdvancedPassword password(config->DB.get(), kTestIterations);
    EXPECT_EQ(password.Change(QString()), -1);
    config->DB->Close();
    ASSERT_EQ(config->DB->Open(config->MainDbPath(), true), 0);
    EXPECT_EQ(password.Change(QStringLiteral("abc")), -1);
    EXPECT_TRUE(password.Verify(QStringLiteral("kal vortex")));
}

TEST_F(PasswordTest, passwordDialogAnswersCancelledRightOrWrong) {
    TAdvancedPassword password(config->DB.get(), kTestIterations);
    TPasswordDlg dlg(&password);
    struct Case {
        const char* typed;
        bool confirm;
        int result;
    };
    const Case cases[] = {
        {"kal vortex", true, 0}, {"kal Vortex", true, 1}, {"", true, 1}, {"kal vortex", false, -1}};
    for (const Case& c : cases) {
        OnNextModal([&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral(" Autoryzacja"));
            EXPECT_TRUE(dlg.PasswordEdit->text().isEmpty()) << "the edit starts empty";
            EXPECT_EQ(dlg.PasswordEdit->echoMode(), QLineEdit::Password);
            dlg.PasswordEdit->setText(QString::fromUtf8(c.typed));
            (c.confirm ? dlg.OK : dlg.cancel)->click();
        });
        EXPECT_EQ(dlg.AskPassword(), c.result) << c.typed << (c.confirm ? " confirmed" : "");
    }
}

TEST_F(PasswordTest, changeDialogChecksBothEntriesAndStoresTheNewPassword) {
    TAdvancedPassword password(config->DB.get(), kTestIterations);
    TChangePasswordDlg dlg(&password);
    OnNextModal([&](QDialog& d) {
        dlg.OK->click(); // empty
        dlg.NewPassword->setText(QStringLiteral("tajne"));
        dlg.RepeatPassword->setText(QStringLiteral("tajnE"));
        dlg.OK->click(); // mismatch
        EXPECT_TRUE(d.isVisible());
        dlg.RepeatPassword->setText(QStringLiteral("tajne"));
        dlg.OK->click();
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_TRUE(dlg.ChangePassword());
    const auto shown = Messages(dialogs);
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_EQ(shown[0].Text, QStringLiteral("Proszę wypełnić pole \"Nowe hasło\"!"));
    EXPECT_EQ(shown[1].Text, QStringLiteral("Podane hasła nie są takie same!"));
    EXPECT_EQ(shown[2].Text, QStringLiteral("Hasło zostało zmienione."));
    EXPECT_TRUE(password.Verify(QStringLiteral("tajne")));

    OnNextModal([&](QDialog&) {
        dlg.NewPassword->setText(QStringLiteral("inne"));
        dlg.RepeatPassword->setText(QStringLiteral("inne"));
        dlg.cancel->click();
    });
    EXPECT_FALSE(dlg.ChangePassword());
    EXPECT_TRUE(password.Verify(QStringLiteral("tajne")));
}

} // namespace

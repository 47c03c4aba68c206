// The property dialogs: filling, the checks with their exact messages, what
// is stored, and how each way of closing behaves.
#include "PagesFixture.h"

#include "model/UnitV4.h"
#include "pages/OutUnitSettingsForm.h"
#include "pages/PropertyDialog.h"
#include "pages/TypeDlg.h"
#include "pages/UnitsSettingsForm.h"
#include "ui/EmiStringGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

namespace {

// Runs a test body under the Polish locale (decimal comma) and restores the
// previous default afterwards.
class PolishLocale {
public:
    // A default-constructed QLocale is a copy of the current default, so it has to be taken before
    // setDefault replaces it.
    PolishLocale() : m_previous(QLocale()) {
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the Polish
    // locale does not leak into later tests.
    ~PolishLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

class DialogsTest : public PagesTest {
protected:
    // The device is prepared in the constructor and not in SetUp, because OutputDialogTest builds
    // on it in its own constructor, which runs before any SetUp.
    DialogsTest() {
        device = install(3, 4);
        channel = device->InUnits[1].get();
        channel->Name = "Ciśnienie";
        channel->PhUnit = "bar";
        // Both limits have a fraction, so the decimal separator shows in the dialog, and both are
        // exact in binary, so they can be compared with ==.
        channel->MinValue = -2.5;
        channel->MaxValue = 10.5;
        // Writes the changed channel to the database, where stored() looks for it.
        device->Save();
    }

    // The channel as stored in the database.
    TrawInUnit stored(const TInUnitV4& ch) {
        TrawInUnit row;
        auto query = config->DB->SelectLogDevs(ch.Device->IDPhDev);
        // A return code of 0 means that a row was read; any other value ends the search.
        for (int rc = config->DB->FirstLogDev(query, row); rc == 0;
             rc = config->DB->NextLogDev(query, row))
            if (row.IDLogDev == ch.IDLogDev)
                return row;
        // ADD_FAILURE marks the test as failed but does not leave the function. The row returned
        // after it is not the channel's, so later mismatches follow from this one.
        ADD_FAILURE() << "channel not stored";
        return row;
    }

    TUnitV4* device = nullptr;
    TInUnitV4* channel = nullptr;
    // One dialog object serves all cases of a test; each EditChannel call has to fill its fields
    // anew.
    TUnitsSettingsForm unitsForm;
};

TEST_F(DialogsTest, logicalDeviceDialogShowsTheChannelWithTheLocaleDecimalSeparator) {
    PolishLocale polish;
    // The callback runs while EditChannel, called below, waits in the dialog. It must be
    // registered first and must close the dialog, or EditChannel would not return.
    OnNextModal([&](QDialog& d) {
        EXPECT_EQ(&d, &unitsForm);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Właściwości urządzenia logicznego"));
        EXPECT_EQ(unitsForm.name->text(), QStringLiteral("Ciśnienie"));
        EXPECT_EQ(unitsForm.unitType->text(), QStringLiteral("KLT47-4"));
        EXPECT_FALSE(unitsForm.unitType->isEnabled());
        EXPECT_EQ(unitsForm.jedPom->text(), QStringLiteral("bar"));
        EXPECT_EQ(unitsForm.min->text(), QStringLiteral("-2,5"));
        EXPECT_EQ(unitsForm.max->text(), QStringLiteral("10,5"));
        EXPECT_EQ(unitsForm.name->maxLength(), 100);
        EXPECT_EQ(unitsForm.jedPom->maxLength(), 10);
        EXPECT_EQ(unitsForm.SemComboBox->count(), 6);
        // The box is enabled or not according to the channel's own flag, so the test holds for
        // either value.
        EXPECT_EQ(unitsForm.SemComboBox->isEnabled(), channel->PosPointEditable);
        EXPECT_TRUE(unitsForm.OK->isDefault());
        unitsForm.cancel->click();
    });
    unitsForm.EditChannel(channel);
    EXPECT_TRUE(Messages(dialogs).empty());
}

TEST_F(DialogsTest, logicalDeviceDialogRefusesEachBadFieldWithItsMessageAndKeepsTheEntries) {
    PolishLocale polish;
    struct Case {
        QString name, min, max;
        QString caption, text;
    };
    // Empty fields are reported first, in the order name, minimum, maximum, and without a caption;
    // numbers are checked after that, under "Komunikat". Under the Polish locale "10.5" is no
    // number because of the full stop, and neither a unit after the number nor a space between
    // thousands is accepted.
    const Case cases[] = {
        {"", "1", "2", "", "Proszę wypełnić pole \"Nazwa\"!"},
        {"a", "", "2", "", "Proszę wypełnić pole \"Wartość Min\"!"},
        {"a", "1", "", "", "Proszę wypełnić pole \"Wartość Max\"!"},
        {"", "", "", "", "Proszę wypełnić pole \"Nazwa\"!"},
        {"a", "10.5", "2", "Komunikat", "Pole \"Wartość Min\" musi być liczbą!"},
        {"a", "x", "y", "Komunikat", "Pole \"Wartość Min\" musi być liczbą!"},
        {"a", "1", "2,5 V", "Komunikat", "Pole \"Wartość Max\" musi być liczbą!"},
        {"a", "1", "1 000", "Komunikat", "Pole \"Wartość Max\" musi być liczbą!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " for min '" + c.min.toStdString() + "'");
        // Messages add up over the cases, so each case is measured against the count before it.
        const std::size_t before = Messages(dialogs).size();
        OnNextModal([&](QDialog& d) {
            unitsForm.name->setText(c.name);
            unitsForm.min->setText(c.min);
            unitsForm.max->setText(c.max);
            unitsForm.OK->click();
            // The click returns after the message is closed, and the dialog has to be open still,
            // so that the user can correct the entry.
            EXPECT_TRUE(d.isVisible()) << "the dialog must stay open";
            EXPECT_EQ(unitsForm.min->text(), c.min) << "the entries stay";
            unitsForm.cancel->click();
        });
        unitsForm.EditChannel(channel);
        const auto shown = Messages(dialogs);
        // Exactly one message per attempt: checking stops at the first bad field, even when all
        // three are empty.
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().Caption, c.caption);
        EXPECT_EQ(shown.back().Text, c.text);
        EXPECT_EQ(shown.back().Buttons, ui::MsgButtons(ui::MsgButtonFlag::Ok));
        EXPECT_EQ(channel->Name, "Ciśnienie");
        EXPECT_EQ(channel->MinValue, -2.5);
    }
}

TEST_F(DialogsTest, logicalDeviceDialogStoresCommaNumbersAndAMinimumAboveTheMaximum) {
    PolishLocale polish;
    OnNextModal([&](QDialog&) {
        unitsForm.name->setText(QStringLiteral("Temperatura \"wlot\""));
        unitsForm.jedPom->setText(QStringLiteral("°C"));
        // The minimum of 10,5 lies above the maximum of -3 on purpose: the dialog does not compare
        // the two. The spaces around the -3 have to be ignored when it is read.
        unitsForm.min->setText(QStringLiteral("10,5"));
        unitsForm.max->setText(QStringLiteral(" -3 "));
        unitsForm.OK->click();
    });
    unitsForm.EditChannel(channel);
    EXPECT_TRUE(Messages(dialogs).empty());
    EXPECT_EQ(channel->Name, "Temperatura \"wlot\"");
    EXPECT_EQ(channel->PhUnit, "°C");
    EXPECT_EQ(channel->MinValue, 10.5);
    EXPECT_EQ(channel->MaxValue, -3.0);
    // Read back from the database, to show that OK stored the values as well as changing the
    // channel in memory.
    const TrawInUnit row = stored(*channel);
    EXPECT_EQ(row.Name, "Temperatura \"wlot\"");
    EXPECT_EQ(row.PhUnit, "°C");
    EXPECT_EQ(row.MinValue, 10.5);
    EXPECT_EQ(row.MaxValue, -3.0);
}

TEST_F(DialogsTest, logicalDeviceDialogShowsEveryDigitAndReturnStoresTheRangeUnchanged) {
    PolishLocale polish;
    struct Case {
        double value;
        const char* shown;
        double stored;
    };
    // The dialog has to show as many digits as the value needs. With the six of a plain "%g",
    // 1234567.5 would appear as 1,23457E+06 and pressing Return would store 1234570.
    const Case cases[] = {
        {1234567.5, "1234567,5", 1234567.5},
        {0.1234567, "0,1234567", 0.1234567},
        {-0.000123, "-0,000123", -0.000123},
        {1e-7, "1E-07", 1e-7},
        {-2.5, "-2,5", -2.5},
        {100, "100", 100},
        {0.1, "0,1", 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        channel->MinValue = c.value;
        // The maximum mirrors the minimum, so every value goes through the dialog with both signs.
        channel->MaxValue = -c.value;
        OnNextModal([&](QDialog& d) {
            EXPECT_EQ(unitsForm.min->text(), QString::fromLatin1(c.shown));
            // Return in a field presses "Zatwierdź", the default button.
            QTest::keyClick(unitsForm.min, Qt::Key_Return);
            EXPECT_FALSE(d.isVisible());
        });
        unitsForm.EditChannel(channel);
        // Compared without a tolerance: opening the dialog and confirming it must not move the
        // limit by even the last bit.
        EXPECT_EQ(channel->MinValue, c.stored);
        EXPECT_EQ(channel->MaxValue, -c.stored);
        EXPECT_EQ(stored(*channel).MinValue, c.stored);
    }
    EXPECT_TRUE(Messages(dialogs).empty());
}

TEST_F(DialogsTest, logicalDeviceDialogShowsTheGeneralFormNotAnExponentForPlainNumbers) {
    PolishLocale polish;
    struct Case {
        double value;
        const char* shown;
    };
    // The plain form from 1e-4 up to the sixth digit before the comma, and
    // beyond while the digits the value needs reach so far; an exponent
    // otherwise, as "%g" writes it.
    const Case cases[] = {
        {100000, "100000"},   {0.0005, "0,0005"},         {0.0001, "0,0001"},
        {-100000, "-100000"}, {250000, "250000"},         {999999, "999999"},
        {1234567, "1234567"}, {0.00012345, "0,00012345"}, {0, "0"},
        {1e6, "1E+06"},       {0.00001, "1E-05"},         {-2.5e-5, "-2,5E-05"},
        {1.5e20, "1,5E+20"},
    };
    // The limit moves with the digits needed: 1e6 needs one digit, so six are allowed and it turns
    // into 1E+06, while 1234567 needs seven and stays plain. At the small end 0.0001 is plain and
    // 0.00001 becomes 1E-05.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        channel->MinValue = c.value;
        channel->MaxValue = c.value;
        OnNextModal([&](QDialog&) {
            EXPECT_EQ(unitsForm.min->text(), QString::fromUtf8(c.shown));
            EXPECT_EQ(unitsForm.max->text(), QString::fromUtf8(c.shown));
            // Return is pressed in the maximum field this time; the default button has to answer
            // from there too.
            QTest::keyClick(unitsForm.max, Qt::Key_Return);
        });
        unitsForm.EditChannel(channel);
        // What was shown reads back as the very same number.
        EXPECT_EQ(channel->MinValue, c.value);
        EXPECT_EQ(stored(*channel).MaxValue, c.value);
    }
    EXPECT_TRUE(Messages(dialogs).empty());
}

TEST_F(DialogsTest, logicalDeviceDialogUnderAFullStopLocaleTakesFullStops) {
    // Holds the default locale of the moment, to be put back once the dialog has closed.
    QLocale previous;
    QLocale::setDefault(QLocale::c());
    OnNextModal([&](QDialog&) {
        EXPECT_EQ(unitsForm.max->text(), QStringLiteral("10.5"));
        unitsForm.min->setText(QStringLiteral("0.25"));
        unitsForm.OK->click();
    });
    unitsForm.EditChannel(channel);
    QLocale::setDefault(previous);
    EXPECT_EQ(channel->MinValue, 0.25);
}

TEST_F(DialogsTest, escapeAndTheCloseBoxCloseWithoutStoring) {
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close box");
        OnNextModal([&](QDialog& d) {
            unitsForm.name->setText(QStringLiteral("zmieniona"));
            if (escape) {
                // The key goes straight to the dialog, so the result does not depend on which
                // field has the focus.
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&d, &key);
            } else {
                // close() sends the dialog a close event, as the title bar's close box does.
                d.close();
            }
            EXPECT_FALSE(d.isVisible());
        });
        unitsForm.EditChannel(channel);
        EXPECT_EQ(channel->Name, "Ciśnienie");
        // The new name was typed before closing, so neither the channel in memory nor its row may
        // have picked it up.
        EXPECT_EQ(stored(*channel).Name, "Ciśnienie");
    }
}

// Adds an output to the device of DialogsTest and a form whose input list the fixture fills
// itself, without the device page.
class OutputDialogTest : public DialogsTest {
protected:
    OutputDialogTest() : outForm(config->Units.get()) {
        TOutRegV4 reg;
        device->OutUnits.push_back(std::make_unique<TOutUnitV4>(*device, reg, "KLT47-4"));
        // Taken after the move into OutUnits, which owns the output. The list holds pointers, so
        // this address stays valid even if the list grows.
        output = device->OutUnits.back().get();
        output->Name = "Wyjście";
        // Each entry carries its channel's ID as a qint64. The list follows the order of InUnits,
        // so entry i stands for InUnits[i] in the tests below.
        for (const auto& in : device->InUnits)
            outForm.inUnitNameComboBox->addItem(QString::fromStdString(in->Name),
                                                QVariant::fromValue<qint64>(in->IDLogDev));
    }

    TOutUnitSettingsForm outForm;
    TOutUnitV4* output = nullptr;
};

TEST_F(OutputDialogTest, selectsTheOutputsInputAndStoresTheChosenEntry) {
    output->InUnit = device->InUnits[2].get();
    OnNextModal([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Właściwości urządzenia"));
        EXPECT_EQ(outForm.inUnitNameComboBox->currentIndex(), 2);
        EXPECT_EQ(outForm.name->text(), QStringLiteral("Wyjście"));
        EXPECT_EQ(outForm.unitType->text(), QStringLiteral("KLT47-4"));
        outForm.inUnitNameComboBox->setCurrentIndex(3);
        outForm.name->setText(QStringLiteral("Alarm"));
        outForm.OK->click();
    });
    outForm.EditOutput(output);
    EXPECT_EQ(output->Name, "Alarm");
    // The entry at index 3 leads back to the channel whose ID it carries, here InUnits[3].
    EXPECT_EQ(output->InUnit, device->InUnits[3].get());
}

TEST_F(OutputDialogTest, anUnlistedInputKeepsThePreviousSelectionWhichIsThenStored) {
    // Makes a selection before the dialog opens, which the unlisted input must leave alone.
    outForm.inUnitNameComboBox->setCurrentIndex(1);
    output->InUnit = nullptr;
    const TUnitV4* other = install(9, 1);
    output->InUnit = other->InUnits[0].get(); // not in the list
    OnNextModal([&](QDialog&) {
        EXPECT_EQ(outForm.inUnitNameComboBox->currentIndex(), 1);
        outForm.OK->click();
    });
    outForm.EditOutput(output);
    // OK stores what the list shows, so confirming without a change replaces the unlisted input by
    // the channel at index 1.
    EXPECT_EQ(output->InUnit, device->InUnits[1].get());
}

TEST_F(OutputDialogTest, emptyNameIsRefusedAndTheCheckBoxTogglesTheDecimalList) {
    OnNextModal([&](QDialog& d) {
        // The check box starts ticked, which hides the decimal list. One click shows the list and
        // the next hides it again.
        EXPECT_TRUE(outForm.StdSemCheck->isChecked());
        EXPECT_FALSE(outForm.SemComboBox->isVisible());
        outForm.StdSemCheck->click();
        EXPECT_TRUE(outForm.SemComboBox->isVisible());
        outForm.StdSemCheck->click();
        EXPECT_FALSE(outForm.SemComboBox->isVisible());
        outForm.name->clear();
        outForm.OK->click();
        EXPECT_TRUE(d.isVisible());
        outForm.cancel->click();
    });
    outForm.EditOutput(output);
    const auto shown = Messages(dialogs);
    // The only message is the one for the empty name; clicking the check box asks nothing.
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].Text, QStringLiteral("Proszę wypełnić pole \"Nazwa\"!"));
    EXPECT_EQ(shown[0].Caption, QString());
    EXPECT_EQ(output->Name, "Wyjście");
}

TEST_F(DialogsTest, physicalDeviceDialogOnlyShowsAddressAndType) {
    TTypeDlg dlg;
    OnNextModal([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Właściwości urządzenia fizycznego"));
        EXPECT_EQ(dlg.Address->text(), QStringLiteral("3"));
        EXPECT_EQ(dlg.TypeName->text(), QStringLiteral("KLT47-4"));
        // These fields and the grid are there to be read, so each must be disabled, together with
        // the buttons for changing them.
        EXPECT_FALSE(dlg.Address->isEnabled());
        EXPECT_FALSE(dlg.TypeName->isEnabled());
        EXPECT_FALSE(dlg.RegsGrid->isEnabled());
        EXPECT_FALSE(dlg.AddrModButton->isEnabled());
        EXPECT_FALSE(dlg.RegsModButton->isEnabled());
        EXPECT_EQ(dlg.RegsGrid->ColTitles(), (QStringList{"Nazwa", "Wartość"}));
        dlg.OK->click();
    });
    dlg.ShowDevice(device, true);
}

} // namespace

// The dialogs are wide enough for their whole titles in the title bar.
TEST_F(DialogsTest, theDialogsAreWideEnoughForTheirTitles) {
    TOutUnitSettingsForm outForm(config->Units.get());
    // The list type is spelled out because the two addresses have different pointer types, from
    // which a bare braced list could not deduce a common one.
    for (QDialog* d : std::initializer_list<QDialog*>{&unitsForm, &outForm}) {
        // Shown first, so that the layout has settled and width() gives the real size.
        d->show();
        QFont bold = d->font();
        bold.setBold(true);
        // Measured in bold, as a title bar may draw its text bolder than the dialog's own font.
        const int title = QFontMetrics(bold).horizontalAdvance(d->windowTitle());
        EXPECT_GE(d->width(), title + 100) << d->windowTitle().toStdString();
        EXPECT_GE(d->width(), TitleBarWidth(*d, d->windowTitle()));
        d->hide();
    }
}

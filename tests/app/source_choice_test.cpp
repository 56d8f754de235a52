/*
 * Checks the window's source choice: three radio options saved to retro.txt as a number, and an
 * IO24 port entry whose valider button saves to port_IO24.txt. The tests cover how start-up,
 * clicks, Tab and the arrow keys act on them. Files are written before StartWindow, since start-up
 * reads them. ParseEntryNumber, which judges the entry text, is also tested directly.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>

#include "app/entry_number.h"
#include "tests/app/window_fixture.h"

namespace retrosig::test {
namespace {

class SourceChoiceTest : public WindowTest {
protected:
    // n counts from 1 as saved in retro.txt, and Option(3) is the IO24 module.
    QRadioButton* Option(int n) {
        static const char* const kCaptions[] = {"simulation clavier", "Carte Vellemann VM110",
                                                "Module KOLTA IO24"};
        return Control<QRadioButton>(kCaptions[n - 1]);
    }
    // The entry counts as shown only if its label, the window's line edit and valider are all
    // visible.
    bool EntryVisible() {
        return Control<QLabel>("Port COM IO24")->isVisible() &&
               window_->findChild<QLineEdit*>()->isVisible() &&
               Control<QPushButton>("valider")->isVisible();
    }
    // The window is taken to hold a single QLineEdit, the IO24 entry.
    QLineEdit* Entry() { return window_->findChild<QLineEdit*>(); }
};

// Start-up restores the saved choice; 2 and 3 run their handler as a click does.
struct RestoreCase {
    // Text written to retro.txt before start-up.
    const char* saved;
    int selected;
    bool entryShown;
    // retro.txt afterwards: rewritten as the number plus CR LF when 2 or 3 is restored, and left
    // as written otherwise.
    const char* retroAfter;
};

// Rows print as the saved file's text in test listings.
void PrintTo(const RestoreCase& row, std::ostream* out) {
    // Shows CR and LF escaped so that rows read on one line in listings.
    for (const char* c = row.saved; *c != '\0'; ++c) {
        if (*c == '\r')
            *out << "\\r";
        else if (*c == '\n')
            *out << "\\n";
        else
            *out << *c;
    }
}

class RestoreChoice : public SourceChoiceTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreChoice, SelectsTheSavedOption) {
    const RestoreCase& c = GetParam();
    WriteFile("retro.txt", c.saved);
    // The entry file holds 7, so a shown entry can be checked to have been filled from it.
    WriteFile("port_IO24.txt", "7\r\n");
    StartWindow();
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(Option(n)->isChecked(), n == c.selected) << n;
    EXPECT_EQ(EntryVisible(), c.entryShown);
    if (c.entryShown) {
        EXPECT_EQ(Entry()->text(), "7");
    }
    EXPECT_EQ(ReadFile("retro.txt"), c.retroAfter);
}

// '2' without a line end and '  3,9' with spaces and a trailing part still select 2 and 3. 0, 4
// and -1 fall back to option 1 and leave the file as it was.
INSTANTIATE_TEST_SUITE_P(Table, RestoreChoice,
                         ::testing::Values(RestoreCase{"1\r\n", 1, false, "1\r\n"},
                                           RestoreCase{"2", 2, false, "2\r\n"},
                                           RestoreCase{"  3,9\r\n", 3, true, "3\r\n"},
                                           RestoreCase{"0\r\n", 1, false, "0\r\n"},
                                           RestoreCase{"4\r\n", 1, false, "4\r\n"},
                                           RestoreCase{"-1\r\n", 1, false, "-1\r\n"}));

// Each click rewrites retro.txt. Option 3 fills the entry from port_IO24.txt and shows it, and
// leaving it for option 1 keeps the entry shown.
TEST_F(SourceChoiceTest, EachChoiceIsSavedAtOnceAndTheEntryStaysOnceShown) {
    WriteFile("port_IO24.txt", "7\r\n");
    StartWindow();
    QTest::mouseClick(Option(2), Qt::LeftButton);
    EXPECT_EQ(ReadFile("retro.txt"), "2\r\n");
    QTest::mouseClick(Option(1), Qt::LeftButton);
    EXPECT_EQ(ReadFile("retro.txt"), "1\r\n");
    EXPECT_FALSE(EntryVisible());

    QTest::mouseClick(Option(3), Qt::LeftButton);
    EXPECT_EQ(ReadFile("retro.txt"), "3\r\n");
    EXPECT_TRUE(EntryVisible());
    EXPECT_EQ(Entry()->text(), "7");

    // Typed but not saved: choosing IO24 again fills the entry from the file anew.
    Entry()->setText("9");
    QTest::mouseClick(Option(1), Qt::LeftButton);
    EXPECT_TRUE(EntryVisible());
    EXPECT_EQ(ReadFile("retro.txt"), "1\r\n");
    QTest::mouseClick(Option(3), Qt::LeftButton);
    EXPECT_EQ(Entry()->text(), "7");
}

// valider writes port_IO24.txt and leaves portIO24.txt, the run's port file, untouched. The entry
// keeps the typed text.
TEST_F(SourceChoiceTest, ValiderSavesTheEntryAndNeverTouchesTheRunsPortFile) {
    WriteFile("portIO24.txt", "4\r\n");
    StartWindow();
    QTest::mouseClick(Option(3), Qt::LeftButton);
    Entry()->setText("12");
    QTest::mouseClick(Control<QPushButton>("valider"), Qt::LeftButton);
    EXPECT_EQ(ReadFile("port_IO24.txt"), "12\r\n");
    EXPECT_EQ(ReadFile("portIO24.txt"), "4\r\n");
    EXPECT_EQ(Entry()->text(), "12");
    EXPECT_TRUE(EntryVisible());
}

// With no port_IO24.txt the entry shows 5 and the status line names the file. After valider writes
// the file, that mention goes.
TEST_F(SourceChoiceTest, AMissingEntryFileShowsTheBuiltInFiveAndSaysSo) {
    StartWindow();
    QTest::mouseClick(Option(3), Qt::LeftButton);
    EXPECT_EQ(Entry()->text(), "5");
    EXPECT_TRUE(window_->StatusText().contains("port_IO24.txt"))
        << window_->StatusText().toStdString();

    // Once saved, the message would read as a failed save.
    QTest::mouseClick(Control<QPushButton>("valider"), Qt::LeftButton);
    EXPECT_EQ(ReadFile("port_IO24.txt"), "5\r\n");
    EXPECT_FALSE(window_->StatusText().contains("port_IO24.txt"))
        << window_->StatusText().toStdString();
}

// A start-up with several problems: a save clears the line about the entry, not the others.
TEST_F(SourceChoiceTest, ValiderClearsOnlyTheEntrysLineOfTheStartUpProblems) {
    // A saved choice of 3 shows the entry at start-up, so it can be typed into without a click.
    WriteFile("retro.txt", "3\r\n");
    std::remove("port_retro.txt");
    StartWindow();
    ASSERT_TRUE(window_->StatusText().contains("port_IO24.txt"));
    ASSERT_TRUE(window_->StatusText().contains("port_retro.txt"));
    Entry()->setText("6");
    QTest::mouseClick(Control<QPushButton>("valider"), Qt::LeftButton);
    EXPECT_FALSE(window_->StatusText().contains("port_IO24.txt"))
        << window_->StatusText().toStdString();
    EXPECT_TRUE(window_->StatusText().contains("port_retro.txt"))
        << window_->StatusText().toStdString();
}

// Texts "valider" refuses: the file stays as it was and the status line says why.
class InvalidEntry : public SourceChoiceTest, public ::testing::WithParamInterface<const char*> {};

// A refused text leaves the file as written and the status line starts with the refusal. A valid
// save afterwards clears it.
TEST_P(InvalidEntry, LeavesTheFileAlone) {
    WriteFile("port_IO24.txt", "7\r\n");
    StartWindow();
    QTest::mouseClick(Option(3), Qt::LeftButton);
    Entry()->setText(QString::fromUtf8(GetParam()));
    QTest::mouseClick(Control<QPushButton>("valider"), Qt::LeftButton);
    EXPECT_EQ(ReadFile("port_IO24.txt"), "7\r\n");
    EXPECT_TRUE(
        window_->StatusText().startsWith(QString::fromUtf8("Numéro de port IO24 invalide")));

    // A good number saved afterwards takes the refusal away.
    Entry()->setText("8");
    QTest::mouseClick(Control<QPushButton>("valider"), Qt::LeftButton);
    EXPECT_EQ(ReadFile("port_IO24.txt"), "8\r\n");
    EXPECT_FALSE(window_->StatusText().contains(QString::fromUtf8("invalide")))
        << window_->StatusText().toStdString();
}

// Refused: empty or blank text, non-digits, a fraction, values outside -32768..32767, two numbers,
// an explicit plus, a bare minus and hex.
INSTANTIATE_TEST_SUITE_P(Table, InvalidEntry,
                         ::testing::Values("", "abc", "3.5", "99999", "-32769", "1 2", "+3", "-",
                                           "0x10", "   "));

// Accepted: the whole 16-bit signed range, surrounding spaces and leading zeros.
TEST(EntryNumber, AcceptsWholeNumbersInRangeWithSpacesAround) {
    const std::pair<const char*, int> cases[] = {{"12", 12},       {"-5", -5}, {"0", 0},
                                                 {"32767", 32767}, {" 7 ", 7}, {"-32768", -32768},
                                                 {"007", 7}};
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseEntryNumber(text), value) << text;
}

// Tab into the option group from a neighbouring control, with one option selected: the focus
// must land on that option, so that Space there is no new choice.
struct TabCase {
    const char* name;
    const char* saved;    // "retro.txt" at start-up
    int selected;         // the option that start-up selects
    bool showEntryFirst;  // IO24 chosen and left again, so the entry stays shown
    const char* from;     // the control that has the focus before the key
    bool backwards;       // Shift+Tab
};

void PrintTo(const TabCase& row, std::ostream* out) { *out << row.name; }

class TabIntoOptions : public SourceChoiceTest, public ::testing::WithParamInterface<TabCase> {};

// retro.txt must be unchanged after Space, so a Space that changed the choice would show up as a
// rewrite.
TEST_P(TabIntoOptions, LandsOnTheSelectedOptionAndSpaceChangesNothing) {
    const TabCase& c = GetParam();
    WriteFile("retro.txt", c.saved);
    WriteFile("port_IO24.txt", "7\r\n");
    StartWindow();
    // Clicking option 3 and then the expected option leaves the entry shown, adding it to the tab
    // order.
    if (c.showEntryFirst) {
        QTest::mouseClick(Option(3), Qt::LeftButton);
        QTest::mouseClick(Option(c.selected), Qt::LeftButton);
    }
    ASSERT_TRUE(Option(c.selected)->isChecked());
    // 'entry' picks the line edit, and any other value is a push button caption.
    QWidget* from = std::string(c.from) == "entry" ? static_cast<QWidget*>(Entry())
                                                   : Control<QPushButton>(c.from);
    from->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(from->hasFocus());
    const std::string savedBefore = ReadFile("retro.txt");

    // Shift+Tab is sent as Key_Backtab together with the Shift modifier.
    QTest::keyClick(from, c.backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                    c.backwards ? Qt::ShiftModifier : Qt::NoModifier);
    // On failure the message names the widget that did get focus, by object name and text.
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, Option(c.selected))
        << "focus on "
        << (focused ? focused->objectName().toStdString() + " \"" +
                          focused->property("text").toString().toStdString() + "\""
                    : std::string("nothing"));

    QTest::keyClick(focused, Qt::Key_Space);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(Option(n)->isChecked(), n == c.selected) << n;
    EXPECT_EQ(ReadFile("retro.txt"), savedBefore);
}

// The rows tab forward from Départ and backward from the entry or from Départ, wrapping round. Two
// rows show the entry first and then choose another option.
INSTANTIATE_TEST_SUITE_P(
    Table, TabIntoOptions,
    ::testing::Values(TabCase{"KeyboardTabFromStart", "1\r\n", 1, false, "Départ ", false},
                      TabCase{"Vm110TabFromStart", "2\r\n", 2, false, "Départ ", false},
                      TabCase{"Io24TabFromStart", "3\r\n", 3, false, "Départ ", false},
                      TabCase{"Io24BackTabFromEntry", "3\r\n", 3, false, "entry", true},
                      TabCase{"Vm110BackTabFromStartWrapsAround", "2\r\n", 2, false, "Départ ",
                              true},
                      TabCase{"Vm110AfterIo24BackTabFromEntry", "1\r\n", 2, true, "entry", true},
                      TabCase{"KeyboardAfterIo24TabFromStart", "1\r\n", 1, true, "Départ ", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The arrow keys still move the selection inside the group, and Tab then finds the new one.
TEST_F(SourceChoiceTest, ArrowKeysStillChooseAndTabFollowsTheChoice) {
    // Tab from Départ lands on option 1. Down then checks and saves option 2, and a later Tab
    // lands on option 2.
    StartWindow();
    QPushButton* start = Control<QPushButton>("Départ ");
    start->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(start, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Option(1));
    QTest::keyClick(Option(1), Qt::Key_Down);
    EXPECT_TRUE(Option(2)->isChecked());
    EXPECT_EQ(ReadFile("retro.txt"), "2\r\n");

    start->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(start, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Option(2));
}

// A directory named retro.txt makes the save fail after start-up. The click still checks option 2,
// and the status line reports the failure.
TEST_F(SourceChoiceTest, AnUnwritableChoiceFileIsToldAndTheSelectionStillChanges) {
    StartWindow();
    std::filesystem::remove("retro.txt");
    std::filesystem::create_directory("retro.txt");
    QTest::mouseClick(Option(2), Qt::LeftButton);
    EXPECT_TRUE(Option(2)->isChecked());
    EXPECT_TRUE(
        window_->StatusText().contains(QString::fromUtf8("retro.txt\" : écriture impossible")))
        << window_->StatusText().toStdString();
}

}  // namespace
}  // namespace retrosig::test

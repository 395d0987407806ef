/*
 * Checks the conversions between the tools' classic dialog notation and the Qt side: a flags word
 * is read into a MessageBox and written back, a button set is expanded into ordered answers, and
 * file filters and default extensions become Qt name filters and suffixes. Nearly every test walks
 * a table of inputs and expected results and puts the input into a trace, so a failure names its
 * row. The tests share nothing but the constant table at the top and open no dialog.
 */
#include "platform/dialogs.h"
#include "platform/qtdialogs.h"
#include "support/scripted.h"

#include <gtest/gtest.h>

#include <array>

using namespace velmora::platform;

namespace {

// One flags word with the parts it must decode to. The default is given as an answer, not as a
// position, so a row also ties the position in the word to the order of the buttons.
struct FlagsCase
{
    int flags;
    Icon icon;
    Buttons buttons;
    Answer defaultAnswer;
};

// The words the tools use, read and written back.
constexpr std::array flagsCases {
    FlagsCase { 0x112, Icon::Stop, Buttons::AbortRetryIgnore, Answer::Retry }, // the error report
    FlagsCase { 0x000, Icon::None, Buttons::OK, Answer::OK },
    FlagsCase { 0x010, Icon::Stop, Buttons::OK, Answer::OK },
    FlagsCase { 0x014, Icon::Stop, Buttons::YesNo, Answer::Yes },
    FlagsCase { 0x024, Icon::Question, Buttons::YesNo, Answer::Yes },
    FlagsCase { 0x124, Icon::Question, Buttons::YesNo, Answer::No },
    FlagsCase { 0x030, Icon::Exclamation, Buttons::OK, Answer::OK },
    FlagsCase { 0x034, Icon::Exclamation, Buttons::YesNo, Answer::Yes },
    FlagsCase { 0x035, Icon::Exclamation, Buttons::RetryCancel, Answer::Retry },
    FlagsCase { 0x040, Icon::Information, Buttons::OK, Answer::OK },
    FlagsCase { 0x121, Icon::Question, Buttons::OKCancel, Answer::Cancel },
    FlagsCase { 0x233, Icon::Exclamation, Buttons::YesNoCancel, Answer::Cancel },
    FlagsCase { 0x212, Icon::Stop, Buttons::AbortRetryIgnore, Answer::Ignore },
};

// A word is a sum of three hexadecimal digits: 0x233 is 0x200 for the third button as default,
// 0x30 for the icon and 0x3 for the button set.
TEST(MessageBoxFlags, ReadAndWrittenBackAsTheToolsUseThem)
{
    for (const FlagsCase& c : flagsCases) {
        SCOPED_TRACE(QStringLiteral("flags 0x%1").arg(c.flags, 0, 16).toStdString());
        const MessageBox box = MessageBox::fromFlags(c.flags, QStringLiteral("text"), QStringLiteral("Velmora"));
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.buttons, c.buttons);
        // The box keeps its default as a position: 0x112 gives 1, which in Abort, Retry, Ignore is
        // Retry. QList::value returns a default-built Answer for a position outside the list,
        // where at() would assert.
        EXPECT_EQ(buttonAnswers(box.buttons).value(box.defaultButton), c.defaultAnswer);
        EXPECT_EQ(box.text, QStringLiteral("text"));
        EXPECT_EQ(box.title, QStringLiteral("Velmora"));
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.flags(), c.flags);
    }
}

TEST(MessageBoxFlags, BitsWeDoNotModelAreDropped)
{
    struct Case
    {
        int flags;
        Icon icon;
        Buttons buttons;
        int defaultButton;
        // The word expected from flags(), which differs from the input in the rows where a part
        // was dropped or replaced.
        int writtenBack;
    };
    // Each digit falls back alone: in 0x0016 the unknown button set becomes OK while the Stop icon
    // stays. Default 3 survives although the set has three buttons, since the word can hold it; 4
    // falls back to 0.
    const std::array cases {
        Case { 0x1040, Icon::Information, Buttons::OK, 0, 0x040 }, // system modal
        Case { 0x40030, Icon::Exclamation, Buttons::OK, 0, 0x030 }, // topmost
        Case { 0x0050, Icon::None, Buttons::OK, 0, 0x000 }, // no such icon
        Case { 0x0016, Icon::Stop, Buttons::OK, 0, 0x010 }, // Cancel/Try Again/Continue
        Case { 0x0302, Icon::None, Buttons::AbortRetryIgnore, 3, 0x302 }, // a fourth (Help) button
        Case { 0x0402, Icon::None, Buttons::AbortRetryIgnore, 0, 0x002 }, // no such default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("flags 0x%1").arg(c.flags, 0, 16).toStdString());
        const MessageBox box = MessageBox::fromFlags(c.flags, {}, {});
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.buttons, c.buttons);
        EXPECT_EQ(box.defaultButton, c.defaultButton);
        EXPECT_EQ(box.flags(), c.writtenBack);
    }
}

TEST(MessageBoxFlags, ADefaultOutsideTheWordIsClampedWhenWritten)
{
    // Reading can't produce these positions, but code that fills the fields by hand can. 7 is
    // written as 3, giving 0x300 + 0x20 + 0x4, and -1 as 0, so neither spills into the icon or
    // button digits.
    MessageBox box;
    box.icon = Icon::Question;
    box.buttons = Buttons::YesNo;
    box.defaultButton = 7;
    EXPECT_EQ(box.flags(), 0x324);
    box.defaultButton = -1;
    EXPECT_EQ(box.flags(), 0x024);
}

TEST(MessageBoxButtons, StandInTheClassicOrderAndDeclineWithoutRepeating)
{
    struct Case
    {
        Buttons buttons;
        QList<Answer> answers;
        Answer declining;
    };
    // The declining answer is Cancel where the set has one, No for YesNo, Abort for
    // AbortRetryIgnore, and OK where nothing else can be pressed. QList compares by position, so a
    // changed button order fails too.
    const std::array cases {
        Case { Buttons::OK, { Answer::OK }, Answer::OK },
        Case { Buttons::OKCancel, { Answer::OK, Answer::Cancel }, Answer::Cancel },
        Case { Buttons::AbortRetryIgnore, { Answer::Abort, Answer::Retry, Answer::Ignore }, Answer::Abort },
        Case { Buttons::YesNoCancel, { Answer::Yes, Answer::No, Answer::Cancel }, Answer::Cancel },
        Case { Buttons::YesNo, { Answer::Yes, Answer::No }, Answer::No },
        Case { Buttons::RetryCancel, { Answer::Retry, Answer::Cancel }, Answer::Cancel },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(buttonsName(c.buttons).toStdString());
        EXPECT_EQ(buttonAnswers(c.buttons), c.answers);
        EXPECT_EQ(decliningAnswer(c.buttons), c.declining);
    }
}

TEST(FileDialogFilter, BecomesQtNameFiltersThatEndWithTheRealPatterns)
{
    struct Case
    {
        const char* filter;
        QStringList expected;
    };
    // The filter text alternates label and patterns. Semicolons become blanks, a label that
    // already ends with its own patterns doesn't get them twice, and a pair with a missing or
    // empty pattern part yields no entry.
    const std::array cases {
        Case { "", {} },
        Case { "Text File (*.txt)|*.txt", { QStringLiteral("Text File (*.txt)") } },
        Case { "Bitmap File (*.bmp)|*.bmp|GIF File (*.gif)|*.gif|JPEG File (*.jpg)|*.jpg",
            { QStringLiteral("Bitmap File (*.bmp)"), QStringLiteral("GIF File (*.gif)"),
                QStringLiteral("JPEG File (*.jpg)") } },
        // Qt splits the pattern list at blanks only, and its "*.*" skips names without a dot.
        Case { "Pictures (*.bmp;*.jpg)|*.bmp;*.jpg|All files (*.*)|*.*",
            { QStringLiteral("Pictures (*.bmp *.jpg)"), QStringLiteral("All files (*)") } },
        Case { "Everything|*.*", { QStringLiteral("Everything (*)") } },
        Case { "Logs|*.log; *.txt", { QStringLiteral("Logs (*.log *.txt)") } },
        // Parentheses that are not the pattern list stay words; the real list follows them.
        Case { "Images (bitmaps)|*.bmp", { QStringLiteral("Images (bitmaps) (*.bmp)") } },
        Case { "Pictures (*.gif)|*.bmp", { QStringLiteral("Pictures (*.gif) (*.bmp)") } },
        Case { "|*.txt", { QStringLiteral("(*.txt)") } },
        Case { "Text|*.txt|Dangling", { QStringLiteral("Text (*.txt)") } },
        Case { "Nothing|", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(qtNameFilters(QString::fromLatin1(c.filter)), c.expected);
    }
}

TEST(FileDialogFilter, DefaultExtensionInEveryFormTheToolsWriteIt)
{
    struct Case
    {
        const char* ext;
        const char* suffix;
    };
    // The star, dot and outer blanks are stripped. An extension that still holds a wildcard names
    // no single suffix, so the result is empty, which compares equal whether the QString is null
    // or merely empty.
    const std::array cases {
        Case { "*.txt", "txt" },
        Case { "*.bmp", "bmp" },
        Case { ".txt", "txt" },
        Case { "txt", "txt" },
        Case { " *.log ", "log" },
        Case { "*.*", "" },
        Case { "*", "" },
        Case { "", "" },
        Case { "*.t?t", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(qtDefaultSuffix(QString::fromLatin1(c.ext)), QString::fromLatin1(c.suffix));
    }
}

} // namespace

#include "search/KindredSearch/frmask.h"
#include "search/KindredSearch/modmain.h"

#include "support/controls.h"
#include "support/modalperson.h"
#include "support/toolfixture.h"

#include "findqueries.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace velmora;
using namespace Qt::StringLiterals;
using host::testing::RecordSpec;
using kindred::frmAsk;
using platform::Answer;
using searchtest::findQueries;
using velmora::testing::ModalPerson;

// Compared with the message box word for word.
const QString kNoRecords = QStringLiteral("Please select one or more records and try again!");

// Close is the dialog's button and CloseBox the window's own; both must end without a search.
enum class Choice { FindEach, FindAny, Close, CloseBox };

// Only queues the answer; the function inside runs once the dialog is up. It takes the choice by
// value because this call has returned by then.
void answer(ModalPerson& person, Choice choice)
{
    person.then<frmAsk>([choice](frmAsk* dialog) {
        // The mode has to be "cancel" before anything is clicked, so that leaving the dialog
        // without a choice cannot start a search.
        EXPECT_EQ(dialog->m_searchMode, QStringLiteral("cancel"));
        EXPECT_TRUE(dialog->isModal());
        switch (choice) {
        case Choice::FindEach:
            dialog->cmdFindEach->click();
            break;
        case Choice::FindAny:
            dialog->cmdFindAny->click();
            break;
        case Choice::Close:
            dialog->cmdCancel->click();
            break;
        case Choice::CloseBox:
            // Closes the window without pressing any of its buttons.
            dialog->close();
            break;
        }
    });
}

// A query line as the host reads it.
QString line(const QString& connector, const QString& name)
{
    // Four fields parted by tabs: line("and", "Blue") is "and", "Category", "is", "Blue". The
    // first line of a query has an empty connector and so begins with a tab.
    return connector + QStringLiteral("\tCategory\tis\t") + name;
}

class KindredSearchTest : public velmora::testing::ToolFixture
{
protected:
    // Runs the program with the person answering the dialog.
    void run(Choice choice)
    {
        // Has to be queued before the routine starts, since a modal dialog holds the routine until
        // it is answered.
        ModalPerson person;
        answer(person, choice);
        EXPECT_EQ(runRoutine(kindred::Main, "KindredSearch"), 0);
        // Proves that the dialog really came up; otherwise a run that never asked would pass as
        // one that found nothing.
        EXPECT_TRUE(person.done());
    }

    // The records the catalog shows at the moment; after a Find, those it found.
    std::vector<qint64> currentRecords() { return host.store()->currentRecords(); }
};

TEST_F(KindredSearchTest, EachAndAnyFindByTheUnionOfTheSelectedCategories)
{
    auto cat = host.catalog();
    const std::vector<qint64> ids {
        cat.addRecord({ .asset = QStringLiteral("C:\\a.tif"), .categories = { u"Red"_s, u"Blue"_s } }),
        cat.addRecord({ .asset = QStringLiteral("C:\\b.tif"), .categories = { u"Blue"_s, u"Green"_s } }),
        cat.addRecord({ .asset = QStringLiteral("C:\\c.tif"), .categories = { u"Green"_s, u"Blue"_s, u"Red"_s } }),
        cat.addRecord({ .asset = QStringLiteral("C:\\d.tif"), .categories = { u"Green"_s } }),
        cat.addRecord({ .asset = QStringLiteral("C:\\e.tif"), .categories = { u"Yellow"_s } }),
        cat.addRecord({ .asset = QStringLiteral("C:\\f.tif") }),
    };
    struct Case
    {
        Choice choice;
        QString connector;
        std::vector<qint64> found;
        std::vector<qint64> stillSelected; // a find keeps selected only the records it shows
    };
    const std::vector<Case> cases {
        { Choice::FindEach, QStringLiteral("and"), { ids[2] }, {} },
        { Choice::FindAny, QStringLiteral("or"), { ids[0], ids[1], ids[2], ids[3] }, { ids[0], ids[1] } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connector.toStdString());
        host.clearLog();
        host.store()->showAllRecords();
        cat.selectRecords({ ids[0], ids[1] });
        run(c.choice);
        const QString expected = line({}, QStringLiteral("Red")) + QChar(13) + line(c.connector, QStringLiteral("Blue"))
            + QChar(13) + line(c.connector, QStringLiteral("Green"));
        EXPECT_EQ(findQueries(host), QStringList { expected });
        EXPECT_EQ(currentRecords(), c.found);
        // The hourglass around gathering and Find, and the default pointer afterwards.
        EXPECT_EQ(cursor.transitions(), (QStringList { u"busy"_s, u"default"_s }));
        EXPECT_FALSE(cursor.isBusy());
        EXPECT_EQ(host.store()->selectedRecords(), c.stillSelected);
        cursor = platform::RecordingCursor();
    }
}

TEST_F(KindredSearchTest, GatheredNamesMakeOneLineEach)
{
    struct Case
    {
        const char* name;
        std::vector<QStringList> records; // category paths of each selected record
        QStringList lines; // the names of the query's lines, in order
    };
    const std::vector<Case> cases {
        { "letter case: the first spelling stays", { { u"red"_s }, { u"Red"_s, u"RED"_s, u"Blue"_s } },
            { u"red"_s, u"Blue"_s } },
        { "one name in two places of the tree", { { u"Places\\Coast"_s }, { u"Travel\\Coast"_s } }, { u"Coast"_s } },
        { "blanks are kept", { { u" Leading"_s, u"Trailing "_s } }, { u" Leading"_s, u"Trailing "_s } },
        { "one name: no connector", { { u"Only"_s }, { u"only"_s } }, { u"Only"_s } },
        { "a line break is left out, a tab is kept",
            { { QStringLiteral("Red\r\tCategory\tis\tBlue"), u"Green"_s },
                { QStringLiteral("Tab\tbed"), QStringLiteral("Two\nlines") } },
            { u"Green"_s, QStringLiteral("Tab\tbed") } },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cat = host.catalog(QStringLiteral("Case%1").arg(++n));
        QList<qint64> selected;
        for (const QStringList& categories : c.records) {
            const qint64 id = cat.addRecord({ .asset = QStringLiteral("C:\\r%1.tif").arg(selected.size()) });
            for (const QString& path : categories) {
                // Names with a separator in them cannot go through a path; they get a category of their own.
                if (path.contains(QChar(13)) || path.contains(QChar(10)) || path.contains(QChar(9)))
                    cat.store().addRecordCategory(id, cat.addCategory(path));
                else
                    cat.assign(id, path);
            }
            selected << id;
        }
        cat.selectRecords(selected);
        host.clearLog();
        run(Choice::FindAny);
        QString expected;
        for (const QString& name : c.lines)
            expected += (expected.isEmpty() ? QString() : QStringLiteral("\ror")) + line({}, name);
        EXPECT_EQ(findQueries(host), QStringList { expected });
    }
}

// The host reads the value as the rest of the line, tabs and all: a name with a tab finds its records. Leaving it
// out would widen Find Each to records without it.
TEST_F(KindredSearchTest, ANameWithATabIsSearchedAndALineBreakUnderFindEachIsExplained)
{
    auto cat = host.catalog();
    const qint64 tabbed = cat.addCategory(QStringLiteral("Tab\tbed"));
    const qint64 broken = cat.addCategory(QStringLiteral("Two\r\nlines"));
    const qint64 both = cat.addRecord({ .asset = QStringLiteral("C:\\both.tif"), .categories = { u"Red"_s } });
    cat.store().addRecordCategory(both, tabbed);
    const qint64 redOnly = cat.addRecord({ .asset = QStringLiteral("C:\\red.tif"), .categories = { u"Red"_s } });
    const qint64 withBreak = cat.addRecord({ .asset = QStringLiteral("C:\\break.tif"), .categories = { u"Red"_s } });
    cat.store().addRecordCategory(withBreak, tabbed);
    cat.store().addRecordCategory(withBreak, broken);

    // Find Each over a record with Red and Tab<tab>bed: the record with Red alone is not found.
    cat.selectRecords({ both });
    run(Choice::FindEach);
    EXPECT_EQ(
        findQueries(host), QStringList { line({}, u"Red"_s) + QChar(13) + line(u"and"_s, QStringLiteral("Tab\tbed")) });
    EXPECT_EQ(currentRecords(), (std::vector<qint64> { both, withBreak }));
    (void)redOnly;

    // A name with a line break under Find Each: the person is told what the search leaves out and what it means.
    host.clearLog();
    host.store()->showAllRecords();
    cat.selectRecords({ withBreak });
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral("The category name \"Two\u21B5lines\" holds a line break, which a search cannot carry, so the "
                       "search leaves it out:\r\nThe records found need not carry that category."));
    run(Choice::FindEach);
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_EQ(dialogs.messageBoxes()[0].icon, platform::Icon::Information);
    EXPECT_EQ(dialogs.messageBoxes()[0].title, QStringLiteral("Velmora"));
    EXPECT_EQ(
        findQueries(host), QStringList { line({}, u"Red"_s) + QChar(13) + line(u"and"_s, QStringLiteral("Tab\tbed")) });

    // Under Find Any it is left out without a word: it could only have found more.
    host.clearLog();
    run(Choice::FindAny);
    EXPECT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_EQ(
        findQueries(host), QStringList { line({}, u"Red"_s) + QChar(13) + line(u"or"_s, QStringLiteral("Tab\tbed")) });
}

TEST_F(KindredSearchTest, NoFindWithoutCategoriesOrAfterClose)
{
    auto cat = host.catalog();
    const qint64 bare = cat.addRecord(QStringLiteral("C:\\bare.tif"));
    const qint64 red = cat.addRecord({ .asset = QStringLiteral("C:\\red.tif"), .categories = { u"Red"_s } });

    // Records without any category: the dialog, then nothing, and no message.
    cat.selectRecords({ bare });
    run(Choice::FindEach);
    EXPECT_TRUE(findQueries(host).isEmpty());
    EXPECT_FALSE(cursor.isBusy());

    // Close and the close box: no query, and the pointer never changes.
    cat.selectRecords({ red });
    for (Choice choice : { Choice::Close, Choice::CloseBox }) {
        host.clearLog();
        cursor = platform::RecordingCursor();
        run(choice);
        EXPECT_TRUE(findQueries(host).isEmpty());
        EXPECT_TRUE(host.callTexts(QStringLiteral("Categories")).isEmpty());
        EXPECT_TRUE(cursor.transitions().isEmpty());
    }
    EXPECT_EQ(currentRecords(), (std::vector<qint64> { bare, red }));
}

TEST_F(KindredSearchTest, ARecordThatCannotBeReadIsSkipped)
{
    auto cat = host.catalog();
    const qint64 a = cat.addRecord({ .asset = QStringLiteral("C:\\a.tif"), .categories = { u"Red"_s } });
    const qint64 b = cat.addRecord({ .asset = QStringLiteral("C:\\b.tif"), .categories = { u"Blue"_s } });
    const qint64 c = cat.addRecord({ .asset = QStringLiteral("C:\\c.tif"), .categories = { u"Green"_s, u"Gold"_s } });
    cat.selectRecords({ a, b, c });
    // The second record's categories cannot be read, and the second name of the third record neither.
    host.failOn(QStringLiteral("Record"), QStringLiteral("Categories"), 2, 462);
    host.failOn(QStringLiteral("Category"), QStringLiteral("Name"), 3, 462);
    run(Choice::FindAny);
    EXPECT_EQ(findQueries(host),
        QStringList { line({}, QStringLiteral("Red")) + QStringLiteral("\r")
            + line(QStringLiteral("or"), QStringLiteral("Green")) });
}

TEST_F(KindredSearchTest, PrologueMessagesComeInsteadOfTheDialog)
{
    // No catalog open.
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Please open a catalog and try again!"));
    EXPECT_EQ(runRoutine(kindred::Main), 0);

    // A catalog, nothing selected.
    auto cat = host.catalog();
    cat.addRecord({ .asset = QStringLiteral("C:\\a.tif"), .categories = { u"Red"_s } });
    dialogs.expectMessageBox(Answer::OK, kNoRecords);
    EXPECT_EQ(runRoutine(kindred::Main), 0);
    for (const platform::MessageBox& box : dialogs.messageBoxes()) {
        EXPECT_EQ(box.icon, platform::Icon::Information);
        EXPECT_EQ(box.title, QStringLiteral("Velmora"));
    }

    // The host not running: its description alone, titled after the program.
    host.inProcessConnector().setRunning(false);
    dialogs.expectMessageBox(Answer::OK);
    EXPECT_EQ(runRoutine(kindred::Main), 0);
    const platform::MessageBox last = dialogs.messageBoxes().last();
    EXPECT_EQ(last.title, QStringLiteral("Kindred Search"));
    EXPECT_EQ(last.icon, platform::Icon::None);
    EXPECT_TRUE(last.text.contains(QStringLiteral("Velmora.Application"))) << last.text.toStdString();
    EXPECT_TRUE(findQueries(host).isEmpty());
}

TEST_F(KindredSearchTest, TheDialogAsItShows)
{
    using velmora::testing::TabStop;
    // Built directly, with no host or selection behind it: the dialog can be shown without either.
    frmAsk dialog;
    EXPECT_EQ(dialog.m_searchMode, QStringLiteral("cancel"));
    dialog.show();
    velmora::testing::expectControls(&dialog,
        { .objectName = u"frmAsk"_s,
            .title = u"Kindred Search"_s,
            .border = velmora::testing::Border::FixedDialog,
            .controls = { { u"Label1"_s,
                              u"Find records matching each category appearing in all selected records or any "
                              "category appearing in any selected record"_s,
                              TabStop::No },
                { u"cmdFindEach"_s, u"&Find Each"_s }, { u"cmdFindAny"_s, u"Find &Any"_s },
                { u"cmdCancel"_s, u"&Close"_s } } });
    // Buttons left to right along the bottom, under the label, all inside the window.
    EXPECT_LT(dialog.cmdFindEach->x(), dialog.cmdFindAny->x());
    EXPECT_LT(dialog.cmdFindAny->x(), dialog.cmdCancel->x());
    EXPECT_GT(dialog.cmdFindEach->y(), dialog.Label1->geometry().bottom());
    // Close is the rightmost button, so if it fits inside the width the other two do as well.
    EXPECT_LE(dialog.cmdCancel->geometry().right(), dialog.width());
    // The label is one long sentence and needs to wrap to fit a dialog of fixed size.
    EXPECT_TRUE(dialog.Label1->wordWrap());
}

} // namespace

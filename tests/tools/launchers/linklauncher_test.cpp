/*
 * Checks that an address is picked out of a record's notes and handed to the URL opener, or that a
 * message explains why not. addressInNotes is tested directly with a table of texts, while the
 * other tests run the whole routine against an in-process host and read the opener, the dialogs
 * and the call log. A message box has to be scripted before the run that shows it.
 */
#include "launchers/LinkLauncher/gourl.h"

#include "support/toolfixture.h"

using namespace velmora;
using platform::Answer;

namespace {

const QString kNoCatalog = QStringLiteral("Please open a catalog and try again!");
const QString kSelectOne = QStringLiteral("Please select a single record and try again!");
const QString kNoUrl = QStringLiteral("No URL found in the notes field of the selected record!");

class LinkLauncherTest : public velmora::testing::ToolFixture
{
protected:
    // One catalog with a record whose notes are given, selected.
    void selectNotes(const QString& notes)
    {
        // The log is cleared last, so that it holds only what the routine under test calls, not
        // the setup.
        auto cat = host.catalog();
        cat.selectRecords({ cat.addRecord({ .asset = QStringLiteral("C:\\Jobs\\a.tif"), .notes = notes }) });
        host.clearLog();
    }
    int run() { return runRoutine(linklauncher::Main, "LinkLauncher"); }
};

TEST_F(LinkLauncherTest, TheAddressIsOpenedAsWrittenUpToTheFirstWhitespace)
{
    struct Case
    {
        const char* what;
        QString notes;
        QString opened; // empty: the no-address message
    };
    const Case cases[] = {
        { "mixed case kept, ended by a blank", QStringLiteral("See HTTP://Example.org/Path/Index.HTML?Q=A for more"),
            QStringLiteral("HTTP://Example.org/Path/Index.HTML?Q=A") },
        { "ended by a line break", QStringLiteral("Site:\r\nhttp://example.org/a\r\nCall first"),
            QStringLiteral("http://example.org/a") },
        { "ended by a tab", QStringLiteral("http://example.org/b\tnext"), QStringLiteral("http://example.org/b") },
        { "at the end of the notes", QStringLiteral("Proofs at https://example.org/proofs"),
            QStringLiteral("https://example.org/proofs") },
        { "the first of two", QStringLiteral("https://first.example.org http://second.example.org"),
            QStringLiteral("https://first.example.org") },
        { "the prefix alone", QStringLiteral("http://"), {} },
        { "the prefix and a blank", QStringLiteral("go to http:// example.org"), {} },
        { "no address", QStringLiteral("Ask the printer for the proofs"), {} },
        { "another scheme only", QStringLiteral("mailto:ann@example.org or ftp://example.org"), {} },
        { "no notes", QString(), {} },
        { "not a well-formed address", QStringLiteral("http://exa mple"), QStringLiteral("http://exa") },
        { "characters no address holds", QStringLiteral("http://example.org/a`id`"), {} },
        // Shell metacharacters that an address may hold reach the handler as part of its one argument.
        { "shell metacharacters", QStringLiteral("http://example.org/a;b&c=$(touch%20x)'q'"),
            QStringLiteral("http://example.org/a;b&c=$(touch%20x)'q'") },
        { "a pipe, which no address holds", QStringLiteral("http://example.org/a|b"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(linklauncher::addressInNotes(c.notes), c.opened);
    }
}

TEST_F(LinkLauncherTest, OpensTheAddressOnceOrSaysThereIsNone)
{
    selectNotes(QStringLiteral("Harbor survey, see https://Example.org/Harbor"));
    EXPECT_EQ(run(), 0);
    // The capital E of the host name survives, although a URL class would normally turn it into
    // lower case.
    EXPECT_EQ(urlOpener.opened(), QStringList { QStringLiteral("https://Example.org/Harbor") });
    // One read of the notes has to do for both finding and opening the address.
    EXPECT_EQ(host.callTexts(QStringLiteral("Notes")).size(), 1);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(LinkLauncherTest, NotesWithoutAnAddressShowTheMessageAndOpenNothing)
{
    selectNotes(QStringLiteral("Nothing to open here"));
    dialogs.expectMessageBox(Answer::OK, kNoUrl);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(urlOpener.opened().isEmpty());
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_EQ(dialogs.messageBoxes().first().icon, platform::Icon::Information);
    EXPECT_EQ(dialogs.messageBoxes().first().title, QStringLiteral("Velmora"));
}

TEST_F(LinkLauncherTest, AFailedNotesReadIsPassedOverAsEmptyNotes)
{
    selectNotes(QStringLiteral("http://example.org"));
    // Notes do contain an address here, but the first read fails with error 5. No error report is
    // scripted: the only box expected is the one for notes without an address.
    host.failOn(QStringLiteral("Record"), QStringLiteral("Notes"), 1, 5, QStringLiteral("refused"));
    dialogs.expectMessageBox(Answer::OK, kNoUrl);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(urlOpener.opened().isEmpty());
}

TEST_F(LinkLauncherTest, ExactlyOneRecordMustBeSelected)
{
    struct Case
    {
        const char* what;
        int catalogs;
        // How many of the two records added below are selected; it has no effect without a
        // catalog.
        int selected;
        QString message;
    };
    const Case cases[] = {
        { "no catalog", 0, 0, kNoCatalog },
        { "nothing selected", 1, 0, kSelectOne },
        { "two selected", 1, 2, kSelectOne },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::testing::InProcessHost fresh;
        platform::ScriptedDialogs boxes;
        platform::RecordingUrlOpener opener;
        if (c.catalogs) {
            auto cat = fresh.catalog();
            const QList<qint64> ids = cat.addRecords({ QStringLiteral("C:\\a.tif"), QStringLiteral("C:\\b.tif") });
            // mid(0, 0) gives an empty list and mid(0, 2) both records, so one line serves both
            // cases.
            cat.selectRecords(ids.mid(0, c.selected));
        }
        boxes.expectMessageBox(Answer::OK, c.message);
        // The opener and the dialogs are local, so what an earlier case left behind cannot satisfy
        // or spoil this one.
        common::Services set { fresh.connector(), boxes, cursor, fresh.files(), clipboard, opener, clock };
        EXPECT_EQ(common::runGuarded("LinkLauncher", linklauncher::Main, set), 0);
        velmora::testing::expectNoSurprises(boxes);
        EXPECT_TRUE(opener.opened().isEmpty());
        // The selection has to be checked before any record is read.
        EXPECT_TRUE(fresh.callTexts(QStringLiteral("Notes")).isEmpty()) << "the notes were read";
    }
}

} // namespace

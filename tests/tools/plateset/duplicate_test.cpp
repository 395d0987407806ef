// Duplicate Plate Sets: copies that leave the catalog and the sources as they are.

#include "platesetfixture.h"

#include "platform/scriptedclipboard.h"

using namespace velmora;
using platform::Answer;
using velmora::testing::PlateSetTest;
using velmora::testing::Tool;

namespace {

// The same bytes host.writeEps puts into a main file and its plates. The last check on a replaced
// plate compares a copy of a writeEps file with this constant, so the two must stay equal byte for
// byte.
const QByteArray kEps = QByteArrayLiteral("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n%%EndComments\n");

TEST_F(PlateSetTest, DuplicateCopiesEverySetAndChangesNoRecord)
{
    host.writeEps(QStringLiteral("D:\\Jobs\\Cover.eps"), true);
    host.writeEps(QStringLiteral("D:\\Jobs\\Back.eps"));
    // Back's plate takes the other naming scheme: the letter replaces the extension (Back.C),
    // while Cover's plates add it to the full name (Cover.eps.C). One run has to find both kinds.
    host.writeFile(QStringLiteral("D:\\Jobs\\Back.C"), kEps);
    host.makeFolder(QStringLiteral("E:\\Dest"));
    // Cover is selected before Back although Back sorts first, so the progress texts below show
    // that the run follows the selection and not the alphabet.
    const QList<qint64> ids
        = selectedEps({ QStringLiteral("D:\\Jobs\\Cover.eps"), QStringLiteral("D:\\Jobs\\Back.eps") });

    EXPECT_EQ(run(Tool::Duplicate), 0);

    EXPECT_EQ(chooserCaption, QStringLiteral("Please choose a folder to copy the file(s) to:"));
    EXPECT_EQ(assetOf(ids[0]), QStringLiteral("D:\\Jobs\\Cover.eps"));
    EXPECT_EQ(assetOf(ids[1]), QStringLiteral("D:\\Jobs\\Back.eps"));
    // The host's call log is the evidence that no record was written: neither a property put nor
    // an Update may be in it.
    EXPECT_TRUE(host.callTexts(QStringLiteral("put")).isEmpty()) << host.callTexts().join(u'\n').toStdString();
    EXPECT_TRUE(host.callTexts(QStringLiteral("Update")).isEmpty());
    // Two main files and five plates, in the order entriesOf sorts them, which puts K before M.
    // The same list has to fit both folders: the copies are complete, the sources are still there,
    // and no temporary file is left in either.
    const QStringList names = { QStringLiteral("Back.C"), QStringLiteral("Back.eps"), QStringLiteral("Cover.eps"),
        QStringLiteral("Cover.eps.C"), QStringLiteral("Cover.eps.K"), QStringLiteral("Cover.eps.M"),
        QStringLiteral("Cover.eps.Y") };
    EXPECT_EQ(entriesOf(QStringLiteral("E:\\Dest")), names);
    EXPECT_EQ(entriesOf(QStringLiteral("D:\\Jobs")), names);
    // Here the order is that of the work: each main file first, then its plates as C, M, Y, K.
    EXPECT_EQ(progress.texts,
        (QStringList { QStringLiteral("Copying file: Cover.eps"), QStringLiteral("Copying file: Cover.eps.C"),
            QStringLiteral("Copying file: Cover.eps.M"), QStringLiteral("Copying file: Cover.eps.Y"),
            QStringLiteral("Copying file: Cover.eps.K"), QStringLiteral("Copying file: Back.eps"),
            QStringLiteral("Copying file: Back.C") }));
    EXPECT_TRUE(dialogs.messageBoxes().isEmpty());
}

// No success flag: an ignored failure of the main file's copy is passed over without a word of the tool's own,
// and its plates are copied all the same.
TEST_F(PlateSetTest, DuplicateGoesOnWithThePlatesAfterAnIgnoredCopyFailure)
{
    host.writeEps(QStringLiteral("D:\\Jobs\\Cover.eps"), true);
    // The added word tells the old file from a fresh copy, which would hold kEps alone.
    host.writeFile(QStringLiteral("E:\\Dest\\Cover.eps"), kEps + "locked");
    setReadOnly(QStringLiteral("E:\\Dest\\Cover.eps"));
    auto cat = host.catalog();
    cat.selectRecords({ cat.addRecord(QStringLiteral("D:\\Jobs\\Cover.eps"), QStringLiteral("EPSF")) });
    // The script is used up in order: first the replace question, then the error report that
    // follows when the read-only file cannot be overwritten. The report is scripted without a
    // text, so its ending is checked after the run.
    dialogs.expectMessageBox(
        Answer::Yes, QStringLiteral("E:\\Dest\\Cover.eps already exists!\n\r\n\rDo you want to replace it?"));
    dialogs.expectMessageBox(Answer::Ignore);

    EXPECT_EQ(run(Tool::Duplicate), 0);

    EXPECT_TRUE(dialogs.messageBoxes().at(1).text.endsWith(QStringLiteral("Error #75")));
    EXPECT_EQ(contents(QStringLiteral("E:\\Dest\\Cover.eps")), kEps + "locked");
    for (const char* plate : { "Cover.eps.C", "Cover.eps.M", "Cover.eps.Y", "Cover.eps.K" })
        EXPECT_TRUE(exists(QStringLiteral("E:\\Dest\\") + QLatin1String(plate))) << plate;
}

// Plates already in the destination are replaced without a question once the main file was handled.
TEST_F(PlateSetTest, DuplicateReplacesPlatesWithoutAQuestion)
{
    host.writeEps(QStringLiteral("D:\\Jobs\\Cover.eps"), true);
    // A plate lies in the destination but no Cover.eps, so the main file gives no cause for a
    // replace question and a box could come from the plate alone.
    host.writeFile(QStringLiteral("E:\\Dest\\Cover.eps.M"), "old plate");
    auto cat = host.catalog();
    cat.selectRecords({ cat.addRecord(QStringLiteral("D:\\Jobs\\Cover.eps"), QStringLiteral("EPSF")) });

    EXPECT_EQ(run(Tool::Duplicate), 0);

    EXPECT_EQ(contents(QStringLiteral("E:\\Dest\\Cover.eps.M")), kEps);
    EXPECT_TRUE(dialogs.messageBoxes().isEmpty());
}

TEST_F(PlateSetTest, CancelInTheChooserEndsTheRunWithNothingTouched)
{
    for (const Tool tool : { Tool::Transfer, Tool::Duplicate }) {
        SCOPED_TRACE(velmora::testing::toolName(tool));
        host.writeEps(QStringLiteral("D:\\Jobs\\Cover.eps"), true);
        // Each pass gets a catalog of its own, named after the tool, so the second pass does not
        // work on the record of the first.
        auto cat = host.catalog(QString::fromLatin1(velmora::testing::toolName(tool)));
        const qint64 id = cat.addRecord(QStringLiteral("D:\\Jobs\\Cover.eps"), QStringLiteral("EPSF"));
        cat.selectRecords({ id });
        // Adding and selecting the record made host calls too. They are dropped here so that the
        // check for "Asset" sees the calls of the run alone.
        host.clearLog();

        // An empty destination makes the person in run() press Cancel. It has to be passed, since
        // the default is a real folder.
        EXPECT_EQ(run(tool, QString()), 0);

        EXPECT_EQ(assetOf(id), QStringLiteral("D:\\Jobs\\Cover.eps"));
        // Cover.eps and its four plates.
        EXPECT_EQ(entriesOf(QStringLiteral("D:\\Jobs")).size(), 5);
        EXPECT_TRUE(host.callTexts(QStringLiteral("Asset")).isEmpty());
        EXPECT_EQ(progress.shows, 0);
        EXPECT_TRUE(dialogs.messageBoxes().isEmpty());
        EXPECT_TRUE(velmora::testing::loadedToolWindows().isEmpty());
    }
}

// The prologue's messages, before anything is loaded.
TEST_F(PlateSetTest, ThePrologueNamesEachToolsAction)
{
    struct Case
    {
        Tool tool;
        QString message;
    };
    const Case cases[] = {
        { Tool::Transfer, QStringLiteral("Please select one or more records to move and try again!") },
        { Tool::Duplicate, QStringLiteral("Please select one or more records to copy and try again!") },
        { Tool::Purge, QStringLiteral("Please select one or more records to delete and try again!") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(velmora::testing::toolName(c.tool));
        // A host of its own for each tool, because the first message needs a host in which no
        // catalog has been opened yet.
        host::testing::InProcessHost fresh;
        platform::ScriptedDialogs boxes;
        platform::RecordingCursor pointer;
        platform::ScriptedClipboard clipboard;
        const common::Services services { fresh.connector(), boxes, pointer, fresh.files(), clipboard };
        const auto routine = c.tool == Tool::Transfer ? transferplatesets::Main
            : c.tool == Tool::Duplicate               ? duplicateplatesets::Main
                                                      : purgeplatesets::Main;

        boxes.expectMessageBox(Answer::OK, QStringLiteral("Please open a catalog and try again!"));
        EXPECT_EQ(common::runGuarded(velmora::testing::toolName(c.tool), routine, services), 0);
        // Now a catalog is open and has a record, but nothing is selected, which leads the second
        // run to the tool's own message.
        fresh.catalog().addRecord(QStringLiteral("D:\\Jobs\\Cover.eps"));
        boxes.expectMessageBox(Answer::OK, c.message);
        EXPECT_EQ(common::runGuarded(velmora::testing::toolName(c.tool), routine, services), 0);

        velmora::testing::expectNoSurprises(boxes);
        for (const platform::MessageBox& box : boxes.messageBoxes()) {
            EXPECT_EQ(box.icon, platform::Icon::Exclamation);
            EXPECT_EQ(box.title, QStringLiteral("Velmora"));
        }
        EXPECT_TRUE(velmora::testing::loadedToolWindows().isEmpty());
        // The watch filters the events of the whole application, so it would also notice a window
        // shown by these runs, although they do not use the fixture's host.
        EXPECT_EQ(progress.shows, 0);
    }
}

} // namespace

// Purge Plate Sets: the asset file, then the record, then the plates; only after one confirmation.

#include "platesetfixture.h"

#include "common/hostobjects.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace velmora;
using platform::Answer;
using velmora::testing::PlateSetTest;
using velmora::testing::Tool;

namespace {

// Runs the purge tool through run(Tool::Purge) on real files in the host's drive map, then checks
// four traces of the run: folder contents, catalog records, message boxes and painted progress
// texts. Answers to message boxes are queued before the run, in the order the boxes come up, with
// confirmPurge first because the question precedes any deletion. A record goes through in a fixed
// order of main file, record and plates, so a failure at one step shows in what is left of the
// later ones.
const QByteArray kEps = QByteArrayLiteral("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n%%EndComments\n");

class PurgeTest : public PlateSetTest
{
protected:
    // Every record in the catalog file, kept deleted ones included, by id.
    QJsonObject recordInFile(qint64 id)
    {
        // Asks the front catalog for its records as JSON and searches the array for the id. An
        // empty object means that no entry has the id, so callers test isEmpty() before they read
        // a field.
        const common::Catalog catalog = frontCatalog();
        const QJsonArray all = QJsonDocument::fromJson(
            catalog.callByName(QStringLiteral("RecordsJson"), { automation::Variant(QStringLiteral("all")) })
                .toString()
                .toUtf8())
                                   .array();
        for (const QJsonValue& v : all)
            if (v.toObject().value(QLatin1String("id")).toInteger() == id)
                return v.toObject();
        return {};
    }
};

TEST_F(PurgeTest, DeletesTheFileThenTheRecordThenThePlatesWithKeepDeletedRecordsOffAndOn)
{
    // Both rounds share one fixture, so each gets its own folder and catalog; files or records of
    // the first round cannot satisfy the checks of the second.
    for (const bool keep : { false, true }) {
        SCOPED_TRACE(keep ? "KeepDeletedRecords on" : "KeepDeletedRecords off");
        const QString folder = keep ? QStringLiteral("D:\\Kept\\") : QStringLiteral("D:\\Gone\\");
        host.writeEps(folder + QStringLiteral("Cover.eps"), true);
        auto cat = host.catalog(keep ? QStringLiteral("Kept") : QStringLiteral("Gone"));
        cat.set(QStringLiteral("KeepDeletedRecords"), automation::Variant(keep));
        const qint64 id = cat.addRecord(folder + QStringLiteral("Cover.eps"), QStringLiteral("EPSF"));
        cat.selectRecords({ id });
        confirmPurge();
        // The indexOf searches below take the first match, so calls left over from setup or from
        // the first round would be mistaken for this run's. texts and callsBefore run in parallel,
        // one count per text, and have to be cleared together.
        host.clearLog();
        progress.texts.clear();
        progress.callsBefore.clear();

        EXPECT_EQ(run(Tool::Purge), 0);

        EXPECT_EQ(progress.texts,
            (QStringList { QStringLiteral("Deleting file: Cover.eps"), QStringLiteral("Deleting file: Cover.eps.C"),
                QStringLiteral("Deleting file: Cover.eps.M"), QStringLiteral("Deleting file: Cover.eps.Y"),
                QStringLiteral("Deleting file: Cover.eps.K") }));
        EXPECT_TRUE(entriesOf(folder).isEmpty()) << entriesOf(folder).join(u' ').toStdString();
        EXPECT_FALSE(recordExists(id));
        // recordExists is false in both rounds; the catalog file tells them apart. With the
        // setting off the id is gone from it, with the setting on it is still listed and marked as
        // deleted.
        const QJsonObject inFile = recordInFile(id);
        EXPECT_EQ(!inFile.isEmpty(), keep);
        if (keep) {
            EXPECT_TRUE(inFile.value(QLatin1String("deleted")).toBool());
        }
        // The record goes after its file was named and before the first plate.
        const QStringList calls = host.callTexts();
        const qsizetype deleted = calls.indexOf(QStringLiteral("Record.Delete() call"));
        // indexOf gives -1 for a call that was not made, and -1 would slip through some of the
        // comparisons below, so the test stops here and prints the calls.
        ASSERT_GE(deleted, 0) << calls.join(u'\n').toStdString();
        ASSERT_EQ(progress.callsBefore.size(), 5);
        // callsBefore holds counts while deleted is an index, hence the + 1. With the delete at
        // index 7, the main file's text must have been painted after at most 7 calls and the first
        // plate's text after at least 8.
        EXPECT_LT(progress.callsBefore.at(0), deleted + 1);
        EXPECT_GE(progress.callsBefore.at(1), deleted + 1);
        // The type was read before anything of the record went.
        const qsizetype typeRead = calls.indexOf(QStringLiteral("Record.MacFileType() get"));
        ASSERT_GE(typeRead, 0);
        EXPECT_LE(typeRead, progress.callsBefore.at(0));
    }
}

TEST_F(PurgeTest, NoToTheConfirmationTouchesNothingAndIsTheDefault)
{
    host.writeEps(QStringLiteral("D:\\Jobs\\Cover.eps"), true);
    auto cat = host.catalog();
    const qint64 id = cat.addRecord(QStringLiteral("D:\\Jobs\\Cover.eps"), QStringLiteral("EPSF"));
    cat.selectRecords({ id });
    confirmPurge(Answer::No);

    EXPECT_EQ(run(Tool::Purge), 0);

    const platform::MessageBox box = dialogs.messageBoxes().first();
    EXPECT_EQ(box.icon, platform::Icon::Exclamation);
    EXPECT_EQ(box.buttons, platform::Buttons::YesNo);
    // The buttons are counted from 0, so 1 is the No of Yes and No.
    EXPECT_EQ(box.defaultButton, 1);
    EXPECT_TRUE(recordExists(id));
    // Five entries are Cover.eps and its four plates.
    EXPECT_EQ(entriesOf(QStringLiteral("D:\\Jobs")).size(), 5);
    EXPECT_EQ(progress.shows, 0);
    EXPECT_TRUE(velmora::testing::loadedToolWindows().isEmpty());
}

TEST_F(PurgeTest, AReadOnlyAssetKeepsItsRecordAndPlates)
{
    host.writeEps(QStringLiteral("D:\\Jobs\\Cover.eps"), true);
    // A POSIX unlink looks at the folder's permissions and not at the file's mode, so the refusal
    // expected below comes from the code under test rather than from the file system.
    setReadOnly(QStringLiteral("D:\\Jobs\\Cover.eps"));
    auto cat = host.catalog();
    const qint64 id = cat.addRecord(QStringLiteral("D:\\Jobs\\Cover.eps"), QStringLiteral("EPSF"));
    cat.selectRecords({ id });
    confirmPurge();
    // With the confirmation as box 0, the error report is box 1 and the notice that follows Ignore
    // is box 2; the at() calls below rely on this order.
    dialogs.expectMessageBox(Answer::Ignore);
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Could not delete file: Cover.eps"));

    EXPECT_EQ(run(Tool::Purge), 0);

    EXPECT_TRUE(dialogs.messageBoxes().at(1).text.endsWith(QStringLiteral("Error #75")));
    EXPECT_EQ(dialogs.messageBoxes().at(2).icon, platform::Icon::Stop);
    EXPECT_TRUE(recordExists(id));
    EXPECT_EQ(entriesOf(QStringLiteral("D:\\Jobs")).size(), 5);
}

TEST_F(PurgeTest, APlateThatCannotBeDeletedIsToldAndTheNextFollows)
{
    host.writeEps(QStringLiteral("D:\\Jobs\\Cover.eps"), true);
    // Plates are handled in the order C, M, Y, K. Blocking Y leaves K after it, so K's absence at
    // the end shows that the pass went on past the failure.
    setReadOnly(QStringLiteral("D:\\Jobs\\Cover.eps.Y"));
    auto cat = host.catalog();
    const qint64 id = cat.addRecord(QStringLiteral("D:\\Jobs\\Cover.eps"), QStringLiteral("EPSF"));
    cat.selectRecords({ id });
    confirmPurge();
    dialogs.expectMessageBox(Answer::Ignore);
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Could not delete file: Cover.eps.Y"));

    EXPECT_EQ(run(Tool::Purge), 0);

    EXPECT_FALSE(recordExists(id));
    EXPECT_EQ(entriesOf(QStringLiteral("D:\\Jobs")), QStringList { QStringLiteral("Cover.eps.Y") });
}

// A type that cannot be read is no type: the previous record's EPS type must not bring a plate pass to a file
// that is no separation set.
TEST_F(PurgeTest, ATypeThatCannotBeReadIsNeverThePreviousRecords)
{
    host.writeEps(QStringLiteral("D:\\Jobs\\Cover.eps"), true);
    host.writeFile(QStringLiteral("D:\\Jobs\\Photo.tif"), "II*\0");
    // The name fits the plate pattern of Photo.tif, so a plate pass would take this file along;
    // its survival is the evidence that there was none.
    host.writeFile(QStringLiteral("D:\\Jobs\\Photo.tif.C"), "not a plate: someone's other file");
    auto cat = host.catalog();
    const qint64 eps = cat.addRecord(QStringLiteral("D:\\Jobs\\Cover.eps"), QStringLiteral("EPSF"));
    const qint64 tif = cat.addRecord(QStringLiteral("D:\\Jobs\\Photo.tif"), QStringLiteral("TIFF"));
    // The EPS record has to come first: its type is then the one that could be carried over when
    // the read for Photo.tif fails.
    cat.selectRecords({ eps, tif });
    host.failOn(QStringLiteral("Record"), QStringLiteral("MacFileType"), 2, 75, QStringLiteral("type unreadable"));
    confirmPurge();
    dialogs.expectMessageBox(Answer::Ignore, velmora::testing::reportText(QStringLiteral("type unreadable"), 75));

    EXPECT_EQ(run(Tool::Purge), 0);

    EXPECT_FALSE(recordExists(eps));
    // Ignoring the unreadable type does not spare the record: its file and entry still go, and the
    // plate pass alone is left out.
    EXPECT_FALSE(recordExists(tif));
    EXPECT_EQ(entriesOf(QStringLiteral("D:\\Jobs")), QStringList { QStringLiteral("Photo.tif.C") });
}

TEST_F(PurgeTest, ATiffLosesItsFileAndRecordAndNoPlateIsLookedFor)
{
    host.writeFile(QStringLiteral("D:\\Jobs\\Photo.tif"), "II*\0");
    // This neighbour holds real EPS data, so it is the record's TIFF type and not the content of
    // the file that keeps it from being deleted.
    host.writeFile(QStringLiteral("D:\\Jobs\\Photo.tif.C"), kEps);
    auto cat = host.catalog();
    const qint64 id = cat.addRecord(QStringLiteral("D:\\Jobs\\Photo.tif"), QStringLiteral("TIFF"));
    cat.selectRecords({ id });
    confirmPurge();

    EXPECT_EQ(run(Tool::Purge), 0);

    EXPECT_FALSE(recordExists(id));
    EXPECT_EQ(entriesOf(QStringLiteral("D:\\Jobs")), QStringList { QStringLiteral("Photo.tif.C") });
    EXPECT_EQ(progress.texts, QStringList { QStringLiteral("Deleting file: Photo.tif") });
}

// A record whose file is missing is never deleted by this tool.
TEST_F(PurgeTest, AMissingFileKeepsItsRecordAndItsPlates)
{
    // The plate is written without its main file, so there is something a plate pass could delete.
    host.writeFile(QStringLiteral("D:\\Jobs\\Cover.eps.C"), kEps);
    auto cat = host.catalog();
    const qint64 id = cat.addRecord(QStringLiteral("D:\\Jobs\\Cover.eps"), QStringLiteral("EPSF"));
    cat.selectRecords({ id });
    confirmPurge();
    // Cancel gives up on the file; the record and the plate must then both be left as they were.
    dialogs.expectMessageBox(Answer::Cancel, QStringLiteral("Could not find file: D:\\Jobs\\Cover.eps"));

    EXPECT_EQ(run(Tool::Purge), 0);

    EXPECT_TRUE(recordExists(id));
    EXPECT_TRUE(exists(QStringLiteral("D:\\Jobs\\Cover.eps.C")));
}

} // namespace

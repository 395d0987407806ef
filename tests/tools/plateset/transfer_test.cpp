// Transfer Plate Sets: moves that never lose a file, on one file system and across two.

#include "platesetfixture.h"

#include "support/nonregularfiles.h"
#include "support/tmpfsmount.h"

#include "common/pathroutines.h"

#include <QDateTime>
#include <QFileInfo>

#include <unistd.h>

using namespace velmora;
using platform::Answer;
using velmora::testing::NonRegularFilesIn;
using velmora::testing::PlateSetTest;
using velmora::testing::reportText;
using velmora::testing::TmpfsMount;
using velmora::testing::Tool;

namespace {

// What host.writeEps writes, so a moved file can be compared with it byte for byte. Tests that
// must tell two files apart add a word of their own to it.
const QByteArray kEps = QByteArrayLiteral("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n%%EndComments\n");

// Answers the folder chooser of one run with the destination.
class ModalPersonForDestination
{
public:
    // For tests that call runGuarded themselves and so go without the person in run(). The
    // destination is captured by value because the chooser opens long after the constructor has
    // returned.
    explicit ModalPersonForDestination(const QString& destination)
    {
        m_person.then<common::ChooseFolder>([destination](common::ChooseFolder* chooser) {
            // The path has to be set before the click, which ends the dialog with whatever folder
            // is current.
            chooser->Dir1->setPath(destination);
            chooser->btnChoose->click();
        });
    }

private:
    velmora::testing::ModalPerson m_person;
};

// Adds to the shared fixture a ready-made set, Cover.eps with four plates, and the texts and names
// expected of it. The tests differ in what they spoil before the run: a read-only file, a full
// disk, a file already there, a name used twice.
class TransferTest : public PlateSetTest
{
protected:
    // D:\Jobs\Cover.eps with the four plates Cover.eps.C to .K, selected as one EPSF record.
    qint64 coverWithPlates(const QString& folder = QStringLiteral("D:\\Jobs\\"))
    {
        // The second argument asks for the four plates as well.
        host.writeEps(folder + QStringLiteral("Cover.eps"), true);
        // A new name on each call (Test1, Test2 and so on), so a test that loops gets a catalog
        // holding just the record of that pass.
        auto cat = host.catalog(QStringLiteral("Test%1").arg(++m_catalogs));
        const qint64 id = cat.addRecord(folder + QStringLiteral("Cover.eps"), QStringLiteral("EPSF"));
        cat.selectRecords({ id });
        return id;
    }

    // The progress texts a run should show for these names, in the order given: Cover.eps.C
    // becomes "Moving file: Cover.eps.C".
    QStringList moving(const QStringList& names) const
    {
        QStringList out;
        for (const QString& n : names)
            out << QStringLiteral("Moving file: ") + n;
        return out;
    }

    // Counts up for catalog names, and the Retry test draws its folder numbers from it too, so the
    // numbers there have gaps.
    int m_catalogs = 0;
    // In the order the tool works through them, C, M, Y, K. A folder listing from entriesOf is
    // sorted instead and gives C, K, M, Y, which is why the listings below are written out and not
    // compared with this.
    const QStringList kSet = { QStringLiteral("Cover.eps"), QStringLiteral("Cover.eps.C"),
        QStringLiteral("Cover.eps.M"), QStringLiteral("Cover.eps.Y"), QStringLiteral("Cover.eps.K") };
};

TEST_F(TransferTest, MovesTheSetAcrossTwoFileSystemsAndRepointsTheRecord)
{
    // Mounted over the folder behind E:, so D: and E: are two file systems and a plain rename
    // between them cannot work. The mount must come before E:\Dest is made, or the mount would
    // hide that folder.
    TmpfsMount otherDisk(16 * 1024 * 1024, native(QStringLiteral("E:\\")));
    if (!otherDisk.available())
        GTEST_SKIP() << otherDisk.reason().toStdString();
    const qint64 id = coverWithPlates();
    // A time long past and in whole seconds: a copy that kept the time of its own making would
    // differ from it clearly.
    const QDateTime written = QDateTime::fromString(QStringLiteral("2021-03-04T05:06:07"), Qt::ISODate);
    for (const QString& name : kSet) {
        QFile f(native(QStringLiteral("D:\\Jobs\\") + name));
        // Qt sets a file's time through an open handle, hence the open without any write.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    host.makeFolder(QStringLiteral("E:\\Dest"));

    EXPECT_EQ(run(Tool::Transfer), 0);

    EXPECT_EQ(assetOf(id), QStringLiteral("E:\\Dest\\Cover.eps"));
    EXPECT_EQ(progress.texts, moving(kSet));
    EXPECT_EQ(progress.shows, 1);
    EXPECT_EQ(entriesOf(QStringLiteral("E:\\Dest")),
        (QStringList { QStringLiteral("Cover.eps"), QStringLiteral("Cover.eps.C"), QStringLiteral("Cover.eps.K"),
            QStringLiteral("Cover.eps.M"), QStringLiteral("Cover.eps.Y") }));
    for (const QString& name : kSet) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(exists(QStringLiteral("D:\\Jobs\\") + name));
        // Content and time are both compared, since a move across file systems is a copy and a
        // delete and could lose the time on the way.
        EXPECT_EQ(contents(QStringLiteral("E:\\Dest\\") + name), kEps);
        EXPECT_EQ(QFileInfo(native(QStringLiteral("E:\\Dest\\") + name)).lastModified(), written);
    }
    EXPECT_EQ(chooserCaption, QStringLiteral("Please choose a folder to move the file(s) to:"));
    EXPECT_EQ(chooserOwner, nullptr);
    EXPECT_TRUE(dialogs.messageBoxes().isEmpty());
    EXPECT_TRUE(velmora::testing::loadedToolWindows().isEmpty());
    // The record follows its main file before the plates move, so even an Abort among them leaves it right.
    const QStringList calls = host.callTexts();
    // The place of the put in the host's log. indexOf gives -1 when there was no such call, and -1
    // would pass the comparison below, so that is ruled out first.
    const qsizetype put = calls.indexOf(QStringLiteral("Record.Asset(\"E:\\Dest\\Cover.eps\") put"));
    ASSERT_GE(put, 0) << calls.join(u'\n').toStdString();
    // Entry 1 belongs to the second text painted, that of the first plate, and holds the number of
    // host calls logged up to then.
    EXPECT_LE(put, progress.callsBefore.at(1));
}

TEST_F(TransferTest, ProgressIsAWindowWithoutControlBoxCentredAndGoneAtTheEnd)
{
    coverWithPlates();
    host.makeFolder(QStringLiteral("E:\\Dest"));
    EXPECT_EQ(run(Tool::Transfer), 0);
    // The window is gone by now; these values were noted by the watch when it was shown.
    EXPECT_EQ(progress.title, QStringLiteral("Velmora"));
    // With this hint Qt leaves out the default title bar buttons, so the ones tested next would be
    // there only if asked for by name.
    EXPECT_TRUE(progress.flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(progress.flags
        & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(progress.centred);
    EXPECT_TRUE(progress.labelCentred);
    EXPECT_TRUE(velmora::testing::loadedToolWindows().isEmpty());
}

// The host refuses the new path (here: it cannot read what the file holds). After Ignore the move is undone:
// the copy goes, the source stays, and the record keeps pointing at a file that is there, with its plates.
TEST_F(TransferTest, ANewPathTheHostRefusesUndoesTheCopy)
{
    const qint64 id = coverWithPlates();
    // Overwritten after the record was made and selected, so the refusal comes when the run sets
    // the new path and not while the test prepares it.
    host.writeFile(QStringLiteral("D:\\Jobs\\Cover.eps"), QByteArray("\x01\x02\x03 not a picture"));
    host.makeFolder(QStringLiteral("E:\\Dest"));
    expectIgnoredFailure(QStringLiteral("Could not move file: Cover.eps"));

    EXPECT_EQ(run(Tool::Transfer), 0);

    // The boxes are read by index below, so a wrong number of them must stop the test here.
    ASSERT_EQ(dialogs.messageBoxes().size(), 2);
    EXPECT_TRUE(dialogs.messageBoxes().at(0).text.endsWith(QStringLiteral("Error #50028")))
        << dialogs.messageBoxes().at(0).text.toStdString();
    EXPECT_EQ(dialogs.messageBoxes().at(1).icon, platform::Icon::Stop);
    EXPECT_EQ(assetOf(id), QStringLiteral("D:\\Jobs\\Cover.eps"));
    for (const QString& name : kSet)
        EXPECT_TRUE(exists(QStringLiteral("D:\\Jobs\\") + name)) << name.toStdString();
    // entriesOf lists hidden entries too, so this covers the undone copy as well as any temporary
    // file.
    EXPECT_TRUE(entriesOf(QStringLiteral("E:\\Dest")).isEmpty())
        << entriesOf(QStringLiteral("E:\\Dest")).join(u' ').toStdString();
    // One text alone: after the main file failed, no plate was begun.
    EXPECT_EQ(progress.texts, moving({ QStringLiteral("Cover.eps") }));
}

TEST_F(TransferTest, AFullDestinationWithIgnoreLeavesSourceRecordAndNoTemporaryFile)
{
    // 64 KiB, against 300 KiB and a short header for Big.eps (307,263 bytes): the copy must fail
    // part of the way, while Small.eps with its few dozen bytes fits once the failed copy has been
    // cleared away.
    TmpfsMount smallDisk(64 * 1024, native(QStringLiteral("E:\\")));
    if (!smallDisk.available())
        GTEST_SKIP() << smallDisk.reason().toStdString();
    host.writeFile(QStringLiteral("D:\\Jobs\\Big.eps"), kEps + QByteArray(300 * 1024, '%'));
    // A plate that would fit on the small disk. It still has to stay, because its main file did.
    host.writeEps(QStringLiteral("D:\\Jobs\\Big.eps.C"));
    host.writeEps(QStringLiteral("D:\\Jobs\\Small.eps"));
    host.makeFolder(QStringLiteral("E:\\Dest"));
    const QList<qint64> ids
        = selectedEps({ QStringLiteral("D:\\Jobs\\Big.eps"), QStringLiteral("D:\\Jobs\\Small.eps") });
    expectIgnoredFailure(QStringLiteral("Could not move file: Big.eps"));

    EXPECT_EQ(run(Tool::Transfer), 0);

    ASSERT_GE(dialogs.messageBoxes().size(), 1);
    EXPECT_TRUE(dialogs.messageBoxes().at(0).text.startsWith(QStringLiteral("The following error occured: Disk full")))
        << dialogs.messageBoxes().at(0).text.toStdString();
    EXPECT_TRUE(dialogs.messageBoxes().at(0).text.endsWith(QStringLiteral("Error #61")));
    EXPECT_EQ(assetOf(ids[0]), QStringLiteral("D:\\Jobs\\Big.eps"));
    EXPECT_EQ(contents(QStringLiteral("D:\\Jobs\\Big.eps")).size(), kEps.size() + 300 * 1024);
    EXPECT_TRUE(exists(QStringLiteral("D:\\Jobs\\Big.eps.C")));
    // The run goes on: the next record fits and is moved.
    EXPECT_EQ(assetOf(ids[1]), QStringLiteral("E:\\Dest\\Small.eps"));
    // Neither a part of Big.eps nor its plate may be here.
    EXPECT_EQ(entriesOf(QStringLiteral("E:\\Dest")), QStringList { QStringLiteral("Small.eps") });
}

TEST_F(TransferTest, AReadOnlyPlateIsCopiedAndStaysInTheSourceToo)
{
    const qint64 id = coverWithPlates();
    // On a POSIX system the rights of the folder decide whether a file may be deleted, not those
    // of the file. The refusal expected here is therefore made by the file layer the tool works
    // through, which honours the read-only state.
    setReadOnly(QStringLiteral("D:\\Jobs\\Cover.eps.M"));
    host.makeFolder(QStringLiteral("E:\\Dest"));
    expectIgnoredFailure(QStringLiteral("Could not delete source file: Cover.eps.M"));

    EXPECT_EQ(run(Tool::Transfer), 0);

    EXPECT_TRUE(dialogs.messageBoxes().at(0).text.endsWith(QStringLiteral("Error #75")));
    EXPECT_EQ(assetOf(id), QStringLiteral("E:\\Dest\\Cover.eps"));
    // The failed delete of M does not cut the run short: Y and K are announced and moved as well.
    EXPECT_EQ(progress.texts, moving(kSet));
    for (const QString& name : kSet) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(exists(QStringLiteral("E:\\Dest\\") + name));
        // Exactly one source may remain, the read-only one; the others must be gone.
        EXPECT_EQ(exists(QStringLiteral("D:\\Jobs\\") + name), name == QLatin1String("Cover.eps.M"));
    }
}

// The source that cannot be deleted keeps its plates beside it, and the record goes back to it.
TEST_F(TransferTest, AMainFileThatCannotBeDeletedKeepsItsRecordAndItsPlates)
{
    const qint64 id = coverWithPlates();
    setReadOnly(QStringLiteral("D:\\Jobs\\Cover.eps"));
    host.makeFolder(QStringLiteral("E:\\Dest"));
    expectIgnoredFailure(QStringLiteral("Could not delete source file: Cover.eps"));

    EXPECT_EQ(run(Tool::Transfer), 0);

    EXPECT_EQ(assetOf(id), QStringLiteral("D:\\Jobs\\Cover.eps"));
    // The copy of the main file stays in the destination although the record went back to its
    // source. No plate was copied beside it.
    EXPECT_EQ(entriesOf(QStringLiteral("E:\\Dest")), QStringList { QStringLiteral("Cover.eps") });
    for (const QString& name : kSet)
        EXPECT_TRUE(exists(QStringLiteral("D:\\Jobs\\") + name)) << name.toStdString();
    EXPECT_EQ(progress.texts, moving({ QStringLiteral("Cover.eps") }));
}

// The plates of a record are all copied before the first of their sources is deleted, so an Abort at a delete
// leaves the plates after it in both folders; none is lost.
TEST_F(TransferTest, AbortAmongThePlatesLeavesTheRecordOnItsMovedMainFile)
{
    const qint64 id = coverWithPlates();
    setReadOnly(QStringLiteral("D:\\Jobs\\Cover.eps.M"));
    host.makeFolder(QStringLiteral("E:\\Dest"));
    // Abort ends the run at once, so no "Could not delete source file" notice is scripted after
    // it, unlike after Ignore.
    dialogs.expectMessageBox(Answer::Abort);

    EXPECT_EQ(run(Tool::Transfer), 0);

    EXPECT_EQ(assetOf(id), QStringLiteral("E:\\Dest\\Cover.eps"));
    EXPECT_EQ(entriesOf(QStringLiteral("E:\\Dest")),
        (QStringList { QStringLiteral("Cover.eps"), QStringLiteral("Cover.eps.C"), QStringLiteral("Cover.eps.K"),
            QStringLiteral("Cover.eps.M"), QStringLiteral("Cover.eps.Y") }));
    // The deletes run in the order C, M, Y, K: C was gone already, M was refused, and Y and K were
    // not reached. The main file had left before the plates began.
    EXPECT_EQ(entriesOf(QStringLiteral("D:\\Jobs")),
        (QStringList { QStringLiteral("Cover.eps.K"), QStringLiteral("Cover.eps.M"), QStringLiteral("Cover.eps.Y") }));
    EXPECT_TRUE(velmora::testing::loadedToolWindows().isEmpty());
}

// Two selected records whose files have one name: the second must not replace the first one's moved file, whose
// source is gone.
TEST_F(TransferTest, ASecondFileOfTheSameNameNeverReplacesWhatThisRunMoved)
{
    // Each of the four files gets content of its own, so the checks can tell whose file lies in
    // the destination and not merely that one does.
    host.writeFile(QStringLiteral("D:\\A\\Cover.eps"), kEps + "first");
    host.writeFile(QStringLiteral("D:\\A\\Cover.C"), kEps + "first plate");
    host.writeFile(QStringLiteral("D:\\B\\Cover.eps"), kEps + "second");
    host.writeFile(QStringLiteral("D:\\B\\Cover.C"), kEps + "second plate");
    host.makeFolder(QStringLiteral("E:\\Dest"));
    const QList<qint64> ids = selectedEps({ QStringLiteral("D:\\A\\Cover.eps"), QStringLiteral("D:\\B\\Cover.eps") });
    // No replace question: its Yes could not be kept.
    dialogs.expectMessageBox(Answer::Retry);
    expectIgnoredFailure(QStringLiteral("Could not move file: Cover.eps"));

    EXPECT_EQ(run(Tool::Transfer), 0);

    const QString report = dialogs.messageBoxes().at(0).text;
    EXPECT_TRUE(report.contains(QStringLiteral("E:\\Dest\\Cover.eps"))) << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("Error #58"))) << report.toStdString();
    EXPECT_EQ(assetOf(ids[0]), QStringLiteral("E:\\Dest\\Cover.eps"));
    EXPECT_EQ(assetOf(ids[1]), QStringLiteral("D:\\B\\Cover.eps"));
    EXPECT_EQ(contents(QStringLiteral("E:\\Dest\\Cover.eps")), kEps + "first");
    EXPECT_EQ(contents(QStringLiteral("E:\\Dest\\Cover.C")), kEps + "first plate");
    // The refused record keeps main file and plate together in its source; neither has been
    // touched.
    EXPECT_EQ(contents(QStringLiteral("D:\\B\\Cover.eps")), kEps + "second");
    EXPECT_EQ(contents(QStringLiteral("D:\\B\\Cover.C")), kEps + "second plate");
}

// A plate of another record of the run with the same name is not replaced either: it stays in its source.
TEST_F(TransferTest, APlateOfTheSameNameAsOneThisRunMovedStaysInItsSource)
{
    host.writeFile(QStringLiteral("D:\\A\\Cover.eps"), kEps);
    host.writeFile(QStringLiteral("D:\\A\\Cover.C"), kEps + "A's plate");
    // A main file without an extension. Cover and Cover.eps do not collide in the destination, but
    // both lead to a plate called Cover.C, so the clash arises among the plates alone.
    host.writeFile(QStringLiteral("D:\\B\\Cover"), kEps);
    host.writeFile(QStringLiteral("D:\\B\\Cover.C"), kEps + "B's plate");
    host.makeFolder(QStringLiteral("E:\\Dest"));
    const QList<qint64> ids = selectedEps({ QStringLiteral("D:\\A\\Cover.eps"), QStringLiteral("D:\\B\\Cover") });
    expectIgnoredFailure(QStringLiteral("Could not move file: Cover.C"));

    EXPECT_EQ(run(Tool::Transfer), 0);

    // The main file of the second record has moved and its record with it; just the plate stayed
    // behind.
    EXPECT_EQ(assetOf(ids[1]), QStringLiteral("E:\\Dest\\Cover"));
    EXPECT_EQ(contents(QStringLiteral("E:\\Dest\\Cover.C")), kEps + "A's plate");
    EXPECT_EQ(contents(QStringLiteral("D:\\B\\Cover.C")), kEps + "B's plate");
}

TEST_F(TransferTest, TheReplaceQuestionDecidesForTheWholeRecord)
{
    for (const Answer answer : { Answer::No, Answer::Yes }) {
        SCOPED_TRACE(platform::answerName(answer).toStdString());
        // Source and destination carry the answer in their names, so the second pass does not find
        // the files the first one left.
        const QString dest = QStringLiteral("E:\\Dest") + platform::answerName(answer);
        host.writeFile(dest + QStringLiteral("\\Cover.eps"), kEps + "old");
        const qint64 id = coverWithPlates(QStringLiteral("D:\\Jobs") + platform::answerName(answer) + u'\\');
        const QString question = dest + QStringLiteral("\\Cover.eps already exists!\n\r\n\rDo you want to replace it?");
        dialogs.expectMessageBox(answer, question);

        EXPECT_EQ(run(Tool::Transfer, dest), 0);

        // The list of boxes grows over both passes, so the last one belongs to this pass.
        const platform::MessageBox box = dialogs.messageBoxes().last();
        EXPECT_EQ(box.icon, platform::Icon::Exclamation);
        EXPECT_EQ(box.buttons, platform::Buttons::YesNo);
        EXPECT_EQ(box.defaultButton, 0);
        EXPECT_EQ(box.title, QStringLiteral("Velmora"));
        // The one answer about the main file decides every check below. With No even the plates
        // stay, though none of them exists in the destination; K, the last one worked on, stands
        // for them.
        const bool moved = answer == Answer::Yes;
        EXPECT_EQ(contents(dest + QStringLiteral("\\Cover.eps")), moved ? kEps : kEps + "old");
        const QString source = QStringLiteral("D:\\Jobs") + platform::answerName(answer) + u'\\';
        EXPECT_EQ(assetOf(id), moved ? dest + QStringLiteral("\\Cover.eps") : source + QStringLiteral("Cover.eps"));
        EXPECT_EQ(exists(dest + QStringLiteral("\\Cover.eps.K")), moved);
        EXPECT_EQ(exists(source + QStringLiteral("Cover.eps.K")), !moved);
        EXPECT_EQ(exists(source + QStringLiteral("Cover.eps")), !moved);
    }
}

// The destination is the file's own folder: the copy would be the file itself, fails, and nothing is deleted.
TEST_F(TransferTest, TheFilesOwnFolderAsDestinationNeverLosesIt)
{
    const qint64 id = coverWithPlates();
    // The file meets itself in the destination, so the replace question comes first. Yes is the
    // dangerous answer: a delete after a supposed copy would take the one file there is.
    dialogs.expectMessageBox(
        Answer::Yes, QStringLiteral("D:\\Jobs\\Cover.eps already exists!\n\r\n\rDo you want to replace it?"));
    expectIgnoredFailure(QStringLiteral("Could not move file: Cover.eps"));

    EXPECT_EQ(run(Tool::Transfer, QStringLiteral("D:\\Jobs")), 0);

    // Box 0 is the question, box 1 the report, box 2 the notice.
    EXPECT_TRUE(dialogs.messageBoxes().at(1).text.endsWith(QStringLiteral("Error #70")));
    EXPECT_EQ(assetOf(id), QStringLiteral("D:\\Jobs\\Cover.eps"));
    for (const QString& name : kSet)
        EXPECT_EQ(contents(QStringLiteral("D:\\Jobs\\") + name), kEps) << name.toStdString();
}

TEST_F(TransferTest, ADriveRootAsDestinationGetsNoSecondBackslash)
{
    const qint64 id = coverWithPlates();
    // This path ends in a backslash already, unlike E:\Dest. Joined carelessly it would give
    // E:\\Cover.eps, and the record would hold that.
    EXPECT_EQ(run(Tool::Transfer, QStringLiteral("E:\\")), 0);
    EXPECT_EQ(assetOf(id), QStringLiteral("E:\\Cover.eps"));
    EXPECT_TRUE(exists(QStringLiteral("E:\\Cover.eps.K")));
}

TEST_F(TransferTest, AMainFileMissingWithItsPlatesPresentIsSkippedAfterTheQuestion)
{
    const qint64 id = coverWithPlates();
    // Removed after the record was made, so the catalog points at a file that is gone while its
    // four plates are still there.
    QFile::remove(native(QStringLiteral("D:\\Jobs\\Cover.eps")));
    host.makeFolder(QStringLiteral("E:\\Dest"));
    dialogs.expectMessageBox(Answer::Cancel, QStringLiteral("Could not find file: D:\\Jobs\\Cover.eps"));

    EXPECT_EQ(run(Tool::Transfer), 0);

    const platform::MessageBox box = dialogs.messageBoxes().first();
    EXPECT_EQ(box.icon, platform::Icon::Exclamation);
    EXPECT_EQ(box.buttons, platform::Buttons::RetryCancel);
    EXPECT_EQ(box.defaultButton, 0);
    EXPECT_EQ(assetOf(id), QStringLiteral("D:\\Jobs\\Cover.eps"));
    EXPECT_TRUE(exists(QStringLiteral("D:\\Jobs\\Cover.eps.C")));
    EXPECT_TRUE(entriesOf(QStringLiteral("E:\\Dest")).isEmpty());
    // The missing file is noticed before the window comes up, and with no other record to move it
    // is not shown at all.
    EXPECT_EQ(progress.shows, 0);
}

// The destination holds another Cover.eps, the person agrees to replace it, then the host refuses the new path:
// the copy took the old file's place, so it stays (removing it would leave neither file in the destination), and
// the record stays with its source.
TEST_F(TransferTest, ACopyThatReplacedAFileStaysWhenTheHostRefusesThePath)
{
    const qint64 id = coverWithPlates();
    const QByteArray unreadable("\x01\x02\x03 not a picture");
    host.writeFile(QStringLiteral("D:\\Jobs\\Cover.eps"), unreadable);
    // This file makes the difference from the plain refusal above: there the destination was empty
    // before the copy, and the copy was removed again.
    host.writeFile(QStringLiteral("E:\\Dest\\Cover.eps"), kEps + "the file it replaces");
    dialogs.expectMessageBox(
        Answer::Yes, QStringLiteral("E:\\Dest\\Cover.eps already exists!\n\r\n\rDo you want to replace it?"));
    expectIgnoredFailure(QStringLiteral("Could not move file: Cover.eps"));

    EXPECT_EQ(run(Tool::Transfer), 0);

    EXPECT_TRUE(dialogs.messageBoxes().at(1).text.endsWith(QStringLiteral("Error #50028")))
        << dialogs.messageBoxes().at(1).text.toStdString();
    EXPECT_EQ(assetOf(id), QStringLiteral("D:\\Jobs\\Cover.eps"));
    // The old content is gone for good after the Yes, so what the destination holds now is the
    // copy of the source.
    EXPECT_EQ(contents(QStringLiteral("E:\\Dest\\Cover.eps")), unreadable) << "the copy that replaced the old file";
    EXPECT_EQ(contents(QStringLiteral("D:\\Jobs\\Cover.eps")), unreadable);
    for (const QString& name : kSet)
        EXPECT_TRUE(exists(QStringLiteral("D:\\Jobs\\") + name)) << name.toStdString();
    EXPECT_EQ(entriesOf(QStringLiteral("E:\\Dest")), QStringList { QStringLiteral("Cover.eps") });
}

// A person who makes the file writable when the error report comes, then answers Retry.
class FixingDialogs : public platform::ScriptedDialogs
{
public:
    // Runs while the tool still waits for its answer, so whatever it repairs is in place before
    // the Retry takes effect.
    std::function<void(const platform::MessageBox&)> beforeAnswer;
    Answer messageBox(const platform::MessageBox& box) override
    {
        // Calling an empty std::function throws, so the hook may be left unset.
        if (beforeAnswer)
            beforeAnswer(box);
        return ScriptedDialogs::messageBox(box);
    }
};

// A read-only source cannot be deleted after its copy; the person makes it writable and presses Retry. A change of
// permissions is no change of the file, so the Retry deletes it, and nothing is left behind.
TEST_F(TransferTest, RetryAfterMakingTheSourceWritableMovesIt)
{
    // Once the main file and once a plate, since the two are deleted at different stages of the
    // move.
    for (const char* readOnly : { "Cover.eps", "Cover.eps.M" }) {
        SCOPED_TRACE(readOnly);
        // The helper called next counts up as well. The first pass uses D:\Jobs1, catalog Test2
        // and E:\Dest2; the second uses D:\Jobs3, Test4 and E:\Dest4. No pass meets files of the
        // other.
        const QString folder = QStringLiteral("D:\\Jobs%1\\").arg(++m_catalogs);
        const qint64 id = coverWithPlates(folder);
        const QString dest = QStringLiteral("E:\\Dest%1").arg(m_catalogs);
        host.makeFolder(dest);
        const QString locked = folder + QString::fromUtf8(readOnly);
        setReadOnly(locked);
        FixingDialogs person;
        const velmora::testing::NoSurprises check(person);
        person.beforeAnswer = [&](const platform::MessageBox& box) {
            // The file becomes writable when the error report comes and not before, so the first
            // delete really fails.
            if (box.text.startsWith(QStringLiteral("The following error occured: "))) {
                ASSERT_EQ(::chmod(QFile::encodeName(native(locked)).constData(), 0644), 0);
            }
        };
        // A single box is scripted: a Retry that works brings neither a second report nor a
        // notice.
        person.expectMessageBox(Answer::Retry);
        ModalPersonForDestination chooser(dest);
        // Called directly because run() would use the fixture's own dialogs, and here the person
        // who repairs the file has to answer.
        EXPECT_EQ(
            common::runGuarded("TransferPlateSets", transferplatesets::Main,
                { host.connector(), person, cursor, host.files(), clipboard, urlOpener, clock, accounts, shellMove }),
            0);

        ASSERT_EQ(person.messageBoxes().size(), 1);
        EXPECT_TRUE(person.messageBoxes().first().text.contains(locked))
            << person.messageBoxes().first().text.toStdString();
        EXPECT_EQ(assetOf(id), dest + QStringLiteral("\\Cover.eps"));
        for (const QString& name : kSet) {
            EXPECT_FALSE(exists(folder + name)) << name.toStdString();
            EXPECT_EQ(contents(dest + u'\\' + name), kEps) << name.toStdString();
        }
        // Stricter than the loop: nothing else, such as a temporary file, may be left in the
        // source folder either.
        EXPECT_TRUE(entriesOf(folder).isEmpty()) << entriesOf(folder).join(u' ').toStdString();
    }
}

// A record whose asset is a named pipe, a socket or a device (here /dev/zero through a link on a drive): the copy
// is refused at once by name, the source stays, nothing is written, and the next record is moved.
TEST_F(TransferTest, APipeASocketAndADeviceAreRefusedByNameAndTheRunGoesOn)
{
    host.makeFolder(QStringLiteral("D:\\Odd"));
    host.makeFolder(QStringLiteral("E:\\Dest"));
    const QString pipe = QStringLiteral("D:\\Odd\\pipe.eps");
    const QString socketFile = QStringLiteral("D:\\Odd\\socket.eps");
    const QString device = QStringLiteral("D:\\Odd\\zero.eps");
    // Puts the three special files into the folder, which must exist by now, under the names
    // spelled out above. The check after it stops the test if one of them could not be made.
    const NonRegularFilesIn special(native(QStringLiteral("D:\\Odd")), QStringLiteral(".eps"));
    ASSERT_EQ(special.failure(), "");
    host.writeEps(QStringLiteral("D:\\Odd\\Plain.eps"));
    // The ordinary file comes last, so it is reached only if the run gets past all three refusals.
    const QList<qint64> ids = selectedEps({ pipe, socketFile, device, QStringLiteral("D:\\Odd\\Plain.eps") });
    // Must stay in the same order as paths, because the loop pairs them by index.
    const QStringList kinds
        = { QStringLiteral("a named pipe (FIFO)"), QStringLiteral("a socket"), QStringLiteral("a device") };
    const QStringList paths = { pipe, socketFile, device };
    for (int i = 0; i < 3; ++i) {
        // For the pipe the text reads "Path/File access error: D:\Odd\pipe.eps is a named pipe
        // (FIFO), not a file". Each refusal takes two boxes, so six are scripted.
        dialogs.expectMessageBox(Answer::Ignore,
            reportText(QStringLiteral("Path/File access error: %1 is %2, not a file").arg(paths[i], kinds[i]), 75));
        dialogs.expectMessageBox(
            Answer::OK, QStringLiteral("Could not move file: ") + common::FileNameOfPath(paths[i]));
    }

    EXPECT_EQ(run(Tool::Transfer), 0);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(assetOf(ids[i]), paths[i]);
    EXPECT_EQ(assetOf(ids[3]), QStringLiteral("E:\\Dest\\Plain.eps"));
    EXPECT_EQ(entriesOf(QStringLiteral("E:\\Dest")), QStringList { QStringLiteral("Plain.eps") });
}

} // namespace

namespace {
// A long file name has no blanks to break at: it wraps anywhere and stays inside the window.
TEST(ProgressWindow, ALongFileNameStaysInsideTheWindow)
{
    // The window is tested by itself, without a host, a run or the shared fixture.
    plateset::Progress progress;
    const QString text = QStringLiteral("Moving file: ")
        + QStringLiteral("Autumn_Catalogue_2024_Cover_Final_Approved_By_Client_Version_17_CMYK_Separations_For_"
                         "Offset_Printing.eps.C");
    // Shown before the text is set and measured, so that the label has its real size on the
    // screen.
    progress.showWithoutBlocking();
    progress.setText(text);
    // Asks for the space the whole text takes at the label's width, with the same alignment and
    // wrapping. Too many lines make this rectangle higher than the label, and the check below then
    // fails.
    const QRect needed = progress.Label->fontMetrics().boundingRect(
        progress.Label->contentsRect(), Qt::AlignCenter | Qt::TextWrapAnywhere, text);
    EXPECT_TRUE(progress.Label->contentsRect().contains(needed))
        << needed.width() << "x" << needed.height() << " in " << progress.Label->width() << "x"
        << progress.Label->height();
    // The text fitting its label is not enough; the label must also lie within the window and not
    // have grown past its edge.
    EXPECT_TRUE(progress.rect().contains(progress.Label->geometry()));
}
} // namespace

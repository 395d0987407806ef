/*
 * Runs the FileRebinder routine against an in-process host with scripted answers and checks which
 * file each selected record ends up with. A test adds and selects records, writes the candidate
 * files and queues the dialog answers in the order the records will be asked about, then starts
 * the routine. Results are read from the record's path and type, from the dialogs shown, and from
 * the host's log of Update calls, which tells whether a record was read again. File times matter
 * throughout, since the same file with an equal time gets no Update.
 */
#include "rebinder/FileRebinder/module.h"

#include "support/nonregularfiles.h"
#include "support/toolfixture.h"

#include "common/errorstyle.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;
using host::testing::InProcessHost;
using platform::Answer;
using platform::Icon;
using velmora::testing::NonRegularFilesIn;

namespace {

const QString kNoRecords
    = QStringLiteral("Please select one or more records to redirect the asset reference and try again!");
const QString kNotSupported
    = QStringLiteral("The asset you selected is not supported.\n\r\n\rDo you want to choose another?");
// kOld lies before kRecorded. A record holding kOld meets a newer file, and a file set to kOld is
// older than a record holding kRecorded.
const QDateTime kOld(QDate(2024, 1, 15), QTime(9, 30, 0));
const QDateTime kRecorded(QDate(2025, 6, 1), QTime(12, 0, 0));

// Takes a path on the real disk, as returned by writePicture() or nativePath(), not a drive path
// of the host. A failed assertion leaves only this helper: the test goes on, but is marked as
// failed.
void setModified(const QString& nativePath, const QDateTime& when)
{
    QFile f(nativePath);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

class RebinderTest : public velmora::testing::ToolFixture
{
protected:
    int run() { return runRoutine(filerebinder::Main, "FileRebinder"); }
    QString typeOf(qint64 id) { return recordOf(id).macFileType(); }
    // Counts failed calls too, since the log keeps them with their error number.
    int updates() { return int(host.callTexts(QStringLiteral("Update")).size()); }
    // shown() holds file dialogs and message boxes together in the order they appeared, so the
    // boxes are left out here.
    QStringList fileDialogTitles()
    {
        QStringList out;
        for (const platform::ShownDialog& shown : dialogs.shown())
            if (shown.kind == platform::ShownDialog::Kind::FileDialog)
                out << shown.fileDialog.title;
        return out;
    }
};

// Three records take three paths through one run: a cancel skips its record, while the other two
// each get the new path and one Update.
TEST_F(RebinderTest, CancelNewerAndOlderFileOfAnotherType)
{
    auto cat = host.catalog();
    const qint64 cancelled = cat.addRecord({ .asset = QStringLiteral("C:\\Jobs\\one.tif") });
    const qint64 newer = cat.addRecord(
        { .asset = QStringLiteral("C:\\Jobs\\two.jpg"), .type = QStringLiteral("JPEG"), .modified = kOld });
    const qint64 older = cat.addRecord(
        { .asset = QStringLiteral("C:\\Jobs\\Poster.eps"), .type = QStringLiteral("EPSF"), .modified = kRecorded });
    host.writePicture(QStringLiteral("D:\\New\\two.png"), InProcessHost::testPicture(1));
    // This file gets kOld against the record's kRecorded, so being newer cannot be the reason for
    // reading it again. The PNG above keeps the time of its writing, which is later than its
    // record's kOld.
    setModified(host.writePicture(QStringLiteral("D:\\New\\poster.jpg"), InProcessHost::testPicture(2), "JPEG"), kOld);
    cat.selectRecords({ cancelled, newer, older });

    dialogs.expectFileDialogCancel();
    dialogs.expectFileDialog(QStringLiteral("D:\\New\\two.png"));
    dialogs.expectFileDialog(QStringLiteral("D:\\New\\poster.jpg"));
    EXPECT_EQ(run(), 0);

    EXPECT_EQ(assetOf(cancelled), QStringLiteral("C:\\Jobs\\one.tif"));
    EXPECT_EQ(assetOf(newer), QStringLiteral("D:\\New\\two.png"));
    EXPECT_EQ(typeOf(newer), QStringLiteral("PNGf")) << "a newer file is read again";
    EXPECT_EQ(assetOf(older), QStringLiteral("D:\\New\\poster.jpg"));
    EXPECT_EQ(typeOf(older), QStringLiteral("JPEG")) << "an older file of another type is read again too";
    EXPECT_EQ(updates(), 2);
    EXPECT_EQ(host.callTexts(QStringLiteral("Update")).first(), QStringLiteral("Record.Update(True) call"));

    EXPECT_EQ(fileDialogTitles(),
        QStringList({ QStringLiteral("Please choose the new location for 'one.tif'"),
            QStringLiteral("Please choose the new location for 'two.jpg'"),
            QStringLiteral("Please choose the new location for 'Poster.eps'") }));
    const platform::FileDialog& first = dialogs.shown().first().fileDialog;
    EXPECT_EQ(first.mode, platform::FileDialog::Mode::Open);
    EXPECT_EQ(first.fileName, QStringLiteral("C:\\Jobs\\one.tif")) << "the record's current file is proposed";
    EXPECT_TRUE(first.cancelError);
    EXPECT_TRUE(first.filter.isEmpty());
    EXPECT_EQ(first.flags,
        platform::FileDialog::FileMustExist | platform::FileDialog::HideReadOnly | platform::FileDialog::LongNames);
    EXPECT_TRUE(dialogs.messageBoxes().isEmpty()) << "a cancel shows nothing";
}

// Picking the file the record already describes changes nothing but the path.
TEST_F(RebinderTest, TheSameFileAtTheSameSecondIsNotReadAgain)
{
    auto cat = host.catalog();
    setModified(host.writePicture(QStringLiteral("C:\\Jobs\\same.png"), InProcessHost::testPicture(3)), kRecorded);
    // The record holds the very time set on the file above, so no Update is due. The path is still
    // written, as the single put counted below shows.
    const qint64 id = cat.addRecord(
        { .asset = QStringLiteral("C:\\Jobs\\same.png"), .type = QStringLiteral("PNGf"), .modified = kRecorded });
    // Without a backslash there is no folder to cut off, so the title shows the whole name. Its
    // dialog is cancelled and adds no put.
    const qint64 noBackslash = cat.addRecord({ .asset = QStringLiteral("loose.png") });
    cat.selectRecords({ id, noBackslash });
    dialogs.expectFileDialog(QStringLiteral("C:\\Jobs\\same.png"));
    dialogs.expectFileDialogCancel();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(updates(), 0);
    EXPECT_EQ(host.callTexts(QStringLiteral("Asset")).filter(QStringLiteral("put")).size(), 1);
    EXPECT_EQ(fileDialogTitles().last(), QStringLiteral("Please choose the new location for 'loose.png'"));
}

TEST_F(RebinderTest, AnUnsupportedFileAnsweredYesThenAGoodFile)
{
    auto cat = host.catalog();
    const qint64 id = cat.addRecord({ .asset = QStringLiteral("C:\\Jobs\\a.tif"), .modified = kOld });
    // The length is given because the data holds a zero byte, where a plain string would end: five
    // escaped bytes and the seven of " binary" make 12. The content is no picture, so the file is
    // refused as unsupported.
    host.writeFile(QStringLiteral("D:\\New\\junk.bin"), QByteArray("\x01\x02\x03\x00\x7f binary", 12));
    host.writePicture(QStringLiteral("D:\\New\\good.png"), InProcessHost::testPicture(4));
    cat.selectRecords({ id });
    dialogs.expectFileDialog(QStringLiteral("D:\\New\\junk.bin"));
    dialogs.expectMessageBox(Answer::Yes, kNotSupported);
    dialogs.expectFileDialog(QStringLiteral("D:\\New\\good.png"));
    EXPECT_EQ(run(), 0);

    EXPECT_EQ(assetOf(id), QStringLiteral("D:\\New\\good.png"));
    EXPECT_EQ(typeOf(id), QStringLiteral("PNGf"));
    const platform::MessageBox question = dialogs.messageBoxes().first();
    EXPECT_EQ(question.icon, Icon::Stop);
    EXPECT_EQ(question.buttons, platform::Buttons::YesNo);
    EXPECT_EQ(question.defaultButton, 0);
    EXPECT_EQ(question.title, QStringLiteral("Velmora"));
    // The dialog again, with the title unchanged and the refused file proposed.
    ASSERT_EQ(dialogs.shown().size(), 3);
    // Index 2 is the second file dialog: shown() has the first one at 0 and the question at 1.
    const platform::FileDialog& again = dialogs.shown()[2].fileDialog;
    EXPECT_EQ(again.title, QStringLiteral("Please choose the new location for 'a.tif'"));
    EXPECT_EQ(again.fileName, QStringLiteral("D:\\New\\junk.bin"));
}

// No gives up this record but not the run. The second record's dialog is cancelled, so an Update
// in the log could only come from the refused one.
TEST_F(RebinderTest, AnUnsupportedFileAnsweredNoGoesToTheNextRecord)
{
    auto cat = host.catalog();
    const qint64 first = cat.addRecord({ .asset = QStringLiteral("C:\\Jobs\\a.tif"), .modified = kOld });
    const qint64 second = cat.addRecord({ .asset = QStringLiteral("C:\\Jobs\\b.tif") });
    host.writeFile(QStringLiteral("D:\\New\\junk.bin"), QByteArray("\x01\x02\x03\x00\x7f binary", 12));
    cat.selectRecords({ first, second });
    dialogs.expectFileDialog(QStringLiteral("D:\\New\\junk.bin"));
    dialogs.expectMessageBox(Answer::No, kNotSupported);
    dialogs.expectFileDialogCancel();
    EXPECT_EQ(run(), 0);

    EXPECT_EQ(assetOf(first), QStringLiteral("C:\\Jobs\\a.tif")) << "the host kept the path";
    EXPECT_EQ(assetOf(second), QStringLiteral("C:\\Jobs\\b.tif"));
    EXPECT_EQ(updates(), 0) << "nothing of the refused record's steps runs after No";
    EXPECT_EQ(fileDialogTitles().last(), QStringLiteral("Please choose the new location for 'b.tif'"));
}

// The person's own dialogs, with a file that disappears right after it was chosen.
class VanishingDialogs : public platform::ScriptedDialogs
{
public:
    explicit VanishingDialogs(InProcessHost& host)
        : m_host(host)
    {
    }
    // The scripted answer is fetched first and the file removed before the routine receives the
    // path, so it gets a proper name for a file that is already gone. remove() works on the real
    // disk and therefore needs nativePath().
    QString fileDialog(const platform::FileDialog& dialog) override
    {
        const QString chosen = ScriptedDialogs::fileDialog(dialog);
        QFile::remove(m_host.nativePath(chosen));
        return chosen;
    }

private:
    InProcessHost& m_host;
};

TEST_F(RebinderTest, AFileDeletedBeforeUpdateIsReportedAndAbortEndsTheRun)
{
    VanishingDialogs vanishing(host);
    const velmora::testing::NoSurprises check(vanishing);
    auto cat = host.catalog();
    const qint64 first = cat.addRecord({ .asset = QStringLiteral("C:\\Jobs\\a.tif"), .modified = kOld });
    const qint64 second = cat.addRecord({ .asset = QStringLiteral("C:\\Jobs\\b.tif") });
    host.writePicture(QStringLiteral("D:\\New\\gone.png"), InProcessHost::testPicture(5));
    cat.selectRecords({ first, second });

    vanishing.expectFileDialog(QStringLiteral("D:\\New\\gone.png"));
    // The file's time cannot be read: Ignore runs the step the test guards, Update, which fails the same way.
    vanishing.expectMessageBox(Answer::Ignore);
    vanishing.expectMessageBox(Answer::Abort);
    // Called directly because run() would use the fixture's dialogs instead of these. The result
    // is 0 even though the run ends by Abort.
    EXPECT_EQ(common::runGuarded(
                  "FileRebinder", filerebinder::Main, { host.connector(), vanishing, cursor, host.files(), clipboard }),
        0);

    EXPECT_EQ(assetOf(first), QStringLiteral("D:\\New\\gone.png")) << "what the host accepted stays";
    EXPECT_EQ(assetOf(second), QStringLiteral("C:\\Jobs\\b.tif")) << "Abort leaves the rest untouched";
    const QList<platform::MessageBox> boxes = vanishing.messageBoxes();
    ASSERT_EQ(boxes.size(), 2);
    // Both failures, reading the file's time and Update, must give the same kind of report, with
    // the file's name inside and error 53 at the end.
    for (const platform::MessageBox& box : boxes) {
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("The following error occured: "))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("gone.png"))) << box.text.toStdString();
        EXPECT_TRUE(box.text.endsWith(QStringLiteral("\n\r\n\rError #53"))) << box.text.toStdString();
        EXPECT_EQ(box.flags(), 0x112);
    }
    // Ignore led to one Update, which failed and is logged with its error number. Abort answered
    // that second failure, so no further Update follows.
    EXPECT_EQ(
        host.callTexts(QStringLiteral("Update")), QStringList({ QStringLiteral("Record.Update(True) call !53") }));
}

TEST_F(RebinderTest, StopsWithoutACatalogOrASelection)
{
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Please open a catalog and try again!"));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::Exclamation);

    // This opens the catalog the first run lacked, but the record is not selected, so the second
    // run stops at the next check.
    host.catalog().addRecord(QStringLiteral("C:\\Jobs\\a.tif"));
    dialogs.expectMessageBox(Answer::OK, kNoRecords);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::Exclamation);
    EXPECT_TRUE(fileDialogTitles().isEmpty());
}

// Re-pointed from the EPS to a JPEG whose time is the very one the record holds: another file all the same, so
// the record is read again and no longer claims to be a separation set. The same file under another spelling of
// its name keeps the date rule.
TEST_F(RebinderTest, AnotherFileWithTheSameModificationTimeIsReadAgain)
{
    auto cat = host.catalog();
    // The old file exists with the record's own time, and the new one is given the same time
    // below. By times alone nothing has changed for poster, so its Update has to come from
    // noticing another file.
    host.writeFile(QStringLiteral("C:\\Jobs\\Poster.eps"), QByteArrayLiteral("%!PS-Adobe-3.0 EPSF-3.0\n"));
    setModified(host.nativePath(QStringLiteral("C:\\Jobs\\Poster.eps")), kRecorded);
    const qint64 poster = cat.addRecord(
        { .asset = QStringLiteral("C:\\Jobs\\Poster.eps"), .type = QStringLiteral("EPSF"), .modified = kRecorded });
    setModified(
        host.writePicture(QStringLiteral("D:\\New\\Poster.jpg"), InProcessHost::testPicture(4), "JPEG"), kRecorded);
    setModified(host.writePicture(QStringLiteral("C:\\Jobs\\same.png"), InProcessHost::testPicture(3)), kRecorded);
    const qint64 same = cat.addRecord(
        { .asset = QStringLiteral("C:\\Jobs\\same.png"), .type = QStringLiteral("PNGf"), .modified = kRecorded });
    cat.selectRecords({ poster, same });
    dialogs.expectFileDialog(QStringLiteral("D:\\New\\Poster.jpg"));
    // Differs from the recorded path in upper and lower case only, so it has to count as the same
    // file, and with equal times it gets no Update.
    dialogs.expectFileDialog(QStringLiteral("c:\\JOBS\\Same.PNG"));

    EXPECT_EQ(run(), 0);

    EXPECT_EQ(assetOf(poster), QStringLiteral("D:\\New\\Poster.jpg"));
    EXPECT_EQ(typeOf(poster), QStringLiteral("JPEG"));
    EXPECT_EQ(updates(), 1) << host.callTexts(QStringLiteral("Update")).join(u'\n').toStdString();
}

// A named pipe, a socket or a device chosen in the dialog: refused by name before the host is asked (whose open of
// a pipe would wait for a writer), the record left as it was, and the run goes on.
TEST_F(RebinderTest, APipeASocketOrADeviceIsRefusedByNameAndTheRecordStays)
{
    const QString folder = host.makeFolder(QStringLiteral("D:\\Odd"));
    // Kept for the whole test, since the run needs its pipe, socket and device. The chosen names
    // all end in .png, so the extension gives no reason to refuse them.
    const NonRegularFilesIn special(folder, QStringLiteral(".png"));
    ASSERT_EQ(special.failure(), "");
    auto cat = host.catalog();
    const QStringList chosen = { QStringLiteral("D:\\Odd\\pipe.png"), QStringLiteral("D:\\Odd\\socket.png"),
        QStringLiteral("D:\\Odd\\zero.png") };
    const QStringList kinds
        = { QStringLiteral("a named pipe (FIFO)"), QStringLiteral("a socket"), QStringLiteral("a device") };
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i)
        ids << cat.addRecord({ .asset = QStringLiteral("C:\\Jobs\\r%1.tif").arg(i) });
    cat.selectRecords(ids);
    for (int i = 0; i < 3; ++i) {
        dialogs.expectFileDialog(chosen[i]);
        // For i = 0 the inner text reads "Path/File access error: D:\Odd\pipe.png is a named pipe
        // (FIFO), not a file", and reportText() puts the handler's usual wording around it. The
        // two-argument arg() fills both places at once, so a percent sign in a path could not
        // disturb the second.
        dialogs.expectMessageBox(Answer::Ignore,
            common::HandlerStyle::reportText(automation::Error(automation::err::PathFileAccessError,
                QStringLiteral("Path/File access error: %1 is %2, not a file").arg(chosen[i], kinds[i]))));
    }

    EXPECT_EQ(run(), 0);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(assetOf(ids[i]), QStringLiteral("C:\\Jobs\\r%1.tif").arg(i));
    // With the vanished file, Ignore went on to Update; here it leaves the whole record alone and
    // the run moves to the next one.
    EXPECT_EQ(updates(), 0);
}

} // namespace

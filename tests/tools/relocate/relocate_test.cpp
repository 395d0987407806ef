/*
 * Runs the Relocate Directory window against a test host and real folders, and compares what
 * became of the files, of the records and of the dialogs. A test lays out folders and records,
 * queues the answers a person would give to message boxes and to the move's own questions, and
 * then calls cmdMove_Click or clicks a button. Answers have to be queued before the click, because
 * the move asks for them while it runs. The host, the dialogs, the shell move and the cursor come
 * from the fixture and keep logs that grow within one test, so some tests clear a log or compare
 * against an earlier count.
 */
#include "relocate/RelocateDirectory/frmmain.h"

#include "common/choosefolder.h"
#include "platform/ordinaryuser.h"
#include "platform/writerprocess.h"
#include "support/controls.h"
#include "support/modalperson.h"
#include "support/seconddisk.h"
#include "support/toolfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <vector>

using namespace velmora;
using host::testing::CatalogBuilder;
using platform::Answer;
using platform::FailureAnswer;
using platform::Icon;
using platform::ReplaceAnswer;
using relocate::frmMain;

namespace vt = velmora::testing;
using vt::kAppends;
using vt::kHoldsOpen;
using vt::setImmutable;
using vt::Writer;

namespace {

// Both fields use this same text, so FieldsMustNameExistingFolders tells them apart by where the
// focus lands.
const QString kValidFolder = QStringLiteral("Please specify a valid folder!");
const QString kNoRecordsQuestion
    = QStringLiteral("No records found for the specified source folder!\r\nRelocate Directory anyway?");

// Changes the process's current folder for one scope.
class ScopedCurrentFolder
{
public:
    // The old folder is read in the initializer, before the body changes it. The destructor puts
    // it back even when an ASSERT leaves the test early. The current folder belongs to the whole
    // process, so two of these must be nested and not interleaved.
    explicit ScopedCurrentFolder(const QString& path)
        : m_saved(QDir::currentPath())
    {
        EXPECT_TRUE(QDir::setCurrent(path));
    }
    ~ScopedCurrentFolder() { QDir::setCurrent(m_saved); }
    Q_DISABLE_COPY_MOVE(ScopedCurrentFolder)

private:
    QString m_saved;
};

// Order counts in the comparisons. Lists compared with tree() must be written in its sorted order,
// where capitals come before small letters.
QStringList L(const std::vector<const char*>& names)
{
    QStringList out;
    for (const char* n : names)
        out << QString::fromUtf8(n);
    return out;
}

// D: lies on the temporary folder's file system, E: on a disk of its own, so a move from D: to E: copies.
class RelocateTest : public vt::ToolFixture
{
protected:
    // The disk has to be in place before a test writes to E:, or the files would land in the
    // folder beneath the mount. Without such a disk the test is skipped, as a move on a single
    // file system could rename and would not exercise copying.
    void SetUp() override
    {
        disk = std::make_unique<vt::SecondDisk>(host.nativePath(QStringLiteral("E:\\")), "64m");
        if (!disk->unavailable().isEmpty())
            GTEST_SKIP() << disk->unavailable().toStdString();
        dialogs.watchCursor(&cursor);
    }

    // Sets the fields directly, without the browse buttons, and leaves the options at their
    // starting state, which is Move only. The caller owns the window and must keep it for as long
    // as it looks at its fields.
    std::unique_ptr<frmMain> window(const QString& source, const QString& destination)
    {
        auto w = std::make_unique<frmMain>(services());
        w->txtSourceFolder->setText(source);
        w->txtDestinationFolder->setText(destination);
        return w;
    }

    // The spring folder of the Part's example with a record for each file, and two neighbours that must stay.
    void springCatalog()
    {
        host.writeFile(QStringLiteral("D:\\Images\\Spring\\a.tif"), "alpha");
        host.writeFile(QStringLiteral("D:\\Images\\Spring\\raw\\b.tif"), "beta");
        host.writeFile(QStringLiteral("D:\\Images\\Summer\\c.tif"), "gamma");
        // "Springtime" begins with "Spring", so a comparison of paths that ignored the separator
        // would take this record along by mistake.
        host.writeFile(QStringLiteral("D:\\Images\\Springtime\\d.tif"), "delta");
        // The destination must exist beforehand, since the window refuses a folder that is not
        // there.
        host.makeFolder(QStringLiteral("E:\\Archive"));
        CatalogBuilder cat = host.catalog();
        a = cat.addRecord(QStringLiteral("D:\\Images\\Spring\\a.tif"));
        b = cat.addRecord(QStringLiteral("D:\\Images\\Spring\\raw\\b.tif"));
        c = cat.addRecord(QStringLiteral("D:\\Images\\Summer\\c.tif"));
        d = cat.addRecord(QStringLiteral("D:\\Images\\Springtime\\d.tif"));
    }

    // A missing file gives a marker text instead of an empty array, so it cannot be mistaken for
    // an empty file.
    QByteArray read(const QString& windowsPath)
    {
        QFile f(host.nativePath(windowsPath));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Gives paths relative to the folder with forward slashes, such as raw/b.tif. The iterator
    // promises no order, hence the sort. Links are listed but not entered, and hidden names are
    // included so that a left-over temporary file would show. A folder that does not exist gives
    // an empty list, just as an empty one does.
    QStringList tree(const QString& windowsPath)
    {
        QStringList out;
        const QString base = host.nativePath(windowsPath);
        QDirIterator it(
            base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next().mid(base.size() + 1);
        out.sort();
        return out;
    }
    // Reading the action is a host call and lands in the call log, so a test that compares the log
    // has to copy it first.
    qint32 catalogingAction() { return common::Application(host.application()).catalogingOptions().catalogingAction(); }

    // Being a member of the derived class, the disk is destroyed before the fixture's own members,
    // among them the host whose folder it is mounted on.
    std::unique_ptr<vt::SecondDisk> disk;
    // The records made by springCatalog(), which stay 0 in tests that do not call it.
    qint64 a = 0, b = 0, c = 0, d = 0;
};

TEST_F(RelocateTest, WindowHasEveryControlInItsStartingState)
{
    frmMain w(services());
    // The ampersands are part of the expected captions, so a changed keyboard shortcut fails here
    // as well.
    vt::expectControls(&w,
        { .objectName = QStringLiteral("frmMain"),
            .title = QStringLiteral("Relocate Directory"),
            .border = vt::Border::FixedDialog,
            .controls = {
                { QStringLiteral("txtSourceFolder"), QString() },
                { QStringLiteral("cmdBrowseSource"), QStringLiteral("...") },
                { QStringLiteral("txtDestinationFolder"), QString() },
                { QStringLiteral("cmdBrowseDestination"), QStringLiteral("...") },
                { QStringLiteral("opMoveOnly"), QStringLiteral("Mo&ve only") },
                { QStringLiteral("opAddNewFiles"), QStringLiteral("&Add only new files") },
                { QStringLiteral("opUpdateNewFolder"), QStringLiteral("&Update new folder") },
                { QStringLiteral("cmdMove"), QStringLiteral("&Move") },
                { QStringLiteral("cmdCancel"), QStringLiteral("&Close") },
            } });
    // The two labels are one control array, Label1(0) and Label1(1).
    EXPECT_EQ(w.Label1[0]->objectName(), QStringLiteral("Label1"));
    EXPECT_EQ(w.Label1[1]->objectName(), QStringLiteral("Label1"));
    EXPECT_EQ(w.Label1[0]->text(), QStringLiteral("&Old folder location:"));
    EXPECT_EQ(w.Label1[1]->text(), QStringLiteral("&New folder location:"));
    // The buddy is what makes the shortcut in a label's text move the focus to its field.
    EXPECT_EQ(w.Label1[0]->buddy(), w.txtSourceFolder);
    EXPECT_EQ(w.Label1[1]->buddy(), w.txtDestinationFolder);
    EXPECT_EQ(w.txtSourceFolder->text(), QString());
    EXPECT_EQ(w.txtDestinationFolder->text(), QString());
    EXPECT_TRUE(w.opMoveOnly->isChecked());
    EXPECT_FALSE(w.opAddNewFiles->isChecked() || w.opUpdateNewFolder->isChecked());
    // A click is used so that the exclusive behaviour of the group is exercised as a person would
    // trigger it.
    w.opUpdateNewFolder->click();
    EXPECT_FALSE(w.opMoveOnly->isChecked()) << "the three options are one group";
    // The chooser comes into being with the first use of a browse button.
    EXPECT_EQ(w.chooser(), nullptr);

    // Positions mean something only once the window has been shown and its layout applied.
    w.show();
    // One row for the options, Move at the bottom left and Close at the bottom right.
    EXPECT_EQ(w.opMoveOnly->y(), w.opUpdateNewFolder->y());
    EXPECT_LT(w.opMoveOnly->x(), w.opAddNewFiles->x());
    EXPECT_LT(w.opAddNewFiles->x(), w.opUpdateNewFolder->x());
    EXPECT_LT(w.cmdMove->x(), w.cmdCancel->x());
    EXPECT_GT(w.cmdMove->y(), w.opMoveOnly->y());
    // The sum is the last pixel column of the field. With x at 10 and a width of 100 the field
    // ends at 109, so the button must start at 110 or later.
    EXPECT_GT(w.cmdBrowseSource->x(), w.txtSourceFolder->x() + w.txtSourceFolder->width() - 1);
}

// The Part's example, across file systems, with a record spelled in other letter case beside it.
TEST_F(RelocateTest, MovesTheSpringFolderAndRewritesOnlyItsRecords)
{
    springCatalog();
    // The file is E.tif on disk while its record says d:\images\spring\e.tif. The two agree only
    // when letter case is ignored.
    host.writeFile(QStringLiteral("D:\\Images\\Spring\\E.tif"), "epsilon");
    const qint64 e = host.frontCatalog().addRecord(QStringLiteral("d:\\images\\spring\\e.tif"));
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
    auto w = window(QStringLiteral("D:\\Images\\Spring"), QStringLiteral("E:\\Archive"));

    w->cmdMove_Click();

    // The query narrows only to the volume and to folders starting with "images", which the Summer
    // and Springtime records fit as well. That those two keep their paths shows that the exact
    // choice is made on the results and not by the query.
    EXPECT_EQ(host.callTexts(QStringLiteral("Find")),
        QStringList { QStringLiteral("Catalog.Find(\"\tVolume Name\tcontains\td:\rand\tFolder Name\tstarts "
                                     "with\timages\") call") });
    EXPECT_EQ(assetOf(a), QStringLiteral("E:\\Archive\\a.tif"));
    EXPECT_EQ(assetOf(b), QStringLiteral("E:\\Archive\\raw\\b.tif"));
    // Only the folder part of a record is exchanged. The rest keeps the record's own spelling, so
    // it ends in e.tif although the file is still called E.tif.
    EXPECT_EQ(assetOf(e), QStringLiteral("E:\\Archive\\e.tif")) << "letter case does not keep a record behind";
    EXPECT_EQ(assetOf(c), QStringLiteral("D:\\Images\\Summer\\c.tif"));
    EXPECT_EQ(assetOf(d), QStringLiteral("D:\\Images\\Springtime\\d.tif"));
    EXPECT_EQ(tree(QStringLiteral("E:\\Archive")), L({ "E.tif", "a.tif", "raw", "raw/b.tif" }));
    EXPECT_EQ(read(QStringLiteral("E:\\Archive\\raw\\b.tif")), "beta");
    EXPECT_EQ(tree(QStringLiteral("D:\\Images\\Spring")), QStringList()) << "the emptied folder stays";
    EXPECT_EQ(read(QStringLiteral("D:\\Images\\Summer\\c.tif")), "gamma");
    // The folder is handed over as a whole in one call, not file by file, and questions asked
    // during the move belong to the window.
    EXPECT_EQ(shellMove.calls(), QStringList { QStringLiteral("D:\\Images\\Spring -> E:\\Archive") });
    EXPECT_EQ(shellMove.lastOwner(), w.get());
    // Records are rewritten only after the move, and no record is asked to save itself.
    EXPECT_TRUE(host.callTexts(QStringLiteral("Update")).isEmpty());
    // One change to busy and one back, although the closing box comes in between. The box itself
    // is shown while the pointer is still busy, as checked below.
    EXPECT_EQ(cursor.transitions(), L({ "busy", "default" }));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown().at(0).messageBox.icon, Icon::Information);
    EXPECT_EQ(dialogs.shown().at(0).messageBox.title, QStringLiteral("Velmora"));
    EXPECT_TRUE(dialogs.shown().at(0).cursorBusy);
    // The connection to the host outlasts the move, so a second click can use it again.
    EXPECT_TRUE(w->holdsHost());
}

// Cataloging needs the host's action set to suit the chosen option, but that setting belongs to
// the user. The window therefore reads it, changes it, catalogs and puts the old value back. Move
// only must not touch it at all.
TEST_F(RelocateTest, CatalogingOptionsSetTheActionOnlyWhileCataloging)
{
    struct Case
    {
        const char* option;
        qint32 before;
        qint32 during; // -1: no cataloging at all
    };
    // The value before differs from the value during in both cataloging cases, so a missing change
    // or a missing restore cannot go unnoticed.
    const Case cases[] = { { "opMoveOnly", 1, -1 }, { "opAddNewFiles", 1, 0 }, { "opUpdateNewFolder", 0, 1 } };
    springCatalog();
    QString from = QStringLiteral("D:\\Images\\Spring");
    QString to = QStringLiteral("E:\\Archive");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.option);
        // The test's own setting is logged too, so the log is cleared afterwards and holds only
        // the calls of the window.
        common::Application(host.application()).catalogingOptions().setCatalogingAction(k.before);
        host.clearLog();
        dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
        auto w = window(from, to);
        w->findChild<QRadioButton*>(QString::fromUtf8(k.option))->setChecked(true);

        w->cmdMove_Click();

        // Copied before catalogingAction() below adds another read to the log.
        const QStringList log = host.callTexts();
        QStringList cataloging;
        for (const QString& line : log)
            if (line.contains(QLatin1String("CatalogingAction")) || line.contains(QLatin1String("CatalogAsset")))
                cataloging << line;
        if (k.during < 0) {
            EXPECT_EQ(cataloging, QStringList());
        } else {
            // The order matters as much as the calls. The second case moves from E:\Archive back
            // to D:\Images\Spring, so it expects a read, a put of 0, CatalogAsset on
            // D:\Images\Spring and a put of 1.
            EXPECT_EQ(cataloging,
                (QStringList { QStringLiteral("CatalogingOptions.CatalogingAction() get"),
                    QStringLiteral("CatalogingOptions.CatalogingAction(%1) put").arg(k.during),
                    QStringLiteral("Catalog.CatalogAsset(\"%1\") call").arg(to),
                    QStringLiteral("CatalogingOptions.CatalogingAction(%1) put").arg(k.before) }));
        }
        EXPECT_EQ(catalogingAction(), k.before);
        EXPECT_EQ(tree(to), L({ "a.tif", "raw", "raw/b.tif" }));
        // This works because an emptied source folder is left standing and can serve as the next
        // destination. The records have followed the files, so each case again starts with records
        // under its source.
        std::swap(from, to); // and back again for the next case
    }
}

TEST_F(RelocateTest, NoRecordsQuestion)
{
    // A file without a record, in a catalog that has none: the search succeeds and finds nothing,
    // which is a question to the person and not an error.
    host.writeFile(QStringLiteral("D:\\Loose\\x.tif"), "x");
    host.makeFolder(QStringLiteral("E:\\Archive"));
    host.catalog();

    dialogs.expectMessageBox(Answer::No, kNoRecordsQuestion);
    auto w = window(QStringLiteral("D:\\Loose"), QStringLiteral("E:\\Archive"));
    w->cmdMove_Click();
    EXPECT_EQ(shellMove.calls(), QStringList()) << "No leaves the disk alone";
    EXPECT_EQ(tree(QStringLiteral("D:\\Loose")), L({ "x.tif" }));
    // Checked before the second click, which would add further changes of the pointer to the same
    // list.
    EXPECT_EQ(cursor.transitions(), L({ "busy", "default" }));
    ASSERT_EQ(dialogs.shown().size(), 1) << "no Finished!";
    EXPECT_EQ(dialogs.shown().at(0).messageBox.icon, Icon::Question);
    EXPECT_EQ(dialogs.shown().at(0).messageBox.buttons, platform::Buttons::YesNo);

    // Answers are taken in the order in which they are queued, so the question comes first and the
    // closing message second. The same window is used again, which shows that a refusal leaves it
    // ready for another try.
    dialogs.expectMessageBox(Answer::Yes, kNoRecordsQuestion).expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
    w->cmdMove_Click();
    EXPECT_EQ(tree(QStringLiteral("E:\\Archive")), L({ "x.tif" }));
}

TEST_F(RelocateTest, ReplaceAnsweredNoKeepsTheRecordAndBothFiles)
{
    springCatalog();
    // A file of the same name with other content at the destination is what makes the move ask
    // whether to replace it.
    host.writeFile(QStringLiteral("E:\\Archive\\a.tif"), "another alpha");
    shellMove.expectReplace(ReplaceAnswer::No, QStringLiteral("a.tif"));
    // The folder holds two files. a.tif stays because of the answer No and b.tif moves, so each of
    // the two record counts is one.
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral("1 of 2 files did not move.\r\n1 record was therefore left pointing at the old folder "
                       "location.\r\n1 record now points at the new folder location."));
    auto w = window(QStringLiteral("D:\\Images\\Spring"), QStringLiteral("E:\\Archive"));

    w->cmdMove_Click();

    // The record must stay with its own file. Pointing it at the destination would attach it to a
    // different picture of the same name.
    EXPECT_EQ(assetOf(a), QStringLiteral("D:\\Images\\Spring\\a.tif"));
    EXPECT_EQ(read(QStringLiteral("D:\\Images\\Spring\\a.tif")), "alpha");
    EXPECT_EQ(read(QStringLiteral("E:\\Archive\\a.tif")), "another alpha");
    EXPECT_EQ(assetOf(b), QStringLiteral("E:\\Archive\\raw\\b.tif"));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown().at(0).messageBox.icon, Icon::Exclamation);
}

// A destination of 1 MB takes three of the five files of 300 KB; the fourth is skipped, the fifth cancels.
TEST_F(RelocateTest, FullDestinationRepointsOnlyWhatArrived)
{
    // The folder must exist before the small disk can be mounted on it. The direction is reversed
    // here, from E: to D:, so that the limited disk is the destination.
    host.makeFolder(QStringLiteral("D:\\Small"));
    vt::SecondDisk small(host.nativePath(QStringLiteral("D:\\Small")), "1m", vt::SecondDisk::Need::SizeLimit);
    if (!small.unavailable().isEmpty())
        GTEST_SKIP() << small.unavailable().toStdString();
    CatalogBuilder cat = host.catalog();
    QList<qint64> ids;
    for (int i = 1; i <= 5; ++i) {
        const QString path = QStringLiteral("E:\\Big\\%1.txt").arg(i);
        // Three files take 921,600 bytes and fit into 1,048,576. A fourth would bring the total to
        // 1,228,800. Each file has its own letter, from 'b' for the first to 'f' for the fifth, so
        // swapped contents would be noticed.
        host.writeFile(path, QByteArray(300 * 1024, char('a' + i)));
        ids << cat.addRecord(path);
    }
    // The first answer is tied to 4.txt by name. The second takes the next failure, which is the
    // fifth file.
    shellMove.expectFailure(FailureAnswer::Skip, QStringLiteral("4.txt")).expectFailure(FailureAnswer::Cancel);
    // A skipped file and a file lost to the cancellation count alike as not moved. The three that
    // had arrived keep their new place, so cancelling does not undo anything.
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral("The move was cancelled.\r\n2 of 5 files did not move.\r\n2 records were therefore left "
                       "pointing at the old folder location.\r\n3 records now point at the new folder location."));
    auto w = window(QStringLiteral("E:\\Big"), QStringLiteral("D:\\Small"));

    w->cmdMove_Click();

    // The failed attempts at the fourth and fifth file must leave nothing behind on the full disk.
    EXPECT_EQ(tree(QStringLiteral("D:\\Small")), L({ "1.txt", "2.txt", "3.txt" })) << "no temporary file";
    EXPECT_EQ(tree(QStringLiteral("E:\\Big")), L({ "4.txt", "5.txt" }));
    for (int i = 1; i <= 5; ++i) {
        // The record and the file are checked against one path: files 1 to 3 at the destination, 4
        // and 5 at the source.
        const QString expected
            = i <= 3 ? QStringLiteral("D:\\Small\\%1.txt").arg(i) : QStringLiteral("E:\\Big\\%1.txt").arg(i);
        EXPECT_EQ(assetOf(ids.at(i - 1)), expected);
        EXPECT_EQ(read(expected), QByteArray(300 * 1024, char('a' + i)));
    }
}

TEST_F(RelocateTest, RootsAndSeparatorsGiveOneSeparator)
{
    springCatalog();
    // A source with a closing separator, into a drive's root.
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
    // The source ends in a separator and the destination root has one of its own. Joining them
    // carelessly would give a doubled separator, as in E:\\a.tif, or drop one.
    auto w = window(QStringLiteral("D:\\Images\\Spring\\"), QStringLiteral("E:\\"));
    w->cmdMove_Click();
    EXPECT_EQ(assetOf(a), QStringLiteral("E:\\a.tif"));
    EXPECT_EQ(assetOf(b), QStringLiteral("E:\\raw\\b.tif"));
    EXPECT_EQ(w->txtSourceFolder->text(), QStringLiteral("D:\\Images\\Spring")) << "the text as it was meant";

    // A drive's root as the source is refused, however it is written.
    for (const char* root : { "E:\\", "e:\\raw\\..", "E:" }) {
        // The three spellings are the plain root, a path that climbs back to it through "..", and
        // the bare drive letter. The test is on the resolved folder and not on the text.
        SCOPED_TRACE(root);
        dialogs.expectMessageBox(Answer::OK,
            QStringLiteral("Please specify a folder below the root of a drive or share as the old folder location!"));
        auto again = window(QString::fromUtf8(root), QStringLiteral("D:\\Images\\Spring"));
        // Cleared after the window is built, so that the empty log speaks for the click alone.
        host.clearLog();
        again->cmdMove_Click();
        EXPECT_EQ(host.callTexts(), QStringList()) << "refused before the host is asked";
        EXPECT_EQ(assetOf(a), QStringLiteral("E:\\a.tif"));
        EXPECT_EQ(read(QStringLiteral("E:\\a.tif")), "alpha");
    }
}

// A one-letter folder straight under a drive's root is a folder like any other.
TEST_F(RelocateTest, MovesAOneLetterFolderUnderTheRoot)
{
    // The neighbour D:\ab begins with the same characters as D:\a, so its record shows whether the
    // folder name is compared as a whole.
    host.writeFile(QStringLiteral("D:\\a\\x.tif"), "x");
    host.writeFile(QStringLiteral("D:\\ab\\y.tif"), "y");
    host.makeFolder(QStringLiteral("E:\\Archive"));
    CatalogBuilder cat = host.catalog();
    const qint64 x = cat.addRecord(QStringLiteral("D:\\a\\x.tif"));
    const qint64 y = cat.addRecord(QStringLiteral("D:\\ab\\y.tif"));
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
    auto w = window(QStringLiteral("D:\\a"), QStringLiteral("E:\\Archive"));
    w->cmdMove_Click();
    EXPECT_EQ(assetOf(x), QStringLiteral("E:\\Archive\\x.tif"));
    EXPECT_EQ(assetOf(y), QStringLiteral("D:\\ab\\y.tif"));
}

TEST_F(RelocateTest, RelativeFolderTextIsMadeAbsolute)
{
    springCatalog();
    // Set only after springCatalog() has created the folder that it enters.
    const ScopedCurrentFolder here(host.nativePath(QStringLiteral("D:\\Images")));
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
    auto w = window(QStringLiteral("spring"), QStringLiteral("E:\\Archive"));
    w->cmdMove_Click();
    // The text becomes absolute and also takes the letter case found on disk: "spring" turns into
    // D:\Images\Spring.
    EXPECT_EQ(w->txtSourceFolder->text(), QStringLiteral("D:\\Images\\Spring"));
    EXPECT_EQ(assetOf(a), QStringLiteral("E:\\Archive\\a.tif"));
}

TEST_F(RelocateTest, RefusesTheSameOrANestedDestinationBeforeTouchingAnything)
{
    springCatalog();
    // The second entry lies inside the source in other letter case, and the third resolves to the
    // source itself. Comparing the texts as typed would let both through.
    const char* destinations[] = { "D:\\Images\\Spring", "d:\\images\\SPRING\\raw", "D:\\Images\\Spring\\raw\\.." };
    for (const char* destination : destinations) {
        SCOPED_TRACE(destination);
        dialogs.expectMessageBox(Answer::OK,
            QStringLiteral("The new folder location must not be the old folder location or lie inside it!"));
        auto w = window(QStringLiteral("D:\\Images\\Spring"), QString::fromUtf8(destination));
        host.clearLog();
        w->cmdMove_Click();
        // Neither the host nor the shell move has been called, so the refusal comes before the
        // records are looked up.
        EXPECT_EQ(host.callTexts(), QStringList());
        EXPECT_EQ(shellMove.calls(), QStringList());
        EXPECT_EQ(tree(QStringLiteral("D:\\Images\\Spring")), L({ "a.tif", "raw", "raw/b.tif" }));
        EXPECT_EQ(assetOf(a), QStringLiteral("D:\\Images\\Spring\\a.tif"));
    }
}

TEST_F(RelocateTest, FieldsMustNameExistingFolders)
{
    springCatalog();
    struct Case
    {
        const char* source;
        const char* destination;
        bool sourceFocused;
    };
    // The source is tried empty, missing and as a file instead of a folder. The destination is
    // tried empty and on a drive that is not in the map.
    const Case cases[] = {
        { "", "E:\\Archive", true },
        { "D:\\Images\\Nowhere", "E:\\Archive", true },
        { "D:\\Images\\Spring\\a.tif", "E:\\Archive", true },
        { "D:\\Images\\Spring", "", false },
        { "D:\\Images\\Spring", "Q:\\Unmapped", false },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.source) + " / " + k.destination);
        dialogs.expectMessageBox(Answer::OK, kValidFolder);
        auto w = window(QString::fromUtf8(k.source), QString::fromUtf8(k.destination));
        host.clearLog();
        w->cmdMove_Click();
        EXPECT_EQ(host.callTexts(), QStringList());
        // The focus moves to the field at fault, so the person can correct it at once.
        EXPECT_EQ(w->focusWidget(), k.sourceFocused ? w->txtSourceFolder : w->txtDestinationFolder);
        EXPECT_EQ(assetOf(a), QStringLiteral("D:\\Images\\Spring\\a.tif"));
    }
}

// Native paths, as a file manager gives them: inside the drive map each field takes its drive form; outside it the
// message says so, names the mapped drives and says which of the two fields it is about.
TEST_F(RelocateTest, NativeFoldersAreTakenInTheirDriveFormAndOneOutsideTheMapIsNamedByItsField)
{
    springCatalog();
    // A temporary folder outside the folders that stand for the drives, so it has no drive form.
    QTemporaryDir elsewhere;
    struct Case
    {
        QString source;
        QString destination;
        const char* field;
        bool sourceFocused;
    };
    // In the second case the source is valid and only the destination lies outside. That shows
    // whether the message names the right field and whether the source has already been rewritten
    // by then.
    const Case cases[] = {
        { elsewhere.path(), QStringLiteral("E:\\Archive"), "The source folder", true },
        { host.nativePath(QStringLiteral("D:\\Images\\Spring")), elsewhere.path(), "The destination folder", false },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.field);
        // No text is given here because it contains a temporary path. Its parts are checked below.
        dialogs.expectMessageBox(Answer::OK);
        auto w = window(k.source, k.destination);
        host.clearLog();
        w->cmdMove_Click();
        EXPECT_EQ(host.callTexts(), QStringList());
        EXPECT_EQ(w->focusWidget(), k.sourceFocused ? w->txtSourceFolder : w->txtDestinationFolder);
        // The list of boxes grows with each case, so the last one belongs to this click.
        const platform::MessageBox said = dialogs.messageBoxes().last();
        EXPECT_TRUE(said.text.startsWith(QString::fromLatin1(k.field) + u' ' + QDir::cleanPath(elsewhere.path())))
            << said.text.toStdString();
        EXPECT_TRUE(said.text.contains(QLatin1String("lies outside the drive map"))) << said.text.toStdString();
        EXPECT_TRUE(said.text.contains(QLatin1String("D: ("))) << said.text.toStdString();
        EXPECT_EQ(said.icon, Icon::Exclamation);
        // The source was accepted and shown in its drive form, although the destination then
        // stopped the move.
        if (!k.sourceFocused) {
            EXPECT_EQ(w->txtSourceFolder->text(), QStringLiteral("D:\\Images\\Spring"));
        }
    }
}

TEST_F(RelocateTest, ConnectionAndCatalogFailuresStopBeforeTheDisk)
{
    springCatalog();
    // The first half has no host to connect to, and the second half has a host whose search fails.
    // The same window is used for both, so it must be able to connect after a failed try.
    host.inProcessConnector().setRunning(false);
    dialogs.expectMessageBox(Answer::OK);
    auto w = window(QStringLiteral("D:\\Images\\Spring"), QStringLiteral("E:\\Archive"));
    w->cmdMove_Click();
    ASSERT_EQ(dialogs.shown().size(), 1);
    // This box has the tool's own title and no icon, unlike the closing box of a move, which is
    // titled Velmora.
    EXPECT_EQ(dialogs.shown().at(0).messageBox.title, QStringLiteral("Relocate Directory"));
    EXPECT_EQ(dialogs.shown().at(0).messageBox.icon, Icon::None);
    EXPECT_FALSE(w->holdsHost());
    host.inProcessConnector().setRunning(true);

    // Find fails: nothing moves, no record changes, the pointer comes back.
    host.failOn(QStringLiteral("Catalog"), QStringLiteral("Find"), 1, 5, QStringLiteral("query refused"));
    // The number given to failOn returns in the text as Error #5. If the records are unknown,
    // moving the files would leave them pointing at nothing, so the disk is not touched.
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral("The records under D:\\Images\\Spring could not be read, so nothing was moved:\r\nquery "
                       "refused (Error #5)"));
    w->cmdMove_Click();
    EXPECT_EQ(shellMove.calls(), QStringList());
    EXPECT_EQ(tree(QStringLiteral("D:\\Images\\Spring")), L({ "a.tif", "raw", "raw/b.tif" }));
    // The failure leaves by another way than a finished move, and the busy pointer has to be
    // undone there as well.
    EXPECT_FALSE(cursor.isBusy());
}

TEST_F(RelocateTest, CatalogingFailureStillRestoresTheAction)
{
    springCatalog();
    // Starts at 0 because the Update option sets 1 while it catalogs. A restore skipped on failure
    // would leave 1 behind.
    common::Application(host.application()).catalogingOptions().setCatalogingAction(0);
    host.failOn(QStringLiteral("Catalog"), QStringLiteral("CatalogAsset"), 1, 75, QStringLiteral("disk trouble"));
    // By the time cataloging fails, the files have moved and their records have followed. The
    // message reports both, so the person knows that the move itself need not be repeated.
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral("Cataloging E:\\Archive failed: disk trouble (Error #75)\r\n2 records now point at the new "
                       "folder location."));
    auto w = window(QStringLiteral("D:\\Images\\Spring"), QStringLiteral("E:\\Archive"));
    w->opUpdateNewFolder->setChecked(true);
    w->cmdMove_Click();
    EXPECT_EQ(catalogingAction(), 0);
    EXPECT_EQ(assetOf(a), QStringLiteral("E:\\Archive\\a.tif"));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown().at(0).messageBox.icon, Icon::Stop);
}

// Faults a careful user meets on real files, from the window's Move to its closing box: which records follow their
// files, which stay with them, and what the person is told.
TEST_F(RelocateTest, FaultsOnRealFilesKeepEveryRecordWithItsFile)
{
    // Both checks run after each move, so an unexpected or unused answer is reported under the
    // trace of its own block and does not spill into the next.
    auto move = [&](const QString& from, const QString& to) {
        auto w = window(from, to);
        w->cmdMove_Click();
        vt::expectNoSurprises(dialogs);
        vt::expectNoSurprises(shellMove);
    };
    // The closing text for blocks with two files and two records of which one stays. Blocks with
    // other counts write their own.
    const QString leftOne = QStringLiteral("1 of 2 files did not move.\r\n1 record was therefore left pointing at the "
                                           "old folder location.\r\n1 record now points at the new folder location.");
    {
        SCOPED_TRACE("a program holds a file open for writing");
        host.writeFile(QStringLiteral("D:\\T2\\log.tif"), "log\n");
        host.writeFile(QStringLiteral("D:\\T2\\pic.tif"), "pic");
        host.makeFolder(QStringLiteral("E:\\T2dest"));
        // Each block uses a catalog of its own name, so records of an earlier block do not enter
        // its counts.
        CatalogBuilder cat = host.catalog(QStringLiteral("Writer"));
        const qint64 log = cat.addRecord(QStringLiteral("D:\\T2\\log.tif"));
        const qint64 pic = cat.addRecord(QStringLiteral("D:\\T2\\pic.tif"));
        // The writer keeps the file open during the whole move. Removing the original would let
        // later writes go to a file that no longer has a name.
        Writer writer(host.nativePath(QStringLiteral("D:\\T2\\log.tif")), kHoldsOpen);
        shellMove.expectFailure(FailureAnswer::Skip, QStringLiteral("log.tif"));
        dialogs.expectMessageBox(Answer::OK, leftOne);
        move(QStringLiteral("D:\\T2"), QStringLiteral("E:\\T2dest"));
        EXPECT_EQ(assetOf(log), QStringLiteral("D:\\T2\\log.tif"));
        EXPECT_EQ(assetOf(pic), QStringLiteral("E:\\T2dest\\pic.tif"));
        ASSERT_TRUE(writer.poke("wrote"));
        // The line written after the move arrives in the file that the record still points to, so
        // nothing the other program saves is lost.
        EXPECT_EQ(read(QStringLiteral("D:\\T2\\log.tif")), "log\nline\n");
        EXPECT_EQ(tree(QStringLiteral("E:\\T2dest")), L({ "pic.tif" }));
    }
    {
        SCOPED_TRACE("a program appends to a file right after its copy");
        host.writeFile(QStringLiteral("D:\\T8\\log.tif"), "first");
        host.writeFile(QStringLiteral("D:\\T8\\pic.tif"), "pic");
        host.makeFolder(QStringLiteral("E:\\T8dest"));
        CatalogBuilder cat = host.catalog(QStringLiteral("Appender"));
        const qint64 log = cat.addRecord(QStringLiteral("D:\\T8\\log.tif"));
        Writer appender(host.nativePath(QStringLiteral("D:\\T8\\log.tif")), kAppends);
        // The hook runs between the copy of a file and the removal of its original. Appending
        // there makes the finished copy out of date, which the move has to notice before it
        // deletes anything.
        shellMove.setAfterCopyHook([&](const QString& nativeSource) {
            if (nativeSource.endsWith(QLatin1String("log.tif"))) {
                EXPECT_TRUE(appender.poke("wrote"));
            }
        });
        shellMove.expectFailure(FailureAnswer::Skip, QStringLiteral("log.tif"));
        // pic.tif has no record in this block. The text therefore has no sentence about records at
        // the new location, although that file did move.
        dialogs.expectMessageBox(Answer::OK,
            QStringLiteral("1 of 2 files did not move.\r\n1 record was therefore left pointing at the old folder "
                           "location."));
        move(QStringLiteral("D:\\T8"), QStringLiteral("E:\\T8dest"));
        // The hook refers to the writer of this block, which ends with the block, so it must not
        // stay set.
        shellMove.setAfterCopyHook({});
        EXPECT_EQ(assetOf(log), QStringLiteral("D:\\T8\\log.tif"));
        EXPECT_EQ(read(QStringLiteral("D:\\T8\\log.tif")), "first and more");
        // The outdated copy of log.tif is gone again, and only the file that moved remains.
        EXPECT_EQ(tree(QStringLiteral("E:\\T8dest")), L({ "pic.tif" }));
    }
    {
        SCOPED_TRACE("the folder holds a catalog the host has open");
        host.writeFile(QStringLiteral("D:\\T5\\a.tif"), "a");
        const QString job = host.nativePath(QStringLiteral("D:\\T5")) + QStringLiteral("/Job.vcat");
        host.application()->call(
            automation::Member::named(QStringLiteral("CreateCatalog")), { automation::Variant(job) });
        // The record is in a second catalog. The refusal must come from any open catalog found in
        // the folder, not only from the one whose records are to be moved.
        CatalogBuilder cat = host.catalog(QStringLiteral("Elsewhere"));
        const qint64 a = cat.addRecord(QStringLiteral("D:\\T5\\a.tif"));
        host.makeFolder(QStringLiteral("E:\\T5dest"));
        // The folder is compared with its own earlier listing, so the test need not know which
        // files the host creates beside a catalog.
        const QStringList before = tree(QStringLiteral("D:\\T5"));
        // The earlier blocks have left calls in the log, so only the difference counts.
        const int calls = int(shellMove.calls().size());
        dialogs.expectMessageBox(Answer::OK,
            QStringLiteral("The folder D:\\T5 holds the catalog D:\\T5\\Job.vcat, which is open in Velmora, so nothing "
                           "was moved. Close the catalog and try again!"));
        move(QStringLiteral("D:\\T5"), QStringLiteral("E:\\T5dest"));
        EXPECT_EQ(shellMove.calls().size(), calls);
        EXPECT_EQ(tree(QStringLiteral("D:\\T5")), before);
        EXPECT_EQ(assetOf(a), QStringLiteral("D:\\T5\\a.tif"));
        EXPECT_EQ(dialogs.shown().last().messageBox.icon, Icon::Exclamation);
    }
    {
        SCOPED_TRACE("a subfolder is a symbolic link");
        host.writeFile(QStringLiteral("D:\\Pictures\\pic.tif"), "picture");
        host.writeFile(QStringLiteral("D:\\T3\\a.tif"), "a");
        // The link holds an absolute native path, so it still leads to D:\Pictures after it has
        // been moved to E:.
        ASSERT_EQ(
            ::symlink(QFile::encodeName(host.nativePath(QStringLiteral("D:\\Pictures"))).constData(),
                QFile::encodeName(host.nativePath(QStringLiteral("D:\\T3")) + QStringLiteral("/link")).constData()),
            0);
        host.makeFolder(QStringLiteral("E:\\T3dest"));
        CatalogBuilder cat = host.catalog(QStringLiteral("Linked"));
        const qint64 pic = cat.addRecord(QStringLiteral("D:\\T3\\link\\pic.tif"));
        const qint64 a = cat.addRecord(QStringLiteral("D:\\T3\\a.tif"));
        dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
        move(QStringLiteral("D:\\T3"), QStringLiteral("E:\\T3dest"));
        // The record's path runs through the link. It follows because the link moved, even though
        // the picture itself stayed where it was.
        EXPECT_EQ(assetOf(pic), QStringLiteral("E:\\T3dest\\link\\pic.tif"));
        EXPECT_EQ(assetOf(a), QStringLiteral("E:\\T3dest\\a.tif"));
        EXPECT_EQ(read(QStringLiteral("E:\\T3dest\\link\\pic.tif")), "picture");
        EXPECT_EQ(read(QStringLiteral("D:\\Pictures\\pic.tif")), "picture") << "the link was not followed";
    }
    {
        SCOPED_TRACE("a folder inside cannot be read");
        host.writeFile(QStringLiteral("D:\\T4\\a.tif"), "a");
        host.writeFile(QStringLiteral("D:\\T4\\locked\\b.tif"), "b");
        host.makeFolder(QStringLiteral("E:\\T4dest"));
        CatalogBuilder cat = host.catalog(QStringLiteral("Locked"));
        const qint64 a = cat.addRecord(QStringLiteral("D:\\T4\\a.tif"));
        const qint64 b = cat.addRecord(QStringLiteral("D:\\T4\\locked\\b.tif"));
        const QByteArray locked = QFile::encodeName(host.nativePath(QStringLiteral("D:\\T4\\locked")));
        // Without any permission the folder can be seen but not listed, so the move cannot know
        // what it holds.
        ASSERT_EQ(::chmod(locked.constData(), 0), 0);
        // The readable a.tif stays as well: the move is refused as a whole, which is why two
        // records are counted as left.
        dialogs.expectMessageBox(Answer::OK,
            QStringLiteral(
                "Nothing was moved: The folder D:\\T4\\locked cannot be read (access is denied).\r\n2 records "
                "were therefore left pointing at the old folder location."));
        {
            // The superuser is not held back by permission bits, so the move has to run as an
            // ordinary user. The inner scope ends that state before the permissions are changed
            // back.
            const vt::OrdinaryUser ordinary;
            if (!ordinary.available())
                GTEST_SKIP() << ordinary.reason().toStdString();
            move(QStringLiteral("D:\\T4"), QStringLiteral("E:\\T4dest"));
        }
        // Needed before tree() and read access can reach into the folder again.
        ASSERT_EQ(::chmod(locked.constData(), 0700), 0);
        EXPECT_EQ(assetOf(a), QStringLiteral("D:\\T4\\a.tif"));
        EXPECT_EQ(assetOf(b), QStringLiteral("D:\\T4\\locked\\b.tif"));
        EXPECT_EQ(tree(QStringLiteral("D:\\T4")), L({ "a.tif", "locked", "locked/b.tif" }));
        EXPECT_EQ(tree(QStringLiteral("E:\\T4dest")), QStringList());
    }
    {
        SCOPED_TRACE("names at the destination differ only in letter case");
        // The source has A.TIF and Sub where the destination has a.tif and sub. On Windows these
        // would be the same names, while the native file system could hold both side by side.
        host.writeFile(QStringLiteral("D:\\Case\\A.TIF"), "new A");
        host.writeFile(QStringLiteral("D:\\Case\\Sub\\b.tif"), "b");
        host.writeFile(QStringLiteral("E:\\CaseDest\\a.tif"), "old a");
        host.writeFile(QStringLiteral("E:\\CaseDest\\sub\\x.tif"), "x");
        CatalogBuilder cat = host.catalog(QStringLiteral("Cases"));
        const qint64 big = cat.addRecord(QStringLiteral("D:\\Case\\A.TIF"));
        const qint64 sub = cat.addRecord(QStringLiteral("D:\\Case\\Sub\\b.tif"));
        // The question uses the spelling of the source file.
        shellMove.expectReplace(ReplaceAnswer::Yes, QStringLiteral("A.TIF"));
        dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
        move(QStringLiteral("D:\\Case"), QStringLiteral("E:\\CaseDest"));
        // The names already present at the destination are kept, and no second a.tif or sub
        // appears beside them. Only the content of a.tif is replaced, and x.tif stays in the
        // merged folder.
        EXPECT_EQ(tree(QStringLiteral("E:\\CaseDest")), L({ "a.tif", "sub", "sub/b.tif", "sub/x.tif" }));
        EXPECT_EQ(read(QStringLiteral("E:\\CaseDest\\a.tif")), "new A");
        // The records keep the spelling they had at the source, and they match the files when
        // letter case is ignored.
        EXPECT_EQ(assetOf(big), QStringLiteral("E:\\CaseDest\\A.TIF"));
        EXPECT_EQ(assetOf(sub), QStringLiteral("E:\\CaseDest\\Sub\\b.tif"));
    }
    {
        SCOPED_TRACE("the original cannot be removed until the person changes its attributes, then Retry");
        const QString ro = host.writeFile(QStringLiteral("D:\\T6\\ro.tif"), "ro");
        host.makeFolder(QStringLiteral("E:\\T6dest"));
        CatalogBuilder cat = host.catalog(QStringLiteral("Immutable"));
        const qint64 r = cat.addRecord(QStringLiteral("D:\\T6\\ro.tif"));
        // The permissions must be changed before the immutable flag is set, because the flag also
        // blocks changes to them.
        ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0444), 0);
        if (setImmutable(ro, true)) {
            // An immutable file can be read and copied but not removed, so the failure comes after
            // the copy. The function runs before Retry takes effect and lifts the flag first,
            // since the permissions cannot be changed until then.
            shellMove.expectFailure(FailureAnswer::Retry, QStringLiteral("ro.tif"), [&] {
                ASSERT_TRUE(setImmutable(ro, false));
                ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0644), 0);
            });
            dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
            move(QStringLiteral("D:\\T6"), QStringLiteral("E:\\T6dest"));
            EXPECT_EQ(assetOf(r), QStringLiteral("E:\\T6dest\\ro.tif"));
            EXPECT_EQ(tree(QStringLiteral("D:\\T6")), QStringList());
            EXPECT_EQ(tree(QStringLiteral("E:\\T6dest")), L({ "ro.tif" }));
        } else {
            RecordProperty("immutable", "this file system has no immutable flag; the case was not run");
        }
    }
    {
        SCOPED_TRACE("a move that stopped half way, run again");
        // a.tif moved already, b.tif copied but its original not yet removed, c.tif not reached; no record followed.
        host.writeFile(QStringLiteral("E:\\T7dest\\a.tif"), "a");
        host.writeFile(QStringLiteral("D:\\T7\\b.tif"), "b");
        host.writeFile(QStringLiteral("E:\\T7dest\\b.tif"), "b");
        host.writeFile(QStringLiteral("D:\\T7\\c.tif"), "c");
        // The first entry is the access time and the second the modification time. Giving both
        // copies of b.tif the same times, beside the same content, makes them look like a finished
        // copy. The move is then expected to complete without asking whether to replace the file.
        const struct timespec times[2] = { { 1600000000, 0 }, { 1500000000, 0 } };
        for (const char* path : { "D:\\T7\\b.tif", "E:\\T7dest\\b.tif" })
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(host.nativePath(QString::fromLatin1(path))).constData(),
                          times, 0),
                0);
        CatalogBuilder cat = host.catalog(QStringLiteral("Again"));
        // All three records still name the old folder, even that of a.tif, whose file is no longer
        // there. The run has to repoint it because the file is found at the destination.
        const QList<qint64> ids = cat.addRecords(
            { QStringLiteral("D:\\T7\\a.tif"), QStringLiteral("D:\\T7\\b.tif"), QStringLiteral("D:\\T7\\c.tif") });
        dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
        move(QStringLiteral("D:\\T7"), QStringLiteral("E:\\T7dest"));
        EXPECT_EQ(assetOf(ids[0]), QStringLiteral("E:\\T7dest\\a.tif"));
        EXPECT_EQ(assetOf(ids[1]), QStringLiteral("E:\\T7dest\\b.tif"));
        EXPECT_EQ(assetOf(ids[2]), QStringLiteral("E:\\T7dest\\c.tif"));
        EXPECT_EQ(tree(QStringLiteral("D:\\T7")), QStringList());
        EXPECT_EQ(tree(QStringLiteral("E:\\T7dest")), L({ "a.tif", "b.tif", "c.tif" }));
    }
}

// Records follow their files while the move goes on, a batch at a time, so that a move stopped in the middle leaves
// at most the last batch's records behind.
TEST_F(RelocateTest, RecordsFollowTheirFilesBatchByBatch)
{
    // More than two batches of 64, which take 128 files, so records must have followed well before
    // the last file is copied.
    constexpr int kFiles = 150;
    host.makeFolder(QStringLiteral("E:\\Batches"));
    QStringList paths;
    for (int i = 0; i < kFiles; ++i) {
        paths << QStringLiteral("D:\\Many\\f%1.tif").arg(i, 3, 10, QLatin1Char('0'));
        host.writeFile(paths.last(), "x");
    }
    const QList<qint64> ids = host.catalog().addRecords(paths);
    // Starts at -1 so that the test fails if the hook does not see the last file.
    int followedBeforeTheLast = -1;
    shellMove.setDuringCopyHook([&](const QString& nativeSource) {
        if (!nativeSource.endsWith(QStringLiteral("f%1.tif").arg(kFiles - 1)))
            return;
        // At this point 149 files come before the last one. If 64 of them still wait for their
        // originals to be removed, at least 85 records must already point to E:.
        followedBeforeTheLast = 0;
        for (const qint64 id : ids)
            followedBeforeTheLast += assetOf(id).startsWith(QLatin1String("E:\\")) ? 1 : 0;
    });
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
    auto w = window(QStringLiteral("D:\\Many"), QStringLiteral("E:\\Batches"));
    w->cmdMove_Click();
    // The hook refers to local variables of this test, so it is taken out before they go away.
    shellMove.setDuringCopyHook({});
    // Up to one batch of 64 copies waits for its sources to go; everything before it has followed.
    EXPECT_GE(followedBeforeTheLast, kFiles - 1 - 64);
    EXPECT_GE(shellMove.batches().size(), 2);
    for (const qint64 id : ids)
        EXPECT_TRUE(assetOf(id).startsWith(QLatin1String("E:\\Batches\\f"))) << assetOf(id).toStdString();
}

// The browse buttons ask the one chooser, which stays loaded and starts where it ended.
TEST_F(RelocateTest, BrowseButtonsAskTheFolderChooser)
{
    host.makeFolder(QStringLiteral("D:\\Images\\Spring"));
    // The chooser starts in the current folder when it is first opened, which is why the first
    // visit yields D:\Images.
    const ScopedCurrentFolder here(host.nativePath(QStringLiteral("D:\\Images")));
    frmMain w(services());
    w.show();
    vt::ModalPerson person;
    QString caption;
    // A click on a browse button does not return until the chooser is closed. What the person does
    // there is therefore queued beforehand, one entry for each of the three visits.
    person.then<common::ChooseFolder>([&](common::ChooseFolder* chooser) {
        caption = chooser->windowTitle();
        chooser->btnChoose->click();
    });
    person.then<common::ChooseFolder>([](common::ChooseFolder* chooser) { chooser->btnCancel->click(); });
    person.then<common::ChooseFolder>([](common::ChooseFolder* chooser) { chooser->btnChoose->click(); });

    w.cmdBrowseSource->click();
    EXPECT_EQ(caption, QStringLiteral("Choose Folder"));
    EXPECT_EQ(w.txtSourceFolder->text(), QStringLiteral("D:\\Images"));
    // Kept to compare after the last visit, where the same object must still be in use.
    common::ChooseFolder* first = w.chooser();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), &w);

    w.txtDestinationFolder->setText(QStringLiteral("kept"));
    // The folder is set between visits. The second visit is cancelled, and the third confirms
    // without choosing anything, so its result shows that the chooser kept its place.
    first->Dir1->setPath(QStringLiteral("D:\\Images\\Spring"));
    w.cmdBrowseDestination->click();
    EXPECT_EQ(w.txtDestinationFolder->text(), QStringLiteral("kept")) << "Cancel leaves the field";
    w.cmdBrowseDestination->click();
    EXPECT_EQ(w.txtDestinationFolder->text(), QStringLiteral("D:\\Images\\Spring")) << "it starts where it ended";
    EXPECT_EQ(w.chooser(), first);
    // All three queued visits must have taken place, so a button that opened nothing would be
    // noticed.
    EXPECT_TRUE(person.done());
}

} // namespace

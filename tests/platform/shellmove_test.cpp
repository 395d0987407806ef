/*
 * Runs a folder mover on real files and compares what lies in the source and the destination
 * afterwards with what its result reports. The fixture maps drive letters to subfolders of one
 * temporary folder, with U: on a second file system, so the same case can run as a rename and as a
 * copy. A test writes its tree, queues the answers it expects to give, calls moveContents and then
 * checks trees, contents, outcomes and the text of the boxes; the answers have to be queued before
 * the move asks for them. The kill tests run the move in a helper process instead, and the last
 * two tests drive the real Qt windows from a timer that fires during the move.
 */
#include "platform/files.h"
#include "platform/ordinaryuser.h"
#include "platform/qtshellmove.h"
#include "platform/scriptedshellmove.h"
#include "platform/writerprocess.h"
#include "support/scripted.h"
#include "support/seconddisk.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace velmora;
using platform::FailureAnswer;
using platform::FolderMoveResult;
using platform::MovedEntry;
using platform::ReplaceAnswer;
using Outcome = platform::MovedEntry::Outcome;

namespace vt = velmora::testing;
using vt::kAppends;
using vt::kHoldsOpen;
using vt::setImmutable;
using vt::Writer;

namespace {

// Keeps the order it is given. tree() sorts by character code, so expected names have to be
// written in that order: ".hidden" before "a.tif", and "raw" before "raw/b.tif".
QStringList L(const std::vector<const char*>& names)
{
    QStringList out;
    for (const char* n : names)
        out << QString::fromUtf8(n);
    return out;
}

// T: lies on the temporary folder's file system, U: on a tmpfs of its own (or /dev/shm).
class ShellMoveTest : public ::testing::Test
{
public: // for killMidMoveAndRunAgain too
    // Members are initialised in the order of their declaration, not of this list: tmp first, then
    // root, which makeMap() reads, then files, then move, which is built on files. Moving a
    // declaration can break that chain.
    ShellMoveTest()
        : root(QDir(tmp.path()).canonicalPath())
        , files(makeMap())
        , move(files)
    {
    }

    // The second disk goes onto the folder u, which makeMap() has already created in the
    // constructor. A skip issued here keeps the test body from running, which a constructor could
    // not do.
    void SetUp() override
    {
        disk = std::make_unique<vt::SecondDisk>(native(QStringLiteral("U:")), "64m");
        if (!disk->unavailable().isEmpty())
            GTEST_SKIP() << disk->unavailable().toStdString();
    }

    // Creates the two drive folders as well as the map, although it is const. It runs inside the
    // constructor's initialisers, so it may use root but no member declared after it.
    platform::DriveMap makeMap() const
    {
        QDir(root).mkpath(QStringLiteral("t"));
        QDir(root).mkpath(QStringLiteral("u"));
        platform::DriveMap map;
        map.addDrive(u'T', root + QStringLiteral("/t"));
        map.addDrive(u'U', root + QStringLiteral("/u"));
        return map;
    }

    // "T:\src\a.txt" as a native path; "T:" alone is the drive's folder.
    QString native(const QString& windows) const
    {
        // "T:\src\a.txt" loses its first two characters, becomes "/src/a.txt" and is put behind
        // root and "/t". The letter alone picks the folder and the drive map is not consulted, so
        // a drive mapped elsewhere, such as V: in the full disk test, has to be reached here
        // through its T: path.
        QString rest = windows.mid(2);
        rest.replace(u'\\', u'/');
        return root + u'/' + windows.left(1).toLower() + rest;
    }
    // Creates missing parent folders and replaces the content of an existing file. The assertions
    // end this helper alone; the calling test records the failure and goes on.
    void write(const QString& windows, const QByteArray& content) const
    {
        const QString path = native(windows);
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        ASSERT_EQ(f.write(content), content.size());
    }
    // A file that cannot be opened gives "<missing>" instead of empty bytes, so it cannot pass for
    // an empty file in a comparison.
    QByteArray read(const QString& windows) const
    {
        QFile f(native(windows));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // lstat looks at the name itself, so a symbolic link counts as present even when its target is
    // gone.
    bool exists(const QString& windows) const
    {
        struct stat st;
        return ::lstat(QFile::encodeName(native(windows)).constData(), &st) == 0;
    }
    // Every name below a folder, hidden ones too, relative and sorted.
    QStringList tree(const QString& windows) const
    {
        QStringList out;
        const QString base = native(windows);
        // Links are listed but not entered, because FollowSymlinks is not given. QDir::System is
        // needed for links whose target does not exist, which one of the cases below creates. A
        // folder that is missing gives the same empty list as an empty one, so where the
        // difference matters the folder has to be checked separately.
        QDirIterator it(
            base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next().mid(base.size() + 1);
        out.sort();
        return out;
    }
    // The source is compared as written, with backslashes and in its exact case. The pointer leads
    // into result.entries and is valid as long as that result lives and is not changed.
    static const MovedEntry* entryOf(const FolderMoveResult& result, const QString& source)
    {
        for (const MovedEntry& e : result.entries)
            if (e.source == source)
                return &e;
        return nullptr;
    }
    // A missing entry is recorded as a failure here, so a caller that checks for "not Moved"
    // cannot pass unnoticed on the NotReached returned in its place.
    static Outcome outcomeOf(const FolderMoveResult& result, const QString& source)
    {
        const MovedEntry* e = entryOf(result, source);
        EXPECT_TRUE(e) << "no entry for " << source.toStdString();
        return e ? e->outcome : Outcome::NotReached;
    }
    // st starts zeroed and the result of lstat is not checked, so a missing name gives inode 0.
    ino_t inode(const QString& windows) const
    {
        struct stat st
        {
        };
        ::lstat(QFile::encodeName(native(windows)).constData(), &st);
        return st.st_ino;
    }

    QTemporaryDir tmp;
    QString root;
    platform::Files files;
    platform::ScriptedShellMove move;
    // Bound to move, so it has to be declared after it; it is then also destroyed before it.
    vt::NoSurprises noSurprises { move };
    // Declared last and therefore destroyed first: the second disk goes before tmp deletes the
    // folder it lies on.
    std::unique_ptr<vt::SecondDisk> disk;
};

TEST_F(ShellMoveTest, MovesEveryEntryIntoTheDestinationOnOneAndAcrossFileSystems)
{
    for (const QString& destination : { QStringLiteral("T:\\dst"), QStringLiteral("U:\\dst") }) {
        SCOPED_TRACE(destination.toStdString());
        // The first pass leaves an emptied source and a filled T:\dst behind; both folders are
        // cleared so that each pass starts from the same tree.
        QDir(native(QStringLiteral("T:\\src"))).removeRecursively();
        QDir(native(destination)).removeRecursively();
        write(QStringLiteral("T:\\src\\a.tif"), "alpha");
        write(QStringLiteral("T:\\src\\.hidden"), "dot");
        write(QStringLiteral("T:\\src\\raw\\b.tif"), "beta");
        write(QStringLiteral("T:\\src\\raw\\deep\\c.tif"), QByteArray(300000, 'c'));
        // A folder without files has to arrive as well, which a mover that walks over files alone
        // would miss.
        QDir().mkpath(native(QStringLiteral("T:\\src\\empty")));
        QDir().mkpath(native(destination));
        // Taken before the move, since the inode number tells a renamed file from a new one with
        // the same content.
        const ino_t before = inode(QStringLiteral("T:\\src\\a.tif"));

        const FolderMoveResult result = move.moveContents(QStringLiteral("T:\\src"), destination);

        EXPECT_TRUE(result.complete()) << result.refusal.toStdString();
        EXPECT_EQ(tree(QStringLiteral("T:\\src")), QStringList());
        EXPECT_TRUE(QFileInfo(native(QStringLiteral("T:\\src"))).isDir()) << "the emptied source folder stays";
        EXPECT_EQ(
            tree(destination), L({ ".hidden", "a.tif", "empty", "raw", "raw/b.tif", "raw/deep", "raw/deep/c.tif" }));
        EXPECT_EQ(read(destination + QStringLiteral("\\raw\\deep\\c.tif")), QByteArray(300000, 'c'));
        // Counts files and not entries: a.tif, .hidden, b.tif and c.tif make 4, while the
        // destination tree has 7 names because empty, raw and raw\deep are folders.
        EXPECT_EQ(result.fileCount(), 4);
        EXPECT_EQ(result.filesMoved(), 4);
        for (const MovedEntry& e : result.entries)
            EXPECT_EQ(e.outcome, Outcome::Moved) << e.source.toStdString();
        const MovedEntry* b = entryOf(result, QStringLiteral("T:\\src\\raw\\b.tif"));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->target, destination + QStringLiteral("\\raw\\b.tif"));
        // On one file system a rename, the same file; across, a copy.
        if (destination.startsWith(u'T'))
            EXPECT_EQ(inode(destination + QStringLiteral("\\a.tif")), before);
        else
            EXPECT_NE(inode(destination + QStringLiteral("\\a.tif")), before);
    }
}

TEST_F(ShellMoveTest, KeepsTimesPermissionsAndDosAttributesAcrossFileSystems)
{
    write(QStringLiteral("T:\\src\\a.tif"), "alpha");
    write(QStringLiteral("T:\\src\\sub\\b.tif"), "beta");
    const QByteArray a = QFile::encodeName(native(QStringLiteral("T:\\src\\a.tif")));
    // Stores four bytes without a terminating zero. The Hidden attribute checked at the end is
    // read from this value, so it has to travel with the copy.
    ASSERT_EQ(::setxattr(a.constData(), "user.DOSATTRIB", "0x22", 4, 0), 0);
    ASSERT_EQ(::chmod(a.constData(), 0640), 0);
    // The first entry is the access time, the second the modification time. The odd nanoseconds
    // show whether the part below a second survives the copy.
    const struct timespec times[2] = { { 1600000000, 0 }, { 1500000000, 123456789 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, a.constData(), times, 0), 0);
    // Set after b.tif was written, because creating a file in a folder changes the folder's time.
    // The mover faces the same order: the time of the new sub holds only if it is set once its
    // contents have arrived.
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(native(QStringLiteral("T:\\src\\sub"))).constData(), times, 0), 0);
    QDir().mkpath(native(QStringLiteral("U:\\dst")));

    ASSERT_TRUE(move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("U:\\dst")).complete());

    const QByteArray moved = QFile::encodeName(native(QStringLiteral("U:\\dst\\a.tif")));
    struct stat st;
    ASSERT_EQ(::stat(moved.constData(), &st), 0);
    // The mask drops the file type, which st_mode carries too: a regular file with these
    // permissions has 0100640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    // getxattr adds no terminator. The zeroed buffer supplies it, so the QByteArray made from
    // value ends after the four bytes.
    char value[16] = {};
    EXPECT_EQ(::getxattr(moved.constData(), "user.DOSATTRIB", value, sizeof value), 4);
    EXPECT_EQ(QByteArray(value), QByteArray("0x22"));
    EXPECT_EQ(files.attributes(QStringLiteral("U:\\dst\\a.tif")) & platform::attr::Hidden, platform::attr::Hidden);
    ASSERT_EQ(::stat(QFile::encodeName(native(QStringLiteral("U:\\dst\\sub"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000) << "a folder made at the new place keeps its time";
}

// The destination holds a.txt and b.txt already, and the folder sub with x.txt; the source has a.txt, b.txt,
// c.txt and sub\y.txt. Answers to the replace questions decide what is replaced.
TEST_F(ShellMoveTest, AsksBeforeReplacingAndMergesFolders)
{
    // One row gives the answers to queue and the state they must lead to. It holds for both
    // drives, so a rename and a copy have to behave alike.
    struct Case
    {
        const char* name;
        QList<ReplaceAnswer> answers; // for a.txt, then b.txt
        QByteArray a, b; // what the destination's a.txt and b.txt hold afterwards
        bool cancelled;
        // Relative names as tree() gives them, folders included. For Cancel these are five names,
        // of which sub is no file, so filesLeft() must be 5 - 1 = 4; for "Yes then No" it is b.txt
        // alone, so 1.
        std::vector<const char*> leftInSource;
    };
    const Case cases[] = {
        { "Yes then No", { ReplaceAnswer::Yes, ReplaceAnswer::No }, "new a", "old b", false, { "b.txt" } },
        { "No then Yes", { ReplaceAnswer::No, ReplaceAnswer::Yes }, "old a", "new b", false, { "a.txt" } },
        { "Yes to All", { ReplaceAnswer::YesToAll }, "new a", "new b", false, {} },
        { "Cancel", { ReplaceAnswer::Cancel }, "old a", "old b", true,
            { "a.txt", "b.txt", "c.txt", "sub", "sub/y.txt" } },
    };
    for (const QString& drive : { QStringLiteral("T"), QStringLiteral("U") }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + drive.toStdString());
            const QString dst = drive + QStringLiteral(":\\dst");
            QDir(native(QStringLiteral("T:\\src"))).removeRecursively();
            QDir(native(dst)).removeRecursively();
            write(QStringLiteral("T:\\src\\a.txt"), "new a");
            write(QStringLiteral("T:\\src\\b.txt"), "new b");
            write(QStringLiteral("T:\\src\\c.txt"), "new c");
            write(QStringLiteral("T:\\src\\sub\\y.txt"), "y");
            write(dst + QStringLiteral("\\a.txt"), "old a");
            write(dst + QStringLiteral("\\b.txt"), "old b");
            write(dst + QStringLiteral("\\sub\\x.txt"), "x");
            // Queued in the order in which the mover comes to the files, a.txt before b.txt. Yes
            // to All and Cancel have one answer and queue nothing for b.txt, because no second
            // question may follow them.
            move.expectReplace(c.answers.at(0), QStringLiteral("a.txt"));
            if (c.answers.size() > 1)
                move.expectReplace(c.answers.at(1), QStringLiteral("b.txt"));

            const FolderMoveResult result = move.moveContents(QStringLiteral("T:\\src"), dst);
            // One mover serves all eight passes, so it is checked inside the loop; a mismatch is
            // then reported under the case that caused it and not under the next one.
            vt::expectNoSurprises(move);

            EXPECT_EQ(read(dst + QStringLiteral("\\a.txt")), c.a);
            EXPECT_EQ(read(dst + QStringLiteral("\\b.txt")), c.b);
            EXPECT_EQ(result.cancelled, c.cancelled);
            EXPECT_EQ(tree(QStringLiteral("T:\\src")), L(c.leftInSource));
            for (const QString& name : L(c.leftInSource))
                EXPECT_NE(
                    outcomeOf(result, QStringLiteral("T:\\src\\") + QString(name).replace(u'/', u'\\')), Outcome::Moved)
                    << name.toStdString();
            // After Cancel at a.txt nothing further is moved, so c.txt and sub\y.txt are not at
            // the destination and these checks do not apply.
            if (!c.cancelled) {
                EXPECT_EQ(read(dst + QStringLiteral("\\c.txt")), "new c");
                EXPECT_EQ(read(dst + QStringLiteral("\\sub\\x.txt")), "x") << "merged, not replaced";
                EXPECT_EQ(read(dst + QStringLiteral("\\sub\\y.txt")), "y");
                EXPECT_EQ(outcomeOf(result, QStringLiteral("T:\\src\\sub")), Outcome::Moved);
            }
            // Of what stayed, one is the folder sub when the move was cancelled.
            EXPECT_EQ(result.filesLeft(), int(c.leftInSource.size()) - (c.cancelled ? 1 : 0));
            // The question names both files.
            ASSERT_FALSE(move.asked().isEmpty());
            EXPECT_TRUE(move.asked().last().text.contains(QStringLiteral("5 bytes")));
        }
    }
}

TEST_F(ShellMoveTest, CancelInTheProgressWindowStopsBetweenFiles)
{
    for (const QString& drive : { QStringLiteral("T"), QStringLiteral("U") }) {
        SCOPED_TRACE(drive.toStdString());
        const QString dst = drive + QStringLiteral(":\\dst");
        QDir(native(QStringLiteral("T:\\src"))).removeRecursively();
        QDir().mkpath(native(dst));
        for (const char* name : { "1.txt", "2.txt", "3.txt", "4.txt" })
            write(QStringLiteral("T:\\src\\") + QLatin1String(name), name);
        // A new mover for each pass, so the count for cancelAfter and the list of progress names
        // start afresh and the fixture's mover is not left cancelling.
        platform::ScriptedShellMove cancelling(files);
        cancelling.cancelAfter(2);

        const FolderMoveResult result = cancelling.moveContents(QStringLiteral("T:\\src"), dst);

        EXPECT_TRUE(result.cancelled);
        // Files are taken in name order, and the cancel takes effect after the second has been
        // finished: 1.txt and 2.txt are complete at the destination, and 3.txt is not begun.
        EXPECT_EQ(cancelling.progress(), L({ "1.txt", "2.txt" }));
        EXPECT_EQ(tree(dst), L({ "1.txt", "2.txt" }));
        EXPECT_EQ(tree(QStringLiteral("T:\\src")), L({ "3.txt", "4.txt" }));
        // NotReached, as opposed to Skipped, marks a file that the move did not try.
        EXPECT_EQ(outcomeOf(result, QStringLiteral("T:\\src\\3.txt")), Outcome::NotReached);
        EXPECT_EQ(result.filesMoved(), 2);
        QDir(native(dst)).removeRecursively();
    }
}

// A 1 MB disk takes three files of 300 KB; the fourth does not fit (Skip), nor the fifth (Cancel). Every file is
// whole in one place, and no temporary file is left.
TEST_F(ShellMoveTest, FullDiskLeavesEveryFileWholeInOnePlace)
{
    // An ordinary folder on T: that serves as the mount point for the small disk.
    QDir().mkpath(native(QStringLiteral("T:\\small")));
    // The test depends on the limit being enforced: three files take 900 KB of 1024 KB, and the
    // 124 KB that remain cannot hold a fourth of 300 KB.
    vt::SecondDisk small(native(QStringLiteral("T:\\small")), "1m", vt::SecondDisk::Need::SizeLimit);
    if (!small.unavailable().isEmpty())
        GTEST_SKIP() << small.unavailable().toStdString();
    // A disk of its own for the new place; the map reaches it as V:.
    platform::DriveMap map = files.driveMap();
    // Added to a copy of the fixture's map. The fixture's own files and move do not know V:, which
    // is why the test builds a Files and a mover of its own.
    map.addDrive(u'V', native(QStringLiteral("T:\\small")));
    const platform::Files withSmall(map);
    platform::ScriptedShellMove filling(withSmall);
    const QStringList names = L({ "1.bin", "2.bin", "3.bin", "4.bin", "5.bin" });
    for (int i = 0; i < names.size(); ++i)
        write(QStringLiteral("T:\\src\\") + names.at(i), QByteArray(300 * 1024, char('a' + i)));
    // The two failures are answered in this order, the first for 4.bin. The second names no file;
    // the checks below show that it falls to 5.bin.
    filling.expectFailure(FailureAnswer::Skip, QStringLiteral("4.bin")).expectFailure(FailureAnswer::Cancel);

    const FolderMoveResult result = filling.moveContents(QStringLiteral("T:\\src"), QStringLiteral("V:\\"));
    vt::expectNoSurprises(filling);

    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(filling.asked().size(), 2);
    EXPECT_TRUE(filling.asked().at(0).text.contains(QStringLiteral("not enough space")))
        << filling.asked().at(0).text.toStdString();
    EXPECT_EQ(tree(QStringLiteral("T:\\small")), L({ "1.bin", "2.bin", "3.bin" })) << "no temporary file";
    EXPECT_EQ(tree(QStringLiteral("T:\\src")), L({ "4.bin", "5.bin" }));
    for (int i = 0; i < names.size(); ++i) {
        const QString where = i < 3 ? QStringLiteral("T:\\small\\") : QStringLiteral("T:\\src\\");
        EXPECT_EQ(read(where + names.at(i)), QByteArray(300 * 1024, char('a' + i))) << names.at(i).toStdString();
        // The file whose box is answered with Cancel counts as Skipped and not as NotReached,
        // because the mover had already tried it: both 4.bin and 5.bin end that way.
        EXPECT_EQ(
            outcomeOf(result, QStringLiteral("T:\\src\\") + names.at(i)), i < 3 ? Outcome::Moved : Outcome::Skipped);
    }
}

TEST_F(ShellMoveTest, FailureBoxRetriesAndASourceChangedDuringTheCopyStays)
{
    write(QStringLiteral("T:\\src\\grows.txt"), "first");
    write(QStringLiteral("T:\\src\\other.txt"), "other");
    QDir().mkpath(native(QStringLiteral("U:\\dst")));
    // Counts the copies of grows.txt alone, since the hook's name test comes first and cuts off
    // the increment for other files.
    int copies = 0;
    // Runs while a file is being copied. At the first copy of grows.txt copies is 0, so the text
    // is appended and the mover must notice the change; at the retry it is 1, nothing is appended,
    // and the copy of "first and more" stands.
    move.setDuringCopyHook([&](const QString& nativeSource) {
        // A writer appends to the file while its first copy is made; the retry finds it quiet.
        if (nativeSource.endsWith(QLatin1String("grows.txt")) && copies++ == 0) {
            QFile f(nativeSource);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(" and more");
        }
    });
    move.expectFailure(FailureAnswer::Retry, QStringLiteral("grows.txt"));

    const FolderMoveResult result = move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("U:\\dst"));

    ASSERT_EQ(move.asked().size(), 1);
    EXPECT_TRUE(move.asked().at(0).text.contains(QStringLiteral("changed while it was copied")))
        << move.asked().at(0).text.toStdString();
    EXPECT_TRUE(result.complete());
    EXPECT_EQ(read(QStringLiteral("U:\\dst\\grows.txt")), "first and more");
    EXPECT_EQ(tree(QStringLiteral("U:\\dst")), L({ "grows.txt", "other.txt" }));

    // The same again, skipped this time: the changed source stays, nothing of it at the target.
    write(QStringLiteral("T:\\src\\grows.txt"), "first");
    // Arms the hook again, so that the next copy of grows.txt is disturbed like the first.
    copies = 0;
    // Queued before two moves. The first is refused before it copies or asks anything, so this
    // answer is still waiting when the second needs it.
    move.expectFailure(FailureAnswer::Skip);
    // U:\new has not been made yet. The mover refuses instead of creating the destination, and the
    // hook's counter stays at 0.
    const FolderMoveResult skipped = move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("U:\\new"));
    EXPECT_EQ(skipped.refusal, QStringLiteral("The folder U:\\new does not exist"));
    QDir().mkpath(native(QStringLiteral("U:\\new")));
    const FolderMoveResult kept = move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("U:\\new"));
    EXPECT_EQ(read(QStringLiteral("T:\\src\\grows.txt")), "first and more");
    EXPECT_EQ(tree(QStringLiteral("U:\\new")), QStringList());
    EXPECT_EQ(outcomeOf(kept, QStringLiteral("T:\\src\\grows.txt")), Outcome::Skipped);
}

// Faults a careful user meets on real files, each on one file system and across two where that matters: what
// stays, what moves, what the person is asked, and that no copy or temporary file is left where it should not be.
TEST_F(ShellMoveTest, FaultsOnRealFilesLeaveEveryFileWholeAndSayWhy)
{
    // Gives each case empty folders. The chmod comes before the removal because a folder without
    // permissions cannot be listed and so not emptied; where there is no such folder it fails and
    // does no harm. T:\elsewhere is removed but not made again, since the case that needs it
    // creates it.
    auto clean = [&] {
        for (const char* folder : { "T:\\src", "T:\\dst", "U:\\dst", "T:\\elsewhere" }) {
            const QString path = native(QString::fromLatin1(folder));
            ::chmod(QFile::encodeName(path + QStringLiteral("/locked")).constData(), 0700);
            QDir(path).removeRecursively();
        }
        QDir().mkpath(native(QStringLiteral("T:\\src")));
        QDir().mkpath(native(QStringLiteral("T:\\dst")));
        QDir().mkpath(native(QStringLiteral("U:\\dst")));
    };
    auto noTemporaryFiles = [&](const QString& folder) {
        for (const QString& name : tree(folder))
            EXPECT_FALSE(name.contains(QLatin1String(".velmora-"))) << "a temporary file: " << name.toStdString();
    };
    // The text of the last box the mover showed.
    auto lastAsked = [&] { return move.asked().isEmpty() ? QString() : move.asked().last().text; };

    {
        SCOPED_TRACE("a writer holds the file open: it stays, and Retry moves it once the writer is done");
        clean();
        write(QStringLiteral("T:\\src\\log.txt"), "log\n");
        write(QStringLiteral("T:\\src\\other.txt"), "other");
        // Has to be running before the move starts, since it is the open handle that makes the
        // mover refuse the file.
        Writer writer(native(QStringLiteral("T:\\src\\log.txt")), kHoldsOpen);
        move.expectFailure(FailureAnswer::Skip, QStringLiteral("log.txt"));
        const FolderMoveResult skipped = move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("U:\\dst"));
        EXPECT_TRUE(lastAsked().contains(QStringLiteral("open for writing"))) << lastAsked().toStdString();
        EXPECT_EQ(outcomeOf(skipped, QStringLiteral("T:\\src\\log.txt")), Outcome::Skipped);
        EXPECT_EQ(tree(QStringLiteral("U:\\dst")), L({ "other.txt" }));
        // The poke makes the writer add "line\n" through the handle it kept. Finding it under the
        // source name shows that the skipped move left that very file in place and did not swap it
        // for a copy.
        ASSERT_TRUE(writer.poke("wrote"));
        EXPECT_EQ(read(QStringLiteral("T:\\src\\log.txt")), "log\nline\n") << "what it writes later is kept";

        // The callback ends the writer while the box is being answered, so the retry finds the
        // file no longer open. other.txt went with the first move, so log.txt is all that is left
        // to move.
        move.expectFailure(FailureAnswer::Retry, QStringLiteral("log.txt"), [&] { writer.stop(); });
        const FolderMoveResult retried = move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("U:\\dst"));
        EXPECT_TRUE(retried.complete());
        EXPECT_EQ(read(QStringLiteral("U:\\dst\\log.txt")), "log\nline\n");
        EXPECT_EQ(tree(QStringLiteral("T:\\src")), QStringList());
        vt::expectNoSurprises(move);
    }
    {
        SCOPED_TRACE("a writer appends right after the copy: the source stays whole, its copy goes");
        clean();
        write(QStringLiteral("T:\\src\\grows.txt"), "first");
        write(QStringLiteral("T:\\src\\other.txt"), "other");
        Writer appender(native(QStringLiteral("T:\\src\\grows.txt")), kAppends);
        int copies = 0;
        // Fires once the copy is complete, unlike the hook of the previous test. The copy is then
        // whole but out of date, and the mover can notice that only by looking at the source again
        // before removing it.
        move.setAfterCopyHook([&](const QString& nativeSource) {
            if (nativeSource.endsWith(QLatin1String("grows.txt")) && copies++ == 0) {
                EXPECT_TRUE(appender.poke("wrote"));
            }
        });
        move.expectFailure(FailureAnswer::Skip, QStringLiteral("grows.txt"));
        const FolderMoveResult skipped = move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("U:\\dst"));
        EXPECT_TRUE(lastAsked().contains(QStringLiteral("changed after it was copied"))) << lastAsked().toStdString();
        EXPECT_EQ(read(QStringLiteral("T:\\src\\grows.txt")), "first and more");
        EXPECT_EQ(tree(QStringLiteral("U:\\dst")), L({ "other.txt" })) << "the copy of the older state is gone";
        EXPECT_EQ(outcomeOf(skipped, QStringLiteral("T:\\src\\grows.txt")), Outcome::Skipped);

        // The hook appends once more during the next move. The source goes from "first and more"
        // to "first and more and more", and the retry has to copy that last state, not the one its
        // first copy saw.
        copies = 0;
        move.expectFailure(FailureAnswer::Retry, QStringLiteral("grows.txt"));
        const FolderMoveResult retried = move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("U:\\dst"));
        EXPECT_TRUE(retried.complete());
        EXPECT_EQ(read(QStringLiteral("U:\\dst\\grows.txt")), "first and more and more");
        EXPECT_EQ(tree(QStringLiteral("T:\\src")), QStringList());
        // The hook refers to copies and appender, which end with this block, so it must be gone
        // before a later case moves anything.
        move.setAfterCopyHook({});
        vt::expectNoSurprises(move);
    }
    for (const QString& dst : { QStringLiteral("T:\\dst"), QStringLiteral("U:\\dst") }) {
        SCOPED_TRACE("a symbolic link to a folder moves as the link, into " + dst.toStdString());
        clean();
        write(QStringLiteral("T:\\elsewhere\\pics\\pic.bmp"), "picture");
        // An absolute path outside the source. The link has to arrive with exactly these bytes,
        // neither resolved nor rewritten for its new place.
        const QByteArray target = QFile::encodeName(native(QStringLiteral("T:\\elsewhere\\pics")));
        ASSERT_EQ(
            ::symlink(target.constData(), QFile::encodeName(native(QStringLiteral("T:\\src\\link"))).constData()), 0);
        const FolderMoveResult result = move.moveContents(QStringLiteral("T:\\src"), dst);
        EXPECT_TRUE(result.complete());
        // readlink returns a length and writes no terminator, so the target is cut out of the
        // buffer with left(n).
        QByteArray link(4096, '\0');
        const ssize_t n = ::readlink(
            QFile::encodeName(native(dst + QStringLiteral("\\link"))).constData(), link.data(), size_t(link.size()));
        ASSERT_GT(n, 0) << "not a link at the new place";
        EXPECT_EQ(link.left(n), target);
        EXPECT_FALSE(exists(QStringLiteral("T:\\src\\link")));
        EXPECT_EQ(tree(QStringLiteral("T:\\elsewhere")), L({ "pics", "pics/pic.bmp" })) << "never followed";
        const MovedEntry* entry = entryOf(result, QStringLiteral("T:\\src\\link"));
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->link);
        // The link is handed over as a single item. Had the mover walked through it, pic.bmp would
        // show up here as well.
        EXPECT_EQ(move.batches(), QList<QStringList> { { QStringLiteral("T:\\src\\link") } });
    }
    for (const QString& dst : { QStringLiteral("T:\\dst"), QStringLiteral("U:\\dst") }) {
        SCOPED_TRACE("a folder that cannot be read refuses the move into " + dst.toStdString());
        clean();
        write(QStringLiteral("T:\\src\\a.txt"), "a");
        write(QStringLiteral("T:\\src\\locked\\secret.txt"), "secret");
        ASSERT_EQ(::chmod(QFile::encodeName(native(QStringLiteral("T:\\src\\locked"))).constData(), 0), 0);
        // Declared outside the inner block so that it outlives the change of user.
        FolderMoveResult result;
        {
            // Root may read a folder whatever its permissions, so the move has to run as an
            // ordinary user to be refused. The change ends with this block, before the permissions
            // are given back and the trees are listed.
            const vt::OrdinaryUser ordinary;
            if (!ordinary.available())
                GTEST_SKIP() << ordinary.reason().toStdString();
            result = move.moveContents(QStringLiteral("T:\\src"), dst);
        }
        EXPECT_EQ(result.refusal, QStringLiteral("The folder T:\\src\\locked cannot be read (access is denied)"));
        // The unreadable folder is found before anything moves, so a.txt, which could have been
        // moved, has no entry either and stays.
        EXPECT_TRUE(result.entries.isEmpty());
        // Needed before tree(), which has to look into locked itself.
        ASSERT_EQ(::chmod(QFile::encodeName(native(QStringLiteral("T:\\src\\locked"))).constData(), 0700), 0);
        EXPECT_EQ(tree(QStringLiteral("T:\\src")), L({ "a.txt", "locked", "locked/secret.txt" }));
        EXPECT_EQ(tree(dst), QStringList());
    }
    for (const QString& dst : { QStringLiteral("T:\\dst"), QStringLiteral("U:\\dst") }) {
        for (const ReplaceAnswer answer : { ReplaceAnswer::Yes, ReplaceAnswer::No }) {
            SCOPED_TRACE("names differing only in case at " + dst.toStdString() + ", answered "
                + replaceAnswerName(answer).toStdString());
            clean();
            // The file systems below tell A.TIF from a.tif, so the mover has to find the existing
            // name itself, for the file as for the folder Sub, or the destination would end up
            // with both spellings.
            write(QStringLiteral("T:\\src\\A.TIF"), "new A");
            write(QStringLiteral("T:\\src\\Sub\\y.txt"), "y");
            write(dst + QStringLiteral("\\a.tif"), "old a");
            write(dst + QStringLiteral("\\sub\\x.txt"), "x");
            move.expectReplace(answer, QStringLiteral("A.TIF"));
            const FolderMoveResult result = move.moveContents(QStringLiteral("T:\\src"), dst);
            vt::expectNoSurprises(move);
            EXPECT_TRUE(lastAsked().contains(QStringLiteral("\"A.TIF\""))) << lastAsked().toStdString();
            // The destination keeps its own spelling even when the content is replaced: after Yes,
            // a.tif holds "new A".
            EXPECT_EQ(tree(dst), L({ "a.tif", "sub", "sub/x.txt", "sub/y.txt" })) << "one name for each";
            EXPECT_EQ(read(dst + QStringLiteral("\\a.tif")), answer == ReplaceAnswer::Yes ? "new A" : "old a");
            EXPECT_EQ(tree(QStringLiteral("T:\\src")), answer == ReplaceAnswer::Yes ? QStringList() : L({ "A.TIF" }));
            // y.txt moves in either case, because merging Sub into sub asks nothing; A.TIF makes
            // it 2 after Yes.
            EXPECT_EQ(result.filesMoved(), answer == ReplaceAnswer::Yes ? 2 : 1);
        }
    }
    for (const QString& dst : { QStringLiteral("T:\\dst"), QStringLiteral("U:\\dst") }) {
        SCOPED_TRACE("two source names differing only in case meet at one name of " + dst.toStdString());
        clean();
        // Capitals sort before small letters, so A.TIF goes first and replaces "old". When a.tif
        // comes, the name is taken by a file of this same move, and that is reported as a failure,
        // not offered as a replacement, since a Yes there would destroy "upper".
        write(QStringLiteral("T:\\src\\A.TIF"), "upper");
        write(QStringLiteral("T:\\src\\a.tif"), "lower");
        write(dst + QStringLiteral("\\a.tif"), "old");
        move.expectReplace(ReplaceAnswer::Yes, QStringLiteral("A.TIF"));
        move.expectFailure(FailureAnswer::Skip, QStringLiteral("a.tif"));
        const FolderMoveResult result = move.moveContents(QStringLiteral("T:\\src"), dst);
        vt::expectNoSurprises(move);
        EXPECT_TRUE(lastAsked().contains(QStringLiteral("another file of this move"))) << lastAsked().toStdString();
        EXPECT_EQ(read(dst + QStringLiteral("\\a.tif")), "upper");
        EXPECT_EQ(read(QStringLiteral("T:\\src\\a.tif")), "lower") << "never replaced the file moved before it";
        EXPECT_EQ(outcomeOf(result, QStringLiteral("T:\\src\\a.tif")), Outcome::Skipped);
    }
    {
        SCOPED_TRACE("an original that cannot be removed: the person fixes it, Retry moves it");
        clean();
        write(QStringLiteral("T:\\src\\ro.txt"), "ro");
        const QString ro = native(QStringLiteral("T:\\src\\ro.txt"));
        ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0444), 0);
        // The permissions alone would not stop the removal, because deleting a name depends on the
        // folder and not on the file. The immutable flag does, and it lets the file be read, so
        // the copy succeeds and the removal fails.
        if (setImmutable(ro, true)) {
            move.expectFailure(FailureAnswer::Retry, QStringLiteral("ro.txt"), [&] {
                // Only the file's attributes change: its flags, its permissions and its DOS attributes.
                ASSERT_TRUE(setImmutable(ro, false));
                // Comes after the flag is cleared, since an immutable file takes no change of
                // permissions or attributes. The retry must not mistake these changes for new
                // content, as length and modification time are the same as before.
                ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0644), 0);
                ASSERT_EQ(::setxattr(QFile::encodeName(ro).constData(), "user.DOSATTRIB", "0x20", 4, 0), 0);
            });
            const FolderMoveResult result = move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("U:\\dst"));
            vt::expectNoSurprises(move);
            EXPECT_TRUE(lastAsked().contains(QStringLiteral("could not be removed (access is denied)")))
                << lastAsked().toStdString();
            EXPECT_TRUE(result.complete());
            EXPECT_EQ(read(QStringLiteral("U:\\dst\\ro.txt")), "ro");
            EXPECT_EQ(tree(QStringLiteral("T:\\src")), QStringList());
            // One name, so the copy made before the removal failed was neither left under a
            // temporary name nor doubled by the retry.
            EXPECT_EQ(tree(QStringLiteral("U:\\dst")), L({ "ro.txt" }));
        } else {
            setImmutable(ro, false);
            RecordProperty("immutable", "this file system has no immutable flag; the case was not run");
        }
    }
    {
        SCOPED_TRACE("what an earlier move left half done: a second name of the file, an identical copy");
        clean();
        write(QStringLiteral("T:\\src\\linked.txt"), "linked");
        // Both names now belong to one file. rename() between two names of the same file reports
        // success and changes nothing, so the mover has to remove the source name itself. No
        // answer is queued, because a file is not to be replaced by itself.
        ASSERT_EQ(::link(QFile::encodeName(native(QStringLiteral("T:\\src\\linked.txt"))).constData(),
                      QFile::encodeName(native(QStringLiteral("T:\\dst\\linked.txt"))).constData()),
            0);
        const FolderMoveResult same = move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("T:\\dst"));
        EXPECT_TRUE(same.complete());
        EXPECT_EQ(tree(QStringLiteral("T:\\src")), QStringList());
        EXPECT_EQ(read(QStringLiteral("T:\\dst\\linked.txt")), "linked");

        clean();
        write(QStringLiteral("T:\\src\\copied.txt"), "copied");
        write(QStringLiteral("U:\\dst\\copied.txt"), "copied");
        write(QStringLiteral("T:\\src\\other.txt"), "ccc");
        write(QStringLiteral("U:\\dst\\other.txt"), "CCC");
        // The same time on all four files leaves the bytes as the one difference: "ccc" and "CCC"
        // also have equal length. copied.txt must therefore pass without a question, while
        // other.txt must not be taken for finished.
        const struct timespec times[2] = { { 1600000000, 0 }, { 1500000000, 5 } };
        for (const char* path :
            { "T:\\src\\copied.txt", "U:\\dst\\copied.txt", "T:\\src\\other.txt", "U:\\dst\\other.txt" })
            ASSERT_EQ(
                ::utimensat(AT_FDCWD, QFile::encodeName(native(QString::fromLatin1(path))).constData(), times, 0), 0);
        // Same length and time, other bytes: another file, asked about.
        move.expectReplace(ReplaceAnswer::No, QStringLiteral("other.txt"));
        const FolderMoveResult across = move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("U:\\dst"));
        vt::expectNoSurprises(move);
        EXPECT_EQ(outcomeOf(across, QStringLiteral("T:\\src\\copied.txt")), Outcome::Moved);
        // Declined is the outcome of a No to the replace question, distinct from Skipped, which
        // answers a failure.
        EXPECT_EQ(outcomeOf(across, QStringLiteral("T:\\src\\other.txt")), Outcome::Declined);
        EXPECT_EQ(tree(QStringLiteral("T:\\src")), L({ "other.txt" }));
        EXPECT_EQ(read(QStringLiteral("U:\\dst\\copied.txt")), "copied");
        EXPECT_EQ(read(QStringLiteral("U:\\dst\\other.txt")), "CCC");
    }
    {
        SCOPED_TRACE("temporary files of a killed move go with the next move into their folder");
        clean();
        // Started just to obtain the number of a process that has ended. The number is read before
        // waiting for the end, because QProcess gives 0 once the process is no longer running.
        QProcess gone;
        gone.start(QStringLiteral("/bin/true"), {});
        ASSERT_TRUE(gone.waitForStarted(30000));
        const QString dead = QString::number(gone.processId());
        ASSERT_TRUE(gone.waitForFinished(30000));
        Writer alive(native(QStringLiteral("T:\\src\\held.txt")), kHoldsOpen);
        // A durable copy's name says its machine, its process and when that started.
        char host[256] = {};
        // One byte less than the buffer, so the zero at the end stays even if the name is cut
        // short.
        ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
        QByteArray machine(host);
        // Has to give the same spelling as the mover, or the names below would count as another
        // machine's. A hyphen separates the parts of the file name, so "my-host" becomes
        // "my_host".
        for (char& c : machine)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
                c = '_';
        const QString here = machine.isEmpty() ? QStringLiteral("host") : QString::fromLatin1(machine);
        // Names this machine and a process that has ended, so the next move into the folder may
        // clear it.
        write(QStringLiteral("U:\\dst\\.velmora-copy-%1-%2-1-abc").arg(here, dead), "half");
        write(QStringLiteral("U:\\dst\\.velmora-copy-zzzzzz"), "no process named");
        // The mover's own names say the same; one that names no machine, or another machine (a share written from
        // elsewhere), may be a move going on there, and stays.
        for (const QString& name :
            { QStringLiteral(".velmora-move-%1-%2-1-1").arg(here, dead), QStringLiteral(".velmora-move-%1-1").arg(dead),
                QStringLiteral(".velmora-move-other.machine-%1-1-1").arg(dead) })
            ASSERT_EQ(::symlink("x", QFile::encodeName(native(QStringLiteral("U:\\dst\\") + name)).constData()), 0)
                << name.toStdString();
        write(QStringLiteral("T:\\src\\a.txt"), "a");
        // held.txt is open in the writer started above, so the move asks about it; only a.txt
        // arrives.
        move.expectFailure(FailureAnswer::Skip, QStringLiteral("held.txt"));
        move.moveContents(QStringLiteral("T:\\src"), QStringLiteral("U:\\dst"));
        vt::expectNoSurprises(move);
        // Of the five files and links planted, the two that name this machine and the ended
        // process are gone. The other three stay beside a.txt. The links point to nothing and are
        // seen because tree() asks for system entries too.
        EXPECT_EQ(tree(QStringLiteral("U:\\dst")),
            QStringList({ QStringLiteral(".velmora-copy-zzzzzz"), QStringLiteral(".velmora-move-%1-1").arg(dead),
                QStringLiteral(".velmora-move-other.machine-%1-1-1").arg(dead), QStringLiteral("a.txt") }));
    }
    noTemporaryFiles(QStringLiteral("T:\\src"));
}

TEST_F(ShellMoveTest, RefusesBeforeTouchingAnything)
{
    write(QStringLiteral("T:\\src\\a.txt"), "a");
    QDir().mkpath(native(QStringLiteral("T:\\src\\inner")));
    struct Case
    {
        const char *source, *destination, *refusal;
    };
    // The second and third rows are T:\src itself in another spelling: other case with a trailing
    // backslash, and a path that leads back through "..". Both have to be resolved before the
    // comparison. The refusal is searched for a part of its text, so a row need not give the whole
    // sentence.
    const Case cases[] = {
        { "T:\\src", "T:\\src\\inner", "lies inside it" },
        { "T:\\src", "t:\\SRC\\", "lies inside it" },
        { "T:\\src", "T:\\src\\inner\\..", "lies inside it" },
        { "T:\\missing", "T:\\", "The folder T:\\missing does not exist" },
        { "T:\\src", "Q:\\x", "not a mapped drive" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        const FolderMoveResult result
            = move.moveContents(QString::fromUtf8(c.source), QString::fromUtf8(c.destination));
        EXPECT_TRUE(result.refusal.contains(QString::fromUtf8(c.refusal))) << result.refusal.toStdString();
        EXPECT_TRUE(result.entries.isEmpty());
        // Checked after each row, since all rows share one source and a refusal must leave it as
        // it was.
        EXPECT_EQ(tree(QStringLiteral("T:\\src")), L({ "a.txt", "inner" }));
    }
}

// The helper moves 400 files across file systems and is killed when it has come to the n-th, at fixed and at random
// moments; afterwards every file is whole in the source or in the destination (the file a writer holds open whole
// in the source, with what it wrote later), and no temporary file is anywhere once the move is run again, which
// then takes every file to the destination.
// With whileNamed, some kills wait until a copy is seen under its temporary name (a file system without unnamed
// files), so that the kill leaves it behind for the next move to clear.
void killMidMoveAndRunAgain(ShellMoveTest& t, const QString& destination, bool whileNamed = false)
{
    constexpr int kFiles = 400;
    // Each file has its own length, from 8000 bytes for file 0 to 10793 for file 399, so a file
    // cut short or holding another's content is noticed.
    auto content = [](int i) { return QByteArray(8000 + i * 7, char('A' + i % 26)); };
    // Has to agree with heldRel below: 5 % 4 is 1, which puts f5.bin in d1.
    const int held = 5; // the file the writer holds open
    const QString heldRel = QStringLiteral("\\d1\\f5.bin");
    std::vector<int> moments { 0, 1, 57, 200, 399 };
    // Shown in the trace, so the random moments of a failed run can be produced again.
    const unsigned seed = unsigned(QDateTime::currentMSecsSinceEpoch());
    std::srand(seed);
    for (int i = 0; i < 3; ++i)
        moments.push_back(std::rand() % kFiles);
    for (const int killAt : moments) {
        SCOPED_TRACE("killed at file " + std::to_string(killAt) + " (seed " + std::to_string(seed) + ")");
        QDir(t.native(QStringLiteral("T:\\src"))).removeRecursively();
        QDir(t.native(destination)).removeRecursively();
        for (int i = 0; i < kFiles; ++i)
            t.write(QStringLiteral("T:\\src\\d%1\\f%2.bin").arg(i % 4).arg(i), content(i));
        QDir().mkpath(t.native(destination));
        // Held by pointer so that it can be ended before the second run. The first poke proves
        // that the writer has the file open before the helper starts.
        auto writer = std::make_unique<Writer>(t.native(QStringLiteral("T:\\src") + heldRel), kHoldsOpen);
        ASSERT_TRUE(writer->poke("wrote"));

        QProcess helper;
        helper.start(QStringLiteral(MOVEHELPER_BINARY), { t.native(QStringLiteral("T:\\src")), t.native(destination) });
        ASSERT_TRUE(helper.waitForStarted(30000));
        // The line breaks on both sides keep 1 from being found in 10 or 201. They also require a
        // line before the number, even for file 0.
        const QByteArray mark = '\n' + QByteArray::number(killAt) + '\n';
        QByteArray out;
        // Ends when the number has appeared or the helper is gone. The assertion on out after the
        // kill tells the two apart.
        while (!out.contains(mark) && helper.state() == QProcess::Running)
            if (helper.waitForReadyRead(30000))
                out += helper.readAllStandardOutput();
        // Of the fixed moments 1, 57 and 399 are odd and wait for a temporary name; 0 and 200 kill
        // at once, so both kinds of moment are covered.
        if (whileNamed && killAt % 2 == 1) {
            QElapsedTimer deadline;
            deadline.start();
            // Looks in the four folders d0 to d3. The hidden filter is needed because the names
            // start with a dot.
            auto named = [&] {
                for (int d = 0; d < 4; ++d) {
                    QDir folder(t.native(destination + QStringLiteral("\\d%1").arg(d)));
                    if (!folder.entryList({ QStringLiteral(".velmora-copy-*") }, QDir::Files | QDir::Hidden).isEmpty())
                        return true;
                }
                return false;
            };
            // Polls without sleeping, because a copy carries its temporary name only briefly. It
            // also gives up when the helper ends or after 30 seconds, so a name that is not caught
            // does not hang the test.
            while (!named() && !helper.waitForFinished(0) && deadline.elapsed() < 30000) { }
        }
        vt::killStarted(helper);
        // The checks may start only when the helper is really gone, or it could still move files
        // under them.
        helper.waitForFinished(30000);
        ASSERT_TRUE(out.contains(mark)) << out.right(200).toStdString();

        // What the writer writes after the move is kept as well.
        ASSERT_TRUE(writer->poke("wrote"));
        // 8035 times 'F', then one line for the poke before the move and one for the poke after
        // the kill: 8045 bytes.
        const QByteArray heldContent = content(held) + "line\nline\n";
        int inSource = 0;
        for (int i = 0; i < kFiles; ++i) {
            const QString rel = QStringLiteral("\\d%1\\f%2.bin").arg(i % 4).arg(i);
            const QByteArray whole = i == held ? heldContent : content(i);
            const bool here = t.exists(QStringLiteral("T:\\src") + rel);
            const bool there = t.exists(destination + rel);
            // Both may be true: a kill between finishing the copy and removing the original leaves
            // the file in each place. Each one that exists is then compared in full, so a partial
            // file under its final name fails.
            ASSERT_TRUE(here || there) << rel.toStdString() << " is lost";
            if (i == held) {
                EXPECT_TRUE(here && !there) << "the file held open for writing was moved";
            }
            if (here) {
                EXPECT_EQ(t.read(QStringLiteral("T:\\src") + rel), whole) << rel.toStdString();
            }
            if (there) {
                EXPECT_EQ(t.read(destination + rel), whole) << rel.toStdString();
            }
            inSource += here ? 1 : 0;
        }
        for (const QString& name : t.tree(QStringLiteral("T:\\src")))
            EXPECT_FALSE(name.contains(QLatin1String(".velmora-"))) << "a temporary file: " << name.toStdString();
        ::testing::Test::RecordProperty("left_in_source_" + std::to_string(killAt), inSource);
        // Only counted here. A kill may leave a temporary file at the destination; it becomes a
        // failure if it is still there after the second run.
        int leftovers = 0;
        for (const QString& name : t.tree(destination))
            leftovers += name.contains(QLatin1String(".velmora-")) ? 1 : 0;
        ::testing::Test::RecordProperty("temporary_files_after_kill_" + std::to_string(killAt), leftovers);

        // Run again once the writer is done: everything arrives, and what the killed move left goes.
        writer.reset();
        QProcess again;
        again.start(QStringLiteral(MOVEHELPER_BINARY), { t.native(QStringLiteral("T:\\src")), t.native(destination) });
        ASSERT_TRUE(again.waitForFinished(120000));
        // Success is required although some files may already be in both places; the second run
        // has to take those as moved for the source to end up empty.
        EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
        for (int i = 0; i < kFiles; ++i) {
            const QString rel = QStringLiteral("\\d%1\\f%2.bin").arg(i % 4).arg(i);
            EXPECT_EQ(t.read(destination + rel), i == held ? heldContent : content(i)) << rel.toStdString();
        }
        EXPECT_EQ(t.tree(QStringLiteral("T:\\src")), QStringList());
        for (const QString& name : t.tree(destination))
            EXPECT_FALSE(name.contains(QLatin1String(".velmora-"))) << "a temporary file: " << name.toStdString();
    }
}

TEST_F(ShellMoveTest, KilledAtAnyMomentLosesNothing)
{
    killMidMoveAndRunAgain(*this, QStringLiteral("U:\\dst"));
}

// The same onto a user-space file system (a FUSE bind mount), which has no unnamed files: each copy is written
// under a temporary name there, which a kill leaves behind.
TEST_F(ShellMoveTest, KilledAtAnyMomentLosesNothingOnAFuseMount)
{
    // The files really lie on T: and are reached through the mount on U:, so the move runs from T:
    // to a destination that passes through the user-space file system.
    const QString backing = native(QStringLiteral("T:\\fusebacking"));
    const QString mountPoint = native(QStringLiteral("U:\\fuse"));
    QDir().mkpath(backing);
    QDir().mkpath(mountPoint);
    QProcess bindfs;
    bindfs.start(QStringLiteral("bindfs"), { backing, mountPoint });
    if (!bindfs.waitForStarted(30000))
        GTEST_SKIP() << "no FUSE here: bindfs cannot be started (install bindfs and fuse3)";
    // The exit code tells whether the mount worked, so it is read after the command has returned.
    bindfs.waitForFinished(30000);
    if (bindfs.exitCode() != 0)
        GTEST_SKIP() << "no FUSE here: bindfs cannot mount (" << bindfs.readAllStandardError().trimmed().toStdString()
                     << ")";
    // Unmounts on every way out of the test from here on, including a failed assertion. As a local
    // it goes before the fixture's second disk, which holds the mount point. It is created after
    // the exit code was checked, so a failed mount is not unmounted.
    struct Unmount
    {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("fusermount3"), { QStringLiteral("-u"), path }); }
    } unmount { mountPoint };
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(mountPoint).constData(), &st), 0);
    struct stat under;
    ASSERT_EQ(::stat(QFile::encodeName(backing).constData(), &under), 0);
    ASSERT_NE(st.st_dev, under.st_dev) << "bindfs did not mount";
    killMidMoveAndRunAgain(*this, QStringLiteral("U:\\fuse\\dst"), true);
}

// The real windows: a long move shows the progress window, whose Cancel stops the move; the replace question has
// the four answers and the failure box three.
TEST_F(ShellMoveTest, QtProgressWindowAppearsForLongMovesAndItsCancelStops)
{
    // From the tmpfs onto the temporary folder's disk, where every file waits for its fsync.
    for (int i = 0; i < 1500; ++i)
        write(QStringLiteral("U:\\src\\f%1.bin").arg(i, 4, 10, QLatin1Char('0')), QByteArray(4096, 'q'));
    QDir().mkpath(native(QStringLiteral("T:\\dst")));
    platform::QtShellMove real(files);
    QString shownText;
    bool pressed = false;
    QTimer watch;
    // moveContents does not return until the move is over, so the window can be reached only from
    // a timer that fires while the mover handles events. pressed limits this to one click, and the
    // label is read first because the click may close the window.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<platform::MoveProgress*>(w);
            if (progress && progress->isVisible() && !pressed) {
                shownText = progress->lblFile->text();
                pressed = true;
                progress->cmdCancel->click();
            }
        }
    });
    watch.start(10);

    const FolderMoveResult result = real.moveContents(QStringLiteral("U:\\src"), QStringLiteral("T:\\dst"));

    if (!pressed && result.complete())
        GTEST_SKIP() << "the move ended before its progress window was due";
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(shownText.startsWith(QStringLiteral("Moving \"f"))) << shownText.toStdString();
    EXPECT_TRUE(result.cancelled);
    EXPECT_GT(result.filesLeft(), 0);
    // The folders are flat, so each name is a file. The sum stays 1500 only if none was lost and
    // none left in both places at the moment of the cancel.
    EXPECT_EQ(int(tree(QStringLiteral("T:\\dst")).size()) + int(tree(QStringLiteral("U:\\src")).size()), 1500);
}

TEST_F(ShellMoveTest, QtQuestionsOfferTheFileManagersAnswers)
{
    write(QStringLiteral("T:\\src\\a.txt"), "new a");
    write(QStringLiteral("T:\\src\\b.txt"), "new b");
    write(QStringLiteral("T:\\dst\\a.txt"), "old a");
    write(QStringLiteral("T:\\dst\\b.txt"), "old b");
    // Makes the second file fail after the question was already settled by Yes to All, which
    // brings up the other kind of box in the same move.
    ASSERT_EQ(::chmod(QFile::encodeName(native(QStringLiteral("T:\\dst\\b.txt"))).constData(), 0444), 0);
    platform::QtShellMove real(files);
    QStringList seen;
    QTimer watch;
    // Each box runs its own event loop while it waits, and the timer goes on firing in it. Without
    // the clicks below the move would wait forever.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QStringList buttons;
        // The ampersand marks the shortcut key and is not part of the visible text. The names are
        // sorted because the order of the buttons depends on the platform's style.
        for (QAbstractButton* b : box->buttons())
            buttons << b->text().remove(u'&');
        buttons.sort();
        seen << box->windowTitle() + QStringLiteral(": ") + buttons.join(u',');
        // Yes to All for the question; Skip for the read-only file's failure.
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove(u'&') == QLatin1String("Yes to All")
                || b->text().remove(u'&') == QLatin1String("Skip"))
                b->click();
    });
    watch.start(10);

    const FolderMoveResult result = real.moveContents(QStringLiteral("T:\\src"), QStringLiteral("T:\\dst"));

    // Exactly two boxes: Yes to All at a.txt also covers b.txt, so no second question appears, and
    // the read-only b.txt leads straight to the failure box.
    EXPECT_EQ(seen, L({ "Confirm File Replace: Cancel,No,Yes,Yes to All", "Error Moving File: Cancel,Retry,Skip" }));
    EXPECT_EQ(read(QStringLiteral("T:\\dst\\a.txt")), "new a");
    EXPECT_EQ(read(QStringLiteral("T:\\dst\\b.txt")), "old b") << "a read-only file is not replaced";
    EXPECT_EQ(outcomeOf(result, QStringLiteral("T:\\src\\b.txt")), Outcome::Skipped);
}

} // namespace

/*
 * Checks a copy that either completes with content, time, mode and attributes, or fails and leaves
 * the target folder as it was. Most tests build a small tree, copy through Windows-style paths or
 * native ones, and then compare the error number, the file contents and the full list of names in
 * the target folder, where a leftover temporary file would show. The cancel callback serves as a
 * hook that runs while a copy is under way, so a test can change the source or plant a target at
 * that moment. The last test needs a second, small file system and is skipped without one.
 */
#include "platform/durablecopy.h"

#include "automation/error.h"
#include "support/tmpfsmount.h"
#include "temptree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using velmora::automation::Error;
using velmora::platform::durableCopy;
using velmora::platform::durableCopyNative;
using velmora::platform::DurableCopyOptions;
using velmora::platform::DurableCopyResult;
using velmora::platform::Files;
using velmora::platform::flushFolder;
using velmora::platform::IfSourceChanges;
using velmora::platform::IfTargetExists;
using velmora::platform::sourceUnchanged;
using velmora::testing::TempTree;
using velmora::testing::TmpfsMount;
namespace err = velmora::automation::err;

namespace {

// Returns a marker instead of an empty array when the file can't be opened, so a missing file
// can't pass for an empty one.
QByteArray contents(const QString& nativePath)
{
    QFile f(nativePath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Follows symbolic links. On failure the check is recorded and the caller receives a zeroed
// structure, so its comparisons go on with defined values.
struct stat statOf(const QString& nativePath)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(QFile::encodeName(nativePath).constData(), &st), 0) << nativePath.toStdString();
    return st;
}

// Everything in a folder, hidden entries included, so that a temporary file left behind shows.
QStringList entriesOf(const QString& nativeFolder)
{
    // Hidden brings in names that start with a dot and System brings in pipes and broken links.
    // QDir sorts by name unless told otherwise, so lists taken at different times can be compared
    // directly.
    return QDir(nativeFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Returns the number of the Error thrown by the call, or 0 if it returns normally. The description
// is written in the failing case alone, so callers pass a fresh string.
int failureNumber(const std::function<void()>& f, QString* description = nullptr)
{
    try {
        f();
    } catch (const Error& e) {
        if (description)
            *description = e.description();
        return e.number();
    }
    return 0;
}

void setModificationTime(const QString& nativePath, time_t seconds, long nanoseconds)
{
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time.
    const timespec times[2] = { { 0, UTIME_OMIT }, { seconds, nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(nativePath).constData(), times, 0), 0);
}

void appendTo(const QString& nativePath, const QByteArray& more)
{
    // The file is flushed and closed when f goes out of scope, so the added bytes are in place
    // once the function returns.
    QFile f(nativePath);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(more);
}

class DurableCopyTest : public ::testing::Test
{
protected:
    // Must stand before files, whose initializer asks it for the drive map: members are built in
    // the order of their declaration.
    TempTree tree;
    Files files { tree.driveMap() };
};

TEST_F(DurableCopyTest, CopiesContentTimeModeAndDosAttributesAndLeavesNothingElse)
{
    const QString source = tree.file(QStringLiteral("Jobs/Cover.eps"), QByteArray(700'000, 'e'));
    tree.folder(QStringLiteral("Dest"));
    // A time in the past, with nanoseconds, can't be mistaken for the moment of the copy or for a
    // value rounded to seconds. The chmod below doesn't disturb it, as that moves the change time
    // only.
    setModificationTime(source, 1'600'000'000, 123'456'789);
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    // Not every file system holds user attributes. Without them that part is left out and the rest
    // is still tested.
    const bool xattrs = tree.supportsUserXattrs();
    if (xattrs) {
        ASSERT_TRUE(tree.setDosAttrib(QStringLiteral("Jobs/Cover.eps"), "0x22"));
    }

    const DurableCopyResult r
        = durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\Dest\\Cover.eps"));

    const QString target = tree.native(QStringLiteral("Dest/Cover.eps"));
    EXPECT_EQ(r.size, 700'000u);
    EXPECT_FALSE(r.sourceChanged);
    EXPECT_EQ(contents(target), contents(source));
    const struct stat st = statOf(target);
    // Writing moves the modification time, so these values hold only if the time is set on the
    // copy after its last byte.
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (xattrs) {
        EXPECT_EQ(tree.dosAttrib(QStringLiteral("Dest/Cover.eps")), QByteArray("0x22"));
    }
    EXPECT_EQ(entriesOf(tree.native(QStringLiteral("Dest"))), QStringList { QStringLiteral("Cover.eps") });
    // Comparing with the known bytes also rules out that both sides of the earlier content check
    // were the unreadable marker.
    EXPECT_EQ(contents(source), QByteArray(700'000, 'e')) << "the source is left as it was";
}

TEST_F(DurableCopyTest, AReadOnlySourceGivesAReadOnlyCopyThatStillCarriesItsAttributes)
{
    const QString source = tree.file(QStringLiteral("Jobs/Cover.K"), "plate");
    tree.folder(QStringLiteral("Dest"));
    const bool xattrs = tree.supportsUserXattrs();
    if (xattrs) {
        // Set before the file becomes read-only, because a user attribute can't be written by an
        // ordinary user without write permission. The copy faces the same order: attributes first,
        // then mode 0444.
        ASSERT_TRUE(tree.setDosAttrib(QStringLiteral("Jobs/Cover.K"), "0x21"));
    }
    tree.setReadOnly(QStringLiteral("Jobs/Cover.K"));

    durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.K"), QStringLiteral("T:\\Dest\\Cover.K"));

    EXPECT_EQ(statOf(tree.native(QStringLiteral("Dest/Cover.K"))).st_mode & 07777, 0444u);
    if (xattrs) {
        EXPECT_EQ(tree.dosAttrib(QStringLiteral("Dest/Cover.K")), QByteArray("0x21"));
    }
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Cover.K"))), QByteArray("plate"));
}

// Each refused copy leaves the target folder exactly as it was: no temporary file, no half target.
TEST_F(DurableCopyTest, RefusedCopiesLeaveTheTargetFolderAsItWas)
{
    tree.file(QStringLiteral("Jobs/Cover.eps"), "new");
    tree.file(QStringLiteral("Dest/Cover.eps"), "old");
    tree.file(QStringLiteral("Dest/Locked.eps"), "locked");
    tree.setReadOnly(QStringLiteral("Dest/Locked.eps"));
    tree.folder(QStringLiteral("Dest/Folder.eps"));
    tree.folder(QStringLiteral("Jobs/Sub"));

    struct Case
    {
        const char* source;
        const char* target;
        IfTargetExists ifExists;
        int number;
    };
    // Replace doesn't override a read-only target, although a rename over it would need write
    // permission on the folder alone. "cover.EPS" finds Cover.eps regardless of case, so it is a
    // copy onto itself. A missing source is FileNotFound, a missing target folder PathNotFound,
    // and a target that ends in a backslash names no file.
    const Case cases[] = {
        { R"(T:\Jobs\Cover.eps)", R"(T:\Dest\Cover.eps)", IfTargetExists::Fail, err::FileAlreadyExists },
        { R"(T:\Jobs\Cover.eps)", R"(T:\Dest\Locked.eps)", IfTargetExists::Replace, err::PathFileAccessError },
        { R"(T:\Jobs\Cover.eps)", R"(T:\Dest\Folder.eps)", IfTargetExists::Replace, err::PathFileAccessError },
        { R"(T:\Jobs\Cover.eps)", R"(T:\Jobs\Cover.eps)", IfTargetExists::Replace, err::PermissionDenied },
        { R"(T:\Jobs\cover.EPS)", R"(T:\Jobs\Cover.eps)", IfTargetExists::Replace, err::PermissionDenied },
        { R"(T:\Jobs\Missing.eps)", R"(T:\Dest\Missing.eps)", IfTargetExists::Replace, err::FileNotFound },
        { R"(T:\Jobs\Sub)", R"(T:\Dest\Sub)", IfTargetExists::Replace, err::PathFileAccessError },
        { R"(T:\Jobs\Cover.eps)", R"(T:\Nowhere\Cover.eps)", IfTargetExists::Replace, err::PathNotFound },
        { R"(T:\Jobs\Cover.eps)", R"(T:\Dest\)", IfTargetExists::Replace, err::PathNotFound },
        { R"(T:\Jobs\Cover.eps)", R"(Q:\Cover.eps)", IfTargetExists::Replace, err::PathNotFound },
    };
    // Taken once, after the setup, and compared after each case, so a leftover is reported under
    // the case that made it.
    const QStringList destBefore = entriesOf(tree.native(QStringLiteral("Dest")));
    const QStringList jobsBefore = entriesOf(tree.native(QStringLiteral("Jobs")));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        // New for each case, so a message from an earlier failure can't satisfy the check that
        // there is one.
        QString description;
        const int number = failureNumber(
            [&] {
                durableCopy(
                    files, QString::fromUtf8(c.source), QString::fromUtf8(c.target), { .ifTargetExists = c.ifExists });
            },
            &description);
        EXPECT_EQ(number, c.number) << description.toStdString();
        EXPECT_FALSE(description.isEmpty());
        EXPECT_EQ(entriesOf(tree.native(QStringLiteral("Dest"))), destBefore);
        EXPECT_EQ(entriesOf(tree.native(QStringLiteral("Jobs"))), jobsBefore);
    }
    // The lists above compare names only. The contents show that no target was cut short, nor the
    // source when it was copied onto itself.
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Cover.eps"))), QByteArray("old"));
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Locked.eps"))), QByteArray("locked"));
    EXPECT_EQ(contents(tree.native(QStringLiteral("Jobs/Cover.eps"))), QByteArray("new"));
}

TEST_F(DurableCopyTest, ReplacesOnlyWhenAsked)
{
    tree.file(QStringLiteral("Jobs/Cover.eps"), "new");
    // Longer than the new content on purpose: writing "new" over it without cutting the file would
    // leave "new and longer".
    tree.file(QStringLiteral("Dest/Cover.eps"), "old and longer");

    const DurableCopyResult r = durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"),
        QStringLiteral("T:\\Dest\\Cover.eps"), { .ifTargetExists = IfTargetExists::Replace });

    EXPECT_EQ(r.size, 3u);
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Cover.eps"))), QByteArray("new"));
    EXPECT_EQ(entriesOf(tree.native(QStringLiteral("Dest"))), QStringList { QStringLiteral("Cover.eps") });
}

// A target that appears while the copy is written (another program, or an earlier file of the same run) is not
// overwritten when replacing was not asked for.
TEST_F(DurableCopyTest, ATargetThatAppearsDuringTheCopyIsNotReplaced)
{
    tree.file(QStringLiteral("Jobs/Cover.eps"), "mine");
    tree.folder(QStringLiteral("Dest"));
    bool created = false;
    DurableCopyOptions options;
    // The first call creates the rival target in the middle of the copy; returning false lets the
    // copy go on. A single look at the target before writing would miss it, so the last step must
    // also refuse to replace a file.
    options.cancelled = [&] {
        if (!created)
            tree.file(QStringLiteral("Dest/Cover.eps"), "theirs");
        created = true;
        return false;
    };

    EXPECT_EQ(failureNumber([&] {
        durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\Dest\\Cover.eps"), options);
    }),
        err::FileAlreadyExists);
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Cover.eps"))), QByteArray("theirs"));
    EXPECT_EQ(entriesOf(tree.native(QStringLiteral("Dest"))), QStringList { QStringLiteral("Cover.eps") });
}

TEST_F(DurableCopyTest, CancelLeavesTheOldTargetAndNoTemporaryFile)
{
    // Large enough for the callback to be asked at least three times before the copy is done.
    tree.file(QStringLiteral("Jobs/Big.eps"), QByteArray(3 * 1024 * 1024, 'b'));
    tree.file(QStringLiteral("Dest/Big.eps"), "old");
    int blocks = 0;
    DurableCopyOptions options { .ifTargetExists = IfTargetExists::Replace };
    // Calls 1 and 2 return false and call 3 returns true.
    options.cancelled = [&] { return ++blocks > 2; };

    EXPECT_EQ(failureNumber([&] {
        durableCopy(files, QStringLiteral("T:\\Jobs\\Big.eps"), QStringLiteral("T:\\Dest\\Big.eps"), options);
    }),
        err::UserInterrupt);
    // The count stays at 3, so the callback isn't asked again after it has cancelled.
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Big.eps"))), QByteArray("old"));
    EXPECT_EQ(entriesOf(tree.native(QStringLiteral("Dest"))), QStringList { QStringLiteral("Big.eps") });
}

// /proc/self/mem is a real file whose first page cannot be read: the read fails with EIO.
TEST_F(DurableCopyTest, AReadErrorLeavesNoTemporaryFile)
{
    const QString dest = tree.folder(QStringLiteral("Dest"));

    QString description;
    // The native form takes a path outside the drive map. The kernel reports this file with size
    // 0, so a copy that trusted the size would read nothing and succeed; the error appears only
    // when a read is tried. The message must name the source, the side that failed.
    EXPECT_EQ(failureNumber([&] { durableCopyNative(QStringLiteral("/proc/self/mem"), dest + QStringLiteral("/mem")); },
                  &description),
        err::DeviceIOError);
    EXPECT_TRUE(description.contains(QStringLiteral("/proc/self/mem"))) << description.toStdString();
    EXPECT_TRUE(entriesOf(dest).isEmpty()) << entriesOf(dest).join(u' ').toStdString();
}

TEST_F(DurableCopyTest, APipeIsRefusedWithoutWaitingForAWriter)
{
    const QString fifo = tree.native(QStringLiteral("Jobs/pipe"));
    tree.folder(QStringLiteral("Jobs"));
    const QString dest = tree.folder(QStringLiteral("Dest"));
    // Opening a pipe for reading normally blocks until a writer opens it. None does here, so a
    // copy that opened it that way would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    EXPECT_EQ(
        failureNumber([&] { durableCopyNative(fifo, dest + QStringLiteral("/pipe")); }), err::PathFileAccessError);
    EXPECT_TRUE(entriesOf(dest).isEmpty());
}

// The source written to in place, or saved over by rename, while it is read.
TEST_F(DurableCopyTest, TellsWhenTheSourceChangedDuringTheCopy)
{
    const QString source = tree.file(QStringLiteral("Jobs/Cover.eps"), QByteArray(600'000, 'a'));
    tree.folder(QStringLiteral("Dest"));
    const QString target = tree.native(QStringLiteral("Dest/Cover.eps"));

    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    // Each change leaves a different trace: appending alters the size, touching alters the time
    // alone, and the rename puts another file with equal bytes and size under the same name.
    // Comparing sizes or contents would catch only the first.
    const Case cases[] = {
        { "appended", [&] { appendTo(source, "more"); } },
        { "touched", [&] { setModificationTime(source, 1'500'000'000, 0); } },
        { "saved over by rename",
            [&] {
                const QString side = tree.file(QStringLiteral("Jobs/Cover.new"), QByteArray(600'000, 'a'));
                ASSERT_EQ(::rename(QFile::encodeName(side).constData(), QFile::encodeName(source).constData()), 0);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy doesn't ask for replacing, so a target left from the previous case would make
        // it fail for the wrong reason. The source is written anew as well, because the previous
        // case changed it.
        QFile::remove(target);
        tree.file(QStringLiteral("Jobs/Cover.eps"), QByteArray(600'000, 'a'));

        bool changed = false;
        DurableCopyOptions options;
        // Changes the source once, at the first call. The flag is captured by reference, so
        // setting it back to false below arms the same callback for the second copy.
        options.cancelled = [&] {
            if (!changed)
                c.change();
            changed = true;
            return false;
        };
        const DurableCopyResult reported
            = durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\Dest\\Cover.eps"), options);
        // By default a changed source is reported and the copy is kept.
        EXPECT_TRUE(reported.sourceChanged);
        EXPECT_TRUE(QFile::exists(target));

        QFile::remove(target);
        tree.file(QStringLiteral("Jobs/Cover.eps"), QByteArray(600'000, 'a'));
        changed = false;
        // The same change now makes the copy fail, and the target folder must end up empty.
        options.ifSourceChanges = IfSourceChanges::Fail;
        EXPECT_EQ(failureNumber([&] {
            durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\Dest\\Cover.eps"), options);
        }),
            err::PathFileAccessError);
        EXPECT_TRUE(entriesOf(tree.native(QStringLiteral("Dest"))).isEmpty());
    }

    QFile::remove(target);
    // The counterpart without a change, which shows that the flag isn't simply set on each copy.
    EXPECT_FALSE(
        durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\Dest\\Cover.eps")).sourceChanged);
}

// A run of copies that deletes nothing flushes the folder once at its end.
TEST_F(DurableCopyTest, ACopyMayLeaveTheFolderToOneFlushLater)
{
    tree.file(QStringLiteral("Jobs/Cover.eps"), "set");
    tree.folder(QStringLiteral("Dest"));
    // Leaving out the folder flush changes nothing that can be seen at once: the target is there
    // under its name and no temporary file remains. The flush matters for what survives a crash,
    // which this test doesn't simulate.
    durableCopy(
        files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\Dest\\Cover.eps"), { .syncFolder = false });
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Cover.eps"))), QByteArray("set"));
    EXPECT_EQ(entriesOf(tree.native(QStringLiteral("Dest"))), QStringList { QStringLiteral("Cover.eps") });
    EXPECT_NO_THROW(flushFolder(files, QStringLiteral("T:\\Dest")));
    // The missing folder is itself the thing asked for, so the error is FileNotFound, whereas a
    // copy into a missing folder gives PathNotFound.
    EXPECT_EQ(failureNumber([&] { flushFolder(files, QStringLiteral("T:\\Nowhere")); }), err::FileNotFound);
}

// What a move asks right before it deletes the source.
TEST_F(DurableCopyTest, TellsWhetherTheSourceIsStillWhatWasCopied)
{
    const QString source = tree.file(QStringLiteral("Jobs/Cover.eps"), "first");
    tree.folder(QStringLiteral("Dest"));
    const QString from = QStringLiteral("T:\\Jobs\\Cover.eps");
    // The result is kept because it describes the source as it was when copied; the later checks
    // compare the file on disk with it.
    const DurableCopyResult copy = durableCopy(files, from, QStringLiteral("T:\\Dest\\Cover.eps"));
    EXPECT_TRUE(sourceUnchanged(files, from, copy));

    appendTo(source, " and more");
    EXPECT_FALSE(sourceUnchanged(files, from, copy));
    // Same content and size, written again once the clock that stamps files has moved on.
    ::usleep(20'000);
    // The file has its 5 bytes again, so size and content match the copied state and the
    // difference must come from elsewhere, such as its time.
    tree.file(QStringLiteral("Jobs/Cover.eps"), "first");
    EXPECT_FALSE(sourceUnchanged(files, from, copy));
    QFile::remove(source);
    // A source that is gone counts as changed and raises no error.
    EXPECT_FALSE(sourceUnchanged(files, from, copy));
}

TEST(DurableCopyAcrossFileSystems, CopiesOntoAnotherFileSystemAndStopsCleanlyWhenItIsFull)
{
    // The mount holds 262,144 bytes, so the file of 100,000 fits and the one of 400,000 can't,
    // even on an empty mount.
    TmpfsMount small(256 * 1024);
    // Mounting may not be possible where the tests run, so its absence skips the test and gives
    // the reason.
    if (!small.available())
        GTEST_SKIP() << small.reason().toStdString();
    TempTree tree;
    const QString fits = tree.file(QStringLiteral("Fits.eps"), QByteArray(100'000, 'f'));
    const QString tooBig = tree.file(QStringLiteral("TooBig.eps"), QByteArray(400'000, 't'));
    setModificationTime(fits, 1'400'000'000, 5);
    const QString old = small.path() + QStringLiteral("/TooBig.eps");
    {
        // The inner block closes the file, so "old" has reached the mount before the copies start.
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }

    // A rename can't cross from one file system to another, so the bytes have to be written on the
    // target's side.
    const DurableCopyResult r = durableCopyNative(fits, small.path() + QStringLiteral("/Fits.eps"));
    EXPECT_EQ(r.size, 100'000u);
    EXPECT_EQ(contents(small.path() + QStringLiteral("/Fits.eps")), contents(fits));
    EXPECT_EQ(statOf(small.path() + QStringLiteral("/Fits.eps")).st_mtim.tv_sec, 1'400'000'000);

    QString description;
    EXPECT_EQ(failureNumber(
                  [&] { durableCopyNative(tooBig, old, { .ifTargetExists = IfTargetExists::Replace }); }, &description),
        err::DiskFull);
    // The message names the target, where the space ran out, while a read error names the source.
    EXPECT_TRUE(description.contains(old)) << description.toStdString();
    EXPECT_EQ(contents(old), QByteArray("old"));
    // The partly written data is gone again: the earlier copy and the old target are the only
    // names left.
    EXPECT_EQ(entriesOf(small.path()), (QStringList { QStringLiteral("Fits.eps"), QStringLiteral("TooBig.eps") }));
    EXPECT_EQ(contents(tooBig), QByteArray(400'000, 't'));
}

} // namespace

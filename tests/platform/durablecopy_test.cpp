/*
 * Runs the copy functions on real files and checks what a finished copy carries over, what a
 * refused, cancelled or failed one leaves behind, and how a later check tells whether the source
 * is still what was copied. Most tests build a small tree, name its files by drive letter paths
 * through Files, and then look at the native paths behind them. The cancelled callback doubles as
 * a hook that runs inside the copy, so that a test can change the source or the target at that
 * moment. Tests that need another file system mount one and skip when they cannot.
 */
#include "platform/durablecopy.h"

#include "automation/error.h"
#include "support/nonregularfiles.h"
#include "support/tmpfsmount.h"
#include "temptree.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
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
using velmora::platform::sourceUnchangedNative;
using velmora::testing::BoundSocket;
using velmora::testing::makeFifo;
using velmora::testing::TempTree;
using velmora::testing::TmpfsMount;
namespace err = velmora::automation::err;

namespace {

// A file that cannot be opened gives a marker text and not an empty array, so that a missing
// target is not taken for an empty one.
QByteArray contents(const QString& nativePath)
{
    QFile f(nativePath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A failed stat is recorded as a test failure but does not stop the test: the caller gets the
// zeroed structure and goes on comparing with it.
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
    // On Unix the System filter adds pipes, sockets and broken links, which would otherwise not be
    // listed. QDir sorts by name by default, so two listings of an unchanged folder compare equal.
    return QDir(nativeFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Runs f and returns the number of the Error it throws, or 0 when it throws nothing, so a 0 in a
// failed comparison means that the call went through. Exceptions of other types pass on to the
// test framework. The description is written only when an Error was caught.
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

// UTIME_OMIT leaves the access time alone, so only the modification time is set. The ASSERT ends
// just this helper when it fails; the calling test is marked as failed but runs on.
void setModificationTime(const QString& nativePath, time_t seconds, long nanoseconds)
{
    const timespec times[2] = { { 0, UTIME_OMIT }, { seconds, nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(nativePath).constData(), times, 0), 0);
}

// The file is closed when f goes out of scope, which writes out its buffer, so the longer file is
// in place when the caller goes on.
void appendTo(const QString& nativePath, const QByteArray& more)
{
    QFile f(nativePath);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(more);
}

class DurableCopyTest : public ::testing::Test
{
protected:
    // Must stay declared before files: members are built in this order, and files takes its drive
    // map from the tree.
    TempTree tree;
    Files files { tree.driveMap() };
};

TEST_F(DurableCopyTest, CopiesContentTimeModeAndDosAttributesAndLeavesNothingElse)
{
    const QString source = tree.file(QStringLiteral("Jobs/Cover.eps"), QByteArray(700'000, 'e'));
    tree.folder(QStringLiteral("Dest"));
    // The nanoseconds are chosen to use all nine digits: a copy that kept only microseconds would
    // give 123'456'000 and fail.
    setModificationTime(source, 1'600'000'000, 123'456'789);
    // A new file under the common umask 022 gets 0644, so finding 0640 on the target shows that
    // the mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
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
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
    // The mask drops the file type bits: a regular file with this mode has st_mode 0100640, which
    // leaves 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (xattrs) {
        EXPECT_EQ(tree.dosAttrib(QStringLiteral("Dest/Cover.eps")), QByteArray("0x22"));
    }
    EXPECT_EQ(entriesOf(tree.native(QStringLiteral("Dest"))), QStringList { QStringLiteral("Cover.eps") });
    EXPECT_EQ(contents(source), QByteArray(700'000, 'e')) << "the source is left as it was";
}

TEST_F(DurableCopyTest, AReadOnlySourceGivesAReadOnlyCopyThatStillCarriesItsAttributes)
{
    const QString source = tree.file(QStringLiteral("Jobs/Cover.K"), "plate");
    tree.folder(QStringLiteral("Dest"));
    const bool xattrs = tree.supportsUserXattrs();
    if (xattrs) {
        // Setting a user extended attribute needs write permission on the file, so this comes
        // before setReadOnly. The copy meets the same limit on its own target, which must end up
        // with both the attribute and mode 0444.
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
    // Replace does not extend to a read-only file or a folder. On Linux a rename over a read-only
    // file needs write permission only on the folder, so that refusal must come from the copy's
    // own check. The row with cover.EPS shows that a copy onto itself is noticed when the names
    // differ only in case. A missing source gives FileNotFound, while a missing target folder, a
    // target without a file name and the drive Q: give PathNotFound.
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
    // Both folders are compared, since some rows have their target in Jobs. The lists hold names
    // only, so overwritten content is looked for separately after the loop.
    const QStringList destBefore = entriesOf(tree.native(QStringLiteral("Dest")));
    const QStringList jobsBefore = entriesOf(tree.native(QStringLiteral("Jobs")));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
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
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Cover.eps"))), QByteArray("old"));
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Locked.eps"))), QByteArray("locked"));
    EXPECT_EQ(contents(tree.native(QStringLiteral("Jobs/Cover.eps"))), QByteArray("new"));
}

TEST_F(DurableCopyTest, ReplacesOnlyWhenAsked)
{
    tree.file(QStringLiteral("Jobs/Cover.eps"), "new");
    // The old text is longer than the new one on purpose: writing over it in place without cutting
    // it off would leave "new and longer".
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
    // The rival file is made at the first call, from inside durableCopy, and the flag keeps later
    // calls from writing it again. Returning false lets the copy go on until it meets the file.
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
    tree.file(QStringLiteral("Jobs/Big.eps"), QByteArray(3 * 1024 * 1024, 'b'));
    tree.file(QStringLiteral("Dest/Big.eps"), "old");
    int blocks = 0;
    DurableCopyOptions options { .ifTargetExists = IfTargetExists::Replace };
    // The first two calls return false and the third returns true, so a final count of 3 shows
    // that the copy stopped at once and did not ask again. The source has to be large enough for
    // three calls.
    options.cancelled = [&] { return ++blocks > 2; };

    EXPECT_EQ(failureNumber([&] {
        durableCopy(files, QStringLiteral("T:\\Jobs\\Big.eps"), QStringLiteral("T:\\Dest\\Big.eps"), options);
    }),
        err::UserInterrupt);
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Big.eps"))), QByteArray("old"));
    EXPECT_EQ(entriesOf(tree.native(QStringLiteral("Dest"))), QStringList { QStringLiteral("Big.eps") });
}

// /proc/self/mem is a real file whose first page cannot be read: the read fails with EIO.
TEST_F(DurableCopyTest, AReadErrorLeavesNoTemporaryFile)
{
    const QString dest = tree.folder(QStringLiteral("Dest"));

    QString description;
    // The native form is used because this path is given without a drive letter. The error has to
    // name the file that could not be read, not the target.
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
    // An empty string from makeFifo means success. Nothing ever opens the pipe for writing, and a
    // plain blocking open for reading would wait for that forever, so a wrong order of checks
    // shows as a hanging test.
    ASSERT_EQ(makeFifo(fifo), "");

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
    const Case cases[] = {
        { "appended", [&] { appendTo(source, "more"); } },
        { "touched", [&] { setModificationTime(source, 1'500'000'000, 0); } },
        { "saved over by rename",
            [&] {
                // The replacement has the same bytes and size as the source, so neither of these
                // can give the change away; the path simply leads to another file afterwards.
                const QString side = tree.file(QStringLiteral("Jobs/Cover.new"), QByteArray(600'000, 'a'));
                ASSERT_EQ(::rename(QFile::encodeName(side).constData(), QFile::encodeName(source).constData()), 0);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The default options refuse an existing target, so the one from the previous copy has to
        // go first. On the first round there is none, and the failed remove does no harm. The
        // source is written anew because the previous case changed it.
        QFile::remove(target);
        tree.file(QStringLiteral("Jobs/Cover.eps"), QByteArray(600'000, 'a'));

        bool changed = false;
        DurableCopyOptions options;
        options.cancelled = [&] {
            if (!changed)
                c.change();
            changed = true;
            return false;
        };
        const DurableCopyResult reported
            = durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\Dest\\Cover.eps"), options);
        EXPECT_TRUE(reported.sourceChanged);
        EXPECT_TRUE(QFile::exists(target));

        QFile::remove(target);
        tree.file(QStringLiteral("Jobs/Cover.eps"), QByteArray(600'000, 'a'));
        // The callback holds this flag by reference, so resetting it makes the same options object
        // change the source once more in the second copy, which now has to fail and not just
        // report.
        changed = false;
        options.ifSourceChanges = IfSourceChanges::Fail;
        EXPECT_EQ(failureNumber([&] {
            durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\Dest\\Cover.eps"), options);
        }),
            err::PathFileAccessError);
        EXPECT_TRUE(entriesOf(tree.native(QStringLiteral("Dest"))).isEmpty());
    }

    // A last copy with nothing interfering has to report no change, which shows that the flag is
    // not simply set every time.
    QFile::remove(target);
    EXPECT_FALSE(
        durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\Dest\\Cover.eps")).sourceChanged);
}

// A run of copies that deletes nothing flushes the folder once at its end.
TEST_F(DurableCopyTest, ACopyMayLeaveTheFolderToOneFlushLater)
{
    tree.file(QStringLiteral("Jobs/Cover.eps"), "set");
    tree.folder(QStringLiteral("Dest"));
    durableCopy(
        files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\Dest\\Cover.eps"), { .syncFolder = false });
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Cover.eps"))), QByteArray("set"));
    EXPECT_EQ(entriesOf(tree.native(QStringLiteral("Dest"))), QStringList { QStringLiteral("Cover.eps") });
    EXPECT_NO_THROW(flushFolder(files, QStringLiteral("T:\\Dest")));
    // A folder that is not there gives FileNotFound here, while durableCopy reports PathNotFound
    // for a missing target folder.
    EXPECT_EQ(failureNumber([&] { flushFolder(files, QStringLiteral("T:\\Nowhere")); }), err::FileNotFound);
}

// What a move asks right before it deletes the source.
TEST_F(DurableCopyTest, TellsWhetherTheSourceIsStillWhatWasCopied)
{
    const QString source = tree.file(QStringLiteral("Jobs/Cover.eps"), "first");
    tree.folder(QStringLiteral("Dest"));
    const QString from = QStringLiteral("T:\\Jobs\\Cover.eps");
    const DurableCopyResult copy = durableCopy(files, from, QStringLiteral("T:\\Dest\\Cover.eps"));
    EXPECT_TRUE(sourceUnchanged(files, from, copy));

    appendTo(source, " and more");
    EXPECT_FALSE(sourceUnchanged(files, from, copy));
    // Same content and size, written again once the clock that stamps files has moved on.
    ::usleep(20'000);
    tree.file(QStringLiteral("Jobs/Cover.eps"), "first");
    EXPECT_FALSE(sourceUnchanged(files, from, copy));
    // A source that is gone answers false and does not throw, so a caller needs no separate check
    // for a missing file.
    QFile::remove(source);
    EXPECT_FALSE(sourceUnchanged(files, from, copy));
}

TEST(DurableCopyAcrossFileSystems, CopiesOntoAnotherFileSystemAndStopsCleanlyWhenItIsFull)
{
    // The mount holds 262'144 bytes: the file of 100'000 fits, and the one of 400'000 is larger
    // than the whole mount, whatever else is on it.
    TmpfsMount small(256 * 1024);
    if (!small.available())
        GTEST_SKIP() << small.reason().toStdString();
    TempTree tree;
    const QString fits = tree.file(QStringLiteral("Fits.eps"), QByteArray(100'000, 'f'));
    const QString tooBig = tree.file(QStringLiteral("TooBig.eps"), QByteArray(400'000, 't'));
    setModificationTime(fits, 1'400'000'000, 5);
    const QString old = small.path() + QStringLiteral("/TooBig.eps");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }

    const DurableCopyResult r = durableCopyNative(fits, small.path() + QStringLiteral("/Fits.eps"));
    EXPECT_EQ(r.size, 100'000u);
    EXPECT_EQ(contents(small.path() + QStringLiteral("/Fits.eps")), contents(fits));
    EXPECT_EQ(statOf(small.path() + QStringLiteral("/Fits.eps")).st_mtim.tv_sec, 1'400'000'000);

    QString description;
    // Replacing is allowed here, so the failure can only come from the lack of room. The old
    // target must still be whole afterwards, which means that it may not be cut or overwritten
    // before the new content is complete. The error names the target, unlike a read error, which
    // names the source.
    EXPECT_EQ(failureNumber(
                  [&] { durableCopyNative(tooBig, old, { .ifTargetExists = IfTargetExists::Replace }); }, &description),
        err::DiskFull);
    EXPECT_TRUE(description.contains(old)) << description.toStdString();
    EXPECT_EQ(contents(old), QByteArray("old"));
    EXPECT_EQ(entriesOf(small.path()), (QStringList { QStringLiteral("Fits.eps"), QStringLiteral("TooBig.eps") }));
    EXPECT_EQ(contents(tooBig), QByteArray(400'000, 't'));
}

// A change of permissions or attributes moves the change time and nothing else: the source is still the file that
// was copied, so that a Retry after the person made it writable deletes it. A rewrite that keeps size and
// modification time is caught by the content.
TEST_F(DurableCopyTest, AChangeOfAttributesAloneIsNoChangeOfTheFile)
{
    const QString source = tree.file(QStringLiteral("Jobs/Cover.eps"), QByteArray(300'000, 'p'));
    tree.folder(QStringLiteral("Dest"));
    const QString from = QStringLiteral("T:\\Jobs\\Cover.eps");
    const QByteArray native = QFile::encodeName(source);
    ASSERT_EQ(::chmod(native.constData(), 0444), 0);
    const DurableCopyResult copy = durableCopy(files, from, QStringLiteral("T:\\Dest\\Cover.eps"));

    struct Case
    {
        const char* name;
        std::function<void()> change;
        bool unchanged;
    };
    const QString link = tree.native(QStringLiteral("Jobs/Cover.link"));
    // The cases run in this order on one file and their changes add up, while each is compared
    // with the single result taken before the loop. The rewrite has to come last, since the
    // content differs from the copy from then on.
    const Case cases[] = {
        { "made writable", [&] { ASSERT_EQ(::chmod(native.constData(), 0644), 0); }, true },
        { "read-only again", [&] { ASSERT_EQ(::chmod(native.constData(), 0400), 0); }, true },
        { "given a second link", [&] { ASSERT_EQ(::link(native.constData(), QFile::encodeName(link).constData()), 0); },
            true },
        { "rewritten in place, same size and modification time",
            [&] {
                const struct stat before = statOf(source);
                // The second case left the file at 0400, which an ordinary user cannot open for
                // writing.
                ASSERT_EQ(::chmod(native.constData(), 0644), 0);
                QFile f(source);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                // One byte in the middle of the 300'000 changes from p to X, so comparing only the
                // size or the two ends would miss it.
                f.seek(150'000);
                f.write("X");
                // Closing writes out the buffered byte and with it moves the modification time, so
                // it has to happen before the old time is put back.
                f.close();
                setModificationTime(source, before.st_mtim.tv_sec, before.st_mtim.tv_nsec);
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const struct stat before = statOf(source);
        c.change();
        const struct stat after = statOf(source);
        // Guards the cases themselves: if one of them moved the modification time, the answer
        // could rest on that and would say nothing about the content.
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(sourceUnchanged(files, from, copy), c.unchanged);
    }
    // The copy itself was changed since: the source cannot be shown to be what was copied.
    const QString changedCopyFrom = tree.file(QStringLiteral("Jobs/Other.eps"), "other");
    const DurableCopyResult other = durableCopyNative(changedCopyFrom, tree.native(QStringLiteral("Dest/Other.eps")));
    // The chmod moves the change time, so the next check cannot settle the question by unchanged
    // times and has to go further.
    ASSERT_EQ(::chmod(QFile::encodeName(changedCopyFrom).constData(), 0600), 0);
    EXPECT_TRUE(sourceUnchangedNative(changedCopyFrom, other));
    {
        QFile f(tree.native(QStringLiteral("Dest/Other.eps")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("OTHER");
    }
    // Only the copy differs now: ReadWrite does not truncate, so the five new bytes replace the
    // five old ones while the source still holds "other". The answer is false all the same, the
    // side on which a move keeps its source.
    EXPECT_FALSE(sourceUnchangedNative(changedCopyFrom, other));
}

// Permissions changed while the copy reads (the person fixes a read-only flag meanwhile): the copy is whole and
// not taken for a changed source.
TEST_F(DurableCopyTest, AChmodDuringTheCopyIsNoChangeOfTheSource)
{
    const QString source = tree.file(QStringLiteral("Jobs/Cover.eps"), QByteArray(700'000, 'c'));
    tree.folder(QStringLiteral("Dest"));
    DurableCopyOptions options;
    // With Fail a chmod mistaken for a change would throw and end the copy, which is stricter than
    // looking at the reported flag alone.
    options.ifSourceChanges = IfSourceChanges::Fail;
    bool changed = false;
    options.cancelled = [&] {
        if (!changed)
            ::chmod(QFile::encodeName(source).constData(), 0400);
        changed = true;
        return false;
    };
    const DurableCopyResult r
        = durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\Dest\\Cover.eps"), options);
    EXPECT_FALSE(r.sourceChanged);
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Cover.eps"))), QByteArray(700'000, 'c'));
}

// The copy says when it took another file's place: a caller that undoes it must not remove that file's only
// successor.
TEST_F(DurableCopyTest, TellsWhenTheCopyReplacedAFile)
{
    tree.file(QStringLiteral("Jobs/Cover.eps"), "new");
    tree.file(QStringLiteral("Dest/Cover.eps"), "old");
    const DurableCopyResult replacing = durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"),
        QStringLiteral("T:\\Dest\\Cover.eps"), { .ifTargetExists = IfTargetExists::Replace });
    EXPECT_TRUE(replacing.replaced);
    EXPECT_EQ(replacing.target, tree.native(QStringLiteral("Dest/Cover.eps")));
    // The option is the same as above but no file is in the way, so replaced tells what happened
    // and not what was allowed.
    const DurableCopyResult fresh = durableCopy(files, QStringLiteral("T:\\Jobs\\Cover.eps"),
        QStringLiteral("T:\\Dest\\Fresh.eps"), { .ifTargetExists = IfTargetExists::Replace });
    EXPECT_FALSE(fresh.replaced);
}

// A named pipe, a socket and a device, each behind a drive letter: refused at once, named, nothing written.
TEST(DurableCopySpecialFiles, PipeSocketAndDeviceAreRefusedByNameWithoutWaiting)
{
    TempTree tree;
    tree.folder(QStringLiteral("Jobs"));
    const QString dest = tree.folder(QStringLiteral("Dest"));
    ASSERT_EQ(makeFifo(tree.native(QStringLiteral("Jobs/pipe"))), "");
    const BoundSocket sock(tree.native(QStringLiteral("Jobs/socket")));
    ASSERT_EQ(sock.failure(), "");
    velmora::platform::DriveMap map = tree.driveMap();
    map.addDrive(u'V', QStringLiteral("/dev"));
    const Files files(map);

    struct Case
    {
        const char* source;
        const char* kind;
    };
    // The device row must be refused by its type before any reading, since /dev/zero never comes
    // to an end.
    const Case cases[] = {
        { "T:\\Jobs\\pipe", "a named pipe (FIFO)" },
        { "T:\\Jobs\\socket", "a socket" },
        { "V:\\zero", "a device" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        QString description;
        EXPECT_EQ(failureNumber([&] { durableCopy(files, QString::fromUtf8(c.source), QStringLiteral("T:\\Dest\\x")); },
                      &description),
            err::PathFileAccessError);
        // The path appears as the caller wrote it, not in native form, for example "Path/File
        // access error: V:\zero is a device, not a file".
        EXPECT_EQ(description,
            QStringLiteral("Path/File access error: %1 is %2, not a file")
                .arg(QString::fromUtf8(c.source), QString::fromUtf8(c.kind)));
        EXPECT_TRUE(entriesOf(dest).isEmpty()) << entriesOf(dest).join(u' ').toStdString();
    }
}

// A FUSE bind mount of a folder (bindfs): a file system without unnamed files, where a copy has a name while it is
// written. Skips with the reason where FUSE or bindfs is not there.
class BindMount
{
public:
    // Each step that fails stores its reason and returns with m_mounted still false, so a test can
    // read available() and skip with that text.
    BindMount()
    {
        const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        if (bindfs.isEmpty()) {
            m_reason = QStringLiteral("bindfs is not installed (scripts/setup.sh installs it)");
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            m_reason
                = QStringLiteral("/dev/fuse cannot be used here: %1").arg(QString::fromLocal8Bit(::strerror(errno)));
            return;
        }
        QProcess p;
        p.start(bindfs, { m_under.path(), m_mount.path() });
        // The bindfs process started here goes to the background once the mount is up and its
        // first process ends, so waiting for the end also waits for the mount. The limit is 30
        // seconds.
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            m_reason
                = QStringLiteral("bindfs could not mount: %1").arg(QString::fromLocal8Bit(p.readAllStandardError()));
            return;
        }
        struct stat a;
        struct stat b;
        // An exit code of 0 is not taken as proof. A mounted folder has a device number of its
        // own, so equal numbers mean that m_mount is still a plain folder. The comparison comes
        // last because both structures must be filled first.
        m_mounted = ::stat(QFile::encodeName(m_under.path()).constData(), &a) == 0
            && ::stat(QFile::encodeName(m_mount.path()).constData(), &b) == 0 && a.st_dev != b.st_dev;
        if (!m_mounted)
            m_reason = QStringLiteral("bindfs ran, but %1 is not a mount").arg(m_mount.path());
    }
    ~BindMount()
    {
        // The unmount has to come before the members are destroyed, which happens after this body:
        // QTemporaryDir would otherwise delete its folder's content through the mount. With -z the
        // mount is detached even while a process still has a file open on it.
        if (m_mounted)
            QProcess::execute(
                QStringLiteral("fusermount"), { QStringLiteral("-u"), QStringLiteral("-z"), m_mount.path() });
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool available() const { return m_mounted; }
    const QString& reason() const { return m_reason; }
    QString path() const { return m_mount.path(); }

private:
    QTemporaryDir m_under;
    QTemporaryDir m_mount;
    QString m_reason;
    bool m_mounted = false;
};

QStringList temporaryCopiesIn(const QString& folder)
{
    // These names start with a dot, so the filter finds them only because entriesOf lists hidden
    // entries.
    return entriesOf(folder).filter(QRegularExpression(QStringLiteral("^\\.velmora-copy-")));
}

// Starts the helper copying into the folder and returns once its temporary copy is being written.
bool startCopyHelper(QProcess& helper, const QString& source, const QString& target)
{
    helper.start(QStringLiteral(COPYHELPER_BINARY), { source, target });
    if (!helper.waitForStarted(30000))
        return false;
    QByteArray out;
    // The output is collected because a single read may bring only part of the word. The loop also
    // ends when the helper exits early, and the last line then tells whether the word had come by
    // that time.
    while (!out.contains("copying\n") && helper.state() == QProcess::Running)
        if (helper.waitForReadyRead(30000))
            out += helper.readAllStandardOutput();
    return out.contains("copying\n");
}

void killHelper(QProcess& helper)
{
    ::kill(pid_t(helper.processId()), SIGKILL);
    // Waiting also reaps the process. Until then it stays as a zombie whose process id still looks
    // alive to others, and its temporary file could be taken for one in use.
    helper.waitForFinished(30000);
}

// A copy killed half-way leaves its named temporary copy; the name says whose it is, and the next copy into the
// folder, by another process, removes it, but not the one a copy still running is writing.
TEST(DurableCopyOnFuse, ACopyKilledHalfWayIsRemovedByTheNextCopyIntoTheFolder)
{
    // Declared before the helpers and so destroyed after them: when an assertion ends the test
    // early, the QProcess destructors kill what still runs before the mount is taken away.
    BindMount fuse;
    if (!fuse.available())
        GTEST_SKIP() << fuse.reason().toStdString();
    TempTree tree;
    const QString big = tree.file(QStringLiteral("Big.bin"), QByteArray(3 * 1024 * 1024, 'b'));
    const QString dest = fuse.path();

    QProcess killed;
    ASSERT_TRUE(startCopyHelper(killed, big, dest + QStringLiteral("/Killed.bin")));
    QProcess running;
    ASSERT_TRUE(startCopyHelper(running, big, dest + QStringLiteral("/Running.bin")));
    const QStringList whileRunning = temporaryCopiesIn(dest);
    ASSERT_EQ(whileRunning.size(), 2) << "the mount has unnamed files, so nothing is left to test: "
                                      << entriesOf(dest).join(u' ').toStdString();
    // The dashes on both sides are part of the match, so that process 123 is not found in a name
    // that carries 1234.
    for (const QString& name : whileRunning)
        EXPECT_TRUE(name.contains(QStringLiteral("-%1-").arg(killed.processId()))
            || name.contains(QStringLiteral("-%1-").arg(running.processId())))
            << name.toStdString() << " does not name its process";
    killHelper(killed);
    // SIGKILL cannot be caught, so the killed helper removed nothing. Both files are still there,
    // and a later loss must be the work of the next copy.
    ASSERT_EQ(temporaryCopiesIn(dest).size(), 2);

    // Another process's copy into the folder: the killed one's temporary file goes, the running one's stays.
    QProcess next;
    const QString small = tree.file(QStringLiteral("Small.bin"), QByteArray(2 * 1024 * 1024, 's'));
    ASSERT_TRUE(startCopyHelper(next, small, dest + QStringLiteral("/Next.bin")));
    next.closeWriteChannel();
    ASSERT_TRUE(next.waitForFinished(30000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
    QStringList left = temporaryCopiesIn(dest);
    // Of three temporary files one is left: the killed helper's was removed, and the finished
    // helper's own is no longer there under its temporary name. The next check shows that the
    // remaining one belongs to the running helper.
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    EXPECT_TRUE(left.first().contains(QStringLiteral("-%1-").arg(running.processId()))) << left.first().toStdString();
    EXPECT_EQ(contents(dest + QStringLiteral("/Next.bin")), QByteArray(2 * 1024 * 1024, 's'));
    // The half-written copy was dropped, not completed under its final name.
    EXPECT_FALSE(QFile::exists(dest + QStringLiteral("/Killed.bin")));

    // The running copy finishes whole and leaves nothing.
    running.closeWriteChannel();
    ASSERT_TRUE(running.waitForFinished(30000));
    EXPECT_EQ(running.exitCode(), 0);
    EXPECT_EQ(contents(dest + QStringLiteral("/Running.bin")), QByteArray(3 * 1024 * 1024, 'b'));
    EXPECT_TRUE(temporaryCopiesIn(dest).isEmpty()) << temporaryCopiesIn(dest).join(u' ').toStdString();
}

} // namespace

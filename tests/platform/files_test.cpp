#include "platform/durablecopy.h"
#include "platform/files.h"

#include "automation/error.h"
#include "automation/variant.h"
#include "temptree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using velmora::automation::Error;
using velmora::platform::FileEntry;
using velmora::platform::Files;
using velmora::platform::FileTime;
using velmora::testing::CurrentFolder;
using velmora::testing::TempTree;
namespace attr = velmora::platform::attr;
namespace err = velmora::automation::err;

namespace {

// The outcome of a call as a value, so that a test can compare it instead of catching exceptions
// itself.
struct Failure
{
    // Zero stands for a call that threw no Error, so comparing with an expected number also fails
    // when the call wrongly succeeds.
    int number = 0;
    QString description;
};

// Runs the call and catches only Error. An exception of another type passes through and fails the
// test in GoogleTest, rather than being taken for success.
Failure failureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return { e.number(), e.description() };
    }
    return {};
}

// Keeps the order given, and the lists are compared element by element, so an expected list fixes
// the order of the result as well as its members.
QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts)
        out.append(QString::fromUtf8(t));
    return out;
}

// Neither sorts nor drops duplicates, so a comparison also catches entries that find returns twice
// or in another order.
QStringList names(const QList<FileEntry>& entries)
{
    QStringList out;
    for (const FileEntry& e : entries)
        out.append(e.name);
    return out;
}

// An unreadable or missing file gives a marker text instead of an empty array, so it cannot pass
// for a file that exists and is empty.
QByteArray contents(const QString& nativePath)
{
    QFile f(nativePath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Sets the times of a file or folder by its native path. The assertion ends only this helper: the
// test is marked as failed, but its caller runs on.
void setTimes(const QString& nativePath, const timespec& access, const timespec& write)
{
    // The order is fixed by utimensat: access time first, write time second.
    const timespec times[2] = { access, write };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(nativePath).constData(), times, 0), 0);
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
// regular file with st_mode 0100444 gives 0444.
mode_t modeOf(const QString& nativePath)
{
    struct stat st;
    EXPECT_EQ(::stat(QFile::encodeName(nativePath).constData(), &st), 0);
    return st.st_mode & 07777;
}

// The folder of a plate-set job: a main file with plates, a read-only plate, files hidden three ways, a system
// file, a subfolder and a hidden subfolder; plus a share.
class FilesTree : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so whatever a test deletes or changes
    // here is back for the next one.
    void SetUp() override
    {
        // Asked first, because the DOS attributes below are stored in user extended attributes and
        // the tests choose their rows by this answer.
        xattrs = tree.supportsUserXattrs();
        tree.file(QStringLiteral("Jobs/Cover.eps"), "main file");
        tree.file(QStringLiteral("Jobs/Cover.C"), "cyan");
        tree.file(QStringLiteral("Jobs/Cover.M"), "magenta");
        tree.setReadOnly(QStringLiteral("Jobs/Cover.M"));
        tree.file(QStringLiteral("Jobs/readme"));
        tree.file(QStringLiteral("Jobs/.cache"));
        tree.file(QStringLiteral("Jobs/Hidden.tif"));
        tree.file(QStringLiteral("Jobs/System.dat"));
        tree.file(QStringLiteral("Jobs/Archived.tif"));
        tree.file(QStringLiteral("Jobs/Plain.tif"));
        tree.file(QStringLiteral("Jobs/Sub/inner.tif"));
        tree.folder(QStringLiteral("Jobs/HiddenDir"));
        tree.file(QStringLiteral("share/Art/x.tif"));
        // Without extended attributes the files still exist but carry no hidden or system bits.
        // Hidden.tif then lists like an ordinary file, which is why such rows are marked in the
        // tables.
        if (xattrs) {
            EXPECT_TRUE(tree.setDosAttrib(QStringLiteral("Jobs/Hidden.tif"), "0x02"));
            EXPECT_TRUE(tree.setDosAttrib(QStringLiteral("Jobs/System.dat"), "0x24"));
            EXPECT_TRUE(tree.setDosAttrib(QStringLiteral("Jobs/Archived.tif"), "0x20"));
            // The length is given because the value holds a zero byte: 4 characters, the zero and
            // 4 more make 9. Built from the bare literal, the array would end at "0x00" and the
            // case of trailing data would be lost.
            EXPECT_TRUE(tree.setDosAttrib(QStringLiteral("Jobs/Plain.tif"), QByteArray("0x00\0tail", 9)));
            EXPECT_TRUE(tree.setDosAttrib(QStringLiteral("Jobs/HiddenDir"), "0x12"));
        }
    }

    // Runs for every test, though Dest/Locked.eps exists in only one of them and Cover.M may be
    // gone. The result of chmod is therefore not looked at.
    void TearDown() override
    {
        // Let the temporary folder go away even where a test left something read-only.
        for (const char* p : { "Jobs/Cover.M", "Dest/Locked.eps" })
            ::chmod(QFile::encodeName(tree.native(QString::fromUtf8(p))).constData(), 0644);
    }

    // Must stay declared before files: members are initialised in the order of their declaration,
    // and files is built from this tree's drive map.
    TempTree tree;
    bool xattrs = false;
    Files files { tree.driveMap() };
};

// Three sources combine: a missing write permission gives ReadOnly, a leading dot gives Hidden,
// and the stored DOS value gives the rest. A stored value replaces the default of Archive, so
// Hidden.tif with "0x02" is Hidden alone, while .cache with nothing stored is Hidden and Archive.
TEST_F(FilesTree, AttributesComeFromModeDosAttribAndTheLeadingDot)
{
    struct Case
    {
        const char* path;
        quint32 expected;
        bool needsXattrs;
    };
    const std::array cases = {
        Case { "T:\\Jobs\\Cover.eps", attr::Archive, false }, // no DOS attribute: a file counts as archived
        Case { "t:\\jobs\\cover.m", attr::ReadOnly | attr::Archive, false },
        Case { "T:\\Jobs\\.cache", attr::Hidden | attr::Archive, false },
        Case { "T:\\Jobs\\Sub", attr::Directory, false },
        Case { "T:\\Jobs\\Sub\\", attr::Directory, false },
        Case { "T:\\", attr::Directory, false },
        Case { "\\\\srv\\art", attr::Directory, false },
        Case { "T:\\Jobs\\Hidden.tif", attr::Hidden, true },
        Case { "T:\\Jobs\\System.dat", attr::System | attr::Archive, true },
        Case { "T:\\Jobs\\Archived.tif", attr::Archive, true },
        Case { "T:\\Jobs\\Plain.tif", attr::Normal, true }, // "0x00" followed by other data
        Case { "T:\\Jobs\\HiddenDir", attr::Hidden | attr::Directory, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Passes over one row only. GTEST_SKIP here would leave the test at the first such row and
        // drop the rows after it.
        if (c.needsXattrs && !xattrs)
            continue;
        EXPECT_EQ(files.attributes(QString::fromUtf8(c.path)), c.expected);
    }
    // Comes after the loop so that the other rows have been checked by then; it only reports that
    // the run was partial.
    if (!xattrs)
        GTEST_SKIP() << "this file system keeps no user extended attributes; hidden and system rows not run";
}

// A missing entry and an unknown drive are different failures. A missing entry is FileNotFound, or
// "none" from attributesIfExists, even where its parent folder is missing too; an unknown drive
// raises PathNotFound from both.
TEST_F(FilesTree, AttributesOfAMissingPathFail)
{
    // The second path names an existing file with a closing separator, which counts as missing
    // because only a folder may be written so.
    for (const char* path : { "T:\\Jobs\\missing.eps", "T:\\Jobs\\Cover.eps\\", "T:\\Nope\\x" }) {
        SCOPED_TRACE(path);
        const Failure f = failureOf([&] { files.attributes(QString::fromUtf8(path)); });
        EXPECT_EQ(f.number, err::FileNotFound);
        // The description must carry the path as the caller wrote it, not the native path it was
        // resolved to.
        EXPECT_TRUE(f.description.contains(QString::fromUtf8(path)));
        // The existence test's form says "none" instead.
        EXPECT_EQ(files.attributesIfExists(QString::fromUtf8(path)), std::nullopt);
    }
    EXPECT_EQ(failureOf([&] { files.attributes(QStringLiteral("Q:\\x")); }).number, err::PathNotFound);
    EXPECT_EQ(failureOf([&] { files.attributesIfExists(QStringLiteral("Q:\\x")); }).number, err::PathNotFound);
    EXPECT_EQ(files.attributesIfExists(QStringLiteral("t:\\jobs\\cover.m")), attr::ReadOnly | attr::Archive);
}

// ReadOnly is kept in the file mode and the other bits in the DOS attribute. Each call replaces
// the whole set: System and Archive after ReadOnly and Hidden leaves neither of the first two.
TEST_F(FilesTree, SetAttributesWritesModeAndDosAttrib)
{
    if (!xattrs)
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    const QString path = QStringLiteral("T:\\Jobs\\COVER.EPS");
    files.setAttributes(path, attr::ReadOnly | attr::Hidden);
    EXPECT_EQ(files.attributes(path), attr::ReadOnly | attr::Hidden);
    // All three write bits must be gone, the owner's, the group's and the others'.
    EXPECT_EQ(modeOf(tree.native(QStringLiteral("Jobs/Cover.eps"))) & 0222, 0u);
    // The stored value is that of Hidden alone. ReadOnly does not appear in it, as the mode
    // already holds it.
    EXPECT_EQ(tree.dosAttrib(QStringLiteral("Jobs/Cover.eps")), QByteArray("0x02"));

    files.setAttributes(path, attr::System | attr::Archive);
    EXPECT_EQ(files.attributes(path), attr::System | attr::Archive);
    // Clearing ReadOnly must give the owner write permission back; the test does not fix what the
    // group and others get.
    EXPECT_NE(modeOf(tree.native(QStringLiteral("Jobs/Cover.eps"))) & S_IWUSR, 0u);
    EXPECT_EQ(tree.dosAttrib(QStringLiteral("Jobs/Cover.eps")), QByteArray("0x24"));

    files.setAttributes(path, attr::Normal);
    EXPECT_EQ(files.attributes(path), attr::Normal);

    // The leading dot keeps a name hidden whatever the stored bits say.
    files.setAttributes(QStringLiteral("T:\\Jobs\\.cache"), attr::Normal);
    // Hidden comes from the name here, and Archive is absent because a stored Normal replaces the
    // default for files without a DOS attribute.
    EXPECT_EQ(files.attributes(QStringLiteral("T:\\Jobs\\.cache")), attr::Hidden);
    EXPECT_EQ(failureOf([&] { files.setAttributes(QStringLiteral("T:\\Jobs\\nope"), 0); }).number, err::FileNotFound);
}

// A file without a DOS attribute already reads as Archive, so setting or clearing ReadOnly beside
// Archive changes only the mode. It therefore has to work on file systems without extended
// attributes, and this test has no skip.
TEST_F(FilesTree, ReadOnlyAloneNeedsNoExtendedAttributes)
{
    const QString path = QStringLiteral("T:\\Jobs\\readme");
    files.setAttributes(path, attr::ReadOnly | attr::Archive);
    EXPECT_EQ(files.attributes(path), attr::ReadOnly | attr::Archive);
    files.setAttributes(path, attr::Archive);
    EXPECT_EQ(files.attributes(path), attr::Archive);
    EXPECT_TRUE(tree.dosAttrib(QStringLiteral("Jobs/readme")).isEmpty()); // nothing changed there, nothing written
}

// The include bits add kinds of entries to the ordinary files and do not narrow the result:
// Directory gives the plain files and the folders. An entry with several special bits needs each
// of them, so HiddenDir is found with Directory and Hidden together but not with Directory alone.
TEST_F(FilesTree, FindFiltersByAttributesAndMatchesWildcards)
{
    struct Case
    {
        const char* pattern;
        quint32 include;
        QStringList expected;
        // Set where the expected list relies on a stored bit hiding something. The AnyEntry rows
        // do without it, since they list everything whether the bits are stored or not.
        bool needsXattrs;
    };
    // Sorted without regard to case: by character code Cover.M would come before Cover.eps.
    // Cover.M is read-only and still listed with include 0, so ReadOnly, like Archive, does not
    // keep an entry out.
    const QStringList plain = strings({ "Archived.tif", "Cover.C", "Cover.eps", "Cover.M", "Plain.tif", "readme" });
    const std::array cases = {
        Case { "T:\\Jobs\\*", 0, plain, true },
        Case { "T:\\Jobs\\", 0, plain, true }, // a folder with its separator lists its contents
        Case { "T:\\Jobs\\*.*", 0, plain, true }, // names without a dot included
        Case { "T:\\Jobs\\*", attr::Directory, strings({ ".", ".." }) + plain + strings({ "Sub" }), true },
        Case { "T:\\Jobs\\*", attr::Hidden,
            strings(
                { ".cache", "Archived.tif", "Cover.C", "Cover.eps", "Cover.M", "Hidden.tif", "Plain.tif", "readme" }),
            true },
        Case { "T:\\Jobs\\*", attr::System, plain + strings({ "System.dat" }), true },
        Case { "T:\\Jobs\\*", attr::AnyEntry,
            strings({ ".", "..", ".cache", "Archived.tif", "Cover.C", "Cover.eps", "Cover.M", "Hidden.tif", "HiddenDir",
                "Plain.tif", "readme", "Sub", "System.dat" }),
            false },
        Case { "T:\\Jobs\\*.", attr::AnyEntry, strings({ ".", "..", "HiddenDir", "readme", "Sub" }), false },
        Case { "t:\\jobs\\cover.?", 0, strings({ "Cover.C", "Cover.M" }), false },
        Case { "T:\\Jobs\\c*.e?s", 0, strings({ "Cover.eps" }), false },
        Case { "T:\\Jobs\\COVER.EPS", 0, strings({ "Cover.eps" }), false }, // the name as stored
        Case { "T:\\Jobs\\Hidden.tif", 0, QStringList(), true },
        Case { "T:\\Jobs\\Hidden.tif", attr::Hidden, strings({ "Hidden.tif" }), false },
        Case { "T:\\Jobs\\.cache", attr::Directory, QStringList(), false },
        Case { "T:\\Jobs\\.cache", attr::Hidden, strings({ ".cache" }), false },
        Case { "T:\\Jobs\\Sub", 0, QStringList(), false },
        Case { "T:\\Jobs\\Sub", attr::Directory, strings({ "Sub" }), false },
        Case { "T:\\Jobs\\HiddenDir", attr::Directory, QStringList(), true },
        Case { "T:\\Jobs\\HiddenDir", attr::Directory | attr::Hidden, strings({ "HiddenDir" }), false },
        Case { "T:\\Jobs\\.", attr::Directory, strings({ "." }), false },
        Case { "T:\\.", attr::Directory, QStringList(), false }, // a root has no "." entry
        Case { "T:\\*", attr::Directory, strings({ "Jobs", "share" }), false },
        Case { "T:\\Jobs\\Sub\\*", 0, strings({ "inner.tif" }), false },
        Case { "\\\\SRV\\art\\*.TIF", 0, strings({ "x.tif" }), false },
        Case { "T:\\Jobs\\missing.eps", 0, QStringList(), false },
        Case { "T:\\Nope\\*", 0, QStringList(), false }, // a missing folder finds nothing
        Case { "T:\\Jobs\\Cover.eps\\*", 0, QStringList(), false }, // so does a file taken for a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        if (c.needsXattrs && !xattrs)
            continue;
        EXPECT_EQ(names(files.find(QString::fromUtf8(c.pattern), c.include)), c.expected);
    }
    if (!xattrs)
        GTEST_SKIP() << "this file system keeps no user extended attributes; hidden and system rows not run";
}

// Finding nothing is an empty list, but a pattern whose drive or share cannot be resolved is an
// error. T:\Nope\* in the test above belongs to the first kind, Q:\* to the second.
TEST_F(FilesTree, FindRaisesWhenThePathCannotBeListedAtAll)
{
    struct Case
    {
        const char* pattern;
        int number;
    };
    const std::array cases = {
        Case { "Q:\\*", err::PathNotFound },
        Case { "\\\\srv\\*", err::PathNotFound }, // a share without its name
        Case { "\\\\srv\\art", err::PathNotFound },
        Case { "\\\\other\\art\\*", err::PathNotFound },
        Case { "", err::InvalidProcedureCall },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(failureOf([&] { files.find(QString::fromUtf8(c.pattern)); }).number, c.number);
    }
}

// Patterns without a drive start at the process's current folder and match without regard to case.
TEST_F(FilesTree, FindCountsRelativePatternsFromTheCurrentFolder)
{
    CurrentFolder here(tree.native(QStringLiteral("Jobs")));
    // The whole name has to match; a pattern that merely begins like an existing name finds
    // nothing.
    EXPECT_EQ(names(files.find(QStringLiteral("cover.eps.c"))), QStringList());
    EXPECT_EQ(names(files.find(QStringLiteral("cover.c"))), strings({ "Cover.C" }));
    EXPECT_EQ(names(files.find(QStringLiteral("Sub\\*"))), strings({ "inner.tif" }));
    // There is no separator after the colon, so this counts from the current folder on T: and not
    // from its root, where no Cover file exists.
    EXPECT_EQ(names(files.find(QStringLiteral("T:Cover.*"))), strings({ "Cover.C", "Cover.eps", "Cover.M" }));
}

// Times are compared in file time ticks of 100 nanoseconds, 10,000,000 to the second. A day of
// 86400 seconds is thus 864000000000 ticks, and half a second 5000000.
TEST_F(FilesTree, EntryGivesThePathsOwnTimes)
{
    const QString native = tree.native(QStringLiteral("Jobs/Cover.eps"));
    // 2020-01-01 00:00:00 UTC is 132223104000000000 in platform file time.
    const timespec newYear { 1577836800, 0 };
    // The half second shows that the fraction survives the conversion instead of being cut to
    // whole seconds.
    const timespec dayLater { 1577836800 + 86400, 500000000 };
    setTimes(native, newYear, dayLater);

    FileEntry e = files.entry(QStringLiteral("t:\\JOBS\\cover.eps"));
    EXPECT_EQ(e.name, QStringLiteral("Cover.eps"));
    EXPECT_EQ(e.attributes, attr::Archive);
    // The length in bytes of "main file", the content written in SetUp.
    EXPECT_EQ(e.size, 9u);
    EXPECT_EQ(e.lastWriteTime.ticks(), 132223104000000000ULL + 864000000000ULL + 5000000ULL);
    // Read earlier than written: moved up to the write, as NTFS keeps them.
    EXPECT_EQ(e.lastAccessTime, e.lastWriteTime);
    // Created moments ago, whatever the other two stamps were set to.
    const quint64 now = FileTime::fromDateTime(QDateTime::currentDateTimeUtc()).ticks();
    // The values are unsigned, so a creation time slightly after now would wrap to a huge
    // difference. With std::min the difference is then zero, and the next line limits how far
    // ahead the stamp may lie.
    EXPECT_LT(now - std::min(now, e.creationTime.ticks()), 60 * FileTime::TicksPerSecond);
    EXPECT_LT(e.creationTime.ticks(), now + 60 * FileTime::TicksPerSecond);

    // The opposite case: an access time later than the write is reported as it is, so only an
    // earlier one is moved.
    const timespec weekLater { 1577836800 + 7 * 86400, 0 };
    setTimes(native, weekLater, dayLater);
    e = files.entry(QStringLiteral("T:\\Jobs\\Cover.eps"));
    EXPECT_EQ(e.lastAccessTime.ticks(), 132223104000000000ULL + 7 * 864000000000ULL);

    // In local time, the value a date built from the same local wall-clock time has.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(dayLater.tv_sec) * 1000 + 500).toLocalTime();
    // Both sides are floating-point dates reached by different calculations, so they are compared
    // within a tolerance and not for equality.
    EXPECT_NEAR(e.lastWriteTime.toLocalDateValue(), velmora::automation::dateFromDateTime(local), 1e-9);
}

TEST_F(FilesTree, EntryOfAFolderIsItsOwnNotItsContents)
{
    const timespec stamp { 1700000000, 0 };
    // Has to come after the folder has been filled, as creating inner.tif in it moved its write
    // time. A different time in the result would show that it was taken from something other than
    // Sub itself.
    setTimes(tree.native(QStringLiteral("Jobs/Sub")), stamp, stamp);
    const FileEntry e = files.entry(QStringLiteral("T:\\Jobs\\sub"));
    EXPECT_EQ(e.name, QStringLiteral("Sub"));
    EXPECT_EQ(e.attributes, attr::Directory);
    EXPECT_EQ(e.lastWriteTime, FileTime::fromTimespec(stamp));

    // Hidden entries are found too: this is no filtered listing.
    EXPECT_EQ(files.entry(QStringLiteral("T:\\Jobs\\.cache")).attributes, attr::Hidden | attr::Archive);
}

// entry looks a name up in its parent folder, so a path that ends in a separator or is a bare root
// names no entry. ownEntry, tested next, accepts these forms.
TEST_F(FilesTree, EntryFailsForSeparatorsRootsAndMissingPaths)
{
    for (const char* path : { "T:\\Jobs\\", "T:\\", "T:", "T:\\Jobs\\missing.eps", "T:\\Gone\\Sub" }) {
        SCOPED_TRACE(path);
        const Failure f = failureOf([&] { files.entry(QString::fromUtf8(path)); });
        EXPECT_EQ(f.number, err::FileNotFound);
        EXPECT_TRUE(f.description.contains(QString::fromUtf8(path)));
    }
    // Only the failure itself is required here; which number a bare share gives is left open.
    EXPECT_NE(failureOf([&] { files.entry(QStringLiteral("\\\\srv\\art")); }).number, 0);
}

TEST_F(FilesTree, OwnEntryTakesClosingSeparatorsAndRoots)
{
    const timespec stamp { 1700000000, 0 };
    setTimes(tree.native(QStringLiteral("Jobs")), stamp, stamp);
    for (const char* path : { "T:\\Jobs", "T:\\jobs\\", "T:\\Jobs\\\\" }) {
        SCOPED_TRACE(path);
        const FileEntry e = files.ownEntry(QString::fromUtf8(path));
        EXPECT_EQ(e.name, QStringLiteral("Jobs"));
        EXPECT_EQ(e.attributes, attr::Directory);
        EXPECT_EQ(e.lastWriteTime, FileTime::fromTimespec(stamp));
    }
    setTimes(tree.root(), stamp, stamp);
    for (const char* root : { "T:\\", "T:" }) {
        SCOPED_TRACE(root);
        const FileEntry e = files.ownEntry(QString::fromUtf8(root));
        // A root has no parent folder that could give it a name, so the name is empty while
        // attributes and times are still filled in.
        EXPECT_TRUE(e.name.isEmpty());
        EXPECT_EQ(e.attributes, attr::Directory);
        EXPECT_EQ(e.lastWriteTime, FileTime::fromTimespec(stamp));
    }
    EXPECT_EQ(files.ownEntry(QStringLiteral("T:\\Jobs\\Cover.eps")).size, 9u);
    for (const char* path : { "T:\\Jobs\\Cover.eps\\", "T:\\Jobs\\missing\\", "T:\\Gone" }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failureOf([&] { files.ownEntry(QString::fromUtf8(path)); }).number, err::FileNotFound);
    }
}

// A watcher of the folder's access time must not see our own listings.
TEST_F(FilesTree, ListingAFolderLeavesItsAccessTimeAlone)
{
    // The native path is needed because the test reads the folder's access time with stat, past
    // the service.
    const QString folder = tree.native(QStringLiteral("Jobs"));
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &before), 0);
    // An access time older than the last write is one that relatime moves at the next read.
    const timespec older { before.st_mtim.tv_sec - 3600, 0 };
    // Puts the write time back as it was and sets the access time an hour before it, so that an
    // ordinary read under relatime would move the access time and be noticed.
    setTimes(folder, older, before.st_mtim);
    // The result must not be empty: that shows the folder was really read, without which an
    // unchanged access time would prove nothing.
    EXPECT_FALSE(files.find(QStringLiteral("T:\\Jobs\\")).isEmpty());
    files.find(QStringLiteral("T:\\Jobs\\*.tif"), attr::AnyEntry);
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, older.tv_sec);
}

// The one copy of the file service, as the tools call it to replace a target.
void copyReplacing(const Files& files, const QString& source, const QString& target)
{
    // Replace is passed explicitly because several tests copy onto an existing target. The error
    // rows then show which targets are refused even so.
    velmora::platform::durableCopy(
        files, source, target, { .ifTargetExists = velmora::platform::IfTargetExists::Replace });
}

TEST_F(FilesTree, CopyReplacesTheTargetAndKeepsModeAndWriteTime)
{
    // The name differs in case from the target given below, and the content is longer than the
    // source, so a copy written over it without shortening the file would leave a tail behind.
    tree.file(QStringLiteral("Dest/cover.EPS"), "old content that is longer");
    const timespec stamp { 1600000000, 0 };
    setTimes(tree.native(QStringLiteral("Jobs/Cover.eps")), stamp, stamp);

    // The existing target is found regardless of case and replaced, not joined by a twin.
    copyReplacing(files, QStringLiteral("T:\\Jobs\\Cover.eps"), QStringLiteral("T:\\DEST\\Cover.eps"));
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/cover.EPS"))), QByteArray("main file"));
    // Exactly one name, in its old spelling, shows that the copy took the place of cover.EPS and
    // that no second file or hidden temporary one stayed.
    EXPECT_EQ(
        QDir(tree.native(QStringLiteral("Dest"))).entryList(QDir::Files | QDir::Hidden), strings({ "cover.EPS" }));
    EXPECT_EQ(files.entry(QStringLiteral("T:\\Dest\\cover.eps")).lastWriteTime, FileTime::fromTimespec(stamp));

    // A read-only source gives a read-only copy, as on Windows.
    copyReplacing(files, QStringLiteral("T:\\Jobs\\Cover.M"), QStringLiteral("T:\\Dest\\Cover.M"));
    // The whole mode is compared: group and others must be able to read the copy as they can the
    // source.
    EXPECT_EQ(modeOf(tree.native(QStringLiteral("Dest/Cover.M"))), 0444u);
    ::chmod(QFile::encodeName(tree.native(QStringLiteral("Dest/Cover.M"))).constData(), 0644);

    // The target is given as a share path, so source and target are resolved through different
    // parts of the drive map.
    copyReplacing(files, QStringLiteral("T:\\Jobs\\Cover.C"), QStringLiteral("\\\\srv\\art\\Cover.C"));
    EXPECT_EQ(contents(tree.native(QStringLiteral("share/Art/Cover.C"))), QByteArray("cyan"));
}

TEST_F(FilesTree, CopyCarriesTheDosAttributes)
{
    if (!xattrs)
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    // System.dat carries a stored "0x24", which the mode alone could not bring across.
    copyReplacing(files, QStringLiteral("T:\\Jobs\\System.dat"), QStringLiteral("T:\\Jobs\\Sub\\System.dat"));
    EXPECT_EQ(files.attributes(QStringLiteral("T:\\Jobs\\Sub\\System.dat")), attr::System | attr::Archive);
}

// Covers a file copied onto itself, also under another spelling, read-only and folder targets, a
// folder as source, and missing ends. A missing source is FileNotFound, but a missing target
// folder is PathNotFound. Replace does not override a target's read-only state.
TEST_F(FilesTree, CopyFailuresCarryTheirNumbersAndLeaveBothFilesAlone)
{
    tree.file(QStringLiteral("Dest/Locked.eps"), "locked");
    tree.setReadOnly(QStringLiteral("Dest/Locked.eps"));
    tree.folder(QStringLiteral("Dest/Folder.eps"));
    struct Case
    {
        const char* source;
        const char* target;
        int number;
        // It differs by row: a bad source names the source, a bad target the target. Where both
        // paths mean the same file, it is the target as the caller spelled it.
        const char* named; // the path the description names
    };
    const std::array cases = {
        Case { "T:\\Jobs\\Cover.eps", "T:\\Jobs\\Cover.eps", err::PermissionDenied, "T:\\Jobs\\Cover.eps" },
        Case { "T:\\Jobs\\Cover.eps", "t:\\jobs\\COVER.eps", err::PermissionDenied, "t:\\jobs\\COVER.eps" },
        Case { "T:\\Jobs\\Cover.eps", "T:\\Dest\\Locked.eps", err::PathFileAccessError, "T:\\Dest\\Locked.eps" },
        Case { "T:\\Jobs\\missing.eps", "T:\\Dest\\x.eps", err::FileNotFound, "T:\\Jobs\\missing.eps" },
        Case { "T:\\Jobs\\Cover.eps", "T:\\Nope\\Cover.eps", err::PathNotFound, "T:\\Nope\\Cover.eps" },
        Case { "T:\\Jobs\\Cover.eps", "T:\\Dest\\", err::PathNotFound, "T:\\Dest\\" },
        Case { "T:\\Jobs\\Cover.eps", "T:\\Dest\\Folder.eps", err::PathFileAccessError, "T:\\Dest\\Folder.eps" },
        Case { "T:\\Jobs\\Sub", "T:\\Dest\\Sub", err::PathFileAccessError, "T:\\Jobs\\Sub" },
        Case { "Q:\\Cover.eps", "T:\\Dest\\x.eps", err::PathNotFound, "Q:\\Cover.eps" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        const Failure f
            = failureOf([&] { copyReplacing(files, QString::fromUtf8(c.source), QString::fromUtf8(c.target)); });
        EXPECT_EQ(f.number, c.number);
        EXPECT_TRUE(f.description.contains(QString::fromUtf8(c.named))) << f.description.toStdString();
    }
    // Checked after all rows, among them two that copy Cover.eps onto itself, where opening the
    // target for writing would have emptied the source.
    EXPECT_EQ(contents(tree.native(QStringLiteral("Jobs/Cover.eps"))), QByteArray("main file"));
    EXPECT_EQ(contents(tree.native(QStringLiteral("Dest/Locked.eps"))), QByteArray("locked"));
    // Hidden names are included in the listing, so a temporary file with a leading dot would be
    // seen too.
    EXPECT_EQ(
        QDir(tree.native(QStringLiteral("Dest"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        strings({ "Folder.eps", "Locked.eps" })); // no half-written copy left behind
}

// The refusals differ: a read-only file is PathFileAccessError, while a folder is FileNotFound, as
// if no file of that name existed.
TEST_F(FilesTree, DeleteRemovesAFileAndRefusesMissingReadOnlyAndFolders)
{
    files.deleteFile(QStringLiteral("t:\\jobs\\COVER.C"));
    EXPECT_FALSE(QFile::exists(tree.native(QStringLiteral("Jobs/Cover.C"))));

    struct Case
    {
        const char* path;
        int number;
    };
    const std::array cases = {
        Case { "T:\\Jobs\\Cover.C", err::FileNotFound }, // gone now
        Case { "T:\\Jobs\\Cover.M", err::PathFileAccessError }, // read-only
        Case { "T:\\Jobs\\Sub", err::FileNotFound },
        Case { "T:\\Jobs\\Cover.eps\\", err::FileNotFound },
        Case { "Q:\\Cover.eps", err::PathNotFound },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Failure f = failureOf([&] { files.deleteFile(QString::fromUtf8(c.path)); });
        EXPECT_EQ(f.number, c.number);
        EXPECT_TRUE(f.description.contains(QString::fromUtf8(c.path))) << f.description.toStdString();
    }
    EXPECT_TRUE(QFile::exists(tree.native(QStringLiteral("Jobs/Cover.M"))));
    EXPECT_TRUE(QFile::exists(tree.native(QStringLiteral("Jobs/Cover.eps"))));
}

// Linux itself would unlink an open file, so the refusal has to come from the service looking for
// writers. A reader does not stop the deletion.
TEST_F(FilesTree, DeleteRefusesAFileOpenForWritingHereButNotOneOpenForReading)
{
    const QString path = QStringLiteral("T:\\Jobs\\Cover.eps");
    {
        // The inner block closes the writer at its end; while it stayed open, the second deletion
        // would be refused as well.
        QFile writer(tree.native(QStringLiteral("Jobs/Cover.eps")));
        // ReadWrite opens the file without emptying it, whereas WriteOnly alone would truncate it.
        ASSERT_TRUE(writer.open(QIODevice::ReadWrite));
        const Failure f = failureOf([&] { files.deleteFile(path); });
        EXPECT_EQ(f.number, err::PermissionDenied);
        EXPECT_TRUE(f.description.contains(path));
        EXPECT_TRUE(QFile::exists(tree.native(QStringLiteral("Jobs/Cover.eps"))));
    }
    QFile reader(tree.native(QStringLiteral("Jobs/Cover.eps")));
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    files.deleteFile(path);
    EXPECT_FALSE(QFile::exists(tree.native(QStringLiteral("Jobs/Cover.eps"))));
}

// A forked child holds the file open while the parent tries to delete it. Two pipes fix the order:
// the child reports on ready once it has tried to open the file, then waits on release until the
// parent closes its end.
TEST_F(FilesTree, DeleteRefusesAFileThatAnotherProcessHoldsOpenForWriting)
{
    // Encoded before the fork, so that the child needs nothing but plain system calls.
    const QByteArray native = QFile::encodeName(tree.native(QStringLiteral("Jobs/Cover.C")));
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the parent's end may keep the release pipe open, or the read below never sees its end.
        ::close(release[1]);
        ::close(ready[0]);
        // Neither creates nor truncates the file, so merely holding it open changes nothing.
        const int fd = ::open(native.constData(), O_WRONLY | O_APPEND);
        const char state = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        // The parent never writes to this pipe. The read returns with end of file when the parent
        // closes its end, and the child then exits.
        char c = 0;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char state = 0;
    // Waits until the child has reported, so the deletion cannot run before the file is open. Had
    // the child died first, the read would return 0, because the parent has closed its own writing
    // end.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'y');

    EXPECT_EQ(failureOf([&] { files.deleteFile(QStringLiteral("T:\\Jobs\\Cover.C")); }).number, err::PermissionDenied);
    // Takes a native path, unlike deleteFile, which takes the drive form.
    EXPECT_TRUE(Files::isOpenForWriting(tree.native(QStringLiteral("Jobs/Cover.C"))));

    ::close(release[1]);
    // The child is waited for before the next check: only once it has ended is its descriptor sure
    // to be closed.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    EXPECT_FALSE(Files::isOpenForWriting(tree.native(QStringLiteral("Jobs/Cover.C"))));
    files.deleteFile(QStringLiteral("T:\\Jobs\\Cover.C"));
    EXPECT_FALSE(QFile::exists(tree.native(QStringLiteral("Jobs/Cover.C"))));
}

// Only the last part of the path is created. An existing entry of either kind, folder or file, is
// PathFileAccessError, and a missing parent is PathNotFound.
TEST_F(FilesTree, CreateFolderMakesOneFolderAndRefusesWhatExists)
{
    files.createFolder(QStringLiteral("t:\\jobs\\New"));
    EXPECT_TRUE(QFileInfo(tree.native(QStringLiteral("Jobs/New"))).isDir()); // under the existing Jobs, as New
    EXPECT_EQ(files.attributes(QStringLiteral("T:\\Jobs\\New")), attr::Directory);

    struct Case
    {
        const char* path;
        int number;
    };
    const std::array cases = {
        Case { "T:\\Jobs\\New", err::PathFileAccessError },
        Case { "T:\\JOBS", err::PathFileAccessError }, // exists regardless of case
        Case { "T:\\Jobs\\Cover.eps", err::PathFileAccessError },
        Case { "T:\\", err::PathFileAccessError },
        Case { "T:\\Nope\\New", err::PathNotFound },
        Case { "T:\\Jobs\\a*b", err::PathNotFound }, // not a name a folder can have
        Case { "Q:\\New", err::PathNotFound },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Failure f = failureOf([&] { files.createFolder(QString::fromUtf8(c.path)); });
        EXPECT_EQ(f.number, c.number);
        EXPECT_TRUE(f.description.contains(QString::fromUtf8(c.path))) << f.description.toStdString();
    }
    // The row for T:\Nope\New must not have created the missing parent on its way to failing.
    EXPECT_FALSE(QFileInfo::exists(tree.native(QStringLiteral("Nope"))));
}

TEST_F(FilesTree, LastModifiedIsALocalDateToTheSecond)
{
    // The 750 milliseconds show that the fraction is cut off and not rounded, which would give
    // 14:30:16.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 30, 15, 750));
    const qint64 ms = when.toMSecsSinceEpoch();
    // Splits the milliseconds into whole seconds and nanoseconds: the remainder of 750 becomes
    // 750000000.
    const timespec stamp { static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000 };
    setTimes(tree.native(QStringLiteral("Jobs/Cover.eps")), stamp, stamp);

    const double expected = velmora::automation::dateFromDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15)));
    EXPECT_DOUBLE_EQ(files.lastModified(QStringLiteral("T:\\jobs\\cover.EPS")), expected);
    EXPECT_EQ(failureOf([&] { files.lastModified(QStringLiteral("T:\\Jobs\\missing")); }).number, err::FileNotFound);
}

TEST_F(FilesTree, ReadsTextFilesFoundRegardlessOfCase)
{
    // The lines end in CR LF, which must not show in the text, while the tab that opens the second
    // line must be kept.
    tree.file(QStringLiteral("Jobs/Outline.txt"), "A\r\n\tA1\r\n");
    velmora::platform::TextFileReader reader = files.openTextFile(QStringLiteral("T:\\JOBS\\outline.TXT"));
    EXPECT_EQ(reader.readLine(), std::optional<QString>(QStringLiteral("A")));
    EXPECT_EQ(reader.readLine(), std::optional<QString>(QStringLiteral("\tA1")));
    // The last line break ends the second line and does not begin an empty third one, so the end
    // is reported here.
    EXPECT_EQ(reader.readLine(), std::nullopt);
    EXPECT_EQ(failureOf([&] { files.openTextFile(QStringLiteral("T:\\Jobs\\none.txt")); }).number, err::FileNotFound);
}

TEST_F(FilesTree, DrivesAndCurrentFolder)
{
    // A map of its own, so that the added drive does not reach the fixture's files, which the
    // checks below still use with T: alone.
    velmora::platform::DriveMap map = tree.driveMap();
    map.addDrive(u'c', tree.native(QStringLiteral("share")));
    const Files two(map);
    // C: was added in lower case and after T:, yet it is reported in upper case and first.
    EXPECT_EQ(two.drives(), strings({ "C:", "T:" }));

    CurrentFolder here(tree.native(QStringLiteral("Jobs/Sub")));
    EXPECT_EQ(files.currentFolder(), QStringLiteral("T:\\Jobs\\Sub"));
    CurrentFolder top(tree.root());
    EXPECT_EQ(files.currentFolder(), QStringLiteral("T:\\"));
}

} // namespace

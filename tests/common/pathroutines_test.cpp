/*
 * Pins down how Windows-style paths are cut into pieces and how such paths are looked up on a Unix
 * disk. The splitting tests are pure string work: tables of rows run in a loop, with the pieces
 * filled with junk before each call. The lookup tests share a fixture that builds a real folder
 * tree, maps it to a drive and a share, and hands the resulting Files object to PathExists and
 * IsFolder. Rows that depend on stored DOS attributes run only where the file system accepted
 * them, which the fixture records while setting up.
 */
#include "common/pathroutines.h"

#include "platform/drivemap.h"
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <sys/stat.h>
#include <sys/xattr.h>

using velmora::common::FileNameOfPath;
using velmora::common::IsFolder;
using velmora::common::PathExists;
using velmora::common::PathPieces;
using velmora::common::SplitFilePath;
using velmora::common::SplitFolderPath;
using velmora::platform::DriveMap;
using velmora::platform::Files;

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// One row for either split test. The rows are filled by position, so the order of the fields
// matters. Where ok is false the five pieces are empty strings, because a failed split has to
// clear them.
struct SplitCase
{
    const char* path;
    bool ok;
    const char* drive;
    const char* server;
    const char* share;
    const char* folder;
    const char* fileName;
};

// Runs for failed splits as well as good ones, so a failure that leaves a piece behind is caught.
// QString treats null and empty as equal, so either satisfies an empty expectation.
void expectPieces(const PathPieces& p, const SplitCase& c)
{
    EXPECT_EQ(p.drive, text(c.drive));
    EXPECT_EQ(p.server, text(c.server));
    EXPECT_EQ(p.share, text(c.share));
    EXPECT_EQ(p.folder, text(c.folder));
    EXPECT_EQ(p.fileName, text(c.fileName));
}

// Stale pieces from an earlier call must never survive into a result.
PathPieces stale()
{
    // No value here occurs as an expected piece in the tables, so a field that the split forgets
    // to write cannot pass by chance.
    return { text("X:"), text("old"), text("old"), text("\\old\\"), text("old.tif") };
}

TEST(SplitFilePath, TakesDriveLetterAndUncPathsApart)
{
    // In the row comments k is the position of the last backslash, counted from 1. On a drive path
    // the folder runs from character 3 through k, but only when k is at least 5:
    // "C:\Images\2024\cover.tif" has k = 15, which gives the 13 characters "\Images\2024\". A
    // share path has no such threshold: its folder starts at the backslash after the share name,
    // so a root file gives "\" there and "" on a drive. Without that backslash the split fails.
    const std::array cases = {
        SplitCase { "C:\\Images\\2024\\cover.tif", true, "C:", "", "", "\\Images\\2024\\", "cover.tif" },
        SplitCase { "C:\\cover.tif", true, "C:", "", "", "", "cover.tif" }, // k is 3: no folder, not "\"
        SplitCase { "C:\\a\\x", true, "C:", "", "", "\\a\\", "x" }, // k is 5: the smallest folder
        SplitCase { "C:a\\x", true, "C:", "", "", "", "x" }, // k is 4: still none
        SplitCase { "C:ab\\x", true, "C:", "", "", "ab\\", "x" }, // k is 5, whatever the text
        SplitCase { "C:\\Images\\", true, "C:", "", "", "\\Images\\", "" },
        SplitCase { "C:\\", true, "C:", "", "", "", "" },
        SplitCase { "D:", true, "D:", "", "", "", "D:" }, // no backslash: the whole path is the file name
        SplitCase { "1:\\x\\y", true, "1:", "", "", "\\x\\", "y" }, // the first character is not tested
        SplitCase { "c:\\IMAGES\\Cover.TIF", true, "c:", "", "", "\\IMAGES\\", "Cover.TIF" },
        SplitCase { "\\\\srv\\art\\Images\\cover.tif", true, "", "srv", "art", "\\Images\\", "cover.tif" },
        SplitCase { "\\\\srv\\art\\cover.tif", true, "", "srv", "art", "\\", "cover.tif" }, // a file in the share root
        SplitCase { "\\\\srv\\art\\", true, "", "srv", "art", "\\", "" },
        SplitCase { "\\\\srv\\art\\a\\b\\c.tif", true, "", "srv", "art", "\\a\\b\\", "c.tif" },
        SplitCase { "\\\\\\art\\x", true, "", "", "art", "\\", "x" }, // an empty server name is still a name
        SplitCase { "\\\\srv", false, "", "", "", "", "" },
        SplitCase { "\\\\srv\\art", false, "", "", "", "", "" },
        SplitCase { "\\\\srv\\", false, "", "", "", "", "" },
        SplitCase { "Images\\cover.tif", false, "", "", "", "", "" },
        SplitCase { "\\Images\\cover.tif", false, "", "", "", "", "" },
        SplitCase { "cover.tif", false, "", "", "", "", "" },
        SplitCase { "C", false, "", "", "", "", "" },
        SplitCase { "", false, "", "", "", "", "" },
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        // Refilled for each row, so that the result of the row before cannot stand in for a
        // missing write.
        PathPieces pieces = stale();
        EXPECT_EQ(SplitFilePath(text(c.path), pieces), c.ok);
        expectPieces(pieces, c);
    }
}

TEST(SplitFolderPath, DropsTheLeadingSeparatorOfTheFolder)
{
    // The file name stays empty in each row, since the whole rest of the path counts as folder. A
    // trailing backslash is kept: "C:\Images\" gives "Images\" here but "\Images\" from
    // SplitFilePath, so the two results are not interchangeable. The drive form needs five
    // characters before it yields a folder, while "\\srv\art\a" keeps its single letter.
    const std::array cases = {
        SplitCase { "C:\\Images\\2024", true, "C:", "", "", "Images\\2024", "" },
        SplitCase { "C:\\Images\\", true, "C:", "", "", "Images\\", "" },
        SplitCase { "C:\\ab", true, "C:", "", "", "ab", "" },
        SplitCase { "C:\\a", true, "C:", "", "", "", "" }, // four characters: a one-letter folder is dropped
        SplitCase { "C:\\", true, "C:", "", "", "", "" },
        SplitCase { "C:", true, "C:", "", "", "", "" },
        SplitCase { "z:\\Jobs", true, "z:", "", "", "Jobs", "" },
        SplitCase { "\\\\srv\\art\\Images\\2024", true, "", "srv", "art", "Images\\2024", "" },
        SplitCase { "\\\\srv\\art\\", true, "", "srv", "art", "", "" },
        SplitCase { "\\\\srv\\art\\a", true, "", "srv", "art", "a", "" },
        SplitCase { "\\\\srv\\art", false, "", "", "", "", "" },
        SplitCase { "\\\\srv", false, "", "", "", "", "" },
        SplitCase { "Images\\2024", false, "", "", "", "", "" },
        SplitCase { "", false, "", "", "", "", "" },
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        PathPieces pieces = stale();
        EXPECT_EQ(SplitFolderPath(text(c.path), pieces), c.ok);
        expectPieces(pieces, c);
    }
}

TEST(FileNameOfPath, IsEverythingAfterTheLastBackslash)
{
    // The bare braces give the compiler no type to deduce, so the count is written out and must
    // follow the rows. One row too many does not compile; one too few leaves a pair of null
    // pointers at the end.
    const std::array<std::pair<const char*, const char*>, 8> cases = { {
        { "C:\\Images\\cover.tif", "cover.tif" },
        { "C:\\Images\\", "" },
        { "cover.tif", "cover.tif" },
        { "D:", "D:" },
        { "\\\\srv\\art\\x.tif", "x.tif" },
        { "a/b\\c/d", "c/d" }, // only '\' separates
        { "\\", "" },
        { "", "" },
    } };
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FileNameOfPath(text(path)), text(name));
    }
}

// A job folder on a temporary drive T:, with files hidden by attribute and by name, a system file, a read-only
// file and folders.
class PathsOnDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Resolves symbolic links in the temporary path. It has to follow the validity check,
        // because canonicalPath is empty for a folder that does not exist.
        root = QDir(dir.path()).canonicalPath();
        make(QStringLiteral("Jobs/Cover.eps"));
        make(QStringLiteral("Jobs/Cover.eps.C"));
        make(QStringLiteral("Jobs/ReadOnly.tif"));
        ::chmod(QFile::encodeName(root + QStringLiteral("/Jobs/ReadOnly.tif")).constData(), 0444);
        make(QStringLiteral("Jobs/.dotfile"));
        make(QStringLiteral("Jobs/Hidden.tif"));
        make(QStringLiteral("Jobs/System.dat"));
        QDir().mkpath(root + QStringLiteral("/Jobs/Sub"));
        QDir().mkpath(root + QStringLiteral("/Jobs/HiddenDir"));
        QDir().mkpath(root + QStringLiteral("/Jobs/.dotdir"));
        QDir().mkpath(root + QStringLiteral("/Art"));
        // One flag covers all three: the first failure stops the chain and leaves the rest unset.
        // 0x12 is 0x10 plus 0x02, so the folder carries the same hidden bit as Hidden.tif.
        xattrs = dosAttrib(QStringLiteral("Jobs/Hidden.tif"), "0x02")
            && dosAttrib(QStringLiteral("Jobs/System.dat"), "0x04")
            && dosAttrib(QStringLiteral("Jobs/HiddenDir"), "0x12");
        DriveMap map;
        // Drive Q: and server "other" stay unmapped, which the failure rows rely on. The share
        // points at Art, beside Jobs, so its contents are separate from the job files.
        map.addDrive(u'T', root);
        map.addShare(QStringLiteral("srv"), QStringLiteral("art"), root + QStringLiteral("/Art"));
        files = std::make_unique<Files>(map);
    }

    void TearDown() override
    {
        ::chmod(QFile::encodeName(root + QStringLiteral("/Jobs/ReadOnly.tif")).constData(), 0644);
    }

    // Creates an empty file, and its parent folders first, since opening a file does not create
    // them. A failed open returns from this helper only, but as a fatal failure it still keeps the
    // test body from running.
    void make(const QString& relative)
    {
        QFile f(root + u'/' + relative);
        QDir().mkpath(QFileInfo(f).path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    bool dosAttrib(const QString& relative, const char* value)
    {
        // The value is stored as text without its terminating zero, so "0x02" takes four bytes. A
        // file system without user attributes makes the call fail, and the result is then false.
        return ::setxattr(
                   QFile::encodeName(root + u'/' + relative).constData(), "user.DOSATTRIB", value, qstrlen(value), 0)
            == 0;
    }

    // Declared first and so destroyed last: the Files object is gone before the tree is removed.
    QTemporaryDir dir;
    QString root;
    bool xattrs = false;
    std::unique_ptr<Files> files;
};

TEST_F(PathsOnDisk, PathExistsFindsPlainEntriesOnly)
{
    struct Case
    {
        const char* path;
        bool folder;
        bool exists;
        // Set where the expected result holds only if the attributes were stored. "H*" needs it,
        // because Hidden.tif would otherwise match; "*.tif" does not, because ReadOnly.tif matches
        // either way.
        bool needsXattrs;
    };
    const std::array cases = {
        Case { "T:\\Jobs\\Cover.eps", false, true, false },
        Case { "t:\\JOBS\\cover.EPS", false, true, false }, // names resolve regardless of case
        Case { "T:\\Jobs\\Cover.eps", true, true, false }, // with the folder flag a file counts too
        Case { "T:\\Jobs\\ReadOnly.tif", false, true, false },
        Case { "T:\\Jobs\\.dotfile", false, false, false }, // hidden by its dot
        Case { "T:\\Jobs\\.dotfile", true, false, false },
        Case { "T:\\Jobs\\Hidden.tif", false, false, true }, // hidden by attribute
        Case { "T:\\Jobs\\Hidden.tif", true, false, true },
        Case { "T:\\Jobs\\System.dat", false, false, true },
        Case { "T:\\Jobs\\Sub", false, false, false }, // a folder with the folder flag clear
        Case { "T:\\Jobs\\Sub", true, true, false }, // and set
        Case { "T:\\Jobs\\sub", true, true, false },
        Case { "T:\\Jobs\\HiddenDir", true, false, true },
        Case { "T:\\Jobs\\.dotdir", true, false, false },
        Case { "T:\\Jobs", true, true, false },
        Case { "T:\\Jobs\\*.eps", false, true, false }, // wildcards match
        Case { "T:\\Jobs\\Cover.eps.?", false, true, false },
        Case { "T:\\Jobs\\*.tif", false, true, false }, // ReadOnly.tif; Hidden.tif is not seen
        Case { "T:\\Jobs\\H*", false, false, true }, // only the hidden file and the hidden folder
        Case { "T:\\Jobs\\S*", false, false, true }, // the system file and a folder
        Case { "T:\\Jobs\\S*", true, true, false },
        Case { "T:\\Jobs\\*.dat", false, false, true },
        Case { "T:\\Jobs\\missing.eps", false, false, false },
        Case { "T:\\Jobs\\Cover.C", false, false, false },
        Case { "T:\\Nope\\Cover.eps", false, false, false },
        Case { "Q:\\Jobs\\Cover.eps", false, false, false }, // drive not mapped: a failed listing is false
        Case { "\\\\srv\\art", true, false, false }, // a share without its separator cannot be listed
        Case { "\\\\other\\art\\x", false, false, false },
        Case { "", false, false, false },
    };
    for (const Case& c : cases) {
        // Several paths appear once with each flag value, so the path alone would not identify a
        // failing row.
        SCOPED_TRACE(std::string(c.path) + (c.folder ? " (folder flag set)" : " (folder flag clear)"));
        if (c.needsXattrs && !xattrs)
            continue;
        EXPECT_EQ(PathExists(*files, text(c.path), c.folder), c.exists);
    }
    // Comes after the loop so that the other rows have run. A failure among them still counts, as
    // googletest reports a failed test as failed even when it is also skipped.
    if (!xattrs)
        GTEST_SKIP() << "this file system keeps no user extended attributes; rows hidden by attribute not run";
}

TEST_F(PathsOnDisk, PathExistsCountsRelativePathsFromTheCurrentFolder)
{
    // The current folder belongs to the whole process, so it is put back before the temporary tree
    // goes. The checks in between use EXPECT, which does not return early and skip the restore.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root + QStringLiteral("/Jobs")));
    EXPECT_TRUE(PathExists(*files, text("Cover.eps.C"), false));
    // Jobs holds Cover.eps and Cover.eps.C, so sharing the start and the end of a name is not
    // enough.
    EXPECT_FALSE(PathExists(*files, text("Cover.C"), false));
    QDir::setCurrent(saved);
}

TEST_F(PathsOnDisk, IsFolderReadsTheFolderAttribute)
{
    struct Case
    {
        const char* path;
        bool folder;
    };
    // Two rows differ from PathExists: the bare share "\\srv\art" and HiddenDir are folders here
    // but do not exist there. No row needs the attribute flag, since HiddenDir is a folder whether
    // or not its hidden bit was stored. A trailing backslash is accepted after a folder but not
    // after a file.
    const std::array cases = {
        Case { "T:\\Jobs", true },
        Case { "t:\\JOBS\\", true },
        Case { "T:\\Jobs\\Sub", true },
        Case { "T:\\Jobs\\HiddenDir", true }, // hidden, but a folder all the same
        Case { "T:\\Jobs\\.dotdir", true },
        Case { "T:\\", true },
        Case { "\\\\srv\\art", true },
        Case { "T:\\Jobs\\Cover.eps", false },
        Case { "T:\\Jobs\\.dotfile", false },
        Case { "T:\\Jobs\\missing", false },
        Case { "T:\\Jobs\\Cover.eps\\", false },
        Case { "Q:\\Jobs", false },
        Case { "\\\\srv", false },
        Case { "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsFolder(*files, text(c.path)), c.folder);
    }
}

} // namespace

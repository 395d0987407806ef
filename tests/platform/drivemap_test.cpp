/*
 * Checks the map between Windows-style paths and native folders, first how it is parsed from text
 * or found through the environment, then how it converts paths in both directions. The conversion
 * tests work on a small real folder tree, because finding a name regardless of case and following
 * symbolic links depend on what is on disk. Errors are compared by number, and where the message
 * matters, by the text that it must quote. Some tests change the process's environment or depend
 * on its current folder, so running them in parallel threads of one process would mix them up.
 */
#include "platform/drivemap.h"

#include "automation/error.h"
#include "temptree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <functional>

using velmora::automation::Error;
using velmora::platform::DriveMap;
using velmora::testing::CurrentFolder;
using velmora::testing::TempTree;
namespace err = velmora::automation::err;

namespace {

// Runs the call and returns the number of the Error it throws, or 0 when it returns normally.
// Another type of exception passes through and is reported by the test framework.
int errorNumber(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

TEST(DriveMapFile, ParsesRootsDirectoriesAndComments)
{
    // Outer blanks and blank lines are ignored, and a lower-case drive letter is stored in upper
    // case. A "#" starts a comment at the head of a line; inside a directory, as in "/srv/art
    // work/#1", it belongs to the name, as does the blank.
    const DriveMap map = DriveMap::fromText(QStringLiteral("# drives\n"
                                                           "\n"
                                                           "  c:   /srv/velmora/c  \n"
                                                           "Z: /\n"
                                                           "\\\\FileServer\\Art /srv/art work/#1\n"),
        QStringLiteral("test"));
    // Stops here on a wrong count, because at() below must not be called with an index past the
    // end.
    ASSERT_EQ(map.mappings().size(), 3);
    EXPECT_EQ(map.mappings().at(0).root, QStringLiteral("C:"));
    EXPECT_EQ(map.mappings().at(0).directory, QStringLiteral("/srv/velmora/c"));
    EXPECT_EQ(map.mappings().at(1).directory, QStringLiteral("/"));
    EXPECT_EQ(map.mappings().at(2).root, QStringLiteral("\\\\FileServer\\Art"));
    EXPECT_EQ(map.mappings().at(2).directory, QStringLiteral("/srv/art work/#1"));
    // Shares are mappings but have no letter, so they are missing from the drive list.
    EXPECT_EQ(map.drives(), QStringList({ QStringLiteral("C:"), QStringLiteral("Z:") }));
}

TEST(DriveMapFile, RejectsMalformedLinesNamingTheLine)
{
    struct Case
    {
        const char* text;
        const char* lineMark;
    };
    const std::array cases = {
        Case { "C:\n", "line 1" }, // no directory
        Case { "# ok\nC: relative/dir\n", "line 2" }, // not absolute
        Case { "CC: /x\n", "line 1" }, // not a drive letter
        Case { "1: /x\n", "line 1" }, // not a letter
        Case { "\\\\srv /x\n", "line 1" }, // share without its name
        Case { "\\\\srv\\a\\b /x\n", "line 1" }, // too deep for a share root
        Case { "C: /a\nc: /b\n", "line 2" }, // mapped twice, regardless of case
        Case { "\\\\S\\A /a\n\\\\s\\a /b\n", "line 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            DriveMap::fromText(QString::fromUtf8(c.text), QStringLiteral("drives.map"));
            // Reached when the bad text was accepted. It records a failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), err::PathFileAccessError);
            EXPECT_TRUE(e.description().contains(QStringLiteral("drives.map")));
            EXPECT_TRUE(e.description().contains(QLatin1String(c.lineMark))) << e.description().toStdString();
        }
    }
}

TEST(DriveMapFile, ComesFromTheFileThatTheEnvironmentNames)
{
    TempTree tree;
    const QString mapFile = tree.file(QStringLiteral("drives.map"), "D: /data\n\\\\srv\\art /art\n");
    // An unset variable and an empty one both read as an empty array, so whether it was set is
    // kept separately.
    const QByteArray saved = qgetenv("VELMORA_DRIVES");
    const bool wasSet = qEnvironmentVariableIsSet("VELMORA_DRIVES");

    qputenv("VELMORA_DRIVES", QFile::encodeName(mapFile));
    const DriveMap fromFile = DriveMap::fromEnvironment();
    ASSERT_EQ(fromFile.mappings().size(), 2); // the file is the whole map: no implicit Z:
    EXPECT_EQ(fromFile.drives(), QStringList({ QStringLiteral("D:") }));

    // A named file that is missing must raise an error instead of falling back to the standard
    // map.
    qputenv("VELMORA_DRIVES", QFile::encodeName(tree.native(QStringLiteral("missing.map"))));
    EXPECT_EQ(errorNumber([] { DriveMap::fromEnvironment(); }), err::FileNotFound);

    // Without the variable, one mapping remains: Z: for the whole native file system.
    qunsetenv("VELMORA_DRIVES");
    const DriveMap standard = DriveMap::fromEnvironment();
    ASSERT_EQ(standard.mappings().size(), 1);
    EXPECT_EQ(standard.mappings().at(0).root, QStringLiteral("Z:"));
    EXPECT_EQ(standard.mappings().at(0).directory, QStringLiteral("/"));

    // If the variable wasn't set before the test, it is already unset at this point and nothing
    // needs restoring.
    if (wasSet)
        qputenv("VELMORA_DRIVES", saved);
}

// Gives each test a fresh tree and its map: T: is the tree's root and \\Srv\Art is its folder
// share/Art. The two mappings overlap on purpose, so a path under share/Art has two possible
// Windows forms.
class DriveMapTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.file(QStringLiteral("Images/2024/Cover.TIF"));
        // Two names that differ by case alone, to test which one wins. They need a file system
        // that tells upper case from lower case.
        tree.file(QStringLiteral("Images/photo"));
        tree.file(QStringLiteral("Images/Photo"));
        tree.file(QStringLiteral("Images/ONLY.txt"));
        tree.file(QStringLiteral("share/Art/x.tif"));
        map = tree.driveMap();
    }

    TempTree tree;
    DriveMap map;
};

TEST_F(DriveMapTree, ResolvesWindowsTextRegardlessOfCaseExactMatchFirst)
{
    struct Case
    {
        const char* windows;
        const char* native; // relative to the tree
    };
    // Lookup goes part by part. For PHOTO neither twin is exact, and "Photo" sorts before "photo"
    // because capitals come first. Once a part is missing the rest stays as written: under
    // Missing, IMAGES isn't changed to Images. Slashes count as separators, and doubled or
    // trailing ones vanish.
    const std::array cases = {
        Case { "T:\\Images\\2024\\Cover.TIF", "Images/2024/Cover.TIF" },
        Case { "t:\\IMAGES\\2024\\cover.tif", "Images/2024/Cover.TIF" },
        Case { "T:\\images\\photo", "Images/photo" }, // exact name wins over its twin
        Case { "T:\\images\\Photo", "Images/Photo" },
        Case { "T:\\images\\PHOTO", "Images/Photo" }, // neither exact: the first in name order
        Case { "T:\\images\\only.TXT", "Images/ONLY.txt" },
        Case { "T:\\images\\New Folder\\a.txt", "Images/New Folder/a.txt" }, // missing tail kept as written
        Case { "T:\\Missing\\IMAGES", "Missing/IMAGES" },
        Case { "T:\\Images\\2024\\..\\2024\\.\\cover.tif", "Images/2024/Cover.TIF" },
        Case { "T:\\..\\..\\images", "Images" }, // ".." stops at the root
        Case { "T:/Images//2024/", "Images/2024" },
        Case { "T:\\", "" },
        Case { "\\\\srv\\art\\X.TIF", "share/Art/x.tif" },
        Case { "\\\\SRV\\ART", "share/Art" },
        Case { "\\\\Srv\\Art\\", "share/Art" },
    };
    for (const Case& c : cases) {
        const QString windows = QString::fromUtf8(c.windows);
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(map.toNative(windows), tree.native(QString::fromUtf8(c.native)));
    }
}

TEST_F(DriveMapTree, ReportsWhereTheTextLanded)
{
    // The root is reported in the mapping's own spelling, not the caller's: t: becomes T:, and
    // \\srv\art becomes \\Srv\Art.
    const DriveMap::Location root = map.locate(QStringLiteral("t:\\"));
    EXPECT_TRUE(root.isRoot);
    EXPECT_EQ(root.root, QStringLiteral("T:"));
    const DriveMap::Location share = map.locate(QStringLiteral("\\\\srv\\art"));
    EXPECT_TRUE(share.isRoot);
    EXPECT_EQ(share.root, QStringLiteral("\\\\Srv\\Art"));
    const DriveMap::Location folder = map.locate(QStringLiteral("T:\\Images\\"));
    EXPECT_FALSE(folder.isRoot);
    // The native path drops a trailing separator, so this flag is how a caller can tell "Images\"
    // from "Images".
    EXPECT_TRUE(folder.trailingSeparator);
    EXPECT_FALSE(map.locate(QStringLiteral("T:\\Images")).trailingSeparator);
}

TEST_F(DriveMapTree, RefusesTextOutsideTheMap)
{
    // Unmapped drives and shares, incomplete share names, a digit in place of a letter and empty
    // text all end in the same error number.
    const std::array cases
        = { "Q:\\Images", "\\\\other\\art\\x.tif", "\\\\srv\\other", "\\\\srv", "\\\\srv\\", "\\\\", "1:\\x", "" };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        try {
            map.toNative(QString::fromUtf8(c));
            ADD_FAILURE() << "resolved";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), err::PathNotFound);
            // The message must quote the refused text. An empty string is contained in any
            // message, so checking that row would prove nothing.
            if (*c) {
                EXPECT_TRUE(e.description().contains(QString::fromUtf8(c))) << e.description().toStdString();
            }
        }
    }
}

TEST_F(DriveMapTree, RelativeTextCountsFromTheCurrentFolder)
{
    // With Images as the current folder, plain text and "t:2024" count from it, while a leading
    // single backslash counts from the root of the current drive. A bare "T:" is the current
    // folder too, unlike "T:\", which is the root.
    CurrentFolder here(tree.native(QStringLiteral("Images")));
    EXPECT_EQ(map.currentFolder(), QStringLiteral("T:\\Images"));
    EXPECT_EQ(map.toNative(QStringLiteral("2024\\cover.tif")), tree.native(QStringLiteral("Images/2024/Cover.TIF")));
    // No such file exists, so the name keeps its spelling and both of its dots.
    EXPECT_EQ(map.toNative(QStringLiteral("cover.eps.C")), tree.native(QStringLiteral("Images/cover.eps.C")));
    EXPECT_EQ(map.toNative(QStringLiteral("..\\share")), tree.native(QStringLiteral("share")));
    EXPECT_EQ(map.toNative(QStringLiteral("\\share\\art")), tree.native(QStringLiteral("share/Art")));
    EXPECT_EQ(map.toNative(QStringLiteral("t:2024")), tree.native(QStringLiteral("Images/2024")));
    EXPECT_EQ(map.toNative(QStringLiteral("T:")), tree.native(QStringLiteral("Images")));

    // The current folder lies on T:, so another drive's relative text starts at that drive's root.
    DriveMap twoDrives = map;
    twoDrives.addDrive(u'U', tree.native(QStringLiteral("share")));
    EXPECT_EQ(twoDrives.toNative(QStringLiteral("U:art")), tree.native(QStringLiteral("share/Art")));
}

TEST_F(DriveMapTree, CurrentFolderOutsideTheMapIsAnError)
{
    // T: covers Images alone, so the current folder, share, has no Windows form and plain relative
    // text has nothing to count from.
    DriveMap narrow;
    narrow.addDrive(u'T', tree.native(QStringLiteral("Images")));
    CurrentFolder here(tree.native(QStringLiteral("share")));
    EXPECT_EQ(errorNumber([&] { narrow.currentFolder(); }), err::PathNotFound);
    EXPECT_EQ(errorNumber([&] { narrow.toNative(QStringLiteral("x.tif")); }), err::PathNotFound);
    // A full path needs no current folder, so it resolves even here.
    EXPECT_EQ(narrow.toNative(QStringLiteral("T:\\2024")), tree.native(QStringLiteral("Images/2024")));
    // Drive-relative text still has its drive, so it counts from that drive's root.
    EXPECT_EQ(narrow.toNative(QStringLiteral("T:2024")), tree.native(QStringLiteral("Images/2024")));
}

TEST_F(DriveMapTree, WritesNativePathsAsWindowsText)
{
    struct Case
    {
        const char* native; // relative to the tree
        const char* windows;
    };
    // The root of a drive or share is written with a trailing backslash, other folders without
    // one, even if the native path ended in a slash. The path need not exist: "not yet/there.txt"
    // is converted by its text.
    const std::array cases = {
        Case { "Images/2024/Cover.TIF", "T:\\Images\\2024\\Cover.TIF" },
        Case { "Images/2024/", "T:\\Images\\2024" },
        Case { "Images/./2024/../2024", "T:\\Images\\2024" },
        Case { "", "T:\\" },
        Case { "share", "T:\\share" },
        Case { "share/Art", "\\\\Srv\\Art\\" }, // the longer mapping wins
        Case { "share/Art/sub/x.tif", "\\\\Srv\\Art\\sub\\x.tif" },
        Case { "share/Artwork", "T:\\share\\Artwork" }, // a prefix of a name is no match
        Case { "not yet/there.txt", "T:\\not yet\\there.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.native);
        EXPECT_EQ(map.toWindows(tree.native(QString::fromUtf8(c.native))), QString::fromUtf8(c.windows));
    }
    CurrentFolder here(tree.native(QStringLiteral("Images")));
    // A relative native path is counted from the current folder before its mapping is looked up.
    EXPECT_EQ(map.toWindows(QStringLiteral("2024/Cover.TIF")), QStringLiteral("T:\\Images\\2024\\Cover.TIF"));
}

TEST_F(DriveMapTree, NativePathsWithoutAWindowsFormAreErrors)
{
    // absoluteFilePath joins the parts without resolving "..", so the path reaches toWindows with
    // ".." inside, and the message must quote it in that form.
    const QString outside = QDir(tree.root()).absoluteFilePath(QStringLiteral("../elsewhere"));
    // A backslash is legal in a native name, but Windows text would read it as a separator and
    // lead back to a file "b" in a folder "a".
    const QString backslash = tree.native(QStringLiteral("Images/a\\b"));
    for (const QString& path : { outside, backslash, QString() }) {
        SCOPED_TRACE(path.toStdString());
        try {
            map.toWindows(path);
            ADD_FAILURE() << "converted";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), err::PathNotFound);
            EXPECT_TRUE(e.description().contains(path));
        }
    }
}

TEST_F(DriveMapTree, NativePathsThroughASymbolicLinkFindTheirMapping)
{
    TempTree other;
    // The link lies in a second tree that no mapping covers, so its text alone matches nothing. It
    // has to be resolved to Images first.
    const QString link = other.native(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(tree.native(QStringLiteral("Images")), link));
    EXPECT_EQ(map.toWindows(link + QStringLiteral("/2024/Cover.TIF")), QStringLiteral("T:\\Images\\2024\\Cover.TIF"));
    // The file doesn't exist, so the path can't be resolved as a whole: the existing part goes
    // through the link and the new name is appended.
    EXPECT_EQ(map.toWindows(link + QStringLiteral("/new.tif")), QStringLiteral("T:\\Images\\new.tif"));

    // And a mapping whose own directory is reached through a link keeps the lexical form.
    DriveMap linked;
    linked.addDrive(u'L', link);
    EXPECT_EQ(linked.toWindows(link + QStringLiteral("/2024")), QStringLiteral("L:\\2024"));
    // The reverse case: the path is the real one and the mapping's directory is the link, so the
    // directory must be resolved for the two to meet.
    EXPECT_EQ(linked.toWindows(tree.native(QStringLiteral("Images/2024"))), QStringLiteral("L:\\2024"));
}

TEST_F(DriveMapTree, BothDirectionsRoundTrip)
{
    // Starts from the native side, whose spelling is the one on disk. Windows text with other
    // capitals would come back changed. Both twins return to themselves because an exact name
    // wins.
    for (const char* relative : { "Images/2024/Cover.TIF", "Images/Photo", "Images/photo", "share/Art/x.tif", "" }) {
        const QString native = tree.native(QString::fromUtf8(relative));
        SCOPED_TRACE(relative);
        EXPECT_EQ(map.toNative(map.toWindows(native)), native);
    }
}

} // namespace

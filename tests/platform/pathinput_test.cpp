// A path typed, pasted or dropped in either form lands on the same place; a native path outside the drive map is
// refused with words that say so and name the mapped drives.

#include "platform/pathinput.h"

#include "platform/drivemap.h"
#include "temptree.h"

#include <gtest/gtest.h>

using velmora::platform::DriveMap;
using velmora::platform::looksLikeNativePath;
using velmora::platform::looksLikeWindowsPath;
using velmora::platform::outsideDriveMapText;
using velmora::platform::PathInput;
using velmora::platform::resolvePathInput;
using velmora::testing::TempTree;

TEST(PathInput, EitherFormIsTakenInItsDriveForm)
{
    TempTree tree;
    tree.folder(QStringLiteral("Pictures/Drop"));
    tree.folder(QStringLiteral("share/Art/Spring"));
    const DriveMap drives = tree.driveMap();

    struct Case
    {
        QString typed;
        QString windows;
        QString native;
    };
    const Case cases[] = {
        // A native path inside the map: its drive form, and the place it names.
        { tree.native(QStringLiteral("Pictures/Drop")), QStringLiteral("T:\\Pictures\\Drop"),
            tree.native(QStringLiteral("Pictures/Drop")) },
        { tree.native(QStringLiteral("Pictures/Drop/")), QStringLiteral("T:\\Pictures\\Drop"),
            tree.native(QStringLiteral("Pictures/Drop")) },
        { tree.native(QStringLiteral("Pictures/../Pictures/Drop")), QStringLiteral("T:\\Pictures\\Drop"),
            tree.native(QStringLiteral("Pictures/Drop")) },
        // The most specific mapping wins: the share inside the drive.
        { tree.native(QStringLiteral("share/Art/Spring")), QStringLiteral("\\\\Srv\\Art\\Spring"),
            tree.native(QStringLiteral("share/Art/Spring")) },
        { tree.root(), QStringLiteral("T:\\"), tree.root() },
        // Windows text stays as typed; the map places it regardless of case.
        { QStringLiteral("t:\\pictures\\drop"), QStringLiteral("t:\\pictures\\drop"),
            tree.native(QStringLiteral("Pictures/Drop")) },
        // A drive the map does not have: taken as typed, for the caller's own check.
        { QStringLiteral("Q:\\Gone"), QStringLiteral("Q:\\Gone"), QString() },
        { QString(), QString(), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const PathInput in = resolvePathInput(drives, c.typed);
        EXPECT_TRUE(in.taken()) << in.problem.toStdString();
        EXPECT_EQ(in.windows, c.windows);
        EXPECT_EQ(in.native, c.native);
    }
}

TEST(PathInput, ANativePathOutsideTheMapIsRefusedNamingTheFieldAndTheMappedDrives)
{
    TempTree tree;
    TempTree elsewhere;
    const DriveMap drives = tree.driveMap();
    const QString outside = elsewhere.folder(QStringLiteral("Drop"));

    const PathInput plain = resolvePathInput(drives, outside);
    EXPECT_FALSE(plain.taken());
    EXPECT_TRUE(plain.windows.isEmpty());
    EXPECT_TRUE(plain.problem.startsWith(outside + QStringLiteral(" lies outside the drive map")))
        << plain.problem.toStdString();
    EXPECT_TRUE(plain.problem.contains(QStringLiteral("T: (%1)").arg(tree.root()))) << plain.problem.toStdString();
    EXPECT_TRUE(plain.problem.contains(QStringLiteral("\\\\Srv\\Art ("))) << plain.problem.toStdString();
    EXPECT_FALSE(plain.problem.contains(QLatin1String("valid folder")));

    const PathInput named = resolvePathInput(drives, outside, QStringLiteral("The destination folder"));
    EXPECT_TRUE(named.problem.startsWith(QStringLiteral("The destination folder ") + outside))
        << named.problem.toStdString();

    EXPECT_TRUE(outsideDriveMapText(DriveMap(), QStringLiteral("/x")).contains(QLatin1String("maps no drive")));
}

TEST(PathInput, TheFormsAreToldApart)
{
    for (const char* windows : { "C:", "c:\\x", "C:relative", "\\\\srv\\share", "\\\\srv\\share\\a" })
        EXPECT_TRUE(looksLikeWindowsPath(QString::fromLatin1(windows))) << windows;
    for (const char* other : { "/srv/c", "Harbor.png", "\\x", "1:\\x", "" })
        EXPECT_FALSE(looksLikeWindowsPath(QString::fromLatin1(other))) << other;
    EXPECT_TRUE(looksLikeNativePath(QStringLiteral("/home/me/Pictures")));
    EXPECT_FALSE(looksLikeNativePath(QStringLiteral("C:\\x")));
    EXPECT_FALSE(looksLikeNativePath(QStringLiteral("Pictures")));
}

/*
 * Checks that a name lookup that ignores case keeps up while the folder under it changes, and uses
 * the count of full folder reads to show that plain creates, removes and renames are followed
 * without reading again. The table test asks one FolderNames a first question, lets a forked child
 * change the tree, then asks again. The second test makes its many changes in the process that
 * does the asking, and the third goes through DriveMap and a copy of it. The first lookup must
 * come before the change, or the later one would be a fresh read and prove nothing.
 */
#include "platform/drivemap.h"
#include "platform/foldernames.h"

#include "temptree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using velmora::platform::DriveMap;
using velmora::platform::FolderNames;
using velmora::testing::TempTree;

namespace {

// Runs a change in a process of its own, as another program on the machine would make it, and waits for it.
void inAnotherProcess(const std::function<bool()>& change)
{
    // The child starts with a copy of this process's memory, so the change can use the captured
    // tree, but the FolderNames being tested learns nothing from it except through the file
    // system.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child at once, without the exit handlers and buffer flushes that belong to
    // the parent's test run.
    if (child == 0)
        ::_exit(change() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so WIFEXITED is asked before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the change failed";
}

bool create(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

bool remove(const QString& path)
{
    // Takes the name in its exact letters. A failed unlink gives false, which becomes exit status
    // 1 in a child.
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool rename(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

TEST(FolderNames, FollowsChangesMadeAfterTheFolderWasRead)
{
    struct Case
    {
        const char* what;
        std::array<const char*, 3> before; // in the folder "Art/Jobs"; empty strings are none
        const char* primer; // asked first, so that the folder is read before the change
        std::function<bool(const TempTree&)> change; // in another process
        const char* asked;
        const char* found; // empty: no such entry
        // Stays 1 when the change was followed in place, and is 2 when the path came to lead to
        // another folder.
        quint64 reads; // full reads of folders, the first one included
    };
    const auto jobs = [](const TempTree& t, const char* name) {
        return t.native(QStringLiteral("Art/Jobs/") + QString::fromUtf8(name));
    };
    // The changes capture the jobs helper by reference, so the table must not outlive this test.
    const std::array cases = {
        Case { "a file created later is found, in its own letters", { "Cover.eps", "", "" }, "cover.eps.c",
            [&](const TempTree& t) { return create(jobs(t, "Cover.EPS.C")); }, "cover.eps.c", "Cover.EPS.C", 1 },
        Case { "a file removed later is not found", { "Cover.eps", "Cover.C", "" }, "COVER.C",
            [&](const TempTree& t) { return remove(jobs(t, "Cover.C")); }, "cover.c", "", 1 },
        Case { "a file renamed later is found under its new name only", { "Old.tif", "", "" }, "old.TIF",
            [&](const TempTree& t) { return rename(jobs(t, "Old.tif"), jobs(t, "New.TIF")); }, "new.tif", "New.TIF",
            1 },
        Case { "the old name of a renamed file is gone", { "Old.tif", "", "" }, "old.TIF",
            [&](const TempTree& t) { return rename(jobs(t, "Old.tif"), jobs(t, "New.TIF")); }, "OLD.tif", "", 1 },
        Case { "of names that differ only in case the first in name order wins", { "photo", "Photo", "PHOTO" }, "pHoTo",
            [](const TempTree&) { return true; }, "pHOTO", "PHOTO", 1 },
        Case { "when the first of them goes, the next one wins", { "photo", "Photo", "PHOTO" }, "pHoTo",
            [&](const TempTree& t) { return remove(jobs(t, "PHOTO")); }, "pHOTO", "Photo", 1 },
        Case { "letters beyond ASCII match regardless of case", { "Über.tif", "", "" }, "x",
            [](const TempTree&) { return true; }, "üBER.TIF", "Über.tif", 1 },
        Case { "a folder replaced under the same path is read anew", { "Before.tif", "", "" }, "before.tif",
            [&](const TempTree& t) {
                // The old folder has to move away first, since mkdir fails on a name that is
                // taken. Before.tif lives on in Art.old-style fashion under Jobs.old, so a list
                // still tied to the old folder would miss After.tif.
                return rename(t.native(QStringLiteral("Art/Jobs")), t.native(QStringLiteral("Art/Jobs.old")))
                    && QDir().mkdir(t.native(QStringLiteral("Art/Jobs"))) && create(jobs(t, "After.tif"));
            },
            "after.TIF", "After.tif", 2 },
        // Nothing happens to the folder itself here: only its path leads elsewhere.
        Case { "a folder whose parent was replaced is read anew", { "Before.tif", "", "" }, "before.tif",
            [&](const TempTree& t) {
                // Before.tif still exists, now below Art.old/Jobs. A list kept for the old folder
                // would go on finding it, so the empty answer shows that the path was checked
                // again.
                return rename(t.native(QStringLiteral("Art")), t.native(QStringLiteral("Art.old")))
                    && QDir().mkpath(t.native(QStringLiteral("Art/Jobs"))) && create(jobs(t, "After.tif"));
            },
            "BEFORE.TIF", "", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree and, below, a new FolderNames for each case, so that the read count starts
        // afresh.
        TempTree tree;
        const QString folder = tree.folder(QStringLiteral("Art/Jobs"));
        for (const char* name : c.before)
            if (*name)
                tree.file(QStringLiteral("Art/Jobs/") + QString::fromUtf8(name));
        FolderNames names;
        // The answer is of no interest here. In the case with the primer "x" it names no entry at
        // all, yet the folder is read.
        names.findIgnoringCase(folder, QString::fromUtf8(c.primer));
        inAnotherProcess([&] { return c.change(tree); });
        EXPECT_EQ(names.findIgnoringCase(folder, QString::fromUtf8(c.asked)), QString::fromUtf8(c.found));
        EXPECT_EQ(names.folderReads(), c.reads);
    }
}

TEST(FolderNames, KeepsUpWithItsOwnProcessAndManyChanges)
{
    TempTree tree;
    const QString folder = tree.folder(QStringLiteral("Jobs"));
    for (int i = 0; i < 200; ++i)
        tree.file(QStringLiteral("Jobs/Page%1.eps").arg(i));
    FolderNames names;
    EXPECT_EQ(names.findIgnoringCase(folder, QStringLiteral("page7.EPS")), QStringLiteral("Page7.eps"));
    // A hundred removals with no lookup between them, so the next lookup has to take them in
    // together.
    for (int i = 0; i < 200; i += 2)
        ASSERT_TRUE(remove(folder + QStringLiteral("/Page%1.eps").arg(i)));
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        // Even pages are gone and odd ones remain: PAGE6.EPS gives an empty string, PAGE7.EPS
        // gives Page7.eps.
        const QString expected = i % 2 ? QStringLiteral("Page%1.eps").arg(i) : QString();
        EXPECT_EQ(names.findIgnoringCase(folder, QStringLiteral("PAGE%1.EPS").arg(i)), expected);
    }
    // The removed file was Page0.eps. The new one differs in its letters, so an answer remembered
    // from before would show.
    ASSERT_TRUE(create(folder + QStringLiteral("/Page0.EPS")));
    EXPECT_EQ(names.findIgnoringCase(folder, QStringLiteral("page0.eps")), QStringLiteral("Page0.EPS"));
    // Counted before the lookups below, which ask about other paths.
    EXPECT_EQ(names.folderReads(), 1u);
    // A folder that is not there, or a file in its place, has no entries.
    EXPECT_EQ(names.findIgnoringCase(tree.native(QStringLiteral("Missing")), QStringLiteral("x")), QString());
    EXPECT_EQ(names.findIgnoringCase(folder + QStringLiteral("/Page1.eps"), QStringLiteral("x")), QString());
}

TEST(FolderNames, TheDriveMapFindsWhatAnotherProcessCreatedAfterAMiss)
{
    TempTree tree;
    tree.file(QStringLiteral("Jobs/Cover.eps"));
    const DriveMap map = tree.driveMap();
    // The miss reads the folder; the name then appears in other letters.
    EXPECT_EQ(map.toNative(QStringLiteral("T:\\jobs\\cover.eps.c")), tree.native(QStringLiteral("Jobs/cover.eps.c")));
    inAnotherProcess([&] { return create(tree.native(QStringLiteral("Jobs/Cover.EPS.C"))); });
    EXPECT_EQ(map.toNative(QStringLiteral("T:\\jobs\\cover.eps.c")), tree.native(QStringLiteral("Jobs/Cover.EPS.C")));
    // And a copy of the map shares what it knows.
    const DriveMap copy = map;
    inAnotherProcess([&] { return remove(tree.native(QStringLiteral("Jobs/Cover.EPS.C"))); });
    // With the file gone the last piece keeps the letters it was asked in, while JOBS still turns
    // into the folder's own spelling, Jobs.
    EXPECT_EQ(copy.toNative(QStringLiteral("T:\\JOBS\\COVER.EPS.C")), tree.native(QStringLiteral("Jobs/COVER.EPS.C")));
}

} // namespace

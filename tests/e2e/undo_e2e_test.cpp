// Undoing a whole tool run: each tool that changes records run for real against the host process (on a private X
// display where a person answers its windows), then `velmora undo`, and the catalog and the files as they were.
// Also: the host killed in the middle of an undo, and an undo refused because a later run changed the records.

#include "xperson.h"

#include "support/seconddisk.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace {

using namespace e2e;

// Fixture in which each test gets a fresh demo catalog on drive C:, a second file system on drive
// E:, and a host serving the catalog. SetUp makes them in that order, because the drive map names
// both folders and the host is started with the finished catalog. Tests take snapshots with
// catalogState and fileState, run a tool, call waitForRunsToEnd and only then undo, since a run
// that is still going on is refused.
class UndoE2eTest : public WindowE2eTest
{
protected:
    void SetUp() override
    {
        WindowE2eTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the setup would carry on over a half-built base.
        if (HasFatalFailure())
            return;
        const QString demo = files(QStringLiteral("demo"));
        ASSERT_EQ(velmora({ QStringLiteral("make-demo"), demo }).exitCode, 0);
        // E: is a file system of its own, so that a move there is a copy and a deletion.
        ASSERT_TRUE(QDir().mkpath(files(QStringLiteral("E"))));
        // Mounted over the folder made just above, and before the host or a tool can put a file
        // there. Where no second file system can be had the test is skipped; TearDown still runs
        // then.
        disk = std::make_unique<velmora::testing::SecondDisk>(files(QStringLiteral("E")), "64m");
        if (!disk->unavailable().isEmpty())
            GTEST_SKIP() << disk->unavailable().toStdString();
        // One line per drive, a letter and the folder that stands for it. The file is closed
        // before its path is handed on, so that no line is still in the buffer when it is read.
        QFile map(files(QStringLiteral("drives")));
        ASSERT_TRUE(map.open(QIODevice::WriteOnly));
        map.write("C: " + QFile::encodeName(files(QStringLiteral("demo/C")))
            + "\nE: " + QFile::encodeName(files(QStringLiteral("E"))) + "\n");
        map.close();
        useDriveMap(files(QStringLiteral("drives")));
        ASSERT_NO_FATAL_FAILURE(startHost({ demo + QStringLiteral("/Demo.vcat") }));
        for (const QJsonValue& v : list(QStringLiteral("records")))
            idOf.insert(v.toObject().value(QLatin1String("name")).toString(),
                v.toObject().value(QLatin1String("id")).toInteger());
    }

    void TearDown() override
    {
        // The base is torn down while E: still exists; the disk goes last. When SetUp stopped
        // before making the disk the pointer is null, and reset does nothing.
        WindowE2eTest::TearDown();
        disk.reset();
    }

    // The record's id as a command line argument. A name that is not in the demo gives "0", the
    // hash's default value, and no failure here.
    QString id(const char* name) const { return QString::number(idOf.value(QString::fromLatin1(name))); }

    // Walks the tree depth first and returns a copy without the selected flags; the argument stays
    // as it was. A leaf gets an empty children array even if it had none, so two snapshots always
    // have the same shape.
    static QJsonArray withoutSelection(const QJsonArray& tree)
    {
        QJsonArray out;
        for (const QJsonValue& v : tree) {
            QJsonObject o = v.toObject();
            o.remove(QStringLiteral("selected"));
            o.insert(QStringLiteral("children"), withoutSelection(o.value(QLatin1String("children")).toArray()));
            out.append(o);
        }
        return out;
    }

    // The catalog as the journal is to bring it back: every record with its fields and categories, the tree, the
    // status values (the selection is the window's, not the catalog's).
    QJsonObject catalogState() const
    {
        QJsonArray records;
        for (const QJsonValue& v :
            ok({ QStringLiteral("records"), QStringLiteral("--all"), QStringLiteral("--json") }).array()) {
            QJsonObject r = v.toObject();
            // The tests select records between the two snapshots, so a flag left in would make the
            // comparison fail although the undo was right.
            r.remove(QStringLiteral("selected"));
            records.append(r);
        }
        return QJsonObject { { QStringLiteral("records"), records },
            { QStringLiteral("categories"), withoutSelection(list(QStringLiteral("categories"))) },
            { QStringLiteral("status"), list(QStringLiteral("status-values")) } };
    }

    // Every file under both drives with a digest of its bytes, by its path below the test's folder.
    QMap<QString, QByteArray> fileState() const
    {
        // Keyed by path in a sorted map, so the order in which the folders are walked does not
        // matter. Folders themselves are not recorded: an empty one that a test or a tool leaves
        // behind makes no difference. A file that cannot be opened is missing from the map.
        QMap<QString, QByteArray> out;
        for (const QString& root : { files(QStringLiteral("demo/C")), files(QStringLiteral("E")) }) {
            // Hidden files count too, so a copy left under a temporary name that starts with a dot
            // shows up as an extra file.
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile f(path);
                if (f.open(QIODevice::ReadOnly))
                    out.insert(QDir(files()).relativeFilePath(path),
                        QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
            }
        }
        return out;
    }

    // Asked anew from the host at each call. The tests take the first entry as the newest run.
    QJsonArray history() const { return ok({ QStringLiteral("history"), QStringLiteral("--json") }).array(); }

    // A tool's run ends when the host has seen its connection go, which may come a moment after the tool's exit.
    void waitForRunsToEnd()
    {
        // One run that is going on is enough to keep waiting; an empty history counts as ended.
        waitFor(
            [&] {
                for (const QJsonValue& v : history())
                    if (v.toObject().value(QLatin1String("state")).toString() == QLatin1String("going on"))
                        return false;
                return true;
            },
            "the runs to end after their tools (a run stayed open)");
    }

    // Waits, with a deadline, for a condition on the host's answers.
    void waitFor(const std::function<bool()>& condition, const char* what)
    {
        // The condition is tried at once and then about every 50 ms. Running out of time is
        // recorded as a non-fatal failure, so the caller goes on and its later checks may fail as
        // a consequence.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kProcessTimeoutMs) {
            if (condition())
                return;
            QThread::msleep(50);
        }
        ADD_FAILURE() << "timed out waiting for " << what;
    }

    // Starts the tool, answers its one window with the keys and collects the result. If the window
    // does not come up the failure is recorded and no keys are sent, but the process is still
    // waited for, so it is not left behind by the test.
    Result withPerson(const QString& binary, const QString& title, const QStringList& keys, const QString& dir = {})
    {
        QProcess& p = startTool(binary, {}, dir);
        const QString window = person.waitForWindow(title);
        EXPECT_FALSE(window.isEmpty()) << "no window \"" << title.toStdString() << "\" came up";
        if (!window.isEmpty())
            person.keys(window, keys);
        return finish(p, kProcessTimeoutMs);
    }

    // Owns the file system behind E:, which must outlive the host and the tools that use it.
    std::unique_ptr<velmora::testing::SecondDisk> disk;
    // Record ids by name, filled once in SetUp. A tool that deletes or changes records does not
    // alter it.
    QHash<QString, qint64> idOf;
};

// One row of the table: the state before the tool's run, taken by the constructor; undo() then undoes the newest run
// (which must be the tool's) and compares. Files the run deleted do not come back.
class UndoTable : public UndoE2eTest
{
protected:
    // Both halves are values, so nothing that the tool does later reaches them.
    struct Before
    {
        QJsonObject catalog;
        QMap<QString, QByteArray> files;
    };
    // Needs the running host, and has to be called after the test has written its own input files
    // and before the tool starts. A file made later would count as a leftover of the undo.
    Before before() const { return { catalogState(), fileState() }; }

    // Waits for the run to end, checks that it is the tool's and that it changed something, undoes
    // it and compares both snapshots. The flags go to the real undo alone. Each name in gone is a
    // part of a path: it must be named in the refusal, and the files it matches are expected to
    // stay away.
    void undo(const Before& b, const char* program, const QStringList& flags = {}, const QStringList& gone = {})
    {
        SCOPED_TRACE(program);
        waitForRunsToEnd();
        const QJsonArray runs = history();
        ASSERT_FALSE(runs.isEmpty());
        const QJsonObject run = runs.first().toObject();
        EXPECT_EQ(run.value(QLatin1String("program")).toString(), QString::fromLatin1(program));
        // Without this a tool that did nothing would pass, as the state would equal the snapshot
        // whatever the undo did.
        ASSERT_NE(catalogState(), b.catalog) << "the tool changed nothing";

        if (!gone.isEmpty()) {
            // Without the person's agreement nothing happens, and the files that cannot come back are named.
            const Result asked = velmora({ QStringLiteral("undo") });
            EXPECT_EQ(asked.exitCode, 1) << asked;
            for (const QString& name : gone)
                EXPECT_TRUE(asked.err.contains(name)) << asked;
            // The newest run is still the same one, so the refused undo has put no entry in front
            // of it and taken none away.
            EXPECT_EQ(history().first().toObject().value(QLatin1String("id")), run.value(QLatin1String("id")));
        }
        const Result undone = ok(QStringList { QStringLiteral("undo"), QStringLiteral("--json") } + flags);
        const QJsonObject report = undone.json().object();
        // The undo was given no number, so the report has to show that it picked the tool's run.
        EXPECT_EQ(report.value(QLatin1String("run")), run.value(QLatin1String("id"))) << undone;
        EXPECT_TRUE(report.value(QLatin1String("stayed")).toArray().isEmpty()) << undone;

        // Compared as text so that a failure prints both states in readable form. The keys of a
        // JSON object are sorted, so equal states give equal text.
        EXPECT_EQ(
            QJsonDocument(catalogState()).toJson().toStdString(), QJsonDocument(b.catalog).toJson().toStdString());
        const QMap<QString, QByteArray> filesNow = fileState();
        QMap<QString, QByteArray> expected = b.files;
        // Takes out each expected path that contains the name anywhere: "Poster" removes a path
        // ending in Poster.eps as well as one ending in Poster.C. The inner loop has no increment
        // of its own because erase already returns the next entry.
        for (const QString& name : gone)
            for (auto it = expected.begin(); it != expected.end();)
                it = it.key().contains(name) ? expected.erase(it) : std::next(it);
        // The paths are compared first, so a missing or extra file is reported by name; the second
        // check adds the digests.
        EXPECT_EQ(filesNow.keys(), expected.keys());
        EXPECT_EQ(filesNow, expected);
        stopHost();
    }
};

#if defined(RELOCATEDIRECTORY_BINARY)
TEST_F(UndoTable, RelocateDirectoryAcrossTwoFileSystems)
{
    ASSERT_TRUE(QDir().mkpath(files(QStringLiteral("E/Pictures"))));
    const Before b = before();
    QProcess& p = startTool(QStringLiteral(RELOCATEDIRECTORY_BINARY));
    const QString window = person.waitForWindow(QStringLiteral("Relocate Directory"));
    ASSERT_FALSE(window.isEmpty());
    // Alt+O and Alt+N put the typing into the fields for the old and the new folder, and Alt+M
    // starts the move. The keys have to come in this order, as each text goes to the field that
    // has the focus.
    person.keys(window, { QStringLiteral("alt+o") });
    person.type(window, QStringLiteral("C:\\Demo\\Pictures"));
    person.keys(window, { QStringLiteral("alt+n") });
    person.type(window, QStringLiteral("E:\\Pictures"));
    person.keys(window, { QStringLiteral("alt+m") });
    // The message that follows the move. It is answered before the main window is asked to close.
    const QString done = person.waitForWindow(QStringLiteral("Velmora"));
    ASSERT_FALSE(done.isEmpty());
    person.keys(done, { QStringLiteral("Return") });
    person.keys(window, { QStringLiteral("alt+c") });
    EXPECT_EQ(finish(p, kProcessTimeoutMs).exitCode, 0);
    // Proves that the files really crossed to the other file system, so the undo has to bring them
    // back across it.
    EXPECT_TRUE(QFileInfo::exists(files(QStringLiteral("E/Pictures/Harbor.png"))));
    undo(b, "RelocateDirectory");
}
#endif

#if defined(TRANSFERPLATESETS_BINARY)
TEST_F(UndoTable, TransferPlateSetsWithAnEpsSet)
{
    const Before b = before();
    // Made after the snapshot without harm, because fileState records files and not folders.
    ASSERT_TRUE(QDir().mkpath(files(QStringLiteral("E/Moved"))));
    ok({ QStringLiteral("select-records"), id("Poster.eps"), id("Harbor.png") });
    // Return accepts the dialog as it opens, so the target is the folder passed as the last
    // argument.
    const Result r = withPerson(QStringLiteral(TRANSFERPLATESETS_BINARY),
        QStringLiteral("Please choose a folder to move the file(s) to:"), { QStringLiteral("Return") },
        files(QStringLiteral("E/Moved")));
    EXPECT_EQ(r.exitCode, 0) << r;
    // Only Poster.eps and Harbor.png were selected; Poster.C has moved along with its set, and the
    // undo must bring it back too.
    EXPECT_TRUE(QFileInfo::exists(files(QStringLiteral("E/Moved/Poster.C"))));
    undo(b, "TransferPlateSets");
}
#endif

#if defined(BATCHCLASSIFIER_BINARY)
TEST_F(UndoTable, BatchClassifier)
{
    const Before b = before();
    ok({ QStringLiteral("select-records"), id("Harbor.png"), id("Forest.bmp") });
    ok({ QStringLiteral("select-categories"), QStringLiteral("Print"), QStringLiteral("Seasons\\Autumn") });
    const Result r = tool(QStringLiteral(BATCHCLASSIFIER_BINARY));
    EXPECT_EQ(r.exitCode, 0) << r;
    undo(b, "BatchClassifier");
}
#endif

#if defined(BULKSTATESETTER_BINARY)
TEST_F(UndoTable, BulkStateSetter)
{
    const Before b = before();
    ok({ QStringLiteral("select-records"), id("Harbor.png"), id("Sunset.jpg"), id("Forest.bmp") });
    // The first status value, because the Home key below goes to the top of the window's list.
    const QString wanted
        = list(QStringLiteral("status-values")).first().toObject().value(QLatin1String("name")).toString();
    QProcess& p = startTool(QStringLiteral(BULKSTATESETTER_BINARY));
    const QString window = person.waitForWindow(QStringLiteral("Bulk State Setter"));
    ASSERT_FALSE(window.isEmpty());
    person.keys(window, { QStringLiteral("Home"), QStringLiteral("Tab"), QStringLiteral("space") });
    // The status is set while the window stays open, so there is no exit to wait for; the host is
    // asked until the change shows.
    waitFor(
        [&] {
            for (const QJsonValue& v : list(QStringLiteral("records")))
                if (v.toObject().value(QLatin1String("name")).toString() == QLatin1String("Forest.bmp"))
                    return v.toObject().value(QLatin1String("status")).toString() == wanted;
            return false;
        },
        "the status to reach the selected records");
    // Its run goes on while its window holds the connection: it cannot be undone yet.
    const Result early = velmora({ QStringLiteral("undo") });
    EXPECT_EQ(early.exitCode, 1) << early;
    EXPECT_TRUE(early.err.contains(QStringLiteral("going on"))) << early;
    // Closing the window ends the tool and with it the connection, after which the run can be
    // undone.
    person.keys(window, { QStringLiteral("alt+c") });
    EXPECT_EQ(finish(p, kProcessTimeoutMs).exitCode, 0);
    undo(b, "BulkStateSetter");
}
#endif

#if defined(OUTLINELOADER_BINARY)
TEST_F(UndoTable, OutlineLoader)
{
    const QString outline = files(QStringLiteral("demo/C/Outline.txt"));
    QFile f(outline);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The tabs give the depth: Flash lies under Lights, Lights under Studio, and Archive is at the
    // top again. The file is written before the snapshot, so it belongs to the expected files.
    // Archive is the last line, which is why the test waits for it before closing the window.
    f.write("Studio\n\tLights\n\t\tFlash\nArchive\n");
    f.close();
    const Before b = before();
    QProcess& loader = startTool(QStringLiteral(OUTLINELOADER_BINARY));
    const QString window = person.waitForWindow(QStringLiteral("Outline Loader"));
    ASSERT_FALSE(window.isEmpty());
    person.keys(window, { QStringLiteral("alt+i") });
    const QString dialog = person.waitForWindow(QStringLiteral("Open"));
    ASSERT_FALSE(dialog.isEmpty());
    person.type(dialog, outline);
    ASSERT_TRUE(person.pressReturnUntilGone(dialog));
    waitFor([&] { return namesOf(list(QStringLiteral("categories"))).contains(QStringLiteral("Archive")); },
        "the outline's last category");
    person.keys(window, { QStringLiteral("alt+c") });
    EXPECT_EQ(finish(loader).exitCode, 0);
    undo(b, "OutlineLoader");
}
#endif

#if defined(PURGEPLATESETS_BINARY)
TEST_F(UndoTable, PurgeWithKeepDeletedRecordsOff)
{
    const Before b = before();
    ok({ QStringLiteral("select-records"), id("Poster.eps") });
    const Result r
        = withPerson(QStringLiteral(PURGEPLATESETS_BINARY), QStringLiteral("Velmora"), { QStringLiteral("alt+y") });
    EXPECT_EQ(r.exitCode, 0) << r;
    // The name in gone makes undo() first try without the flag and expect a refusal that mentions
    // Poster. With the flag the catalog must be as before, while the files of the set stay
    // deleted.
    undo(b, "PurgePlateSets", { QStringLiteral("--restore-records") }, { QStringLiteral("Poster") });
}
#endif

#if defined(FILEREBINDER_BINARY)
TEST_F(UndoTable, FileRebinder)
{
    const Before b = before();
    ok({ QStringLiteral("select-records"), id("Forest.bmp") });
    QProcess& p = startTool(QStringLiteral(FILEREBINDER_BINARY));
    const QString dialog = person.waitForWindow(QStringLiteral("Please choose the new location for 'Forest.bmp'"));
    ASSERT_FALSE(dialog.isEmpty());
    person.keys(dialog, { QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
    // The new target is a file that the demo already has, so no file changes and the undo has only
    // the catalog to restore.
    person.type(dialog, files(QStringLiteral("demo/C/Demo/Pictures/Harbor.png")));
    ASSERT_TRUE(person.pressReturnUntilGone(dialog));
    const Result r = finish(p, kProcessTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r;
    undo(b, "FileRebinder");
}
#endif

#if defined(BATCHCLASSIFIER_BINARY)
TEST_F(UndoE2eTest, AnUndoIsRefusedWhileALaterRunChangedTheSameRecords)
{
    ok({ QStringLiteral("select-records"), id("Harbor.png") });
    ok({ QStringLiteral("select-categories"), QStringLiteral("Print") });
    ASSERT_EQ(tool(QStringLiteral(BATCHCLASSIFIER_BINARY)).exitCode, 0);
    waitForRunsToEnd();
    // Read after the run has ended and before the next one starts, while it is still the first
    // entry.
    const qint64 first = history().first().toObject().value(QLatin1String("id")).toInteger();
    ok({ QStringLiteral("select-categories"), QStringLiteral("Seasons\\Autumn") });
    ASSERT_EQ(tool(QStringLiteral(BATCHCLASSIFIER_BINARY)).exitCode, 0);
    waitForRunsToEnd();
    const qint64 second = history().first().toObject().value(QLatin1String("id")).toInteger();

    const Result refused = velmora({ QStringLiteral("undo"), QString::number(first) });
    EXPECT_EQ(refused.exitCode, 1) << refused;
    // The refusal has to name the run that stands in the way: with a second run of id 2 the text
    // contains "run 2".
    EXPECT_TRUE(refused.err.contains(QStringLiteral("run %1").arg(second))) << refused;
    // In reverse order both go.
    ok({ QStringLiteral("undo") });
    // Given by number, so the check does not depend on which run a plain undo would pick next.
    ok({ QStringLiteral("undo"), QString::number(first) });
    const QJsonObject harbor = byName(list(QStringLiteral("records")), QStringLiteral("Harbor.png"));
    EXPECT_FALSE(stringsOf(harbor.value(QLatin1String("categories"))).contains(QStringLiteral("Print")));
    stopHost();
}
#endif

#if defined(RELOCATEDIRECTORY_BINARY)
// The host killed while an undo moves files back across two file systems: the catalog is as before the undo or as
// after it, never between, every file is whole in exactly one place, and undoing again finishes the job.
TEST_F(UndoE2eTest, AHostKilledInTheMiddleOfAnUndoLeavesEveryFileWholeInOnePlace)
{
    // Enough files for the kill to land partway, yet small enough for E:. 300 files of 64 KiB are
    // 18.75 MiB, and the disk was asked for with "64m".
    constexpr int kFiles = 300;
    const QString big = files(QStringLiteral("demo/C/Demo/Big"));
    ASSERT_TRUE(QDir().mkpath(big));
    QHash<QString, QByteArray> content;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("page%1.txt").arg(i, 4, 10, QLatin1Char('0'));
        // The filler letter repeats after 26 files, so page0000.txt and page0026.txt both hold the
        // letter a. The number in the first line keeps the contents different, and a mix-up of two
        // files is noticed.
        QByteArray bytes = QByteArray("page ") + QByteArray::number(i) + '\n';
        bytes += QByteArray(64 * 1024, char('a' + i % 26));
        QFile f(big + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        content.insert(name, bytes);
    }
    ok({ QStringLiteral("catalog"), QStringLiteral("C:\\Demo\\Big") });
    ASSERT_TRUE(QDir().mkpath(files(QStringLiteral("E/Big"))));
    QProcess& relocate = startTool(QStringLiteral(RELOCATEDIRECTORY_BINARY));
    const QString window = person.waitForWindow(QStringLiteral("Relocate Directory"));
    ASSERT_FALSE(window.isEmpty());
    person.keys(window, { QStringLiteral("alt+o") });
    person.type(window, QStringLiteral("C:\\Demo\\Big"));
    person.keys(window, { QStringLiteral("alt+n") });
    person.type(window, QStringLiteral("E:\\Big"));
    person.keys(window, { QStringLiteral("alt+m") });
    const QString done = person.waitForWindow(QStringLiteral("Velmora"));
    ASSERT_FALSE(done.isEmpty());
    person.keys(done, { QStringLiteral("Return") });
    person.keys(window, { QStringLiteral("alt+c") });
    ASSERT_EQ(finish(relocate, kProcessTimeoutMs).exitCode, 0);
    waitForRunsToEnd();
    // All files must be at the new place first; otherwise a file seen in the old folder would not
    // prove that the undo had begun.
    ASSERT_EQ(QDir(files(QStringLiteral("E/Big"))).entryList(QDir::Files).size(), kFiles);

    // The undo in a process of its own; the host is killed once the first file is back.
    QProcess undo;
    undo.setProcessEnvironment(m_env);
    undo.start(QStringLiteral(VELMORA_BINARY),
        { QStringLiteral("--runtime-dir"), m_runtime.path(), QStringLiteral("undo"), QStringLiteral("--json") });
    ASSERT_TRUE(undo.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    // Looks at the folder directly instead of asking the host. The listing leaves out hidden
    // files, so a copy still under its temporary dot name does not count, and the loop ends when a
    // file has its final name. The short sleep keeps the kill close to that moment.
    while (clock.elapsed() < kProcessTimeoutMs && QDir(big).entryList(QDir::Files).isEmpty())
        QThread::usleep(200);
    ::kill(pid_t(m_host->processId()), SIGKILL);
    ASSERT_TRUE(m_host->waitForFinished(kProcessTimeoutMs));
    // The result is not checked, as the client may lose its host at any point; it only has to be
    // gone before the undo is tried again.
    undo.waitForFinished(kProcessTimeoutMs);
    const int back = int(QDir(big).entryList(QDir::Files).size());
    EXPECT_GT(back, 0);

    // Whole wherever it is; in two places only where the kill fell between a copy and its source's deletion.
    auto checkFiles = [&](int mayBeTwice) {
        int twice = 0;
        for (auto it = content.cbegin(); it != content.cend(); ++it) {
            const QString here = big + u'/' + it.key();
            const QString there = files(QStringLiteral("E/Big/")) + it.key();
            // The reading below skips a path that cannot be opened, so this check is what catches
            // a file lost from both places.
            EXPECT_TRUE(QFileInfo::exists(here) || QFileInfo::exists(there)) << it.key().toStdString();
            twice += QFileInfo::exists(here) && QFileInfo::exists(there) ? 1 : 0;
            for (const QString& path : { here, there }) {
                QFile f(path);
                if (f.open(QIODevice::ReadOnly)) {
                    // Both copies are read where there are two, so a file cut short under its
                    // final name fails even if the other one is whole.
                    EXPECT_EQ(f.readAll(), it.value()) << path.toStdString();
                }
            }
        }
        EXPECT_LE(twice, mayBeTwice);
    };
    checkFiles(1);
    // No copy left half-made under a temporary name.
    for (const QString& folder : { big, files(QStringLiteral("E/Big")) })
        EXPECT_TRUE(
            QDir(folder).entryList({ QStringLiteral(".velmora-copy-*") }, QDir::Files | QDir::Hidden).isEmpty());

    ASSERT_NO_FATAL_FAILURE(startHost());
    // The prefixes passed in end with a backslash, so a neighbour such as E:\Bigger would not be
    // counted.
    auto assetsUnder = [&](const QString& prefix) {
        int n = 0;
        for (const QJsonValue& v : list(QStringLiteral("records")))
            n += v.toObject().value(QLatin1String("asset")).toString().startsWith(prefix) ? 1 : 0;
        return n;
    };
    const int before = assetsUnder(QStringLiteral("E:\\Big\\"));
    const int after = assetsUnder(QStringLiteral("C:\\Demo\\Big\\"));
    // The paths of the whole run change together or not at all: 300 and 0 or 0 and 300 pass, while
    // 180 and 120 would mean a catalog caught in between.
    EXPECT_TRUE((before == kFiles && after == 0) || (before == 0 && after == kFiles))
        << before << " records at the new place, " << after << " at the old";

    // Undoing again (or, had the kill come after the commit, nothing left to do) ends with everything back.
    if (before == kFiles)
        ok({ QStringLiteral("undo") });
    EXPECT_EQ(assetsUnder(QStringLiteral("C:\\Demo\\Big\\")), kFiles);
    EXPECT_EQ(QDir(big).entryList(QDir::Files).size(), kFiles);
    // Now no file may be in two places, so the copy that the kill may have left over must have
    // been cleared as well.
    checkFiles(0);
    stopHost();
}
#endif

} // namespace

// The journal of runs and their undo, on the in-process host: every kind of change undone (and the undo undone),
// a change rolled back leaving nothing in the journal, the refusals, the bound, a catalog of the first schema
// version opened, and the files going back with their records on one file system and across two.

#include "hosttest.h"

#include "host/catalogstore.h"
#include "host/database.h"
#include "host/runcontext.h"
#include "host/testing/inprocesshost.h"
#include "support/seconddisk.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <functional>

using namespace velmora::host;
using namespace velmora::host::test;
using velmora::host::testing::CatalogBuilder;
using velmora::host::testing::InProcessHost;

namespace {

// A tool's run: its changes from the scope's start to its end, named after the program.
RunOrigin tool(const char* program)
{
    // Each call takes a new key, so two runs of the same program stay two runs: the hundred-run
    // test below opens one "TodayTagger" run after another and finds them listed singly.
    return RunOrigin { RunContext::newKey(), RunOrigin::Kind::Tool, QString::fromLatin1(program), {} };
}

// The scope closes when this returns, also when the changes throw, so a caller finds the run ended
// and free to be undone. A test that needs the run still open holds a RunContext::Scope itself.
void inRun(const char* program, const std::function<void()>& changes)
{
    RunContext::Scope scope(tool(program));
    changes();
}

// Everything the journal is meant to reverse, as one comparable value.
QJsonObject snapshot(CatalogStore& store)
{
    QJsonArray records;
    // The order by id matters because JSON arrays compare element by element: the same records in
    // another order would count as a difference.
    Query q(store.database(), "SELECT id FROM records ORDER BY id");
    // The ids are read to the end first, so this query is not being stepped while recordJson() and
    // the queries below read the same database.
    std::vector<qint64> ids;
    while (q.next())
        ids.push_back(q.int64(0));
    for (qint64 id : ids) {
        QJsonObject r = store.recordJson(id);
        // A record without a thumbnail row gets no "thumbnailBytes" key at all, so a cleared
        // thumbnail differs from any stored one. The image goes in as hex because JSON has no
        // place for raw bytes.
        Query t(store.database(), "SELECT hex(image), phash FROM thumbnails WHERE record_id = ?1");
        t.bind(1, id);
        if (t.next())
            r.insert(QStringLiteral("thumbnailBytes"), t.text(0) + QString::number(t.int64(1)));
        Query order(store.database(),
            "SELECT group_concat(category_id) FROM record_categories WHERE record_id = ?1 "
            "ORDER BY id");
        order.bind(1, id);
        if (order.next())
            r.insert(QStringLiteral("categoryOrder"), order.text(0));
        records.append(r);
    }
    // The run history is not put in here. An undo adds a run of its own, so a snapshot holding the
    // history could not be equal before a change and after its undo.
    return QJsonObject { { QStringLiteral("records"), records },
        { QStringLiteral("categories"), store.categoriesJson() },
        { QStringLiteral("status"), store.statusValuesJson() }, { QStringLiteral("users"), store.usersJson() } };
}

// An id that is not in the history gives an empty object, whose values read as an empty string or
// 0. A missing run therefore fails the caller's comparison with an expected state instead of
// stopping the test.
QJsonObject runOf(CatalogStore& store, qint64 id)
{
    for (const QJsonValue& v : store.historyJson())
        if (v.toObject().value(QLatin1String("id")).toInteger() == id)
            return v.toObject();
    return {};
}

// Relies on historyJson() listing the newest run first, and gives 0 for an empty history. An undo
// is a run too, so the id of a run to be undone has to be taken before the undo.
qint64 newestRun(CatalogStore& store)
{
    const QJsonArray h = store.historyJson();
    return h.isEmpty() ? 0 : h.first().toObject().value(QLatin1String("id")).toInteger();
}

// Gives the number of the error the undo was refused with, or 0 when it went through, in which
// case the catalog has been changed. The description is written only on a refusal, so after a
// success it still holds the text of an earlier call.
int undoError(CatalogStore& store, std::optional<qint64> run, QString* description = nullptr)
{
    try {
        store.undoRun(run);
    } catch (const velmora::automation::Error& e) {
        if (description)
            *description = e.description();
        return e.number();
    }
    return 0;
}

// A catalog with two records, two categories, a status value and a user, made before any run of the test's.
struct World
{
    // Kept apart from the fixture's SetUp() so that a test can also make a World of its own, as
    // the test over all kinds of change does for each case.
    void setUp()
    {
        cat.emplace(host.catalog());
        // Record a starts with notes, two categories, a status and a thumbnail so that a change
        // can take each of them away. Record b starts without them, so that the same things can be
        // given to it.
        a = cat->addRecord({ .asset = QStringLiteral(R"(C:\Jobs\a.tif)"),
            .notes = QStringLiteral("first"),
            .categories = { QStringLiteral("Red"), QStringLiteral("Blue") },
            .status = QStringLiteral("Draft"),
            .thumbnail = InProcessHost::testPicture(3, QSize(64, 48)) });
        b = cat->addRecord(QStringLiteral(R"(C:\Jobs\b.tif)"));
        red = *store().findCategoryPath(QStringLiteral("Red"));
        draft = store().statusValues().first();
        user = cat->user(QStringLiteral("ann"));
        RunContext::instance().endWindowAction(); // what the builder did is not a run of the test's
    }

    CatalogStore& store() { return cat->store(); }

    // The host is declared before the catalog builder made from it, so the builder is destroyed
    // first.
    InProcessHost host;
    std::optional<CatalogBuilder> cat;
    qint64 a = 0, b = 0, red = 0, draft = 0, user = 0;
};

// Being a World as well as a fixture lets the tests name store(), a, b, red and draft directly,
// with a new host and catalog for each test.
class JournalTest : public ::testing::Test, public World
{
protected:
    void SetUp() override { setUp(); }
};

// Each case is compared at four points: before the change, after it, after its undo (equal to
// before) and after the undo of that undo (equal to after).
TEST_F(JournalTest, EveryKindOfChangeIsUndoneAndTheUndoUndoneAgain)
{
    struct Case
    {
        const char* what;
        std::function<void(World&)> change;
    };
    const std::vector<Case> cases = {
        { "record fields",
            [](World& t) {
                // The name is written twice with the notes between, so the undo has to arrive at
                // the name from before the run and not at "renamed", the value the second write
                // replaced.
                t.store().setText(t.a, CatalogStore::Field::Name, QStringLiteral("renamed"));
                t.store().setText(t.a, CatalogStore::Field::Notes, QStringLiteral("second"));
                t.store().setText(t.a, CatalogStore::Field::Name, QStringLiteral("renamed twice"));
                t.store().setText(t.a, CatalogStore::Field::MacFileType, QStringLiteral("JPEG"));
                t.store().setAssetModified(t.a, 45000.5);
                // One status goes from a value to none and the other from none to a value, so undo
                // and redo each have to write a null as well as a value.
                t.store().setStatus(t.a, std::nullopt);
                t.store().setStatus(t.b, t.draft);
            } },
        { "thumbnails set and cleared",
            [](World& t) {
                t.store().clearThumbnail(t.a);
                t.store().setThumbnail(t.b, InProcessHost::testPicture(7, QSize(64, 48)), false);
            } },
        { "categories assigned and taken away, their order kept",
            [](World& t) {
                // Red is listed before Blue for record a. Putting it back as if newly assigned
                // would leave it behind Blue.
                t.store().removeRecordCategory(t.a, t.red);
                t.store().addRecordCategory(t.b, t.red);
            } },
        { "records added, one with categories and a thumbnail",
            [](World& t) {
                CatalogStore::NewRecord r;
                r.name = QStringLiteral("new");
                r.asset = QStringLiteral(R"(C:\Jobs\new.tif)");
                // The category and the thumbnail live in tables of their own, so undoing the new
                // record has to take those rows away too, and the redo has to bring them back.
                r.categoryIds = { t.red };
                r.thumbnail = InProcessHost::testPicture(9, QSize(32, 32));
                t.store().addRecord(r);
            } },
        { "a record removed with KeepDeletedRecords off", [](World& t) { t.store().deleteRecord(t.a); } },
        { "a record marked deleted with KeepDeletedRecords on",
            [](World& t) {
                // The setting is not part of snapshot(), so only the marking of the record is
                // compared. It cannot reach the next case, which has a World of its own.
                t.store().setSetting(QStringLiteral("KeepDeletedRecords"), Variant(true));
                t.store().deleteRecord(t.a);
            } },
        { "categories added under each other, named, and one renamed",
            [](World& t) {
                // Places is made without a name, named afterwards and then given a child, all in
                // one run, so the undo has to remove a parent together with the category under it.
                // Red existed before the run and only gets its old name back.
                const qint64 top = t.store().addCategory(std::nullopt);
                t.store().setCategoryName(top, QStringLiteral("Places"));
                t.store().addCategory(top, QStringLiteral("Coast"));
                t.store().setCategoryName(t.red, QStringLiteral("Crimson"));
            } },
        { "status values added and renamed",
            [](World& t) {
                t.store().addStatusValue(QStringLiteral("Final"));
                t.store().setStatusName(t.draft, QStringLiteral("Sketch"));
            } },
        { "users added and their rights changed",
            [](World& t) {
                const qint64 bob = t.store().addUser(QStringLiteral("bob"));
                // The right given to bob goes away with bob, who was made in the same run. The
                // right given to ann has to be taken back on a user who stays.
                t.store().setUserRight(bob, 5, true);
                t.store().setUserRight(t.user, 7, true);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new catalog for each case keeps the runs of one case out of the history of the next.
        World t;
        t.setUp();
        const QJsonObject before = snapshot(t.store());
        inRun("BatchClassifier", [&] { c.change(t); });
        const QJsonObject after = snapshot(t.store());
        // Without a visible difference the comparisons below would hold even if the undo did
        // nothing.
        ASSERT_NE(before, after);
        const qint64 run = newestRun(t.store());
        EXPECT_EQ(runOf(t.store(), run).value(QLatin1String("program")).toString(), QStringLiteral("BatchClassifier"));
        // No run is named, so the store picks the last one that can be undone, and the report is
        // checked to name the expected id. Restore answers in advance the question an undo asks
        // about deleted records whose files are gone, as the last test shows.
        const QJsonObject report = t.store().undoRun(std::nullopt, CatalogStore::DeletedRecords::Restore);
        EXPECT_EQ(report.value(QLatin1String("run")).toInteger(), run);
        EXPECT_EQ(snapshot(t.store()), before);
        EXPECT_EQ(runOf(t.store(), run).value(QLatin1String("state")).toString(), QStringLiteral("undone"));
        // The undo is a run of its own: undoing it makes the change again.
        const qint64 undoRun = report.value(QLatin1String("undoRun")).toInteger();
        t.store().undoRun(undoRun, CatalogStore::DeletedRecords::Restore);
        EXPECT_EQ(snapshot(t.store()), after);
    }
}

TEST_F(JournalTest, AChangeRolledBackLeavesNothingBehindInTheJournal)
{
    const QString name = store().text(a, CatalogStore::Field::Name);
    inRun("FileRebinder", [&] {
        {
            // The inner block is there to end this Change before the second write, so that "never"
            // is rolled back while the run itself goes on.
            CatalogStore::Change change(store());
            store().setText(a, CatalogStore::Field::Name, QStringLiteral("never"));
            // The change ends without commit: rolled back, with what the journal learnt in it.
        }
        store().setText(a, CatalogStore::Field::Name, QStringLiteral("kept"));
    });
    // The one change is the write of "kept". Had the journal still taken the name as recorded by
    // the rolled back write, it would have no old value to give back and the undo below would miss
    // the original name.
    EXPECT_EQ(runOf(store(), newestRun(store())).value(QLatin1String("changes")).toInt(), 1);
    store().undoRun(std::nullopt);
    EXPECT_EQ(store().text(a, CatalogStore::Field::Name), name);
}

TEST_F(JournalTest, ARunIsRefusedWhileALaterRunChangedItsRecordsOrWhileItGoesOn)
{
    // The first two runs both change record a, one its status and the other its categories, while
    // the third touches neither. The refusal goes by the record and not by the field, so the
    // second blocks the first.
    inRun("BulkStateSetter", [&] { store().setStatus(a, std::nullopt); });
    const qint64 first = newestRun(store());
    inRun("BatchClassifier", [&] { store().removeRecordCategory(a, red); });
    const qint64 second = newestRun(store());
    inRun("OutlineLoader", [&] { store().addCategory(std::nullopt, QStringLiteral("Unrelated")); });
    const qint64 unrelated = newestRun(store());

    QString why;
    EXPECT_EQ(undoError(store(), first, &why), 5);
    EXPECT_TRUE(why.contains(QStringLiteral("run %1 (BatchClassifier)").arg(second))) << why.toStdString();
    EXPECT_EQ(runOf(store(), first).value(QLatin1String("state")).toString(), QStringLiteral("blocked"));
    EXPECT_EQ(runOf(store(), first).value(QLatin1String("blockedBy")).toInteger(), second);
    // A later run that changed other things is no reason to wait; in reverse order both go.
    EXPECT_EQ(runOf(store(), second).value(QLatin1String("state")).toString(), QStringLiteral("undoable"));
    store().undoRun(second);
    // Undoing the second run was itself a later run that changed record a, yet it does not stand
    // in the way of the first.
    EXPECT_EQ(runOf(store(), first).value(QLatin1String("state")).toString(), QStringLiteral("undoable"));
    store().undoRun(first);
    EXPECT_EQ(store().status(a), std::optional<qint64>(draft));
    // Both categories are there because undoing the second run put Red back beside Blue, and
    // undoing the first, which only concerned the status, left them alone.
    EXPECT_EQ(store().recordCategories(a).size(), 2);
    EXPECT_TRUE(store().findCategoryPath(QStringLiteral("Unrelated")).has_value());
    EXPECT_EQ(runOf(store(), unrelated).value(QLatin1String("state")).toString(), QStringLiteral("undoable"));

    // Undone already, and still going on.
    EXPECT_EQ(undoError(store(), first, &why), 5);
    EXPECT_TRUE(why.contains(QStringLiteral("undone"))) << why.toStdString();
    {
        // The scope is held open by hand because the state and the refusal have to be looked at
        // before the run ends.
        RunContext::Scope going(tool("RelocateDirectory"));
        store().setText(b, CatalogStore::Field::Notes, QStringLiteral("moving"));
        const qint64 open = newestRun(store());
        EXPECT_EQ(runOf(store(), open).value(QLatin1String("state")).toString(), QStringLiteral("going on"));
        EXPECT_EQ(undoError(store(), open, &why), 5);
        EXPECT_TRUE(why.contains(QStringLiteral("still going on"))) << why.toStdString();
    }
    // With the scope closed, the run that was refused a moment ago is now the newest one that can
    // be undone.
    EXPECT_EQ(store().lastUndoableRun(), std::optional<qint64>(newestRun(store())));
}

// A second opening of the same file (another host, a listing) finds the runs of the host still working in it open
// and keeps them so; a run whose host process is gone, or that names none, is closed.
TEST(JournalRunsLeftOpen, AreClosedOnlyWhenTheirHostIsGone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.vcat"));
    auto first = CatalogStore::create(path);
    first->addStatusValue(QStringLiteral("Draft"));
    // Ends the run that adding Draft belongs to before the tool's run begins, since the count
    // below expects exactly three open runs.
    RunContext::instance().endWindowAction();

    // This scope lasts to the end of the test, so the run stays open while the second store opens
    // and closes the file. Being declared after the first store, it also ends before that store is
    // destroyed.
    RunContext::Scope going(tool("RelocateDirectory"));
    first->addCategory(std::nullopt, QStringLiteral("Moving"));
    const qint64 live = newestRun(*first);
    {
        // Runs of a host killed before it could close them: one naming a process that is gone, one naming none.
        Database& db = first->database();
        // Neither insert gives "ended", so the column stays NULL, which is what openRuns takes as
        // a run still open.
        db.exec("INSERT INTO runs(program, kind, started, host_pid, host_started) "
                "VALUES('Killed', 'tool', '2027-01-01T00:00:00', 2147483646, 1)");
        db.exec("INSERT INTO runs(program, kind, started) VALUES('Older', 'tool', '2027-01-01T00:00:00')");
    }
    const auto openRuns = [&](CatalogStore& store) {
        std::vector<qint64> ids;
        for (Query q(store.database(), "SELECT id FROM runs WHERE ended IS NULL ORDER BY id"); q.next();)
            ids.push_back(q.int64(0));
        return ids;
    };
    // The three are the live run and the two inserted by hand. Checking this first shows that the
    // closing seen below was done by the second opening.
    ASSERT_EQ(openRuns(*first).size(), 3u);

    auto second = CatalogStore::open(path);
    EXPECT_EQ(openRuns(*second), std::vector<qint64> { live });
    QString why;
    EXPECT_EQ(undoError(*second, live, &why), 5);
    EXPECT_TRUE(why.contains(QStringLiteral("still going on"))) << why.toStdString();
    second->close();
}

// A category another program removed from the file is refused as a parent and as the category to rename, whether
// the run made it or found it: the change leaves no row, no orphan and nothing in the journal, and the run's own
// changes are undone as before.
TEST_F(JournalTest, ACategoryGoneFromTheFileTakesNoSubcategoryAndNoName)
{
    // This category is made in an earlier run, so the tool's run below finds it already there. The
    // other one is made within the run that later tries to use it.
    const qint64 found = store().addCategory(std::nullopt, QStringLiteral("Found"));
    RunContext::instance().endWindowAction();
    // A second plain SQLite connection deletes the rows, so neither the store nor its journal is
    // told that the category has gone.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store().path()).constData(), &other), SQLITE_OK);
    const auto removeElsewhere = [&](qint64 id) {
        const QByteArray sql = "DELETE FROM categories WHERE id = " + QByteArray::number(id);
        ASSERT_EQ(sqlite3_exec(other, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    };
    // Counts the category and journal rows around the attempt, so a refusal that came after
    // something had been written would show as a changed count.
    const auto refused = [&](const char* what, qint64 id, const std::function<void()>& change) {
        SCOPED_TRACE(what);
        const qint64 categories = store().database().scalar("SELECT count(*) FROM categories");
        const qint64 rows = store().database().scalar("SELECT count(*) FROM journal");
        QString why;
        EXPECT_EQ(errorOf(change, &why), 5);
        EXPECT_TRUE(why.contains(QStringLiteral("has no category %1").arg(id))) << why.toStdString();
        EXPECT_EQ(store().database().scalar("SELECT count(*) FROM categories"), categories);
        EXPECT_EQ(store().database().scalar("SELECT count(*) FROM journal"), rows);
    };
    const auto changesOfNewestRun
        = [&] { return runOf(store(), newestRun(store())).value(QLatin1String("changes")).toInt(); };

    // A category the run made and renamed: nothing left for the journal to read before a change of it.
    inRun("OutlineLoader", [&] {
        const qint64 made = store().addCategory(std::nullopt, QStringLiteral("Made"));
        // The rename makes no entry of its own: undoing the making removes the category with
        // whatever name it has. That is why the count after the run is 1.
        store().setCategoryName(made, QStringLiteral("Made again"));
        removeElsewhere(made);
        refused("under a category made", made, [&] { store().addCategory(made); });
        refused("renaming a category made", made, [&] { store().setCategoryName(made, QStringLiteral("x")); });
    });
    EXPECT_EQ(changesOfNewestRun(), 1) << "only the making is journalled";

    // Taken while the found category is still in the file and before "Kept" is made, so the state
    // expected after the undo is this one less the found category.
    const QJsonObject before = snapshot(store());
    inRun("OutlineLoader", [&] {
        store().addCategory(std::nullopt, QStringLiteral("Kept"));
        removeElsewhere(found);
        refused("under a category found", found, [&] { store().addCategory(found); });
        refused("renaming a category found", found, [&] { store().setCategoryName(found, QStringLiteral("x")); });
    });
    sqlite3_close(other);
    EXPECT_EQ(changesOfNewestRun(), 1);
    // Counts categories whose parent no longer exists, which is what a subcategory added under the
    // deleted category would have become.
    EXPECT_EQ(
        store().database().scalar("SELECT count(*) FROM categories WHERE parent_id IS NOT NULL AND parent_id NOT IN "
                                  "(SELECT id FROM categories)"),
        0);
    store().undoRun(newestRun(store()));
    // The undo removes "Kept" but does not bring the found category back, since its deletion was
    // made by the other connection and not by the run.
    QJsonObject expected = before;
    QJsonArray withoutFound;
    for (const QJsonValue& v : before.value(QLatin1String("categories")).toArray())
        if (v.toObject().value(QLatin1String("id")).toInteger() != found)
            withoutFound.append(v);
    expected.insert(QStringLiteral("categories"), withoutFound);
    EXPECT_EQ(snapshot(store()), expected);
}

TEST_F(JournalTest, TheJournalKeepsTheLastHundredRuns)
{
    // The five runs beyond the limit push out the oldest. Each run makes one category, so each one
    // kept also has rows in the journal to count.
    for (int i = 0; i < CatalogStore::kJournalRuns + 5; ++i)
        inRun("TodayTagger", [&] { store().addCategory(std::nullopt, QStringLiteral("c%1").arg(i)); });
    const QJsonArray history = store().historyJson();
    ASSERT_EQ(history.size(), CatalogStore::kJournalRuns);
    const qint64 oldestKept = history.last().toObject().value(QLatin1String("id")).toInteger();
    QString why;
    // The id just below the oldest one kept belongs to a dropped run. The refusal names the limit
    // as the reason.
    EXPECT_EQ(undoError(store(), oldestKept - 1, &why), 5);
    EXPECT_TRUE(why.contains(QStringLiteral("last 100 runs"))) << why.toStdString();
    // The journal rows of the dropped runs go with them.
    EXPECT_EQ(store().database().scalar("SELECT count(DISTINCT run_id) FROM journal"), CatalogStore::kJournalRuns);
}

TEST(JournalSchema, ACatalogOfTheFirstVersionOpensWithAJournal)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.vcat"));
    {
        // The file is made with the present schema and then cut back below by plain SQL. The store
        // is closed first so that the other connection has the file to itself.
        auto store = CatalogStore::create(path);
        store->addStatusValue(QStringLiteral("Draft"));
        store->close();
    }
    // The file as the first version left it: no journal tables, user_version 1.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "DROP TABLE journal; DROP TABLE runs; PRAGMA user_version = 1;", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);

    auto store = CatalogStore::open(path);
    EXPECT_EQ(store->database().scalar("PRAGMA user_version"), 2);
    EXPECT_EQ(store->statusValues().size(), 1);
    inRun("Velmora", [&] { store->addStatusValue(QStringLiteral("Final")); });
    // Only the run for Final is listed: the run that added Draft went with the dropped tables,
    // while the Draft value itself is still there.
    EXPECT_EQ(store->historyJson().size(), 1);
    store->undoRun(std::nullopt);
    EXPECT_EQ(store->statusValues().size(), 1);
}

class JournalFilesTest : public JournalTest
{
protected:
    // A file that is missing or cannot be opened reads as empty, so comparing with bytes that are
    // not empty also proves that the file exists.
    QByteArray read(const QString& windowsPath)
    {
        QFile f(host.nativePath(windowsPath));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // What a moving tool does: the file (and its plates) to the new place, then the record re-pointed.
    void move(qint64 record, const QString& from, const QString& to, const QStringList& plates = {})
    {
        // QFile::copy does not make directories, so the target's folder has to exist before the
        // first copy.
        QDir().mkpath(QFileInfo(host.nativePath(to)).absolutePath());
        // The empty suffix at the front stands for the file itself. With the four plates of
        // Poster.eps the loop handles Poster.eps, then Poster.eps.C, .M, .Y and .K.
        for (const QString& p : QStringList { QString() } + plates) {
            ASSERT_TRUE(QFile::copy(host.nativePath(from + p), host.nativePath(to + p)));
            ASSERT_TRUE(QFile::remove(host.nativePath(from + p)));
        }
        // This new path is all the store is told of the move. The files were copied and removed
        // behind its back, so the undo has to work out from the old and new paths which files to
        // bring back.
        store().setText(record, CatalogStore::Field::Asset, to);
    }
};

TEST_F(JournalFilesTest, FilesGoBackWithTheirRecordsOnOneFileSystemAndAcrossTwo)
{
    // The second disk stands where the host keeps its E: drive, so moves between C: and E: cross
    // file systems. Where no such disk can be had, the test is skipped.
    const std::unique_ptr<velmora::testing::SecondDisk> disk
        = std::make_unique<velmora::testing::SecondDisk>(host.nativePath(QStringLiteral("E:\\")), "16m");
    if (!disk->unavailable().isEmpty())
        GTEST_SKIP() << disk->unavailable().toStdString();
    const QStringList plates
        = { QStringLiteral(".C"), QStringLiteral(".M"), QStringLiteral(".Y"), QStringLiteral(".K") };
    host.writeEps(QStringLiteral(R"(C:\Jobs\Poster.eps)"), true);
    host.writeFile(QStringLiteral(R"(C:\Jobs\a.tif)"), "a's bytes");
    host.writeFile(QStringLiteral(R"(C:\Jobs\b.tif)"), "b's bytes");
    const qint64 poster = cat->addRecord(QStringLiteral(R"(C:\Jobs\Poster.eps)"), QStringLiteral("EPSF"));
    RunContext::instance().endWindowAction();
    const QByteArray eps = read(QStringLiteral(R"(C:\Jobs\Poster.eps)"));

    inRun("TransferPlateSets", [&] {
        // The poster crosses to the other disk with its plates, a moves within C:, and b crosses
        // alone. Both ways of bringing a file back are thus taken in one undo.
        move(poster, QStringLiteral(R"(C:\Jobs\Poster.eps)"), QStringLiteral(R"(E:\Moved\Poster.eps)"), plates);
        move(a, QStringLiteral(R"(C:\Jobs\a.tif)"), QStringLiteral(R"(C:\Elsewhere\a.tif)"));
        move(b, QStringLiteral(R"(C:\Jobs\b.tif)"), QStringLiteral(R"(E:\Moved\b.tif)"));
    });
    // Something else took b's old place after the run began (the run's start is kept to the millisecond): b stays
    // where it is, and nothing is overwritten.
    const qint64 started = QDateTime::fromString(
        runOf(store(), newestRun(store())).value(QLatin1String("started")).toString(), Qt::ISODateWithMs)
                               .toMSecsSinceEpoch();
    QElapsedTimer deadline;
    deadline.start();
    // Waits until the clock is past the millisecond in which the run began, so the newcomer's file
    // time cannot fall on the start itself. The five seconds bound the wait should the clock not
    // move on.
    while (QDateTime::currentMSecsSinceEpoch() <= started && deadline.elapsed() < 5000) { }
    host.writeFile(QStringLiteral(R"(C:\Jobs\b.tif)"), "a newcomer");

    const QJsonObject report = store().undoRun(std::nullopt);
    // Six files: the poster and its four plates make five, and a.tif is the sixth. b.tif stays
    // where it is and is not counted.
    EXPECT_EQ(report.value(QLatin1String("movedFiles")).toInt(), 6) << QJsonDocument(report).toJson().toStdString();
    EXPECT_EQ(store().text(poster, CatalogStore::Field::Asset), QStringLiteral(R"(C:\Jobs\Poster.eps)"));
    EXPECT_EQ(read(QStringLiteral(R"(C:\Jobs\Poster.eps)")), eps);
    for (const QString& p : plates) {
        // The plates were written with the same bytes as the main file, so the one copy read
        // before the move serves to check all five.
        EXPECT_EQ(read(QStringLiteral(R"(C:\Jobs\Poster.eps)") + p), eps) << p.toStdString();
        EXPECT_FALSE(host.exists(QStringLiteral(R"(E:\Moved\Poster.eps)") + p)) << p.toStdString();
    }
    EXPECT_FALSE(host.exists(QStringLiteral(R"(E:\Moved\Poster.eps)")));
    EXPECT_EQ(store().text(a, CatalogStore::Field::Asset), QStringLiteral(R"(C:\Jobs\a.tif)"));
    EXPECT_EQ(read(QStringLiteral(R"(C:\Jobs\a.tif)")), "a's bytes");
    EXPECT_FALSE(host.exists(QStringLiteral(R"(C:\Elsewhere\a.tif)")));

    // The record of b keeps the path on E: because its file stays there. Setting the path back
    // alone would have bound the record to the newcomer.
    EXPECT_EQ(store().text(b, CatalogStore::Field::Asset), QStringLiteral(R"(E:\Moved\b.tif)"));
    EXPECT_EQ(read(QStringLiteral(R"(E:\Moved\b.tif)")), "b's bytes");
    EXPECT_EQ(read(QStringLiteral(R"(C:\Jobs\b.tif)")), "a newcomer");
    const QJsonArray stayed = report.value(QLatin1String("stayed")).toArray();
    ASSERT_EQ(stayed.size(), 1);
    EXPECT_EQ(stayed.first().toObject().value(QLatin1String("id")).toInteger(), b);
    EXPECT_TRUE(stayed.first().toObject().value(QLatin1String("reason")).toString().contains(QStringLiteral("taken")));
}

TEST_F(JournalFilesTest, RecordsThatShareAFileGoBackWithItTogether)
{
    host.writeFile(QStringLiteral(R"(C:\Jobs\a.tif)"), "shared");
    const qint64 twin = cat->addRecord(QStringLiteral(R"(C:\Jobs\a.tif)"));
    RunContext::instance().endWindowAction();
    inRun("RelocateDirectory", [&] {
        move(a, QStringLiteral(R"(C:\Jobs\a.tif)"), QStringLiteral(R"(C:\Moved\a.tif)"));
        // The file has already been moved for record a, so the twin only needs its path changed.
        store().setText(twin, CatalogStore::Field::Asset, QStringLiteral(R"(C:\Moved\a.tif)"));
    });
    const QJsonObject report = store().undoRun(std::nullopt);
    EXPECT_EQ(report.value(QLatin1String("movedFiles")).toInt(), 1);
    // Once the file is back for one record its old place is occupied. The other record must not
    // take that for a stranger's file and be left behind.
    EXPECT_TRUE(report.value(QLatin1String("stayed")).toArray().isEmpty())
        << QJsonDocument(report).toJson().toStdString();
    for (qint64 id : { a, twin })
        EXPECT_EQ(store().text(id, CatalogStore::Field::Asset), QStringLiteral(R"(C:\Jobs\a.tif)"));
    EXPECT_EQ(read(QStringLiteral(R"(C:\Jobs\a.tif)")), "shared");
}

TEST_F(JournalFilesTest, ARebindingGoesBackByItsPathAlone)
{
    host.writeFile(QStringLiteral(R"(C:\Jobs\a.tif)"), "old");
    host.writeFile(QStringLiteral(R"(C:\Picked\other.tif)"), "picked");
    // Only the path changes here, and both files stay where they are. A file still at the old
    // place sets this apart from a move, so the undo must not carry other.tif over a.tif.
    inRun("FileRebinder",
        [&] { store().setText(a, CatalogStore::Field::Asset, QStringLiteral(R"(C:\Picked\other.tif)")); });
    const QJsonObject report = store().undoRun(std::nullopt);
    EXPECT_EQ(report.value(QLatin1String("movedFiles")).toInt(), 0);
    EXPECT_EQ(store().text(a, CatalogStore::Field::Asset), QStringLiteral(R"(C:\Jobs\a.tif)"));
    EXPECT_EQ(read(QStringLiteral(R"(C:\Jobs\a.tif)")), "old");
    EXPECT_EQ(read(QStringLiteral(R"(C:\Picked\other.tif)")), "picked");
}

TEST_F(JournalFilesTest, RecordsOfDeletedFilesComeBackOnlyWhenThePersonAgrees)
{
    host.writeFile(QStringLiteral(R"(C:\Jobs\a.tif)"), "doomed");
    host.writeFile(QStringLiteral(R"(C:\Jobs\b.tif)"), "kept");
    inRun("PurgePlateSets", [&] {
        ASSERT_TRUE(QFile::remove(host.nativePath(QStringLiteral(R"(C:\Jobs\a.tif)"))));
        store().deleteRecord(a);
        store().deleteRecord(b); // its file stays: it comes back without asking
    });
    // Taken with both records deleted, to show that an undo which needs agreement changes nothing
    // yet, not even for b, whose file is still there.
    const QJsonObject before = snapshot(store());
    const QJsonObject asked = store().undoRun(std::nullopt);
    EXPECT_TRUE(asked.value(QLatin1String("needsAgreement")).toBool());
    EXPECT_EQ(asked.value(QLatin1String("deletedFiles")).toArray(), QJsonArray { QStringLiteral(R"(C:\Jobs\a.tif)") });
    EXPECT_EQ(snapshot(store()), before);

    // Asking left no run behind, so the newest is still the purge, and it can be undone now that
    // the answer is given.
    const qint64 run = newestRun(store());
    const QJsonObject restored = store().undoRun(run, CatalogStore::DeletedRecords::Restore);
    EXPECT_EQ(
        restored.value(QLatin1String("deletedFiles")).toArray(), QJsonArray { QStringLiteral(R"(C:\Jobs\a.tif)") });
    EXPECT_TRUE(store().isLive(a));
    EXPECT_TRUE(store().isLive(b));
    EXPECT_EQ(store().recordCategories(a).size(), 2);
    // Agreeing brings back the record with its categories but not the file, whose bytes the undo
    // does not have.
    EXPECT_FALSE(host.exists(QStringLiteral(R"(C:\Jobs\a.tif)")));

    // Or the rest undone, and those records left deleted.
    inRun("PurgePlateSets", [&] {
        // No file is removed this time, as a.tif is still missing from the first purge. Record a
        // therefore falls under the answer LeaveDeleted while b comes back.
        store().deleteRecord(a);
        store().deleteRecord(b);
    });
    const QJsonObject left = store().undoRun(std::nullopt, CatalogStore::DeletedRecords::LeaveDeleted);
    // This list holds record ids, whereas "deletedFiles" above holds paths.
    EXPECT_EQ(left.value(QLatin1String("leftDeleted")).toArray(), QJsonArray { a });
    EXPECT_FALSE(store().isLive(a));
    EXPECT_TRUE(store().isLive(b));
}

} // namespace

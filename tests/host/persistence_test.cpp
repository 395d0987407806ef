// What survives: catalogs and the host state across a restart, files that are not catalogs left alone,
// batched and immediate commits, and a host killed with SIGKILL in the middle of writing.

#include "hosttest.h"

#include "host/catalogstore.h"
#include "host/checkpointer.h"
#include "host/database.h"
#include "host/host.h"
#include "host/hostmodel.h"
#include "host/testing/inprocesshost.h"
#include "support/seconddisk.h"
#include "support/spawnedprocess.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace velmora::host;
using namespace velmora::host::test;
using velmora::host::testing::InProcessHost;
using velmora::testing::SpawnedProcess;

namespace {

// A second connection, as another process would have: it sees only what was committed.
class RawCatalog
{
public:
    explicit RawCatalog(const QString& path)
    {
        EXPECT_EQ(
            sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    ~RawCatalog() { sqlite3_close(m_db); }

    QStringList column(const char* sql)
    {
        QStringList out;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return out;
    }
    int count() { return column("SELECT count(*) FROM records").value(0).toInt(); }

private:
    sqlite3* m_db = nullptr;
};

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

velmora::platform::Files filesUnder(const QString& root)
{
    velmora::platform::DriveMap map;
    map.addDrive(u'C', root);
    return velmora::platform::Files(map);
}

TEST(Persistence, CatalogsAndHostStateSurviveARestart)
{
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state"));
    const QString a = dir.filePath(QStringLiteral("Alpha.vcat"));
    const QString b = dir.filePath(QStringLiteral("Beta.vcat"));
    const QString gone = dir.filePath(QStringLiteral("Gone.vcat"));
    qint64 recordId = 0;
    {
        Host host(state, filesUnder(dir.path()));
        host.createCatalog(gone);
        host.createCatalog(b);
        host.createCatalog(a);
        const DispatchPtr app = host.application();
        const DispatchPtr catalog = getObject(app, "FrontCatalog");
        velmora::host::testing::CatalogBuilder cat(host.frontCatalog());
        recordId = cat.addRecord({ .asset = QStringLiteral(R"(C:\Jobs\cover.eps)"),
            .type = QStringLiteral("EPSF"),
            .notes = QStringLiteral("see http://example.test"),
            .categories = { QStringLiteral("Places\\Coast") },
            .status = QStringLiteral("Approved"),
            .thumbnail = InProcessHost::testPicture(2) });
        const DispatchPtr user = object(call(getObject(catalog, "Users"), "Add", { text(QStringLiteral("ann")) }));
        user->put(Member::id(6), Variant(true));
        catalog->put(Member::id(27), Variant(true));
        catalog->put(Member::id(13), Variant(qint16(2)));
        catalog->put(Member::id(30), text(QStringLiteral(R"(C:\logs\alpha.log)")));
        call(catalog, "SetSetting", { text(QStringLiteral("UserListLocked")), Variant(true) });
        const DispatchPtr options = object(app->get(Member::id(8)));
        put(options, "CatalogingAction", Variant(qint32(1)));
        options->put(Member::id(23), text(QStringLiteral(R"(C:\Private)")));
        options->put(Member::id(16), Variant(qint16(2)));
        cat.selectRecords({ recordId });
        call(catalog, "Find", { text(QStringLiteral("\tName\tis\tnothing")) });
    }
    ASSERT_TRUE(QFile::remove(gone));

    Host host(state, filesUnder(dir.path()));
    ASSERT_EQ(host.restoreProblems().size(), 1);
    EXPECT_TRUE(host.restoreProblems()[0].contains(gone));
    const DispatchPtr app = host.application();
    const QJsonArray catalogs = QJsonDocument::fromJson(call(app, "CatalogsJson").toString().toUtf8()).array();
    ASSERT_EQ(catalogs.size(), 2);
    EXPECT_EQ(catalogs[0].toObject().value(QStringLiteral("path")).toString(), a);
    EXPECT_EQ(catalogs[1].toObject().value(QStringLiteral("path")).toString(), b);

    const DispatchPtr catalog = getObject(app, "FrontCatalog");
    // The current record set is all records again and nothing is selected: those lived in memory.
    EXPECT_EQ(get(getObject(catalog, "Records"), "Count").toInt(), 1);
    EXPECT_EQ(get(getObject(catalog, "SelectedRecords"), "Count").toInt(), 0);
    const QJsonObject record
        = QJsonDocument::fromJson(call(catalog, "RecordsJson").toString().toUtf8()).array()[0].toObject();
    EXPECT_EQ(record.value(QStringLiteral("id")).toInteger(), recordId);
    EXPECT_EQ(record.value(QStringLiteral("type")).toString(), QStringLiteral("EPSF"));
    EXPECT_EQ(record.value(QStringLiteral("status")).toString(), QStringLiteral("Approved"));
    EXPECT_EQ(record.value(QStringLiteral("notes")).toString(), QStringLiteral("see http://example.test"));
    EXPECT_EQ(record.value(QStringLiteral("categories")).toArray(), QJsonArray { QStringLiteral("Places\\Coast") });
    EXPECT_TRUE(record.value(QStringLiteral("thumbnail")).toBool());
    EXPECT_TRUE(catalog->get(Member::id(27)).toBool());
    EXPECT_EQ(catalog->get(Member::id(13)).toInt16(), 2);
    EXPECT_EQ(catalog->get(Member::id(30)).toString(), QStringLiteral(R"(C:\logs\alpha.log)"));
    EXPECT_EQ(errorOf([&] { call(getObject(catalog, "Users"), "Item", { text(QStringLiteral("ann")) }); }), 50035);
    call(catalog, "SetSetting", { text(QStringLiteral("UserListLocked")), Variant(false) });
    EXPECT_TRUE(object(call(getObject(catalog, "Users"), "Item", { text(QStringLiteral("ann")) }))
                    ->get(Member::id(6))
                    .toBool());
    const DispatchPtr options = object(app->get(Member::id(8)));
    EXPECT_EQ(get(options, "CatalogingAction").toInt(), 1);
    EXPECT_EQ(options->get(Member::id(23)).toString(), QStringLiteral(R"(C:\Private)"));
    EXPECT_EQ(options->get(Member::id(16)).toInt16(), 2);
}

// An option the host cannot write to its state folder is refused, and the option keeps its value.
TEST(Persistence, AnOptionThatCannotBeSavedIsNotTaken)
{
    InProcessHost host;
    const QString file = host.root() + QStringLiteral("/state/cataloging-options.json");
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file)); // a folder where the file should go: the write fails
    const DispatchPtr options = object(host.application()->get(Member::id(8)));
    QString description;
    EXPECT_EQ(errorOf([&] { put(options, "CatalogingAction", Variant(qint32(1))); }, &description), 75);
    EXPECT_TRUE(description.contains(file)) << description.toStdString();
    EXPECT_EQ(get(options, "CatalogingAction").toInt(), 0);
}

namespace {

// A small tmpfs of its own, filled to the last byte on request; unmounted at the end. Mounted by the system call
// rather than by a mount(8) child: Qt starts children with vfork semantics, and a child running in the test's own
// memory leaves ThreadSanitizer's state of the main thread behind it, so that a later lock goes unseen.
class FullDisk
{
public:
    explicit FullDisk(const QString& dir)
        : m_dir(dir)
        , m_disk(dir, "256k", velmora::testing::SecondDisk::Need::SizeLimit)
    {
    }
    bool mounted() const { return m_disk.mounted(); }
    QString why() const { return m_disk.unavailable(); }
    // Writes a filler file until the file system refuses another byte.
    void fill()
    {
        const int fd
            = ::open(QFile::encodeName(m_dir + QStringLiteral("/filler")).constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), std::size_t(block.size())) > 0) { }
        while (::write(fd, block.constData(), 1) > 0) { }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

private:
    QString m_dir;
    velmora::testing::SecondDisk m_disk;
};

} // namespace

// On a full disk a state file that cannot be written is an error to the caller, and the previous file
// stays whole: after a restart the host has what it had before the failed write.
TEST(Persistence, AFullStateFolderRefusesTheChangeAndKeepsThePreviousFile)
{
    QTemporaryDir root;
    const QString stateDir = root.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(stateDir));
    FullDisk disk(stateDir);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs for the state folder here (it needs root or CAP_SYS_ADMIN): "
                     << disk.why().toStdString();
    const QString options = stateDir + QStringLiteral("/cataloging-options.json");
    const QString list = stateDir + QStringLiteral("/catalogs.json");
    const QString first = root.filePath(QStringLiteral("First.vcat"));
    const QString second = root.filePath(QStringLiteral("Second.vcat"));
    {
        Host host(stateDir);
        const DispatchPtr app = host.application();
        call(app, "CreateCatalog", { text(first) });
        put(getObject(app, "CatalogingOptions"), "CatalogingAction", Variant(qint32(1)));
        const QByteArray optionsBefore = digest(options);
        const QByteArray listBefore = digest(list);

        disk.fill();
        QString description;
        EXPECT_EQ(errorOf([&] { put(getObject(app, "CatalogingOptions"), "CatalogingAction", Variant(qint32(0))); },
                      &description),
            75);
        EXPECT_TRUE(description.contains(options)) << description.toStdString();
        EXPECT_EQ(get(getObject(app, "CatalogingOptions"), "CatalogingAction").toInt(), 1);
        EXPECT_EQ(digest(options), optionsBefore);

        // The list of open catalogs goes the same way: the catalog that cannot be remembered is not open.
        EXPECT_EQ(errorOf([&] { call(app, "CreateCatalog", { text(second) }); }, &description), 75);
        EXPECT_TRUE(description.contains(list)) << description.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(call(app, "CatalogsJson").toString().toUtf8()).array().size(), 1);
        EXPECT_EQ(digest(list), listBefore);
        EXPECT_FALSE(QFileInfo::exists(options + QStringLiteral(".new")));
        host.closeAll();
    }
    Host restarted(stateDir);
    const DispatchPtr app = restarted.application();
    EXPECT_EQ(get(getObject(app, "CatalogingOptions"), "CatalogingAction").toInt(), 1);
    const QJsonArray open = QJsonDocument::fromJson(call(app, "CatalogsJson").toString().toUtf8()).array();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].toObject().value(QLatin1String("name")).toString(), QStringLiteral("First"));
    restarted.closeAll();
}

struct NotACatalog
{
    const char* what;
    std::function<void(const QString&)> make;
};

TEST(Persistence, AFileThatIsNotACatalogIsRefusedAndLeftAsItWas)
{
    const std::array<NotACatalog, 6> cases { {
        { "text",
            [](const QString& p) {
                QFile f(p);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("Just some notes, not a catalog.\n");
            } },
        { "empty",
            [](const QString& p) {
                QFile f(p);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            } },
        { "another program's database",
            [](const QString& p) {
                sqlite3* db = nullptr;
                ASSERT_EQ(sqlite3_open(QFile::encodeName(p).constData(), &db), SQLITE_OK);
                sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
                sqlite3_close(db);
            } },
        { "a catalog of a newer format",
            [](const QString& p) {
                sqlite3* db = nullptr;
                ASSERT_EQ(sqlite3_open(QFile::encodeName(p).constData(), &db), SQLITE_OK);
                sqlite3_exec(db, "PRAGMA application_id = 1447841091; PRAGMA user_version = 99; CREATE TABLE t(x);",
                    nullptr, nullptr, nullptr);
                sqlite3_close(db);
            } },
        { "a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); } },
        { "binary",
            [](const QString& p) {
                QFile f(p);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(300, '\x5A'));
            } },
    } };
    for (const NotACatalog& c : cases) {
        SCOPED_TRACE(c.what);
        InProcessHost host;
        const QString path = host.root() + QStringLiteral("/suspect.vcat");
        c.make(path);
        const QByteArray before = digest(path);
        QString description;
        const int error = errorOf([&] { call(host.application(), "OpenCatalog", { text(path) }); }, &description);
        EXPECT_EQ(error, 321);
        EXPECT_TRUE(description.contains(path)) << description.toStdString();
        EXPECT_EQ(digest(path), before);
        for (const char* side : { "-wal", "-shm", "-journal" })
            EXPECT_FALSE(QFile::exists(path + QLatin1String(side))) << side;
        EXPECT_EQ(get(getObject(host.application(), "Catalogs"), "Count").toInt(), 0);
    }
    InProcessHost host;
    EXPECT_EQ(
        errorOf([&] { call(host.application(), "OpenCatalog", { text(host.root() + QStringLiteral("/none.vcat")) }); }),
        53);
}

TEST(Persistence, BatchedChangesAreCommittedByTheTimerAndAtClose)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Batch.vcat"));
    auto store = CatalogStore::create(path);
    store->setBatchInterval(20);
    store->setSetting(QStringLiteral("SaveChangesImmediately"), Variant(false));
    RawCatalog other(path);

    velmora::host::testing::CatalogBuilder cat(store);
    cat.addRecord(QStringLiteral(R"(C:\a.tif)"));
    EXPECT_TRUE(store->hasPendingChanges());
    EXPECT_EQ(other.count(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store->hasPendingChanges(); }, 10000));
    EXPECT_EQ(other.count(), 1);

    // Switching to immediate saving saves what waits; from then on each change is committed at once.
    cat.addRecord(QStringLiteral(R"(C:\b.tif)"));
    EXPECT_EQ(other.count(), 1);
    store->setSetting(QStringLiteral("SaveChangesImmediately"), Variant(true));
    EXPECT_FALSE(store->hasPendingChanges());
    EXPECT_EQ(other.count(), 2);
    cat.addRecord(QStringLiteral(R"(C:\c.tif)"));
    EXPECT_EQ(other.count(), 3);

    store->setSetting(QStringLiteral("SaveChangesImmediately"), Variant(false));
    store->setBatchInterval(60 * 60 * 1000);
    cat.addRecord(QStringLiteral(R"(C:\d.tif)"));
    EXPECT_EQ(other.count(), 3);
    store->close();
    EXPECT_EQ(other.count(), 4);
}

// A count read from a copy of the main file alone, as a power cut would leave it if the -wal had not reached the
// disk; -1 when the query fails there (its table not in the file yet).
int rowsInTheMainFileAlone(const QString& path, const char* countQuery)
{
    const QString copy = path + QStringLiteral(".alone");
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(path, copy));
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(copy).constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, countQuery, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::remove(copy + QStringLiteral("-shm"));
    return count;
}

// A commit is one append to the -wal, in the system's cache: that survives a killed host. What survives a
// power cut is what reached the disk, the main file after a checkpoint: that follows within a second.
TEST(Persistence, CommitsReachTheMainFileShortlyAfter)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Synced.vcat"));
    auto store = CatalogStore::create(path);
    EXPECT_EQ(store->database().scalar("PRAGMA synchronous"), 1); // NORMAL: no sync inside a commit
    const auto mainFileCount = [&] { return rowsInTheMainFileAlone(path, "SELECT count(*) FROM records"); };
    velmora::host::testing::CatalogBuilder cat(store);
    cat.addRecord(QStringLiteral(R"(C:\a.tif)"));
    cat.addRecord(QStringLiteral(R"(C:\b.tif)"));
    EXPECT_EQ(RawCatalog(path).count(), 2) << "committed at once";
    EXPECT_EQ(mainFileCount(), 0) << "no checkpoint inside a commit";
    EXPECT_TRUE(QTest::qWaitFor([&] { return mainFileCount() == 2; }, 5000)) << "the sync behind the commits";
    store->close();
    EXPECT_EQ(RawCatalog(path).count(), 2);
}

// The checkpoint runs on a connection of its own beside the writer: it copies what was committed into the main
// file, neither waits for nor holds up a write transaction that is open meanwhile, and a file it cannot
// checkpoint is a warning that names it, not a crash.
TEST(Persistence, TheCheckpointerCopiesCommitsBesideAnOpenWriter)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Beside.db"));
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &writer), SQLITE_OK);
    const auto exec = [&](const char* sql) { return sqlite3_exec(writer, sql, nullptr, nullptr, nullptr); };
    ASSERT_EQ(exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(x);"
                   "INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);"),
        SQLITE_OK);
    const auto mainFileRows = [&] { return rowsInTheMainFileAlone(path, "SELECT count(*) FROM t"); };
    EXPECT_EQ(mainFileRows(), -1) << "before the checkpoint the table is only in the -wal";
    {
        velmora::host::Checkpointer checkpointer(path);
        checkpointer.request();
        checkpointer.waitUntilIdle();
        EXPECT_EQ(checkpointer.completed(), 1u);
        EXPECT_EQ(mainFileRows(), 2);

        ASSERT_EQ(exec("BEGIN IMMEDIATE; INSERT INTO t VALUES(3);"), SQLITE_OK);
        checkpointer.request();
        checkpointer.waitUntilIdle(); // returns although the writer holds its transaction
        EXPECT_EQ(checkpointer.completed(), 2u);
        EXPECT_EQ(exec("COMMIT"), SQLITE_OK) << sqlite3_errmsg(writer);
        EXPECT_EQ(mainFileRows(), 2) << "the third row was not committed when the checkpoint ran";
        checkpointer.request();
        checkpointer.waitUntilIdle();
        EXPECT_EQ(mainFileRows(), 3);
    }
    sqlite3_close(writer);

    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
              if (type == QtWarningMsg)
                  warnings << text;
          });
    const QString notADatabase = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(notADatabase);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    {
        velmora::host::Checkpointer checkpointer(notADatabase);
        checkpointer.request();
        checkpointer.waitUntilIdle();
        EXPECT_EQ(checkpointer.completed(), 0u);
    }
    qInstallMessageHandler(previous);
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings.front().contains(notADatabase)) << warnings.front().toStdString();
}

// The -wal's header counts the rounds of the file (the checkpoint sequence, bytes 12 to 15, big-endian).
quint32 walRound(const QString& catalog)
{
    QFile wal(catalog + QStringLiteral("-wal"));
    if (!wal.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = wal.read(16);
    if (header.size() < 16)
        return 0;
    const auto* b = reinterpret_cast<const uchar*>(header.constData());
    return (quint32(b[12]) << 24) | (quint32(b[13]) << 16) | (quint32(b[14]) << 8) | quint32(b[15]);
}

// After the checkpointer has copied everything, the -wal starts its next round while nobody writes, so that
// the sync of its new header is not paid inside the next client's change; a change made meanwhile keeps the
// round going.
TEST(Persistence, TheWalStartsAgainWhileTheCatalogIsIdle)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Rounds.vcat"));
    auto store = CatalogStore::create(path);
    velmora::host::testing::CatalogBuilder cat(store);
    cat.addRecord(QStringLiteral(R"(C:.tif)"));
    const quint32 first = walRound(path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return walRound(path) == first + 1; }, 5000))
        << "the -wal did not start again after the checkpoint (round " << walRound(path) << ")";
    cat.addRecord(QStringLiteral(R"(C:.tif)"));
    EXPECT_EQ(walRound(path), first + 1) << "a change made after the new round began goes on in it";
    store->close();
    EXPECT_EQ(RawCatalog(path).count(), 2);
}

// A long run of changes reaches the backstop: the -wal starts a new round there and goes on over the file at its
// full length, since cutting it back at that point would stall the change for as long as the file system frees the
// pages, only for the run to grow the file again. Once the writing pauses, the next round cuts it back.
TEST(Persistence, ALongRunKeepsItsWalWholeUntilTheWritingPauses)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Long.vcat"));
    const QString wal = path + QStringLiteral("-wal");
    auto store = CatalogStore::create(path);
    constexpr int kBackstopPages = 512; // 2 MiB of 4 KiB pages
    constexpr qint64 kKeptBytes = 64 * 1024;
    store->setWalLimits(kBackstopPages, kKeptBytes);
    store->addCategory(std::nullopt, QStringLiteral("first"));
    const quint32 first = walRound(path);
    int made = 1;
    qint64 longest = 0;
    // No event loop runs here, so only the backstop can start a new round.
    while (walRound(path) == first && made < 20000) {
        store->addCategory(std::nullopt, QStringLiteral("c%1").arg(made++));
        longest = std::max(longest, QFileInfo(wal).size());
    }
    ASSERT_EQ(walRound(path), first + 1) << "the backstop did not start a new round after " << made << " changes";
    ASSERT_GE(longest, qint64(kBackstopPages) * 4096);
    EXPECT_EQ(QFileInfo(wal).size(), longest) << "the -wal was cut back inside the run";
    for (int i = 0; i < 50; ++i)
        store->addCategory(std::nullopt, QStringLiteral("c%1").arg(made++));
    EXPECT_EQ(QFileInfo(wal).size(), longest) << "the -wal was cut back inside the run";

    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(wal).size() <= kKeptBytes; }, 10000))
        << "the -wal was not cut back once the writing paused: " << QFileInfo(wal).size() << " bytes";
    EXPECT_EQ(walRound(path), first + 2);
    store->addCategory(std::nullopt, QStringLiteral("c%1").arg(made++));
    store->close();
    RawCatalog raw(path);
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), QStringList { QStringLiteral("ok") });
    EXPECT_EQ(raw.column("SELECT count(*) FROM categories").value(0).toInt(), made);
}

// The first change of a batch opens the write transaction; when that change fails, the transaction must
// still end soon, or the catalog holds the file's write lock against every other writer until its next
// change.
TEST(Persistence, AFailedFirstChangeOfABatchDoesNotHoldTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Refusing.vcat"));
    auto store = CatalogStore::create(path);
    store->setBatchInterval(20);
    store->setSetting(QStringLiteral("SaveChangesImmediately"), Variant(false));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 50);
    const auto otherWrites = [&](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr); };
    ASSERT_EQ(otherWrites("CREATE TRIGGER refuse BEFORE INSERT ON records BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        SQLITE_OK);

    velmora::host::testing::CatalogBuilder cat(store);
    EXPECT_EQ(errorOf([&] { cat.addRecord(QStringLiteral(R"(C:\a.tif)")); }), 75);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store->hasPendingChanges(); }, 10000));
    EXPECT_EQ(otherWrites("DROP TRIGGER refuse"), SQLITE_OK) << sqlite3_errmsg(other);
    sqlite3_close(other);

    cat.addRecord(QStringLiteral(R"(C:\b.tif)"));
    store->close();
    EXPECT_EQ(RawCatalog(path).count(), 1);
}

struct KillCase
{
    const char* mode;
    int commitsBeforeKill;
};

// The writer is killed while it writes; every catalog passes SQLite's integrity check and holds every
// record it reported committed. Only changes not yet committed may be lost.
TEST(Persistence, SigkillDuringWritesLosesOnlyWhatWasNotCommitted)
{
    constexpr std::array<KillCase, 4> cases { {
        { "immediate", 40 },
        { "immediate", 400 },
        { "batched", 4 },
        { "batched", 30 },
    } };
    for (const KillCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " after " << c.commitsBeforeKill << " commits");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Killed.vcat"));
        CatalogStore::create(path)->close();

        SpawnedProcess writer(QStringLiteral(KILLWRITER_BINARY), { path, QString::fromLatin1(c.mode) });
        ASSERT_TRUE(writer.started()) << writer.error().toStdString();
        const QDeadlineTimer deadline(60000);
        int commits = 0;
        int lastCommitted = -1;
        while (commits < c.commitsBeforeKill) {
            const std::optional<QByteArray> line = writer.readLine(deadline);
            ASSERT_TRUE(line) << "the writer stopped before it was killed";
            ASSERT_TRUE(line->startsWith("committed ")) << line->constData();
            lastCommitted = line->mid(10).toInt();
            ++commits;
        }
        writer.kill(SIGKILL);
        const std::optional<int> status = writer.waitForExit(QDeadlineTimer(10000));
        ASSERT_TRUE(status) << "the writer did not end after SIGKILL";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "status " << *status;

        {
            RawCatalog raw(path);
            EXPECT_EQ(raw.column("PRAGMA integrity_check"), QStringList { QStringLiteral("ok") });
            const QStringList names = raw.column("SELECT name FROM records");
            const QSet<QString> present(names.begin(), names.end());
            for (int i = 0; i <= lastCommitted; ++i)
                ASSERT_TRUE(present.contains(QStringLiteral("r%1").arg(i))) << "lost committed record r" << i;
        }
        // And the host opens it as a catalog again.
        auto reopened = CatalogStore::open(path);
        EXPECT_GE(reopened->liveRecordCount(), lastCommitted + 1);
        reopened->close();
        RawCatalog raw(path);
        EXPECT_EQ(raw.column("PRAGMA integrity_check"), QStringList { QStringLiteral("ok") });
    }
}

} // namespace

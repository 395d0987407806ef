// What the host does beside its own thread for a big catalog: Find's index read on a thread of its own when the
// catalog opens, and the window's sort on another. Each test holds that thread at a known point, and checks
// that the host's thread serves its clients meanwhile and that what it commits meanwhile is not lost.

#include "hosttest.h"

#include "host/catalogstore.h"
#include "host/find.h"
#include "host/findindex.h"
#include "host/host.h"
#include "host/testing/inprocesshost.h"
#include "host/window/recordmodel.h"

#include "automation/client.h"
#include "automation/endpoint.h"
#include "automation/error.h"
#include "automation/runtimedir.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace velmora::host;
using namespace velmora::host::test;
using velmora::automation::DispatchPtr;
using velmora::automation::Member;
using velmora::automation::Variant;
using velmora::host::testing::InProcessHost;

namespace {

constexpr int kDeadlineMs = 30000;

// Releases what a test holds, whatever the test's outcome, so that no thread is left waiting.
struct Holding
{
    explicit Holding(void (*hold)(bool))
        : m_hold(hold)
    {
        m_hold(true);
    }
    ~Holding() { m_hold(false); }
    void release() { m_hold(false); }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    void (*m_hold)(bool);
};

// A catalog file of `count` records r0.png .. under D:\Jobs, written and closed, so that opening it starts the
// read of Find's index.
QString writeCatalog(const QString& folder, int count)
{
    const QString path = folder + QStringLiteral("/big.vcat");
    const std::shared_ptr<CatalogStore> store = CatalogStore::create(path);
    CatalogStore::Change change(*store);
    const qint64 approved = store->addStatusValue(QStringLiteral("Approved"));
    for (int i = 0; i < count; ++i) {
        CatalogStore::NewRecord r;
        r.name = QStringLiteral("r%1.png").arg(i);
        r.asset = QStringLiteral("D:\\Jobs\\") + r.name;
        r.macFileType = QStringLiteral("PNGf");
        if (i % 2)
            r.statusId = approved;
        store->addRecord(r);
    }
    change.commit();
    store->close();
    return path;
}

// The host serves `store`'s catalog on this thread while clients call it from theirs.
struct Served
{
    QTemporaryDir runtime;
    velmora::automation::Endpoint endpoint;

    explicit Served(InProcessHost& host)
        : endpoint([&host] { return host.application(); })
    {
        endpoint.listen(velmora::automation::runtimeDirectory(runtime.path()), velmora::automation::kApplicationProgId);
    }

    DispatchPtr frontCatalog(velmora::automation::SocketConnector& connector) const
    {
        return connector.createObject(velmora::automation::kApplicationProgId)
            ->get(Member::named("FrontCatalog"))
            .toObject();
    }
};

// A client on a thread of its own that makes one call when told to; the test's thread serves it.
class Client
{
public:
    Client(const Served& served, std::function<void(const DispatchPtr& catalog)> call)
        : m_thread([this, &served, call = std::move(call)] {
            try {
                velmora::automation::SocketConnector connector(served.runtime.path());
                const DispatchPtr catalog = served.frontCatalog(connector);
                call(catalog);
            } catch (const velmora::automation::Error& e) {
                m_failure = e.description().toStdString();
            }
            m_done = true;
        })
    {
    }
    ~Client() { m_thread.join(); }
    bool done() const { return m_done; }
    // Read once done().
    const std::string& failure() const { return m_failure; }

private:
    std::atomic<bool> m_done { false };
    std::string m_failure;
    std::thread m_thread;
};

std::vector<qint64> idsNamed(const CatalogStore& store, const QString& query)
{
    return runFind(store, query);
}

} // namespace

// A Find that arrives while the index is read waits for it, without holding up another client; it then
// answers with what was committed while it waited.
TEST(OffThread, FindThatArrivesWhileTheIndexIsReadWaitsAndOtherClientsAreAnswered)
{
    QTemporaryDir folder;
    const QString path = writeCatalog(folder.path(), 500);
    InProcessHost host;
    Holding reads(&FindIndex::holdReads);
    host.host().openCatalog(path);
    const std::shared_ptr<CatalogStore> store = host.store();
    ASSERT_TRUE(store->findIndex().building());
    ASSERT_TRUE(QTest::qWaitFor([] { return FindIndex::readsHeld() == 1; }, kDeadlineMs));
    Served served(host);

    std::atomic<int> found { -1 };
    Client finder(served, [&](const DispatchPtr& catalog) {
        found
            = catalog
                  ->call(Member::id(45, QStringLiteral("Find")), { Variant(QStringLiteral("\tName\tstarts with\tR1")) })
                  .toInt();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->findIndex().waiting() == 1; }, kDeadlineMs));

    // Another client is answered while the Find waits.
    std::atomic<int> count { -1 };
    Client counter(served, [&](const DispatchPtr& catalog) {
        count = catalog->get(Member::named("Records")).toObject()->get(Member::named("Count")).toInt();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.done(); }, kDeadlineMs)) << counter.failure();
    EXPECT_EQ(count, 500) << counter.failure();
    EXPECT_FALSE(finder.done());
    EXPECT_EQ(found, -1);

    // Committed while the index is read: after the read's snapshot of the file, so it must come from the host's
    // own connection. r1, r10 .. r19 and r100 .. r199 match; r10 and r11 no longer, a new record does.
    const std::vector<qint64> all = store->currentRecords();
    store->setText(all[10], CatalogStore::Field::Name, QStringLiteral("x10.png"));
    store->setText(all[11], CatalogStore::Field::Name, QStringLiteral("x11.png"));
    CatalogStore::NewRecord added;
    added.name = QStringLiteral("R1-new.png");
    added.asset = QStringLiteral("D:\\Jobs\\R1-new.png");
    const qint64 addedId = store->addRecord(added);
    reads.release();

    EXPECT_TRUE(QTest::qWaitFor([&] { return finder.done(); }, kDeadlineMs)) << finder.failure();
    EXPECT_EQ(found, 1 + 8 + 100 + 1) << finder.failure();
    const std::vector<qint64> current = store->currentRecords();
    EXPECT_EQ(current.size(), 110u);
    EXPECT_EQ(std::count(current.begin(), current.end(), all[10]), 0);
    EXPECT_EQ(std::count(current.begin(), current.end(), all[11]), 0);
    EXPECT_EQ(std::count(current.begin(), current.end(), all[12]), 1);
    EXPECT_EQ(std::count(current.begin(), current.end(), addedId), 1);
    EXPECT_FALSE(store->findIndex().building());
    EXPECT_EQ(store->findIndex().fullLoads(), 1);
}

// The index read beside the host's commits ends up holding every one of them: what the host's finds answer
// then agrees with a connection that reads the file afresh, and no second full read was needed.
TEST(OffThread, IndexReadBesideCommitsKeepsEveryOneOfThem)
{
    QTemporaryDir folder;
    const QString path = writeCatalog(folder.path(), 300);
    InProcessHost host;
    Holding reads(&FindIndex::holdReads);
    host.host().openCatalog(path);
    const std::shared_ptr<CatalogStore> store = host.store();
    ASSERT_TRUE(QTest::qWaitFor([] { return FindIndex::readsHeld() == 1; }, kDeadlineMs));

    const std::vector<qint64> ids = store->currentRecords();
    const qint64 approved = store->addStatusValue(QStringLiteral("Done"));
    store->setText(ids[3], CatalogStore::Field::Name, QStringLiteral("Renamed while reading"));
    store->setText(ids[4], CatalogStore::Field::Asset, QStringLiteral("E:\\Elsewhere\\r4.png"));
    store->setText(ids[5], CatalogStore::Field::Notes, QStringLiteral("noted while reading"));
    store->setStatus(ids[6], approved);
    store->setThumbnail(ids[7], InProcessHost::testPicture(3), false);
    store->deleteRecord(ids[8]);
    CatalogStore::NewRecord added;
    added.name = QStringLiteral("joined while reading.png");
    added.asset = QStringLiteral("F:\\joined.png");
    const qint64 joined = store->addRecord(added);
    {
        // Rolled back: it must not be found.
        CatalogStore::Change change(*store);
        store->setText(ids[9], CatalogStore::Field::Name, QStringLiteral("never"));
    }
    reads.release();

    const std::shared_ptr<CatalogStore> other = CatalogStore::open(path);
    const QStringList queries {
        QStringLiteral("\tName\tis\trenamed while reading"),
        QStringLiteral("\tName\tis\tnever"),
        QStringLiteral("\tName\tis\tr9.png"),
        QStringLiteral("\tName\tcontains\twhile"),
        QStringLiteral("\tVolume Name\tis\tE:"),
        QStringLiteral("\tFolder Name\tis\telsewhere"),
        QStringLiteral("\tNotes\tcontains\tNOTED"),
        QStringLiteral("\tStatus\tis\tdone"),
        QStringLiteral("\tStatus\tis\tapproved"),
        QStringLiteral("\tThumbnail\tsimilar to\t%1").arg(ids[7]),
        QStringLiteral("\tRecord ID\tis\t%1").arg(ids[8]),
        QStringLiteral("\tRecord ID\tis\t%1").arg(joined),
        QStringLiteral("\tFile Name\tends with\t.png"),
    };
    for (const QString& q : queries) {
        SCOPED_TRACE(q.toStdString());
        EXPECT_EQ(idsNamed(*store, q), idsNamed(*other, q));
    }
    EXPECT_EQ(idsNamed(*store, QStringLiteral("\tName\tcontains\twhile")), (std::vector<qint64> { ids[3], joined }));
    EXPECT_EQ(
        idsNamed(*store, QStringLiteral("\tThumbnail\tsimilar to\t%1").arg(ids[7])), std::vector<qint64> { ids[7] });
    EXPECT_EQ(store->findIndex().fullLoads(), 1);
}

// The window's sort runs on a thread of its own: while it runs, the host's thread answers a client and
// commits a change; the rows then stand sorted, the change included.
TEST(OffThread, SortRunsWhileAnotherClientIsServed)
{
    QTemporaryDir folder;
    const QString path = writeCatalog(folder.path(), 200);
    InProcessHost host;
    host.host().openCatalog(path);
    const std::shared_ptr<CatalogStore> store = host.store();
    RecordModel model;
    model.setSortInBackgroundFrom(0);
    model.setCatalog(store);
    const std::vector<qint64> hostOrder = model.ids();
    ASSERT_EQ(hostOrder.size(), 200u);
    QSignalSpy sorted(&model, &RecordModel::sorted);

    Holding sorts(&RecordModel::holdSorts);
    model.sortBy(RecordModel::Name, Qt::DescendingOrder);
    // Waiting for Find's index first, if it is still being read; then the sort is on its thread.
    ASSERT_TRUE(QTest::qWaitFor([] { return RecordModel::sortsHeld() == 1; }, kDeadlineMs));
    EXPECT_TRUE(model.sorting());
    EXPECT_EQ(model.sortColumn(), int(RecordModel::Name));
    EXPECT_EQ(model.ids(), hostOrder);
    EXPECT_EQ(sorted.count(), 0);

    Served served(host);
    std::atomic<int> count { -1 };
    Client counter(served, [&](const DispatchPtr& catalog) {
        count = catalog->get(Member::named("Records")).toObject()->get(Member::named("Count")).toInt();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.done(); }, kDeadlineMs)) << counter.failure();
    EXPECT_EQ(count, 200);
    EXPECT_TRUE(model.sorting());

    // Renamed while the keys it sorts by are on the other thread: it goes first in descending order.
    store->setText(hostOrder[0], CatalogStore::Field::Name, QStringLiteral("zz first.png"));
    sorts.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.sorting(); }, kDeadlineMs));
    EXPECT_EQ(sorted.count(), 1);
    ASSERT_EQ(model.ids().size(), 200u);
    EXPECT_EQ(model.idAt(0), hostOrder[0]);
    for (int row = 1; row < model.rowCount(); ++row) {
        const QString above = model.data(model.index(row - 1, RecordModel::Name), Qt::DisplayRole).toString();
        const QString here = model.data(model.index(row, RecordModel::Name), Qt::DisplayRole).toString();
        EXPECT_GE(above.compare(here, Qt::CaseInsensitive), 0) << row;
    }
    EXPECT_EQ(model.rowOf(hostOrder[0]), 0);
}

// A sort asked for while another still runs replaces it: only the last one reaches the rows.
TEST(OffThread, OnlyTheLastSortAskedForReachesTheRows)
{
    QTemporaryDir folder;
    const QString path = writeCatalog(folder.path(), 120);
    InProcessHost host;
    host.host().openCatalog(path);
    const std::shared_ptr<CatalogStore> store = host.store();
    RecordModel model;
    model.setSortInBackgroundFrom(0);
    model.setCatalog(store);
    const std::vector<qint64> hostOrder = model.ids();
    QSignalSpy sorted(&model, &RecordModel::sorted);

    Holding sorts(&RecordModel::holdSorts);
    model.sortBy(RecordModel::Name, Qt::AscendingOrder);
    ASSERT_TRUE(QTest::qWaitFor([] { return RecordModel::sortsHeld() == 1; }, kDeadlineMs));
    model.sortBy(RecordModel::Status, Qt::AscendingOrder);
    sorts.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.sorting(); }, kDeadlineMs));
    EXPECT_EQ(model.sortColumn(), int(RecordModel::Status));
    EXPECT_EQ(sorted.count(), 1);
    // By status: the 60 without one first, in the host's order; then the approved ones.
    std::vector<qint64> expected;
    for (std::size_t i = 0; i < hostOrder.size(); i += 2)
        expected.push_back(hostOrder[i]);
    for (std::size_t i = 1; i < hostOrder.size(); i += 2)
        expected.push_back(hostOrder[i]);
    EXPECT_EQ(model.ids(), expected);
}

// Many records moved by one change are not placed one by one on the host's thread, nor sorted there: they
// follow the others until the sorting thread has sorted all afresh, and then stand in order.
TEST(OffThread, ManyMovedByOneChangeAreSortedOffTheHostsThread)
{
    QTemporaryDir folder;
    const QString path = writeCatalog(folder.path(), 600);
    InProcessHost host;
    host.host().openCatalog(path);
    const std::shared_ptr<CatalogStore> store = host.store();
    RecordModel model;
    model.setSortInBackgroundFrom(0);
    model.setCatalog(store);
    model.sortBy(RecordModel::Name, Qt::AscendingOrder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.sorting(); }, kDeadlineMs));
    const std::vector<qint64> hostOrder = store->currentRecords();
    QSignalSpy sorted(&model, &RecordModel::sorted);

    {
        // Every other record renamed so that it goes before all the rest, in the reverse of the host's order.
        CatalogStore::Change change(*store);
        for (std::size_t i = 0; i < hostOrder.size(); i += 2)
            store->setText(hostOrder[i], CatalogStore::Field::Name,
                QStringLiteral("a%1.png").arg(1000 - int(i), 4, 10, QLatin1Char('0')));
        change.commit();
    }
    Holding sorts(&RecordModel::holdSorts);
    ASSERT_TRUE(model.refresh());
    EXPECT_TRUE(model.sorting());
    ASSERT_TRUE(QTest::qWaitFor([] { return RecordModel::sortsHeld() == 1; }, kDeadlineMs));
    sorts.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.sorting(); }, kDeadlineMs));
    EXPECT_EQ(sorted.count(), 1);
    ASSERT_EQ(model.rowCount(), 600);
    EXPECT_EQ(model.idAt(0), hostOrder[598]);
    EXPECT_EQ(model.idAt(299), hostOrder[0]);
    for (int row = 1; row < model.rowCount(); ++row) {
        const QString above = model.data(model.index(row - 1, RecordModel::Name), Qt::DisplayRole).toString();
        const QString here = model.data(model.index(row, RecordModel::Name), Qt::DisplayRole).toString();
        EXPECT_LE(above.compare(here, Qt::CaseInsensitive), 0) << row;
    }
}

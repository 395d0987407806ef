// What the catalog window costs the tools: the automation round trip with the window open against the same host
// without it, and the longest stall of the host's event loop while a client writes to every record of a 20,000
// record catalog with the window showing it, unsorted and sorted (by a column the walk leaves alone, and by the
// one it writes, so that every change moves a row). Then what sorting costs the window on 100,000 records.
//
// Prints:
//   round trip: headless 45.0 us, window open 46.1 us, ratio 1.02 (target <= 1.20)
//   walk of 20000 records (Item, Asset, Notes put): headless 9.1 s, longest loop gap 8.0 ms; window open 9.3 s,
//   longest loop gap 12.0 ms
//   window: longest look at the host during the walk 1.20 ms (target: well under 50 ms)
//   walk with the window sorted by name: 9.3 s, longest loop gap 12.0 ms, longest look 3.1 ms; by notes (each
//   change moves a row): 9.4 s, longest loop gap 14.0 ms, longest look 9.0 ms
//   sorting 100000 records: by name 250.0 ms (first, the Find index read), by notes 90.0 ms, by categories
//   120.0 ms; a look after one change while sorted by name 6.0 ms
//   sort stall: longest stall of the host's thread while the window sorts 100000 records 12.0 ms
// (the number of records sorted is the first argument, 100000 without one). A sort is timed from the header's
// click until the rows stand in their new order, the host's loop running meanwhile; its stall is the longest loop
// gap in that time, the click itself included.
// A loop gap is the longest time between two ticks of a 5 ms timer on the host's thread: with every change
// committed at once it is mostly the disk's. A look is one tick of the window following the host's changes.

#include "benchhost.h"

#include "host/catalogstore.h"
#include "host/host.h"
#include "host/window/catalogwindow.h"
#include "host/window/recordmodel.h"

#include "automation/client.h"
#include "automation/endpoint.h"
#include "automation/error.h"
#include "automation/runtimedir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using velmora::automation::DispatchPtr;
using velmora::automation::Error;
using velmora::automation::Member;
using velmora::automation::Variant;
using velmora::host::CatalogStore;
namespace bench = velmora::bench;

constexpr int kRecords = 20000;
constexpr int kCallsPerRound = 5000;
constexpr int kRounds = 7;

// Runs `f` on the host's thread and waits for it.
void onHost(QObject* context, const std::function<void()>& f)
{
    QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection);
}

double microsecondsPerGet(const DispatchPtr& record)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCallsPerRound; ++i)
        record->get(Member::named("Asset"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::micro>(elapsed).count() / kCallsPerRound;
}

int measure(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window comes and goes between rounds; the loop must outlive it.
    app.setQuitOnLastWindowClosed(false);
    const bench::Scratch scratch({ "files" });
    scratch.mapDrives({ { 'D', scratch.path(QStringLiteral("files")) } });

    std::unique_ptr<velmora::host::Host> host;
    std::unique_ptr<velmora::automation::Endpoint> endpoint;
    try {
        host = std::make_unique<velmora::host::Host>(scratch.state());
        host->createCatalog(scratch.path(QStringLiteral("files/walk.vcat")));
        auto store = host->frontCatalog();
        {
            CatalogStore::Change change(*store);
            for (int i = 0; i < kRecords; ++i) {
                CatalogStore::NewRecord r;
                r.name = QStringLiteral("page-%1.tif").arg(i, 5, 10, QLatin1Char('0'));
                r.asset = QStringLiteral("D:\\Jobs\\2024\\Spring catalogue\\") + r.name;
                r.macFileType = QStringLiteral("TIFF");
                store->addRecord(r);
            }
            change.commit();
        }
        store->showAllRecords();
        endpoint = std::make_unique<velmora::automation::Endpoint>([&host] { return host->application(); });
        endpoint->listen(
            velmora::automation::runtimeDirectory(scratch.runtime()), velmora::automation::kApplicationProgId);
    } catch (const Error& e) {
        bench::fail(e.description());
    }

    std::unique_ptr<velmora::host::CatalogWindow> window;
    QObject context;
    // The loop's pulse: a timer every 5 ms, and the longest time between two of its ticks while measured.
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    bool measuring = false;
    QTimer pulse;
    pulse.setInterval(5);
    pulse.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        if (measuring)
            longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    sinceTick.start();
    pulse.start();

    QString failure;
    double headless = 0, windowOpen = 0, walkHeadless = 0, walkWindow = 0, stallHeadless = 0, stallWindow = 0,
           lookMs = 0;
    double walkByName = 0, stallByName = 0, lookByName = 0, walkByNotes = 0, stallByNotes = 0, lookByNotes = 0;
    std::thread client([&] {
        try {
            velmora::automation::SocketConnector connector(scratch.runtime());
            const DispatchPtr application = connector.createObject(velmora::automation::kApplicationProgId);
            const DispatchPtr catalog = application->get(Member::named("FrontCatalog")).toObject();
            const DispatchPtr records = catalog->get(Member::id(3, QStringLiteral("Records"))).toObject();
            const DispatchPtr first = records->call(Member::named("Item"), { Variant(qint32(0)) }).toObject();
            microsecondsPerGet(first); // warm-up
            // Rounds with and without the window alternate, so that the machine's drift falls on both alike.
            std::vector<double> without, with;
            for (int round = 0; round < kRounds; ++round) {
                onHost(&context, [&] { window.reset(); });
                without.push_back(microsecondsPerGet(first));
                onHost(&context, [&] {
                    window = std::make_unique<velmora::host::CatalogWindow>(*host, scratch.runtime());
                    window->show();
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // shown and drawn
                with.push_back(microsecondsPerGet(first));
            }
            headless = bench::median(without);
            windowOpen = bench::median(with);

            // A tool's walk: every record read and written once, first without the window, then with it showing
            // the catalog as it changes.
            // Each walk writes notes of its own, so that sorted by notes every record it changes moves.
            int walks = 0;
            auto walk = [&](bool withWindow, double& seconds, double& stallMs, int sortColumn = -1,
                            double* look = nullptr) {
                ++walks;
                onHost(&context, [&] {
                    if (withWindow) {
                        window = std::make_unique<velmora::host::CatalogWindow>(*host, scratch.runtime());
                        window->show();
                        if (sortColumn >= 0)
                            window->detailView()->header()->setSortIndicator(sortColumn, Qt::AscendingOrder);
                    } else {
                        window.reset();
                    }
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                onHost(&context, [&] {
                    longestGapNs = 0;
                    sinceTick.restart();
                    measuring = true;
                });
                const auto start = std::chrono::steady_clock::now();
                const int count = records->get(Member::named("Count")).toInt();
                for (int i = 0; i < count; ++i) {
                    const DispatchPtr record = records->call(Member::named("Item"), { Variant(qint32(i)) }).toObject();
                    const QString asset = record->get(Member::named("Asset")).toString();
                    record->put(
                        Member::named("Notes"), Variant(QStringLiteral("seen %1 ").arg(walks) + asset.right(14)));
                }
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // Let the window show the last change, then see how long its longest look took.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                onHost(&context, [&] {
                    measuring = false;
                    stallMs = double(longestGapNs) / 1e6;
                    if (window)
                        (look ? *look : lookMs) = double(window->longestLookNs()) / 1e6;
                });
            };
            walk(false, walkHeadless, stallHeadless);
            walk(true, walkWindow, stallWindow);
            walk(true, walkByName, stallByName, velmora::host::RecordModel::Name, &lookByName);
            walk(true, walkByNotes, stallByNotes, velmora::host::RecordModel::Notes, &lookByNotes);
        } catch (const Error& e) {
            failure = e.description();
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();

    // Sorting 100,000 records, each header click as the window takes it, on the host's thread.
    const int kSortRecords = argc > 1 ? std::max(1000, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    double sortName = 0, sortNotes = 0, sortCategories = 0, lookSorted = 0, sortStall = 0;
    if (failure.isEmpty() && window) {
        try {
            // In the host's order until the first click, as a window opens.
            window->detailView()->header()->setSortIndicator(-1, Qt::AscendingOrder);
            host->createCatalog(scratch.path(QStringLiteral("files/sort.vcat")));
            auto store = host->frontCatalog();
            {
                CatalogStore::Change change(*store);
                const qint64 red = store->ensureCategoryPath(QStringLiteral(R"(Colours\Red)"));
                const qint64 blue = store->ensureCategoryPath(QStringLiteral(R"(Colours\Blue)"));
                for (int i = 0; i < kSortRecords; ++i) {
                    CatalogStore::NewRecord r;
                    // Numbered backwards, so that each sort moves every row.
                    r.name = QStringLiteral("scan-%1.tif").arg(kSortRecords - i, 6, 10, QLatin1Char('0'));
                    r.asset = QStringLiteral("D:\\Scans\\") + r.name;
                    r.macFileType = QStringLiteral("TIFF");
                    r.notes = QStringLiteral("batch %1").arg(i % 97);
                    if (i % 3 != 0)
                        r.categoryIds = { i % 2 ? red : blue };
                    store->addRecord(r);
                }
                change.commit();
            }
            store->showAllRecords();
            window->syncNow();
            QHeaderView* header = window->detailView()->header();
            QAbstractItemModel* rows = window->detailView()->model();
            auto timed = [&](int column) {
                // The rows have moved once the model told its views so; the loop runs until then.
                int layouts = 0;
                const QMetaObject::Connection moved
                    = QObject::connect(rows, &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
                QElapsedTimer t;
                t.start();
                longestGapNs = 0;
                sinceTick.restart();
                measuring = true;
                header->setSortIndicator(column, Qt::AscendingOrder);
                while (layouts == 0 && t.elapsed() < 60000)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                // One more tick, so that a click that did all the work at once counts as the gap it was.
                const qint64 last = sinceTick.nsecsElapsed();
                measuring = false;
                QObject::disconnect(moved);
                if (layouts == 0)
                    bench::fail(QStringLiteral("the rows were not sorted within a minute"));
                sortStall = std::max(sortStall, double(std::max(longestGapNs, last)) / 1e6);
                return double(t.nsecsElapsed()) / 1e6;
            };
            sortName = timed(velmora::host::RecordModel::Name);
            sortNotes = timed(velmora::host::RecordModel::Notes);
            sortCategories = timed(velmora::host::RecordModel::Categories);
            timed(velmora::host::RecordModel::Name);
            store->setText(store->currentRecords()[500], CatalogStore::Field::Name, QStringLiteral("renamed.tif"));
            QElapsedTimer t;
            t.start();
            window->syncNow();
            lookSorted = double(t.nsecsElapsed()) / 1e6;
        } catch (const Error& e) {
            failure = e.description();
        }
    }
    window.reset();
    endpoint.reset();
    host->closeAll();
    if (!failure.isEmpty())
        bench::fail(failure);

    std::printf("round trip: headless %.1f us, window open %.1f us, ratio %.2f (target <= 1.20)\n", headless,
        windowOpen, windowOpen / headless);
    std::printf("walk of %d records (Item, Asset, Notes put): headless %.1f s, longest loop gap %.1f ms; window open "
                "%.1f s, longest loop gap %.1f ms\n",
        kRecords, walkHeadless, stallHeadless, walkWindow, stallWindow);
    std::printf("window: longest look at the host during the walk %.2f ms (target: well under 50 ms)\n", lookMs);
    std::printf("walk with the window sorted by name: %.1f s, longest loop gap %.1f ms, longest look %.2f ms; by notes "
                "(each change moves a row): %.1f s, longest loop gap %.1f ms, longest look %.2f ms\n",
        walkByName, stallByName, lookByName, walkByNotes, stallByNotes, lookByNotes);
    std::printf("sorting %d records: by name %.1f ms (first, the Find index read), by notes %.1f ms, by categories "
                "%.1f ms; a look after one change while sorted by name %.2f ms\n",
        kSortRecords, sortName, sortNotes, sortCategories, lookSorted);
    std::printf("sort stall: longest stall of the host's thread while the window sorts %d records %.1f ms\n",
        kSortRecords, sortStall);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return velmora::bench::run("velmora_bench_window", [&] { return measure(argc, argv); });
}

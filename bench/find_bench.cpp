// Find on a big catalog, and a Satellite tick, against a real `velmora serve` process. The catalog of 100,000
// records (or as many as the first argument says, a multiple of 1000) is written straight through the host's store in
// one transaction (no files behind the records): 1000 folders, 200 categories with three per record, five status
// values, notes on every tenth record, and thumbnails of 1000 pictures, each shared by 100 records. Prints
//   find: 100000 records, text worst X ms, similar Y ms, kindred-10 Z ms, lookalike-100 W ms
//   satellite tick: T ms
//   find stall: longest stall of the host's thread while the index is built S ms
//   find open: opening a copy of the catalog took the host's thread O ms
// each the median of several runs of one Find call as a tool makes it, with the round trip of a bare call and
// the first find (which waits for the host's index of the catalog) beside them. The stall is the longest bare
// call a second client made, one after another, from the moment the host served until the first find was
// answered: while the host reads the catalog into its index, nobody else should wait for it.
//
// With $DISPLAY set the host and the tick use that display (run it under xvfb-run to include the picture's way
// through the X clipboard); without one both run offscreen and the tick's clipboard read finds nothing.

#include "benchhost.h"
#include "satellite/Satellite/frmmain.h"
#include "satellite/Satellite/picturebox.h"

#include "automation/client.h"
#include "automation/runtimedir.h"
#include "common/hostobjects.h"
#include "host/catalogstore.h"
#include "host/database.h"
#include "host/testing/inprocesshost.h"
#include "host/thumbnail.h"
#include "platform/files.h"
#include "platform/qtclipboard.h"
#include "platform/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

int kRecords = 100000;
constexpr int kFolders = 1000;
constexpr int kCategories = 200;
constexpr int kPictures = 1000;
constexpr int kRuns = 9;

// Takes the zero-based index of a record and pads it to six digits, so record 9 is "p000009.tif".
// The fixed width is what makes prefix counts predictable: "p0500" fits exactly p050000 to
// p050099. main also uses it to check what the tick shows.
QString recordName(int i)
{
    return QStringLiteral("p%1.tif").arg(i, 6, 10, QLatin1Char('0'));
}

// The catalog, written in one transaction; returns how long that took.
double writeCatalog(const QString& path)
{
    QElapsedTimer clock;
    clock.start();
    const std::shared_ptr<host::CatalogStore> store = host::CatalogStore::create(path);
    std::vector<qint64> categories;
    std::vector<qint64> statuses;
    std::vector<std::pair<QByteArray, quint64>> thumbnails;
    {
        // The change covers all inserts below, and its block ends before the store is closed.
        host::CatalogStore::Change change(*store);
        for (int c = 0; c < kCategories; ++c)
            categories.push_back(
                store->addCategory(std::nullopt, QStringLiteral("c%1").arg(c, 3, 10, QLatin1Char('0'))));
        for (const char* name : { "New", "Working", "Review", "Approved", "Archived" })
            statuses.push_back(store->addStatusValue(QString::fromLatin1(name)));
        // Encoding is done once per picture and not once per record: record i later takes entry i
        // % 1000, which saves 99,000 encodings.
        for (int p = 0; p < kPictures; ++p) {
            const QImage picture
                = host::makeThumbnail(host::testing::InProcessHost::testPicture(p), host::thumbnailSide(0));
            const QByteArray bytes = host::encodeThumbnail(picture, false);
            // The hash is computed from the decoded bytes, so it belongs to the image as stored
            // and not to the picture before encoding.
            thumbnails.emplace_back(bytes, host::perceptualHash(host::decodeThumbnail(bytes)));
        }
        for (int i = 0; i < kRecords; ++i) {
            host::CatalogStore::NewRecord r;
            r.name = recordName(i);
            // Folders repeat every 1000 records: records 50, 1050, 2050 and so on share D:\d050,
            // 100 records in all.
            r.asset = QStringLiteral("D:\\d%1\\%2").arg(i % kFolders, 3, 10, QLatin1Char('0')).arg(r.name);
            // Only indexes divisible by three become JPEG, the rest TIFF.
            r.macFileType = i % 3 ? QStringLiteral("TIFF") : QStringLiteral("JPEG");
            r.notes = i % 10 ? QString() : QStringLiteral("Shot %1 for the spring catalogue").arg(i);
            // The five values take turns, so each status gets exactly a fifth of the records;
            // "Approved" goes to those with i % 5 == 3.
            r.statusId = statuses[std::size_t(i % 5)];
            // The three formulas can meet in one category, and the search keeps it from being
            // listed twice. Record 9 gets c009, c004 and c011, but record 3 gets only c003 and
            // c011, because 3 / 7 + 3 is 3 again. That is why the category queries in main have no
            // simple expected count.
            for (int k : { i % kCategories, (i / 7 + 3) % kCategories, (i / 49 + 11) % kCategories })
                if (std::find(r.categoryIds.begin(), r.categoryIds.end(), categories[std::size_t(k)])
                    == r.categoryIds.end())
                    r.categoryIds << categories[std::size_t(k)];
            // main relies on ids counting up from 1 in this order, so that index i has id i + 1.
            const qint64 id = store->addRecord(r);
            const auto& [bytes, hash] = thumbnails[std::size_t(i % kPictures)];
            // The thumbnail row goes in through the store's own database handle, inside the same
            // open change as its record. SQLite integers are signed, so the hash is cast to
            // qint64; one with its top bit set is stored as a negative number.
            host::Query(store->database(), "INSERT INTO thumbnails(record_id, image, phash) VALUES(?1, ?2, ?3)")
                .bind(1, id)
                .bindBlob(2, bytes)
                .bind(3, qint64(hash))
                .run();
        }
        change.commit();
    }
    // The file is closed here because main next hands its path to the host process.
    store->close();
    // The time includes drawing and encoding the thumbnails and closing the store, not just the
    // inserts.
    return double(clock.elapsed());
}

// Builds one query line of four parts separated by tabs. The first line of a query has an empty
// connector and so begins with a tab; later lines carry "and" or "or".
QString line(const QString& connector, const QString& field, const QString& op, const QString& value)
{
    return connector + QChar(9) + field + QChar(9) + op + QChar(9) + value;
}

// The lines of a query are separated by a carriage return alone, with no line feed.
QString joined(const QStringList& lines)
{
    return lines.join(QChar(13));
}

int measure(int argc, char** argv)
{
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    qputenv("QT_QPA_PLATFORM", display ? "xcb" : "offscreen");
    // Without a session bus, D-Bus would start one of its own for the display and leave it running.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    QApplication app(argc, argv);
    if (argc > 1) {
        bool ok = false;
        kRecords = QString::fromLocal8Bit(argv[1]).toInt(&ok);
        if (!ok || kRecords < 1000 || kRecords % 1000 != 0)
            bench::fail(QStringLiteral("the number of records is a multiple of 1000, not %1")
                            .arg(QString::fromLocal8Bit(argv[1])));
    }

    const bench::Scratch scratch;
    const QString catalogPath = scratch.path(QStringLiteral("big.vcat"));
    const double writeMs = writeCatalog(catalogPath);
    // A copy to open while the host serves: the call's time is the host's thread's, as an open stalls it.
    const QString copyPath = scratch.path(QStringLiteral("copy.vcat"));
    if (!QFile::copy(catalogPath, copyPath))
        bench::fail(QStringLiteral("cannot copy the catalog"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), display ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    bench::Host host(env, scratch.runtime(), scratch.state(), { catalogPath });

    int status = 0;
    {
        // The host's thread as another client sees it: bare calls, one after another, until the first find is in.
        std::atomic<bool> firstFound { false };
        double longestStallMs = 0;
        QString pingerFailure;
        std::thread pinger([&] {
            try {
                automation::SocketConnector other(scratch.runtime());
                const common::Application app2(other.createObject(automation::kApplicationProgId));
                while (!firstFound.load()) {
                    QElapsedTimer call;
                    call.start();
                    (void)app2.catalogs().count();
                    longestStallMs = std::max(longestStallMs, double(call.nsecsElapsed()) / 1e6);
                }
            } catch (const automation::Error& e) {
                pingerFailure = e.description();
            }
        });
        // A failed check on the way to the first find ends the second client too, before its host goes.
        const auto stopPinger = qScopeGuard([&] {
            firstFound = true;
            if (pinger.joinable())
                pinger.join();
        });
        automation::SocketConnector connector(scratch.runtime());
        const common::Application application(connector.createObject(automation::kApplicationProgId));
        const common::Catalog catalog = application.frontCatalog();
        if (catalog.records().count() != kRecords)
            bench::fail(QStringLiteral("the catalog holds %1 records").arg(catalog.records().count()));

        const double roundTripUs = bench::medianMs(kRuns * 100, [&] { (void)application.catalogs().count(); }) * 1000.0;
        const auto find = [&](const QString& query, int expected) {
            const qint32 found = catalog.find(query, false);
            if (expected >= 0 && found != expected)
                bench::fail(QStringLiteral("%1 found %2 instead of %3")
                                .arg(query.left(60), QString::number(found))
                                .arg(expected));
        };

        QElapsedTimer firstClock;
        firstClock.start();
        find(line({}, QStringLiteral("Record ID"), QStringLiteral("is"), QStringLiteral("1")), 1);
        const double firstMs = double(firstClock.nsecsElapsed()) / 1e6;
        firstFound = true;
        pinger.join();
        if (!pingerFailure.isEmpty())
            bench::fail(QStringLiteral("the second client's call failed: %1").arg(pingerFailure));

        struct TextQuery
        {
            QString field, op, value;
            int found;
        };
        // A name halfway, and the hundred names that share its first five letters (with the default count of
        // records, P050000.TIF and p0500).
        const QString middle = recordName(kRecords / 2);
        const std::vector<TextQuery> texts {
            { QStringLiteral("Name"), QStringLiteral("is"), middle.toUpper(), 1 },
            { QStringLiteral("Name"), QStringLiteral("starts with"), middle.left(5), 100 },
            { QStringLiteral("Name"), QStringLiteral("contains"), QStringLiteral("99"), -1 },
            { QStringLiteral("Name"), QStringLiteral("ends with"), QStringLiteral("7.tif"), kRecords / 10 },
            { QStringLiteral("Asset"), QStringLiteral("contains"), QStringLiteral("\\d123\\"), kRecords / kFolders },
            { QStringLiteral("Volume Name"), QStringLiteral("is"), QStringLiteral("d:"), kRecords },
            { QStringLiteral("Folder Name"), QStringLiteral("is"), QStringLiteral("d050"), kRecords / kFolders },
            { QStringLiteral("Folder Name"), QStringLiteral("starts with"), QStringLiteral("d05"),
                kRecords / kFolders * 10 },
            { QStringLiteral("File Name"), QStringLiteral("is not"), QStringLiteral("p000001.tif"), kRecords - 1 },
            { QStringLiteral("Notes"), QStringLiteral("contains"), QStringLiteral("spring"), kRecords / 10 },
            { QStringLiteral("Notes"), QStringLiteral("does not contain"), QStringLiteral("shot"),
                kRecords - kRecords / 10 },
            { QStringLiteral("File Type"), QStringLiteral("is"), QStringLiteral("jpeg"), -1 },
            { QStringLiteral("Status"), QStringLiteral("is"), QStringLiteral("approved"), kRecords / 5 },
            { QStringLiteral("Category"), QStringLiteral("is"), QStringLiteral("c042"), -1 },
            { QStringLiteral("Category"), QStringLiteral("is not"), QStringLiteral("c042"), -1 },
        };
        double textWorst = 0;
        QString slowest;
        for (const TextQuery& t : texts) {
            const QString query = line({}, t.field, t.op, t.value);
            const double ms = bench::medianMs(kRuns, [&] { find(query, t.found); });
            if (ms > textWorst) {
                textWorst = ms;
                slowest = t.field + QLatin1Char(' ') + t.op + QLatin1Char(' ') + t.value;
            }
        }

        const QString oneSimilar
            = line({}, QStringLiteral("Thumbnail"), QStringLiteral("similar to"), QStringLiteral("5"));
        const double similarMs = bench::medianMs(kRuns, [&] { find(oneSimilar, -1); });

        // Kindred Search over ten categories, each and any.
        QStringList each, any;
        for (int c = 0; c < 10; ++c) {
            const QString name = QStringLiteral("c%1").arg(c * 17, 3, 10, QLatin1Char('0'));
            each << line(c ? QStringLiteral("and") : QString(), QStringLiteral("Category"), QStringLiteral("is"), name);
            any << line(c ? QStringLiteral("or") : QString(), QStringLiteral("Category"), QStringLiteral("is"), name);
        }
        const double kindredMs = std::max(bench::medianMs(kRuns, [&] { find(joined(each), -1); }),
            bench::medianMs(kRuns, [&] { find(joined(any), -1); }));

        // Lookalike Search over a hundred selected records, each of another picture.
        QStringList lookalike;
        for (int r = 0; r < 100; ++r)
            lookalike << line(r ? QStringLiteral("or") : QString(), QStringLiteral("Thumbnail"),
                QStringLiteral("similar to"), QString::number(1 + r * 7));
        const double lookalikeMs = bench::medianMs(kRuns, [&] { find(joined(lookalike), -1); });

        std::printf(
            "find: %d records, text worst %.1f ms, similar %.1f ms, kindred-10 %.1f ms, lookalike-100 %.1f ms\n",
            kRecords, textWorst, similarMs, kindredMs, lookalikeMs);
        std::printf(
            "find stall: longest stall of the host's thread while the index is built %.1f ms\n", longestStallMs);
        std::printf("(slowest text line: %s; first find, reading the catalog into the index: %.0f ms; round trip "
                    "%.1f us; catalog written in %.0f ms)\n",
            qPrintable(slowest), firstMs, roundTripUs, writeMs);
        std::printf("(goals: text <= 20 ms, similar <= 10 ms, kindred-10 <= 50 ms, lookalike-100 <= 100 ms; at 300000 "
                    "records text <= 5 ms, similar <= 0.5 ms, stall <= 50 ms)\n");

        // Satellite: the first of three selected records, with its thumbnail, notes and three categories.
        catalog.callByName(QStringLiteral("SelectRecordsByID"), { automation::Variant(QStringLiteral("10 11 12")) });
        platform::ScriptedDialogs dialogs;
        platform::RecordingCursor cursor;
        const platform::Files files = platform::Files::fromEnvironment();
        platform::QtClipboard clipboard;
        satellite::frmMain window({ connector, dialogs, cursor, files, clipboard });
        window.Timer_Timer();
        if (window.laRecord->text() != recordName(9))
            bench::fail(QStringLiteral("the tick showed \"%1\"").arg(window.laRecord->text()));
        double slowestTick = 0;
        const double tickMs = bench::medianMs(
            21, [&] { window.Timer_Timer(); }, &slowestTick);
        const bool picture = !window.Thumbnail->picture().isNull();
        std::printf("satellite tick: %.1f ms\n", tickMs);
        std::printf("(%s; picture %s; slowest of 21 ticks %.1f ms; goal <= 10 ms)\n",
            display ? "on the display" : "offscreen", picture ? "shown" : "not shown", slowestTick);
        if (display && !picture)
            status = 1;

        QElapsedTimer openClock;
        openClock.start();
        application.callByName(QStringLiteral("OpenCatalog"), { automation::Variant(copyPath) });
        std::printf("find open: opening a copy of the catalog took the host's thread %.1f ms\n",
            double(openClock.nsecsElapsed()) / 1e6);

        application.callByName(QStringLiteral("Quit"));
    }
    if (!host.waitForQuit())
        status = 1;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run("velmora_bench_find", [&] { return measure(argc, argv); });
}

// Cataloging from the catalog window over the real host in this process, on real folders: a folder is
// cataloged in slices from the event loop, so a client connected through the host's socket is answered while
// it runs and sees the records made so far; the progress box counts the files done of those found; Stop keeps
// what was made; and the records are those that one CatalogAsset call makes, under every cataloging option.

#include "hosttest.h"

#include "host/catalogstore.h"
#include "host/host.h"
#include "host/hostmodel.h"
#include "host/testing/inprocesshost.h"
#include "host/window/catalogingprogress.h"
#include "host/window/catalogwindow.h"
#include "host/window/recordmodel.h"

#include "automation/client.h"
#include "automation/endpoint.h"
#include "automation/runtimedir.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace velmora::host::test {
namespace {

using testing::InProcessHost;

// Runs the event loop as the host's own runs, until `done` holds or the time is up. (QTest::qWaitFor sleeps
// between its looks, which would leave the cataloging waiting most of the time.)
bool loopUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || waited.elapsed() > timeoutMs)
            loop.quit();
    });
    look.start(1);
    if (!done())
        loop.exec();
    return done();
}

// What the window's cataloging came to, taken when it ends (the box goes right after).
struct Outcome
{
    bool ended = false;
    bool stopped = false;
    CatalogingReport report;
    qsizetype done = 0;
    qsizetype found = 0;
};

// Starts the window's cataloging of the native paths and keeps its outcome when it ends.
CatalogingProgress* startCataloging(CatalogWindow& window, const QStringList& nativePaths, Outcome& outcome)
{
    window.catalogPaths(nativePaths);
    CatalogingProgress* run = window.cataloging();
    if (!run)
        return nullptr;
    QObject::connect(run, &CatalogingProgress::cataloged, run, [run, &outcome] {
        outcome = { true, run->wasStopped(), run->report(), run->filesDone(), run->filesFound() };
    });
    return run;
}

Outcome catalogInWindow(CatalogWindow& window, const QStringList& nativePaths)
{
    Outcome outcome;
    EXPECT_NE(startCataloging(window, nativePaths, outcome), nullptr);
    EXPECT_TRUE(loopUntil([&] { return outcome.ended; }, 120000));
    return outcome;
}

// The catalog's automation object, as a client reaches it.
DispatchPtr catalogObject(InProcessHost& host, const QString& name)
{
    return object(getObject(host.application(), "Catalogs")->get(Member::id(0), { Variant(name) }));
}

QJsonArray allRecords(const DispatchPtr& catalog)
{
    return QJsonDocument::fromJson(call(catalog, "RecordsJson", { Variant(QStringLiteral("all")) }).toString().toUtf8())
        .array();
}

// Every record of the catalog as a client lists it, with its thumbnail's pixels beside it.
struct Listed
{
    QJsonArray records;
    QList<QImage> thumbnails;
};

Listed listing(InProcessHost& host, const CatalogStore& store)
{
    Listed out;
    out.records = allRecords(catalogObject(host, store.name()));
    for (const QJsonValue& r : out.records)
        out.thumbnails << store.thumbnail(qint64(r.toObject().value(QLatin1String("id")).toDouble()));
    return out;
}

QStringList assetsOf(const QJsonArray& records)
{
    QStringList assets;
    for (const QJsonValue& r : records)
        assets << r.toObject().value(QLatin1String("asset")).toString();
    return assets;
}

class WindowCatalogingTest : public ::testing::Test
{
protected:
    void openWindow(const QString& runtimeBase = {})
    {
        window = std::make_unique<CatalogWindow>(host.host(), runtimeBase);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // A folder of pictures under C:\Shoot for each count; `shot` gets their assets in the order of the walk.
    QString writeShoot(const QList<int>& perFolder)
    {
        QList<QImage> pictures;
        for (int seed = 1; seed <= 4; ++seed)
            pictures << InProcessHost::testPicture(seed, QSize(200, 150));
        for (int f = 0; f < perFolder.size(); ++f)
            for (int i = 0; i < perFolder[f]; ++i) {
                shot << QStringLiteral(R"(C:\Shoot\Roll %1\Frame %2.jpg)")
                            .arg(f + 1, 2, 10, QLatin1Char('0'))
                            .arg(i + 1, 3, 10, QLatin1Char('0'));
                host.writePicture(shot.back(), pictures[(f + i) % pictures.size()], "JPEG");
            }
        return host.nativePath(QStringLiteral(R"(C:\Shoot)"));
    }

    InProcessHost host;
    std::unique_ptr<CatalogWindow> window;
    QStringList shot;
};

// --- while it runs ----------------------------------------------------------------------------------------

TEST_F(WindowCatalogingTest, AClientIsAnsweredWhileAFolderIsCatalogedAndStopKeepsWhatWasMade)
{
    // More files in one folder than one step looks through.
    constexpr int kFiles = 600;
    const QString shoot = writeShoot({ 550, 50 });
    host.catalog(QStringLiteral("Photos")).set(QStringLiteral("LoggingEnabled"), Variant(true));
    QTemporaryDir runtime;
    automation::Endpoint endpoint([this] { return host.application(); });
    endpoint.listen(automation::runtimeDirectory(runtime.path()), automation::kApplicationProgId);
    openWindow(runtime.path());

    // A client in a thread of its own counts the records over the socket, as a tool would, until told to stop.
    std::atomic<bool> quit { false };
    std::atomic<bool> clientEnded { false };
    std::atomic<int> answers { 0 };
    std::mutex lock;
    std::set<int> partial; // the counts answered that were some records but not all
    QString failure;
    std::thread client([&] {
        try {
            automation::SocketConnector connector(runtime.path());
            const DispatchPtr app = connector.createObject(automation::kApplicationProgId);
            const DispatchPtr records = getObject(getObject(app, "FrontCatalog"), "Records");
            while (!quit) {
                const int count = get(records, "Count").toInt();
                ++answers;
                if (count > 0 && count < kFiles) {
                    const std::lock_guard guard(lock);
                    partial.insert(count);
                }
            }
        } catch (const automation::Error& e) {
            const std::lock_guard guard(lock);
            failure = e.description();
        }
        clientEnded = true;
    });
    const auto joinClient = qScopeGuard([&] {
        // Its last call is answered by this thread's loop.
        quit = true;
        EXPECT_TRUE(QTest::qWaitFor([&] { return clientEnded.load(); }, 30000));
        client.join();
    });
    auto partialCounts = [&] {
        const std::lock_guard guard(lock);
        return partial.size();
    };
    auto clientFailure = [&] {
        const std::lock_guard guard(lock);
        return failure;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers > 0 || !clientFailure().isEmpty(); }, 30000));
    ASSERT_TRUE(clientFailure().isEmpty()) << clientFailure().toStdString();

    Outcome outcome;
    CatalogingProgress* run = startCataloging(*window, { shoot }, outcome);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(startCataloging(*window, { shoot }, outcome), run) << "a second cataloging began beside the first";
    ASSERT_TRUE(run->isVisible());

    // What the box shows, at every few milliseconds, and how often it was drawn.
    struct Sample
    {
        qsizetype done, found;
        int bar, barMaximum;
        QString count;
        QRect geometry;
    };
    std::vector<Sample> samples;
    auto* bar = run->findChild<QProgressBar*>(QStringLiteral("prgCataloging"));
    auto* count = run->findChild<QLabel*>(QStringLiteral("lblCatalogingCount"));
    ASSERT_TRUE(bar && count);
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (window->cataloging())
            samples.push_back({ run->filesDone(), run->filesFound(), bar->value(), bar->maximum(), count->text(),
                run->frameGeometry() });
    });
    sampler.start(5);

    // Stop halfway, once the client has been answered in the middle again and again: it saw the records
    // grow, some of them there, not all.
    ASSERT_TRUE(
        loopUntil([&] { return (partialCounts() >= 3 && run->filesDone() >= kFiles / 2) || outcome.ended; }, 120000));
    ASSERT_FALSE(outcome.ended) << "the folder was done before the client saw it in the middle";
    QTest::mouseClick(run->findChild<QPushButton*>(QStringLiteral("cmdStop")), Qt::LeftButton);
    ASSERT_TRUE(loopUntil([&] { return outcome.ended; }, 10000));
    sampler.stop();
    EXPECT_TRUE(clientFailure().isEmpty()) << clientFailure().toStdString();

    // Stopped between two files: every file done made its record, and they stay.
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.found, kFiles);
    EXPECT_GT(outcome.done, 0);
    EXPECT_LT(outcome.done, kFiles);
    EXPECT_EQ(outcome.report.added, outcome.done);
    CatalogStore& photos = *host.store();
    EXPECT_EQ(photos.liveRecordCount(), outcome.done);
    window->syncNow();
    EXPECT_EQ(window->recordModel()->rowCount(), outcome.done);
    const QString stopped = QStringLiteral("Stopped after %1 of %2 files")
                                .arg(QLocale().toString(outcome.done), QLocale().toString(kFiles));
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith(stopped))
        << window->statusBar()->currentMessage().toStdString();

    // The box counted up from the files found: all 600 were known before the first was cataloged, the count
    // only rose, the bar and the text said the same, and the box never moved or changed its size.
    ASSERT_GE(samples.size(), std::size_t(3));
    std::set<qsizetype> distinct;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        SCOPED_TRACE(i);
        if (s.done > 0) {
            EXPECT_EQ(s.found, kFiles);
        }
        if (i > 0) {
            EXPECT_GE(s.done, samples[i - 1].done);
        }
        if (s.barMaximum > 0 && s.found == kFiles) {
            EXPECT_EQ(s.barMaximum, kFiles);
            EXPECT_EQ(s.count,
                QStringLiteral("%1 of %2 files").arg(QLocale().toString(qsizetype(s.bar)), QLocale().toString(kFiles)));
        }
        EXPECT_EQ(s.geometry, samples.front().geometry);
        distinct.insert(s.done);
    }
    EXPECT_GE(distinct.size(), std::size_t(3)) << "the count did not advance while the files were cataloged";

    // The records made are the first files of the folder in the order of the walk.
    const QStringList made = assetsOf(allRecords(catalogObject(host, QStringLiteral("Photos"))));
    EXPECT_EQ(made, shot.mid(0, outcome.done));
    EXPECT_TRUE(photos.logLines().join(u'\n').contains(
        QStringLiteral(R"(Stopped cataloging C:\Shoot after %1 of %2 files)").arg(outcome.done).arg(kFiles)));

    // Cataloging the folder again adds the rest and leaves the records made alone: nothing was lost.
    const Outcome rest = catalogInWindow(*window, { shoot });
    EXPECT_FALSE(rest.stopped);
    EXPECT_EQ(rest.report.added, kFiles - outcome.done);
    EXPECT_EQ(rest.report.skipped, outcome.done);
    EXPECT_EQ(assetsOf(allRecords(catalogObject(host, QStringLiteral("Photos")))), shot);
}

// A client that changes the cataloging options while the window catalogs a folder changes the next cataloging,
// not the one under way.
TEST_F(WindowCatalogingTest, ACatalogingKeepsTheOptionsItBeganWith)
{
    const QString shoot = writeShoot({ 100, 100 });
    host.catalog(QStringLiteral("Photos"));
    openWindow();
    Outcome outcome;
    CatalogingProgress* run = startCataloging(*window, { shoot }, outcome);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(loopUntil([&] { return outcome.ended || run->filesDone() >= 10; }, 60000));
    ASSERT_FALSE(outcome.ended);
    const DispatchPtr options = object(host.application()->get(Member::id(8)));
    put(options, "ExcludedAssets", Variant(QStringLiteral(R"(C:\Shoot\Roll 02)")));
    put(options, "CatalogingAction", Variant(qint32(1)));
    ASSERT_TRUE(loopUntil([&] { return outcome.ended; }, 60000));
    EXPECT_EQ(outcome.report.added, 200);
    EXPECT_EQ(outcome.report.excluded, 0);

    // The next one is under the new options: Roll 01 re-read, Roll 02 left out.
    const Outcome next = catalogInWindow(*window, { shoot });
    EXPECT_EQ(next.report.updated, 100);
    EXPECT_EQ(next.report.excluded, 100);
    EXPECT_EQ(next.report.added, 0);
}

TEST_F(WindowCatalogingTest, ACatalogClosedByAClientEndsTheCatalogingAndKeepsWhatWasMade)
{
    const QString shoot = writeShoot({ 100, 100 });
    const QString path = host.catalog(QStringLiteral("Photos")).store().path();
    openWindow();
    Outcome outcome;
    CatalogingProgress* run = startCataloging(*window, { shoot }, outcome);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(loopUntil([&] { return outcome.ended || run->filesDone() >= 10; }, 60000));
    ASSERT_FALSE(outcome.ended);
    call(host.application(), "CloseCatalog", { Variant(path) });
    ASSERT_TRUE(loopUntil([&] { return outcome.ended; }, 10000));

    EXPECT_FALSE(outcome.stopped);
    EXPECT_LT(outcome.done, 200);
    ASSERT_EQ(outcome.report.problems.size(), 1);
    EXPECT_TRUE(outcome.report.problems[0].startsWith(
        QStringLiteral(R"(The catalog %1 was closed while C:\Shoot was cataloged)").arg(path)))
        << outcome.report.problems[0].toStdString();
    // The person is told, with the reason in the details.
    auto* box = window->findChild<QMessageBox*>(QStringLiteral("msgCataloging"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->detailedText().contains(QLatin1String("was closed while"))) << box->detailedText().toStdString();
    box->close();

    const DispatchPtr reopened = object(call(host.application(), "OpenCatalog", { Variant(path) }));
    EXPECT_EQ(get(getObject(reopened, "Records"), "Count").toInt(), outcome.report.added);
    EXPECT_GE(outcome.report.added, 10);
}

// --- the result -------------------------------------------------------------------------------------------

struct OptionsCase
{
    const char* name;
    qint32 action = 0;
    bool duplicates = false;
    bool excludeDamaged = false;
    const char* excluded = "";
    bool optimize = false;
    qint16 colorQuality = 0;
    bool knownBefore = false; // a.png is in the catalogs, from an older picture, before the folder is cataloged
};

// Both catalogs of one host see the same files and the same options: the window catalogs C:\Drop into one, a
// single CatalogAssetJson call into the other, and the two must hold the same records, thumbnails included,
// and report the same.
TEST_F(WindowCatalogingTest, AFolderCatalogedFromTheWindowMakesTheRecordsOfOneCatalogAssetCall)
{
    const std::vector<OptionsCase> cases = {
        { .name = "the default options" },
        { .name = "known files re-read", .action = 1, .knownBefore = true },
        { .name = "known files added again", .duplicates = true, .knownBefore = true },
        { .name = "known files left alone", .knownBefore = true },
        { .name = "a folder excluded, damaged files excluded", .excludeDamaged = true, .excluded = R"(C:\Drop\sub)" },
        { .name = "optimized large thumbnails", .optimize = true, .colorQuality = 2 },
    };
    openWindow();
    const QImage older = InProcessHost::testPicture(9);
    int round = 0;
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const QString drop = QStringLiteral(R"(C:\Drop%1)").arg(round);
        auto at = [&](const char* rest) { return drop + QLatin1Char('\\') + QLatin1String(rest); };
        const DispatchPtr options = object(host.application()->get(Member::id(8)));
        const QString excluded = QString::fromLatin1(c.excluded).replace(QLatin1String(R"(C:\Drop)"), drop);
        auto setOptions = [&] {
            put(options, "CatalogingAction", Variant(c.action));
            put(options, "AddDuplicateAssets", Variant(c.duplicates));
            put(options, "ExcludeDamagedAssets", Variant(c.excludeDamaged));
            put(options, "ExcludedAssets", Variant(excluded));
            put(options, "OptimizeThumbnails", Variant(c.optimize));
            put(options, "ColorThumbnailQuality", Variant(c.colorQuality));
        };

        auto one = host.catalog(QStringLiteral("One call %1").arg(round));
        auto windowed = host.catalog(QStringLiteral("Window %1").arg(round));
        if (c.knownBefore) {
            host.writePicture(at("a.png"), older, "PNG");
            for (const auto& cat : { one, windowed })
                Cataloger(cat.store(), host.host().model()).catalog(at("a.png"));
        }
        host.writePicture(at("a.png"), InProcessHost::testPicture(1), "PNG");
        host.writePicture(at(R"(sub\b.jpg)"), InProcessHost::testPicture(2), "JPEG");
        host.writeFile(at(R"(sub\deeper\c.txt)"), "text\n");
        host.writeFile(at(".hidden.txt"), "hidden\n");
        host.writeEps(at("Poster.eps"), true);
        host.writeFile(at("lone.C"), "no main file beside it\n");
        host.writeFile(at("junk.bin"), QByteArray("\x00\x01\x02", 3));
        host.writeFile(at("broken.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x'));

        setOptions();
        host.host().model().bringToFront(windowed.store().path());
        window->syncNow();
        const Outcome shown = catalogInWindow(*window, { host.nativePath(drop) });
        EXPECT_FALSE(shown.stopped);
        EXPECT_EQ(shown.done, shown.found);
        const QString excludedAfterWindow = get(options, "ExcludedAssets").toString();
        // The message box of a cataloging with problems is the person's; the next round needs the window.
        for (auto* box : window->findChildren<QMessageBox*>(QStringLiteral("msgCataloging")))
            box->close();

        setOptions();
        const QJsonObject oneReport = QJsonDocument::fromJson(
            call(catalogObject(host, one.name()), "CatalogAssetJson", { Variant(drop) }).toString().toUtf8())
                                          .object();

        EXPECT_EQ(shown.report.toJson(), oneReport);
        EXPECT_EQ(get(options, "ExcludedAssets").toString(), excludedAfterWindow);
        const Listed a = listing(host, one.store());
        const Listed b = listing(host, windowed.store());
        EXPECT_EQ(b.records, a.records);
        EXPECT_EQ(b.thumbnails, a.thumbnails);
        EXPECT_GE(a.records.size(), 3); // the case catalogs something
    }
}

// Catalog Files: each chosen file is cataloged alone, and a file refused is named while the others go in.
TEST_F(WindowCatalogingTest, ChosenFilesAreCatalogedEachAloneAndTheOneRefusedIsNamed)
{
    host.catalog(QStringLiteral("Photos"));
    openWindow();
    const QString a = host.writePicture(QStringLiteral(R"(C:\Pick\a.png)"), InProcessHost::testPicture(1), "PNG");
    const QString junk = host.writeFile(QStringLiteral(R"(C:\Pick\junk.bin)"), QByteArray("\x00\x01\x02", 3));
    const QString c = host.writeFile(QStringLiteral(R"(C:\Pick\c.txt)"), "text\n");
    const Outcome outcome = catalogInWindow(*window, { a, junk, c });
    EXPECT_EQ(outcome.done, 3);
    EXPECT_EQ(outcome.report.added, 2);
    EXPECT_EQ(outcome.report.skipped, 1);
    ASSERT_EQ(outcome.report.problems.size(), 1);
    EXPECT_EQ(
        outcome.report.problems[0], QStringLiteral(R"(The file C:\Pick\junk.bin is not an asset the host supports)"));
    EXPECT_EQ(assetsOf(allRecords(catalogObject(host, QStringLiteral("Photos")))),
        (QStringList { QStringLiteral(R"(C:\Pick\a.png)"), QStringLiteral(R"(C:\Pick\c.txt)") }));
}

} // namespace
} // namespace velmora::host::test

// The journal's cost and an undo's speed.
//   journal: a journalled change X us, one the journal already holds (no row written) Y us, Z us more
// measured in-process on one catalog store: the first change of each of 20,000 records in one run writes a journal
// row beside it, a second change of the same records writes none.
//   undo: relocate of N records on one file system X s, its undo Y s (Z× the relocate; goal: at most 2×)
// against a real `velmora serve`: Relocate Directory moves a folder of 10,000 files with two records each within
// one file system (its own connection, so its own run), then `UndoJson` undoes that run: every file renamed back
// and every record re-pointed in one transaction. Both with the host's changes batched, as the relocate benchmark
// runs them.

#include "benchhost.h"
#include "relocate/RelocateDirectory/frmmain.h"

#include "automation/client.h"
#include "automation/runtimedir.h"
#include "host/catalogstore.h"
#include "host/runcontext.h"
#include "platform/files.h"
#include "platform/qtclipboard.h"
#include "platform/qtshellmove.h"
#include "platform/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>

#include <cstdio>

using namespace velmora;

namespace {

constexpr int kFiles = 10000;
constexpr int kRecordsPerFile = 2;
constexpr int kStoreRecords = 20000;

// Microseconds per change: the first change of every record in one run (journalled), then a second one of each.
std::pair<double, double> journalCost(const QString& folder)
{
    auto store = host::CatalogStore::create(folder + QStringLiteral("/journal.vcat"));
    std::vector<qint64> ids;
    {
        host::CatalogStore::Change batch(*store);
        for (int i = 0; i < kStoreRecords; ++i) {
            host::CatalogStore::NewRecord r;
            r.name = QStringLiteral("r%1").arg(i);
            r.asset = QStringLiteral("D:\\Jobs\\r%1.tif").arg(i);
            ids.push_back(store->addRecord(r));
        }
        batch.commit();
    }
    host::RunContext::Scope run(
        { host::RunContext::newKey(), host::RunOrigin::Kind::Tool, QStringLiteral("velmora_bench_undo"), {} });
    const int changes = int(ids.size());
    const double journalled = bench::microsecondsEach(changes,
        [&](int i) { store->setText(ids[std::size_t(i)], host::CatalogStore::Field::Notes, QStringLiteral("first")); });
    const double plain = bench::microsecondsEach(changes, [&](int i) {
        store->setText(ids[std::size_t(i)], host::CatalogStore::Field::Notes, QStringLiteral("second"));
    });
    return { journalled, plain };
}

int measure(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const bench::Scratch scratch({ "d", "store" });

    const auto [journalled, plain] = journalCost(scratch.path(QStringLiteral("store")));
    std::printf("journal: a journalled change %.1f us, one the journal already holds (no row written) %.1f us, "
                "%.1f us more\n",
        journalled, plain, journalled - plain);

    const QString d = scratch.path(QStringLiteral("d"));
    const QString drives = scratch.mapDrives({ { 'D', d } });
    bench::writePages(d + QStringLiteral("/Src"), kFiles);
    QDir().mkpath(d + QStringLiteral("/Dst"));

    bench::Host host(bench::withDrives(drives), scratch.runtime(), scratch.state());

    int status = 0;
    {
        automation::SocketConnector connector(scratch.runtime());
        const automation::DispatchPtr application = connector.createObject(automation::kApplicationProgId);
        const common::Application hostApp(application);
        const automation::DispatchPtr catalogObject
            = bench::createCatalog(application, scratch.path(QStringLiteral("undo.vcat")));
        const common::Catalog catalog(catalogObject);
        hostApp.catalogingOptions().setAddDuplicateAssets(true);
        catalog.catalogAsset(QStringLiteral("D:\\Src"));
        catalog.catalogAsset(QStringLiteral("D:\\Src"));
        hostApp.catalogingOptions().setAddDuplicateAssets(false);
        if (catalog.records().count() != kFiles * kRecordsPerFile)
            bench::fail(QStringLiteral("the catalog holds %1 records").arg(catalog.records().count()));
        catalog.setSaveChangesImmediately(false);

        double relocateSeconds = 0;
        {
            // The tool's own connection: its run ends when it goes.
            automation::SocketConnector toolConnector(scratch.runtime());
            platform::ScriptedDialogs dialogs;
            platform::RecordingCursor cursor;
            const platform::Files files = platform::Files::fromEnvironment();
            platform::QtShellMove move(files);
            platform::QtClipboard clipboard;
            relocate::frmMain window({ .connector = toolConnector,
                .dialogs = dialogs,
                .cursor = cursor,
                .files = files,
                .clipboard = clipboard,
                .shellMove = move });
            window.txtSourceFolder->setText(QStringLiteral("D:\\Src"));
            window.txtDestinationFolder->setText(QStringLiteral("D:\\Dst"));
            dialogs.expectMessageBox(platform::Answer::OK, QStringLiteral("Finished!"));
            relocateSeconds = bench::secondsOf([&] { window.cmdMove_Click(); });
            if (!dialogs.unexpected().isEmpty())
                bench::fail(QStringLiteral("the move did not finish: %1").arg(dialogs.unexpected().join(u' ')));
        }
        if (!QDir(d + QStringLiteral("/Src")).isEmpty(QDir::Files))
            bench::fail(QStringLiteral("the files were not moved"));

        // The host sees the tool's connection go on its next turn; the undo waits for that like a person would.
        QJsonObject report;
        QElapsedTimer clock;
        for (int attempt = 0;; ++attempt) {
            clock.restart();
            try {
                const QString text
                    = catalogObject->call(automation::Member::named(QStringLiteral("UndoJson"))).toString();
                report = QJsonDocument::fromJson(text.toUtf8()).object();
                break;
            } catch (const automation::Error& e) {
                if (attempt > 1000 || !e.description().contains(QLatin1String("going on")))
                    bench::fail(QStringLiteral("the undo failed: %1").arg(e.description()));
            }
        }
        const double undoSeconds = double(clock.nsecsElapsed()) / 1e9;
        if (report.value(QLatin1String("movedFiles")).toInt() != kFiles
            || QDir(d + QStringLiteral("/Src")).entryList(QDir::Files).size() != kFiles)
            bench::fail(QStringLiteral("the undo did not bring the files back: %1")
                            .arg(QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact))));
        int back = 0;
        const common::Records records = catalog.records();
        for (int i = 0; i < records.count(); ++i)
            back += records.item(i).asset().startsWith(QStringLiteral("D:\\Src\\")) ? 1 : 0;
        if (back != kFiles * kRecordsPerFile)
            bench::fail(QStringLiteral("%1 records point back instead of %2").arg(back).arg(kFiles * kRecordsPerFile));
        std::printf("undo: relocate of %d records on one file system %.3f s, its undo %.3f s (%.2f\u00d7 the "
                    "relocate; goal: at most 2\u00d7)\n",
            kFiles * kRecordsPerFile, relocateSeconds, undoSeconds, undoSeconds / relocateSeconds);
        std::printf("(%lld changes undone, %d files moved back)\n",
            static_cast<long long>(report.value(QLatin1String("changes")).toInteger()),
            report.value(QLatin1String("movedFiles")).toInt());
        try {
            application->call(automation::Member::named(QStringLiteral("Quit")));
        } catch (const automation::Error&) {
        }
    }
    if (!host.waitForQuit())
        status = 1;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run("velmora_bench_undo", [&] { return measure(argc, argv); });
}

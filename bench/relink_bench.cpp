// The relink pass of Relink Moved Assets against a real `velmora serve` process: a catalog of 20,000
// records, a tenth of them in the old location with a file waiting at the new one, the rest elsewhere.
// Prints
//   relink pass: N records/s, M us per unmatched record, round trip R us
// where N is over that pass, M over a second pass in which no record lies in the old location any more,
// and R is one automation property get in the same run.

#include "benchhost.h"
#include "relink/RelinkMovedAssets/frmmain.h"

#include "automation/client.h"
#include "automation/runtimedir.h"
#include "platform/files.h"
#include "platform/qtclipboard.h"
#include "platform/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <cstdio>

using namespace velmora;

namespace {

constexpr int kRecords = 20000;
constexpr int kMatchEvery = 10;
constexpr int kRoundTrips = 5000;

int measure(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const bench::Scratch scratch({ "c/Old", "c/Other", "d/New" });
    const QString drives
        = scratch.mapDrives({ { 'C', scratch.path(QStringLiteral("c")) }, { 'D', scratch.path(QStringLiteral("d")) } });
    for (int i = 0; i < kRecords; ++i) {
        if (i % kMatchEvery == 0) {
            bench::writeFile(scratch.path(QStringLiteral("c/Old/") + bench::pageName(i)), "relink page\n");
            bench::writeFile(scratch.path(QStringLiteral("d/New/") + bench::pageName(i)), "relink page\n");
        } else {
            bench::writeFile(scratch.path(QStringLiteral("c/Other/") + bench::pageName(i)), "relink page\n");
        }
    }

    bench::Host host(bench::withDrives(drives), scratch.runtime(), scratch.state());

    int status = 0;
    {
        automation::SocketConnector connector(scratch.runtime());
        const automation::DispatchPtr application = connector.createObject(automation::kApplicationProgId);
        const common::Catalog catalog(bench::createCatalog(application, scratch.path(QStringLiteral("relink.vcat"))));
        catalog.catalogAsset(QStringLiteral("C:\\Old"));
        catalog.catalogAsset(QStringLiteral("C:\\Other"));
        const common::Records records = catalog.records();
        if (records.count() != kRecords)
            bench::fail(
                QStringLiteral("the catalog holds %1 records instead of %2").arg(records.count()).arg(kRecords));
        const common::Record sample = records.item(0);
        const QString samplePath = sample.asset();
        catalog.callByName(
            QStringLiteral("SelectRecordsByID"), { automation::Variant(QString::number(sample.recordID())) });

        // One property get, the unit the pass is made of.
        const double roundTripUs = bench::microsecondsEach(kRoundTrips, [&](int) { sample.asset(); });

        platform::ScriptedDialogs dialogs;
        platform::RecordingCursor cursor;
        const platform::Files files = platform::Files::fromEnvironment();
        platform::QtClipboard clipboard;
        dialogs.expectFileDialog(QStringLiteral("D:\\New\\") + samplePath.section(QLatin1Char('\\'), -1));
        relink::frmMain window({ connector, dialogs, cursor, files, clipboard });
        if (!window.load())
            bench::fail(QStringLiteral("the window did not load: %1").arg(dialogs.unexpected().join(QLatin1Char(' '))));

        const double mixedSeconds = bench::secondsOf([&] { window.cmdUpdateCatalog_Click(); });
        if (window.lblMessage->text() != QStringLiteral("Update is done!"))
            bench::fail(QStringLiteral("the pass ended with \"%1\"").arg(window.lblMessage->text()));
        const int moved = int(kRecords / kMatchEvery);
        if (!catalog.records().itemByID(sample.recordID()).asset().startsWith(QStringLiteral("D:\\New\\")))
            bench::fail(QStringLiteral("the pass did not relink the sample"));

        // Everything that matched lies in the new location now: in a second pass no record matches.
        const double unmatchedUs = bench::secondsOf([&] { window.cmdUpdateCatalog_Click(); }) * 1e6 / kRecords;

        std::printf("relink pass: %.0f records/s, %.1f us per unmatched record, round trip %.1f us\n",
            kRecords / mixedSeconds, unmatchedUs, roundTripUs);
        std::printf("(%d records, %d relinked; goal: at most 3 round trips per unmatched record, here %.2f)\n",
            kRecords, moved, unmatchedUs / roundTripUs);
        application->call(automation::Member::named(QStringLiteral("Quit")));
    }
    if (!host.waitForQuit())
        status = 1;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run("velmora_bench_relink", [&] { return measure(argc, argv); });
}

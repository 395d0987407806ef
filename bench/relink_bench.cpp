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
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace velmora;

namespace {

constexpr int kRecords = 20000;
constexpr int kMatchEvery = 10;
constexpr int kRoundTrips = 5000;

[[noreturn]] void die(const QString& what)
{
    std::fprintf(stderr, "velmora_bench_relink: %s\n", qPrintable(what));
    std::exit(1);
}

void writeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("relink page\n") != 12)
        die(QStringLiteral("cannot write %1").arg(path));
}

QString pageName(int i)
{
    return QStringLiteral("page-%1.txt").arg(i, 5, 10, QLatin1Char('0'));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir root;
    if (!root.isValid())
        die(QStringLiteral("cannot create a temporary folder"));
    const QDir dir(root.path());
    for (const char* sub : { "runtime", "state", "c/Old", "c/Other", "d/New" })
        if (!dir.mkpath(QString::fromLatin1(sub)))
            die(QStringLiteral("cannot create %1").arg(QString::fromLatin1(sub)));
    const QString drives = dir.filePath(QStringLiteral("drives"));
    {
        QFile f(drives);
        if (!f.open(QIODevice::WriteOnly))
            die(QStringLiteral("cannot write the drive map"));
        f.write("C: " + QFile::encodeName(dir.filePath(QStringLiteral("c")))
            + "\nD: " + QFile::encodeName(dir.filePath(QStringLiteral("d"))) + "\n");
    }
    qputenv("VELMORA_DRIVES", QFile::encodeName(drives));
    for (int i = 0; i < kRecords; ++i) {
        if (i % kMatchEvery == 0) {
            writeFile(dir.filePath(QStringLiteral("c/Old/") + pageName(i)));
            writeFile(dir.filePath(QStringLiteral("d/New/") + pageName(i)));
        } else {
            writeFile(dir.filePath(QStringLiteral("c/Other/") + pageName(i)));
        }
    }

    QProcess host;
    if (!bench::startServe(host, bench::withDrives(drives), dir.filePath(QStringLiteral("runtime")),
            dir.filePath(QStringLiteral("state"))))
        die(QStringLiteral("the host did not start"));

    int status = 0;
    {
        automation::SocketConnector connector(dir.filePath(QStringLiteral("runtime")));
        const automation::DispatchPtr application = connector.createObject(automation::kApplicationProgId);
        const common::Catalog catalog(application
                                          ->call(automation::Member::named(QStringLiteral("CreateCatalog")),
                                              { automation::Variant(dir.filePath(QStringLiteral("relink.vcat"))) })
                                          .toObject());
        catalog.catalogAsset(QStringLiteral("C:\\Old"));
        catalog.catalogAsset(QStringLiteral("C:\\Other"));
        const common::Records records = catalog.records();
        if (records.count() != kRecords)
            die(QStringLiteral("the catalog holds %1 records instead of %2").arg(records.count()).arg(kRecords));
        const common::Record sample = records.item(0);
        const QString samplePath = sample.asset();
        catalog.callByName(
            QStringLiteral("SelectRecordsByID"), { automation::Variant(QString::number(sample.recordID())) });

        // One property get, the unit the pass is made of.
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kRoundTrips; ++i)
            sample.asset();
        const double roundTripUs = double(clock.nsecsElapsed()) / 1000.0 / kRoundTrips;

        platform::ScriptedDialogs dialogs;
        platform::RecordingCursor cursor;
        const platform::Files files = platform::Files::fromEnvironment();
        platform::QtClipboard clipboard;
        dialogs.expectFileDialog(QStringLiteral("D:\\New\\") + samplePath.section(QLatin1Char('\\'), -1));
        relink::frmMain window({ connector, dialogs, cursor, files, clipboard });
        if (!window.load())
            die(QStringLiteral("the window did not load: %1").arg(dialogs.unexpected().join(QLatin1Char(' '))));

        clock.restart();
        window.cmdUpdateCatalog_Click();
        const double mixedSeconds = double(clock.nsecsElapsed()) / 1e9;
        if (window.lblMessage->text() != QStringLiteral("Update is done!"))
            die(QStringLiteral("the pass ended with \"%1\"").arg(window.lblMessage->text()));
        const int moved = int(kRecords / kMatchEvery);
        if (!catalog.records().itemByID(sample.recordID()).asset().startsWith(QStringLiteral("D:\\New\\")))
            die(QStringLiteral("the pass did not relink the sample"));

        // Everything that matched lies in the new location now: in a second pass no record matches.
        clock.restart();
        window.cmdUpdateCatalog_Click();
        const double unmatchedUs = double(clock.nsecsElapsed()) / 1000.0 / kRecords;

        std::printf("relink pass: %.0f records/s, %.1f us per unmatched record, round trip %.1f us\n",
            kRecords / mixedSeconds, unmatchedUs, roundTripUs);
        std::printf("(%d records, %d relinked; goal: at most 3 round trips per unmatched record, here %.2f)\n",
            kRecords, moved, unmatchedUs / roundTripUs);
        application->call(automation::Member::named(QStringLiteral("Quit")));
    }
    if (!bench::waitForQuit(host))
        status = 1;
    return status;
}

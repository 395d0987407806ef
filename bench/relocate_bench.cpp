// Relocate Directory against a real `velmora serve` process: 10,000 small files with two records each, moved
// once within one file system and once onto another (the temporary folder's disk to /dev/shm). Prints
//   relocate: N files, same fs X× mv, across fs Y× copy+fsync floor, rewrite Z us per record
// where the floors are measured in the same run on an identical fixture: `mv` of a folder's contents, and a copy
// of each file with an fsync, then the deletion of the original. The rewrite is the time from the end of the move
// to the end of the command (every record re-pointed), per record; a round trip is one property get. The host
// batches its commits during the moves (SaveChangesImmediately off), so the figure is the tool's and not the
// host's fsync; the cost of a put with immediate commits is printed beside it.

#include "benchhost.h"
#include "relocate/RelocateDirectory/frmmain.h"

#include "automation/client.h"
#include "automation/runtimedir.h"
#include "platform/files.h"
#include "platform/qtclipboard.h"
#include "platform/qtshellmove.h"
#include "platform/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

namespace {

constexpr int kFiles = 10000;
constexpr int kRecordsPerFile = 2;
constexpr int kRoundTrips = 5000;
constexpr int kPuts = 1000;

int countFiles(const QString& folder)
{
    return int(QDir(folder).entryList(QDir::Files | QDir::Hidden).size());
}

// The time from the start of the move to its end, and when it ended.
class TimedMove : public platform::ShellMove
{
public:
    explicit TimedMove(platform::ShellMove& inner)
        : m_inner(inner)
    {
        m_clock.start();
    }
    platform::FolderMoveResult moveContents(const QString& from, const QString& to, QWidget* owner) override
    {
        const qint64 start = m_clock.nsecsElapsed();
        platform::FolderMoveResult result = m_inner.moveContents(from, to, owner);
        m_end = m_clock.nsecsElapsed();
        m_moveNs = m_end - start;
        m_result = result;
        return result;
    }
    qint64 now() const { return m_clock.nsecsElapsed(); }
    qint64 moveNs() const { return m_moveNs; }
    qint64 endNs() const { return m_end; }
    const platform::FolderMoveResult& result() const { return m_result; }

private:
    platform::ShellMove& m_inner;
    QElapsedTimer m_clock;
    qint64 m_moveNs = 0;
    qint64 m_end = 0;
    platform::FolderMoveResult m_result;
};

// The floor across file systems: each file copied with an fsync, then the original deleted.
double copyFsyncFloorSeconds(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        bench::fail(QStringLiteral("cannot create %1").arg(to));
    std::array<char, 1 << 16> buffer;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray source = QFile::encodeName(from + u'/' + bench::pageName(i));
        const QByteArray target = QFile::encodeName(to + u'/' + bench::pageName(i));
        const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (in < 0 || out < 0)
            bench::fail(QStringLiteral("floor copy: cannot open %1").arg(QString::fromLocal8Bit(source)));
        for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
            if (::write(out, buffer.data(), size_t(n)) != n)
                bench::fail(QStringLiteral("floor copy: write failed"));
        if (::fsync(out) != 0)
            bench::fail(QStringLiteral("floor copy: fsync failed"));
        ::close(out);
        ::close(in);
        if (::unlink(source.constData()) != 0)
            bench::fail(QStringLiteral("floor copy: cannot delete the original"));
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

double mvFloorSeconds(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        bench::fail(QStringLiteral("cannot create %1").arg(to));
    QProcess mv;
    mv.setWorkingDirectory(from);
    QElapsedTimer clock;
    clock.start();
    mv.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("exec mv -t \"$0\" -- *"), to });
    if (!mv.waitForFinished(120000) || mv.exitCode() != 0)
        bench::fail(QStringLiteral("mv failed: %1").arg(QString::fromLocal8Bit(mv.readAllStandardError())));
    return double(clock.nsecsElapsed()) / 1e9;
}

struct Run
{
    double moveSeconds = 0;
    double rewriteUsPerRecord = 0;
    double readUsPerRecord = 0;
};

Run timedRelocation(relocate::frmMain& window, TimedMove& timed, platform::ScriptedDialogs& dialogs,
    const QString& from, const QString& to)
{
    window.txtSourceFolder->setText(from);
    window.txtDestinationFolder->setText(to);
    dialogs.expectMessageBox(platform::Answer::OK, QStringLiteral("Finished!"));
    const qint64 start = timed.now();
    window.cmdMove_Click();
    const qint64 end = timed.now();
    if (!dialogs.unexpected().isEmpty())
        bench::fail(QStringLiteral("the move did not finish: %1").arg(dialogs.unexpected().join(u' ')));
    if (timed.result().filesMoved() != kFiles)
        bench::fail(QStringLiteral("%1 files moved instead of %2").arg(timed.result().filesMoved()).arg(kFiles));
    const int records = kFiles * kRecordsPerFile;
    Run run;
    run.moveSeconds = double(timed.moveNs()) / 1e9;
    run.rewriteUsPerRecord = double(end - timed.endNs()) / 1000.0 / records;
    run.readUsPerRecord = double(timed.endNs() - timed.moveNs() - start) / 1000.0 / records;
    return run;
}

int measure(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const bench::Scratch scratch({ "d" });
    QTemporaryDir shm(QStringLiteral("/dev/shm/velmora-bench-XXXXXX"));
    if (!shm.isValid())
        bench::fail(QStringLiteral("cannot create a temporary folder in /dev/shm"));
    struct stat a;
    struct stat b;
    if (::stat(QFile::encodeName(scratch.path(QStringLiteral("d"))).constData(), &a) != 0
        || ::stat(QFile::encodeName(shm.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        bench::fail(QStringLiteral("the temporary folder and /dev/shm lie on one file system"));
    const QString d = scratch.path(QStringLiteral("d"));
    const QString drives = scratch.mapDrives({ { 'D', d }, { 'E', shm.path() } });
    bench::writePages(d + QStringLiteral("/Src"), kFiles);
    // Each floor is measured once before and once after the tool's move, on fixtures of their own; the faster
    // counts, so that a busy moment of the machine cannot flatter the tool.
    for (const char* floor : { "/MvSrc1", "/MvSrc2", "/CopySrc1", "/CopySrc2" })
        bench::writePages(d + QLatin1String(floor), kFiles);
    QDir().mkpath(d + QStringLiteral("/Dst"));
    QDir().mkpath(shm.path() + QStringLiteral("/Archive"));

    bench::Host host(bench::withDrives(drives), scratch.runtime(), scratch.state());

    int status = 0;
    {
        automation::SocketConnector connector(scratch.runtime());
        const automation::DispatchPtr application = connector.createObject(automation::kApplicationProgId);
        const common::Application app(application);
        const common::Catalog catalog(bench::createCatalog(application, scratch.path(QStringLiteral("relocate.vcat"))));
        // Two records for every file: the second cataloging adds duplicates.
        app.catalogingOptions().setAddDuplicateAssets(true);
        catalog.catalogAsset(QStringLiteral("D:\\Src"));
        catalog.catalogAsset(QStringLiteral("D:\\Src"));
        app.catalogingOptions().setAddDuplicateAssets(false);
        const common::Records records = catalog.records();
        if (records.count() != kFiles * kRecordsPerFile)
            bench::fail(QStringLiteral("the catalog holds %1 records instead of %2")
                            .arg(records.count())
                            .arg(kFiles * kRecordsPerFile));
        const common::Record sample = records.item(0);

        const double roundTripUs = bench::microsecondsEach(kRoundTrips, [&](int) { sample.asset(); });
        // The call the rewrite makes: a put of Asset, which the host commits at once (SaveChangesImmediately).
        const QString samplePath = sample.asset();
        const double immediatePutUs = bench::microsecondsEach(kPuts, [&](int) { sample.setAsset(samplePath); });
        // The moves run with the host's changes batched, as the Throughput Preset sets a catalog up: with every
        // change committed at once, each put waits for the host's own fsync, which no tool can do anything about.
        catalog.setSaveChangesImmediately(false);
        const double putUs = bench::microsecondsEach(kPuts, [&](int) { sample.setAsset(samplePath); });

        platform::ScriptedDialogs dialogs;
        platform::RecordingCursor cursor;
        const platform::Files files = platform::Files::fromEnvironment();
        platform::QtShellMove real(files);
        TimedMove timed(real);
        platform::QtClipboard clipboard;
        relocate::frmMain window({ .connector = connector,
            .dialogs = dialogs,
            .cursor = cursor,
            .files = files,
            .clipboard = clipboard,
            .shellMove = timed });

        double mv = mvFloorSeconds(d + QStringLiteral("/MvSrc1"), d + QStringLiteral("/MvDst1"));
        const Run same = timedRelocation(window, timed, dialogs, QStringLiteral("D:\\Src"), QStringLiteral("D:\\Dst"));
        mv = std::min(mv, mvFloorSeconds(d + QStringLiteral("/MvSrc2"), d + QStringLiteral("/MvDst2")));
        double copy = copyFsyncFloorSeconds(d + QStringLiteral("/CopySrc1"), shm.path() + QStringLiteral("/Copy1"));
        const Run across
            = timedRelocation(window, timed, dialogs, QStringLiteral("D:\\Dst"), QStringLiteral("E:\\Archive"));
        copy = std::min(
            copy, copyFsyncFloorSeconds(d + QStringLiteral("/CopySrc2"), shm.path() + QStringLiteral("/Copy2")));
        if (!catalog.records().item(kFiles).asset().startsWith(QStringLiteral("E:\\Archive\\")))
            bench::fail(QStringLiteral("the records were not re-pointed: %1").arg(sample.asset()));
        if (countFiles(shm.path() + QStringLiteral("/Archive")) != kFiles
            || countFiles(d + QStringLiteral("/Dst")) != 0)
            bench::fail(QStringLiteral("the files are not where they should be"));

        // A put that re-points a record, as each record of the rewrite gets: the host checks the file and updates
        // its index.
        const QString first = QStringLiteral("E:\\Archive\\") + bench::pageName(0);
        const QString second = QStringLiteral("E:\\Archive\\") + bench::pageName(1);
        const double repointUs
            = bench::microsecondsEach(kPuts, [&](int i) { sample.setAsset(i % 2 ? first : second); });
        sample.setAsset(first);

        const double rewrite = (same.rewriteUsPerRecord + across.rewriteUsPerRecord) / 2;
        std::printf("relocate: %d files, same fs %.2f\u00d7 mv, across fs %.2f\u00d7 copy+fsync floor, rewrite %.1f us "
                    "per record\n",
            kFiles, same.moveSeconds / mv, across.moveSeconds / copy, rewrite);
        std::printf("(%d records; move %.3f s vs mv %.3f s; across %.3f s vs floor %.3f s; rewrite %.1f / %.1f us "
                    "same / across, reading before the move %.1f us per record; a get %.1f us, a put of Asset %.1f "
                    "us, one that re-points %.1f us (%.1f us while the host commits each change at once), so the "
                    "rewrite is %.2f gets or %.2f re-pointing puts; goals: 2x, 1.5x, 2 round trips)\n",
            kFiles * kRecordsPerFile, same.moveSeconds, mv, across.moveSeconds, copy, same.rewriteUsPerRecord,
            across.rewriteUsPerRecord, (same.readUsPerRecord + across.readUsPerRecord) / 2, roundTripUs, putUs,
            repointUs, immediatePutUs, rewrite / roundTripUs, rewrite / repointUs);
        catalog.callByName(QStringLiteral("SaveChanges"));
        application->call(automation::Member::named(QStringLiteral("Quit")));
    }
    if (!host.waitForQuit())
        status = 1;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run("velmora_bench_relocate", [&] { return measure(argc, argv); });
}

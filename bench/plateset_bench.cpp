// The three plate-set tools against a real `velmora serve` process: 1,000 selected records, each an EPS main
// file with its four plates, moved by Transfer Plate Sets, the moved sets copied by Duplicate Plate Sets, and the
// moved sets deleted by Purge Plate Sets. Each is set against its floor, measured in the same run on a set of
// identical files, batch by batch: a copy with fsync followed by a delete, a copy with fsync, a delete. Prints
//   plateset: transfer X× floor, duplicate Y× floor, purge Z× floor
// and a line with the times and the automation round trips per record.

#include "benchhost.h"
#include "plateset/DuplicatePlateSets/module.h"
#include "plateset/PurgePlateSets/module.h"
#include "plateset/TransferPlateSets/module.h"

#include "automation/client.h"
#include "automation/interceptor.h"
#include "automation/runtimedir.h"
#include "common/choosefolder.h"
#include "common/hostobjects.h"
#include "common/toolentry.h"
#include "platform/files.h"
#include "platform/scriptedclipboard.h"
#include "platform/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace velmora;

namespace {

// A thousand records unless the first argument says otherwise (for a quick look).
int kRecords = 1000;
constexpr int kBatch = 100;
constexpr std::array<const char*, 5> kSet = { ".eps", ".C", ".M", ".Y", ".K" };

QString baseName(int i)
{
    return QStringLiteral("Page%1").arg(i, 4, 10, QLatin1Char('0'));
}

// One separation set: an EPS main file of some 20 KB and four plates of some 8 KB, as a small job has them.
void writeSet(const QString& folder, int i)
{
    static const QByteArray main = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n%%EndComments\n"
        + QByteArray(20 * 1024, '%') + "\n%%EOF\n";
    static const QByteArray plate = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n%%EndComments\n"
        + QByteArray(8 * 1024, '%') + "\n%%EOF\n";
    for (const char* suffix : kSet)
        bench::writeFile(folder + u'/' + baseName(i) + QLatin1String(suffix), suffix == kSet[0] ? main : plate);
}

QStringList setFiles(const QString& folder)
{
    QStringList out;
    for (int i = 0; i < kRecords; ++i)
        for (const char* suffix : kSet)
            out << folder + u'/' + baseName(i) + QLatin1String(suffix);
    return out;
}

// The floor of one file: what any copy must do to be on the disk, and a delete.
void floorCopy(const QString& from, const QString& to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        bench::fail(QStringLiteral("floor: cannot open %1 or %2").arg(from, to));
    std::array<char, 64 * 1024> buffer;
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
        if (::write(out, buffer.data(), size_t(n)) != n)
            bench::fail(QStringLiteral("floor: cannot write %1").arg(to));
    if (::fsync(out) != 0)
        bench::fail(QStringLiteral("floor: cannot flush %1").arg(to));
    ::close(in);
    ::close(out);
}

double seconds(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

// Counts the automation calls a tool makes, on top of the socket connector.
class CountingConnector : public automation::Connector
{
public:
    explicit CountingConnector(automation::Connector& inner)
        : m_inner(inner)
    {
    }
    automation::DispatchPtr createObject(const QString& progId) override
    {
        return m_interceptor.wrap(m_inner.createObject(progId));
    }
    qsizetype calls() const { return m_interceptor.calls().size(); }
    void clear() { m_interceptor.clearLog(); }

private:
    automation::Connector& m_inner;
    automation::Interceptor m_interceptor;
};

// The person at the folder chooser: opens the folder and chooses it.
void chooseWhenAsked(const QString& folder)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, folder] {
        auto* chooser = qobject_cast<common::ChooseFolder*>(QApplication::activeModalWidget());
        if (!chooser || !chooser->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        chooser->Dir1->setPath(folder);
        chooser->btnChoose->click();
    });
    timer->start(0);
}

struct Run
{
    double seconds = 0;
    qsizetype calls = 0;

    Run& operator+=(const Run& more)
    {
        seconds += more.seconds;
        calls += more.calls;
        return *this;
    }
};

Run runTool(const common::ToolRoutine& routine, const char* name, CountingConnector& connector,
    platform::Dialogs& dialogs, platform::Cursor& cursor, const platform::Files& files)
{
    // The tools use no clipboard; the set of services holds one all the same.
    platform::ScriptedClipboard clipboard;
    connector.clear();
    QElapsedTimer clock;
    clock.start();
    const int code = common::runGuarded(name, routine, { connector, dialogs, cursor, files, clipboard });
    const Run r { seconds(clock), connector.calls() };
    if (code != 0)
        bench::fail(QStringLiteral("%1 ended with %2").arg(QString::fromLatin1(name)).arg(code));
    return r;
}

int measure(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        kRecords = std::max(1, std::atoi(argv[1]));

    const bench::Scratch scratch({ "d/Jobs", "d/Floor", "e/Moved", "e/Copies", "e/FloorMoved", "e/FloorCopies" });
    const QString drives
        = scratch.mapDrives({ { 'D', scratch.path(QStringLiteral("d")) }, { 'E', scratch.path(QStringLiteral("e")) } });
    for (int i = 0; i < kRecords; ++i) {
        writeSet(scratch.path(QStringLiteral("d/Jobs")), i);
        writeSet(scratch.path(QStringLiteral("d/Floor")), i);
    }
    ::sync();

    bench::Host host(bench::withDrives(drives), scratch.runtime(), scratch.state());

    int status = 0;
    {
        automation::SocketConnector socket(scratch.runtime());
        CountingConnector connector(socket);
        const automation::DispatchPtr application = socket.createObject(automation::kApplicationProgId);
        const common::Catalog catalog(bench::createCatalog(application, scratch.path(QStringLiteral("plates.vcat"))));
        for (int i = 0; i < kRecords; ++i)
            catalog.catalogAsset(QStringLiteral("D:\\Jobs\\") + baseName(i) + QStringLiteral(".eps"));
        if (catalog.records().count() != kRecords)
            bench::fail(QStringLiteral("the catalog holds %1 records").arg(catalog.records().count()));
        QStringList ids;
        const common::Records records = catalog.records();
        for (int i = 0; i < kRecords; ++i)
            ids << QString::number(records.item(i).recordID());

        // The unit a tool's record is made of: one property get, and the selected record at an index.
        const common::Record sample = records.item(0);
        const double assetUs = bench::microsecondsEach(1000, [&](int) { sample.asset(); });
        catalog.callByName(QStringLiteral("SelectAllRecords"));
        const double itemUs
            = bench::microsecondsEach(1000, [&](int i) { catalog.selectedRecords().item(i % kRecords); });

        platform::ScriptedDialogs dialogs;
        platform::RecordingCursor cursor;
        const platform::Files files = platform::Files::fromEnvironment();
        const QStringList floor = setFiles(scratch.path(QStringLiteral("d/Floor")));
        const QStringList floorMoved = setFiles(scratch.path(QStringLiteral("e/FloorMoved")));
        const QStringList floorCopies = setFiles(scratch.path(QStringLiteral("e/FloorCopies")));

        // In batches, each tool beside its floor, so that the load of a shared machine weighs on both alike.
        Run transfer, duplicate, purge;
        double moveFloor = 0, copyFloor = 0, deleteFloor = 0;
        for (int first = 0; first < kRecords; first += kBatch) {
            const int last = std::min(kRecords, first + kBatch);
            const qsizetype from = qsizetype(first) * qsizetype(kSet.size());
            const qsizetype to = qsizetype(last) * qsizetype(kSet.size());
            catalog.callByName(
                QStringLiteral("SelectRecordsByID"), { automation::Variant(ids.mid(first, last - first).join(u',')) });

            // Which of the two goes first alternates from batch to batch: whatever one leaves the disk to finish
            // (blocks to discard, pages to write back) then weighs on the floor and the tool alike.
            const bool floorFirst = (first / kBatch) % 2 == 0;
            auto inTurn = [floorFirst](const std::function<void()>& floorPart, const std::function<void()>& toolPart) {
                if (floorFirst) {
                    floorPart();
                    toolPart();
                } else {
                    toolPart();
                    floorPart();
                }
            };
            inTurn(
                [&] {
                    QElapsedTimer clock;
                    clock.start();
                    for (qsizetype i = from; i < to; ++i) {
                        floorCopy(floor[i], floorMoved[i]);
                        if (::unlink(QFile::encodeName(floor[i]).constData()) != 0)
                            bench::fail(QStringLiteral("floor: cannot delete %1").arg(floor[i]));
                    }
                    moveFloor += seconds(clock);
                },
                [&] {
                    chooseWhenAsked(QStringLiteral("E:\\Moved"));
                    transfer
                        += runTool(transferplatesets::Main, "TransferPlateSets", connector, dialogs, cursor, files);
                });
            inTurn(
                [&] {
                    QElapsedTimer clock;
                    clock.start();
                    for (qsizetype i = from; i < to; ++i)
                        floorCopy(floorMoved[i], floorCopies[i]);
                    copyFloor += seconds(clock);
                },
                [&] {
                    chooseWhenAsked(QStringLiteral("E:\\Copies"));
                    duplicate
                        += runTool(duplicateplatesets::Main, "DuplicatePlateSets", connector, dialogs, cursor, files);
                });
            // The moved files go, as Purge Plate Sets deletes the moved sets: the floor's files live the same life
            // as the tools' (moved, copied, the moved ones deleted), so that every folder on both sides ends up
            // the same and the file system's work for each new file is alike too.
            inTurn(
                [&] {
                    QElapsedTimer clock;
                    clock.start();
                    for (qsizetype i = from; i < to; ++i)
                        if (::unlink(QFile::encodeName(floorMoved[i]).constData()) != 0)
                            bench::fail(QStringLiteral("floor: cannot delete %1").arg(floorMoved[i]));
                    deleteFloor += seconds(clock);
                },
                [&] {
                    dialogs.expectMessageBox(platform::Answer::Yes);
                    purge += runTool(purgeplatesets::Main, "PurgePlateSets", connector, dialogs, cursor, files);
                });
        }
        const qsizetype files5 = qsizetype(kRecords) * qsizetype(kSet.size());
        if (!QDir(scratch.path(QStringLiteral("d/Jobs"))).entryList(QDir::Files).isEmpty()
            || !QDir(scratch.path(QStringLiteral("e/Moved"))).entryList(QDir::Files).isEmpty()
            || QDir(scratch.path(QStringLiteral("e/Copies"))).entryList(QDir::Files).size() != files5)
            bench::fail(QStringLiteral("the tools did not move, copy and delete every file"));
        if (catalog.records().count() != 0)
            bench::fail(QStringLiteral("Purge Plate Sets left %1 records").arg(catalog.records().count()));
        if (!dialogs.unexpected().isEmpty())
            bench::fail(dialogs.unexpected().join(u' '));

        std::printf("plateset: transfer %.2f× floor, duplicate %.2f× floor, purge %.2f× floor\n",
            transfer.seconds / moveFloor, duplicate.seconds / copyFloor, purge.seconds / deleteFloor);
        std::printf("(%d records of 5 files in batches of %d; transfer %.0f ms (floor %.0f), duplicate %.0f ms (floor "
                    "%.0f), purge %.0f ms (floor %.0f); round trips per record: transfer %.1f, duplicate %.1f, purge "
                    "%.1f; goal: at most 1.5× floor and 10 round trips)\n",
            kRecords, kBatch, transfer.seconds * 1e3, moveFloor * 1e3, duplicate.seconds * 1e3, copyFloor * 1e3,
            purge.seconds * 1e3, deleteFloor * 1e3, double(transfer.calls) / kRecords,
            double(duplicate.calls) / kRecords, double(purge.calls) / kRecords);
        std::printf("(one Asset get %.0f us, one selected record by index %.0f us)\n", assetUs, itemUs);
        application->call(automation::Member::named(QStringLiteral("Quit")));
    }
    if (!host.waitForQuit())
        status = 1;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run("velmora_bench_plateset", [&] { return measure(argc, argv); });
}

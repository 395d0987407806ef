// Drop Watch against a real `velmora serve` process. Prints
//   dropwatch: idle check X us, 1000-file drop Y× host catalog, self-made scans Z
// X: one check of a folder that did not change (no connection may be made);
// Y: the checks from the drop of 1,000 pictures until all are cataloged, against `velmora catalog` of the same
//    folder into a fresh catalog, measured in the same run (five alternating rounds, the best of each side);
// Z: scans after the drop was cataloged that nothing but our own work could have caused.
// Goals: X under 1000, Y at most 1.15, Z 0.

#include "benchhost.h"
#include "dropwatch/DropWatch/frmmain.h"

#include "automation/client.h"
#include "automation/runtimedir.h"
#include "platform/files.h"
#include "platform/qtclipboard.h"
#include "platform/scripteddialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace velmora;

namespace {

constexpr int kFiles = 1000;
constexpr int kIdleChecks = 2000;
constexpr int kChecksAfter = 5;
constexpr int kRounds = 5;

// Counts the connections a check makes.
class CountingConnector : public automation::Connector
{
public:
    explicit CountingConnector(automation::Connector& inner)
        : m_inner(inner)
    {
    }
    automation::DispatchPtr createObject(const QString& progId) override
    {
        ++m_count;
        return m_inner.createObject(progId);
    }
    int count() const { return m_count; }

private:
    automation::Connector& m_inner;
    int m_count = 0;
};

void ageFolder(const QString& native)
{
    const timespec back { ::time(nullptr) - 3600, 0 };
    const timespec times[2] = { back, back };
    if (::utimensat(AT_FDCWD, QFile::encodeName(native).constData(), times, 0) != 0)
        bench::fail(QStringLiteral("cannot set the times of %1").arg(native));
}

QProcessEnvironment environment(const QString& drives, const QString& runtime)
{
    QProcessEnvironment env = bench::withDrives(drives);
    env.insert(QStringLiteral("VELMORA_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

int measure(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const bench::Scratch scratch({ "c/Drop", "pictures" });
    const QString drives = scratch.mapDrives({ { 'C', scratch.path(QStringLiteral("c")) } });
    const QString runtime = scratch.runtime();

    // The pictures are made beforehand and moved in at once, as a drop from another folder of the drive arrives.
    for (int i = 0; i < kFiles; ++i) {
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i % 360, 128 + i % 128, 200));
        const QString name = QStringLiteral("pictures/drop-%1.png").arg(i, 4, 10, QLatin1Char('0'));
        if (!picture.save(scratch.path(name)))
            bench::fail(QStringLiteral("cannot write %1").arg(name));
    }

    bench::Host host(environment(drives, runtime), runtime, scratch.state());

    auto verb = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(environment(drives, runtime));
        p.start(QStringLiteral(VELMORA_BINARY), QStringList { QStringLiteral("--runtime-dir"), runtime } + args);
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            bench::fail(QStringLiteral("velmora %1 failed: %2")
                            .arg(args.join(u' '), QString::fromLocal8Bit(p.readAllStandardError())));
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    };

    int status = 0;
    {
        automation::SocketConnector socket(runtime);
        CountingConnector connector(socket);
        platform::ScriptedDialogs dialogs;
        platform::RecordingCursor cursor;
        const platform::Files files = platform::Files::fromEnvironment();
        platform::QtClipboard clipboard;
        const automation::DispatchPtr application = socket.createObject(automation::kApplicationProgId);
        auto records = [&] {
            const common::Catalog front(application->get(automation::Member::id(7)).toObject());
            return front.records().count();
        };

        dropwatch::frmMain window({ connector, dialogs, cursor, files, clipboard });
        auto move = [&](const QString& from, const QString& to) {
            for (int i = 0; i < kFiles; ++i) {
                const QString name = QStringLiteral("/drop-%1.png").arg(i, 4, 10, QLatin1Char('0'));
                if (!QFile::rename(scratch.path(from + name), scratch.path(to + name)))
                    bench::fail(QStringLiteral("cannot move %1").arg(name));
            }
        };

        // Rounds alternate between the two, each into a fresh catalog; the best of each counts, so that a disk
        // busy with someone else's writes during one round does not decide the figure.
        double bestDrop = 1e9;
        double bestFloor = 1e9;
        int selfMade = 0;
        int checks = 0;
        QStringList rounds;
        QElapsedTimer clock;
        for (int round = 0; round < kRounds; ++round) {
            verb({ QStringLiteral("create"), scratch.path(QStringLiteral("watched-%1.vcat").arg(round)) });
            ageFolder(scratch.path(QStringLiteral("c/Drop")));
            window.txtWatchFolder->setText(QStringLiteral("C:\\Drop"));
            window.txtFrequency->setText(QStringLiteral("1"));
            window.cmdStart_Click();
            if (!window.Timer1->isActive())
                bench::fail(QStringLiteral("watching did not start: %1").arg(dialogs.unexpected().join(u' ')));

            // The drop: every picture renamed into the folder in one go, as a move from elsewhere on the drive.
            move(QStringLiteral("pictures"), QStringLiteral("c/Drop"));
            const int before = connector.count();
            clock.start();
            checks = 0;
            while (records() < kFiles) {
                window.Timer1_Timer();
                if (++checks > 10)
                    bench::fail(QStringLiteral("after %1 checks only %2 of %3 files are cataloged")
                                    .arg(checks)
                                    .arg(records())
                                    .arg(kFiles));
            }
            const double drop = double(clock.nsecsElapsed()) / 1e9;
            const int scansForDrop = connector.count() - before;
            for (int i = 0; i < kChecksAfter; ++i)
                window.Timer1_Timer();
            selfMade += connector.count() - before - scansForDrop;
            window.cmdStop_Click();

            // The floor: the host's own cataloging of the same folder into a fresh catalog.
            verb({ QStringLiteral("create"), scratch.path(QStringLiteral("floor-%1.vcat").arg(round)) });
            const double floor = bench::secondsOf([&] {
                verb({ QStringLiteral("catalog"), QStringLiteral("C:\\Drop") });
            });
            if (records() != kFiles)
                bench::fail(QStringLiteral("velmora catalog cataloged %1 of %2 files").arg(records()).arg(kFiles));
            move(QStringLiteral("c/Drop"), QStringLiteral("pictures"));

            bestDrop = std::min(bestDrop, drop);
            bestFloor = std::min(bestFloor, floor);
            rounds << QStringLiteral("%1 s against %2 s (%3 checks, %4 scans)")
                          .arg(drop, 0, 'f', 2)
                          .arg(floor, 0, 'f', 2)
                          .arg(checks)
                          .arg(scansForDrop);
        }

        // A folder that does not change: the stamp alone, no connection.
        verb({ QStringLiteral("create"), scratch.path(QStringLiteral("idle.vcat")) });
        ageFolder(scratch.path(QStringLiteral("c/Drop")));
        window.cmdStart_Click();
        const int beforeIdle = connector.count();
        const double idleUs = bench::microsecondsEach(kIdleChecks, [&](int) { window.Timer1_Timer(); });
        const int idleConnections = connector.count() - beforeIdle;

        std::printf("dropwatch: idle check %.1f us, 1000-file drop %.2f× host catalog, self-made scans %d\n", idleUs,
            bestDrop / bestFloor, selfMade);
        std::printf("(best of %d rounds; drop against velmora catalog: %s; idle checks connected %d times; goals: idle "
                    "under 1000 us with no connection, drop at most 1.15×, no self-made scan)\n",
            kRounds, qPrintable(rounds.join(QStringLiteral("; "))), idleConnections);
        if (idleConnections != 0)
            status = 1;
        application->call(automation::Member::named(QStringLiteral("Quit")));
    }
    if (!host.waitForQuit())
        status = 1;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run("velmora_bench_dropwatch", [&] { return measure(argc, argv); });
}

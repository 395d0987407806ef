// Preview Stamper's run against a real `velmora serve` process on an X server of its own (Xvfb, started and
// stopped here): a 128 x 128 JPEG stamped on every record of a catalog, each record one clipboard hand-over from
// the tool to the host and one PasteThumbnail call. Prints
//   stamp: N records, X ms per record
//   (goal: at most 20 ms per record; in the same run one property get takes R us, one hand-over H ms)
//   stamp: 6000x4000 JPEG, N records, X ms per record
//   (goal: at most 20 ms per record and 1 s before the first record; the first record was reached after F ms)
// where the hand-over is the tool putting the picture on the clipboard and the host's PasteThumbnail on one
// record, measured outside the window.

#include "benchhost.h"
#include "editors/PreviewStamper/frmmain.h"

#include "automation/client.h"
#include "automation/runtimedir.h"
#include "platform/files.h"
#include "platform/qtclipboard.h"
#include "platform/scripteddialogs.h"
#include "support/privatexserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace velmora;

namespace {

// Both the number of pages written and the divisor of the per-record time, so the selection is
// checked against it before anything is timed.
constexpr int kRecords = 300;
constexpr int kRoundTrips = 2000;
constexpr int kHandOvers = 100;

int measure(int argc, char** argv)
{
    velmora::testing::PrivateXServer x;
    QString error;
    if (!x.start(error))
        bench::fail(error);
    qputenv("DISPLAY", x.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 0;
    {
        QApplication app(argc, argv);

        const bench::Scratch scratch({ "c/Pages", "c/Pictures" });
        scratch.mapDrives({ { 'C', scratch.path(QStringLiteral("c")) } });
        for (int i = 0; i < kRecords; ++i)
            bench::writeFile(
                scratch.path(QStringLiteral("c/Pages/page-%1.txt").arg(i, 4, 10, QLatin1Char('0'))), "stamp page\n");
        QImage drawn(128, 128, QImage::Format_RGB32);
        drawn.fill(QColor(40, 90, 160));
        {
            QPainter painter(&drawn);
            painter.fillRect(10, 10, 60, 40, QColor(240, 200, 40));
            painter.fillRect(70, 80, 50, 40, QColor(180, 30, 50));
        }
        if (!drawn.save(scratch.path(QStringLiteral("c/Pictures/stamp.jpg")), "JPEG", 90))
            bench::fail(QStringLiteral("cannot write the picture"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        bench::Host host(env, scratch.runtime(), scratch.state());

        {
            automation::SocketConnector connector(scratch.runtime());
            const automation::DispatchPtr application = connector.createObject(automation::kApplicationProgId);
            const common::Catalog catalog(
                bench::createCatalog(application, scratch.path(QStringLiteral("stamp.vcat"))));
            catalog.catalogAsset(QStringLiteral("C:\\Pages"));
            catalog.callByName(QStringLiteral("SelectAllRecords"));
            const common::Records selected = catalog.selectedRecords();
            if (selected.count() != kRecords)
                bench::fail(
                    QStringLiteral("%1 records are selected instead of %2").arg(selected.count()).arg(kRecords));

            // The floors: one property get, and one hand-over with its call outside the window.
            const common::Record first = selected.item(0);
            const double roundTripUs = bench::microsecondsEach(kRoundTrips, [&](int) { first.asset(); });
            platform::QtClipboard clipboard;
            const QImage picture(scratch.path(QStringLiteral("c/Pictures/stamp.jpg")));
            const double handOverMs = bench::microsecondsEach(kHandOvers, [&](int) {
                clipboard.setBitmap(picture);
                first.pasteThumbnail();
            }) / 1000.0;

            platform::ScriptedDialogs dialogs;
            platform::RecordingCursor cursor;
            const platform::Files files = platform::Files::fromEnvironment();
            dialogs.expectFileDialog(QStringLiteral("C:\\Pictures\\stamp.jpg"));
            previewstamper::frmMain window({ connector, dialogs, cursor, files, clipboard });
            window.show();
            QCoreApplication::processEvents();
            QElapsedTimer clock;
            clock.start();
            window.cmdAssignThumbnail->click();
            const double perRecordMs = double(clock.nsecsElapsed()) / 1e6 / kRecords;
            if (window.lblMessage->text() != QStringLiteral("Import is done!") || dialogs.messageBoxes().size() != 0)
                bench::fail(QStringLiteral("the run ended with \"%1\" and %2 boxes")
                                .arg(window.lblMessage->text())
                                .arg(dialogs.messageBoxes().size()));
            const QString last = selected.item(kRecords - 1).callByName(QStringLiteral("ThumbnailPng")).toString();
            if (last.isEmpty())
                bench::fail(QStringLiteral("the last record got no thumbnail"));

            std::printf("stamp: %d records, %.1f ms per record\n", kRecords, perRecordMs);
            std::printf("(goal: at most 20 ms per record; in the same run one property get takes %.1f us, one "
                        "hand-over %.1f ms)\n",
                roundTripUs, handOverMs);
            std::fflush(stdout);

            // A camera's picture: 6000 x 4000, loaded and scaled once, then the same hand-over per record.
            {
                QImage camera(6000, 4000, QImage::Format_RGB32);
                QPainter painter(&camera);
                QLinearGradient ground(0, 0, 6000, 4000);
                ground.setColorAt(0, QColor(20, 60, 160));
                ground.setColorAt(1, QColor(230, 200, 90));
                painter.fillRect(camera.rect(), ground);
                painter.fillRect(400, 300, 2200, 1400, QColor(200, 30, 50));
                painter.end();
                // The detail of a real photograph, which is what makes its pictures large to hand over: small
                // patches of every colour, and a grain on top.
                quint32 seed = 12345;
                const auto next = [&seed] {
                    seed = seed * 1664525u + 1013904223u;
                    return seed >> 8;
                };
                {
                    QPainter detail(&camera);
                    for (int i = 0; i < 40000; ++i)
                        detail.fillRect(int(next() % 6000), int(next() % 4000), 8 + int(next() % 40),
                            8 + int(next() % 40), QColor::fromRgb(next() & 0xFFFFFF));
                }
                for (int y = 0; y < camera.height(); ++y) {
                    auto* line = reinterpret_cast<QRgb*>(camera.scanLine(y));
                    for (int x = 0; x < camera.width(); ++x) {
                        const int grain = int(next() % 33) - 16;
                        const QRgb p = line[x];
                        line[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                            std::clamp(qBlue(p) + grain, 0, 255));
                    }
                }
                if (!camera.save(scratch.path(QStringLiteral("c/Pictures/camera.jpg")), "JPEG", 90))
                    bench::fail(QStringLiteral("cannot write the camera picture"));
            }
            dialogs.expectFileDialog(QStringLiteral("C:\\Pictures\\camera.jpg"));
            double firstRecordMs = -1;
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (firstRecordMs < 0 && window.lblMessage->text() == QStringLiteral("Assigned: 1"))
                    firstRecordMs = double(clock.nsecsElapsed()) / 1e6;
            });
            watch.start(0);
            clock.restart();
            window.cmdAssignThumbnail->click();
            const double cameraPerRecordMs = double(clock.nsecsElapsed()) / 1e6 / kRecords;
            watch.stop();
            if (window.lblMessage->text() != QStringLiteral("Import is done!") || dialogs.messageBoxes().size() != 0)
                bench::fail(QStringLiteral("the camera run ended with \"%1\" and %2 boxes")
                                .arg(window.lblMessage->text())
                                .arg(dialogs.messageBoxes().size()));
            std::printf("stamp: 6000x4000 JPEG, %d records, %.1f ms per record\n", kRecords, cameraPerRecordMs);
            std::printf("(goal: at most 20 ms per record and 1 s before the first record; the first record was "
                        "reached after %.0f ms)\n",
                firstRecordMs);
            std::fflush(stdout);
            application->call(automation::Member::named(QStringLiteral("Quit")));
        }
        if (!host.waitForQuit())
            status = 1;
    }
    x.stop();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run("velmora_bench_stamp", [&] { return measure(argc, argv); });
}

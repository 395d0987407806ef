// Cataloging camera JPEGs with and without the previews they carry: 200 files of 6000 x 4000 pixels, each with a
// 240 x 160 EXIF preview, cataloged by an in-process host into a fresh catalog, once with StoredThumbnailUse 1
// (every picture decoded) and once with 0 (the preview stands for the picture). Prints
//   catalog: 200 6000x4000 JPEGs, stored previews off, X ms per file
//   catalog: 200 6000x4000 JPEGs, stored previews on, Y ms per file
// each the median of three runs.

#include "benchhost.h"
#include "exifjpeg.h"

#include "host/testing/inprocesshost.h"

#include "automation/dispatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;
using automation::Member;
using automation::Variant;

namespace {

constexpr int kFiles = 200;
constexpr int kRuns = 3;

QImage camera(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient ground(0, 0, size.width(), size.height());
    ground.setColorAt(0, QColor(20, 60, 160));
    ground.setColorAt(1, QColor(230, 200, 90));
    painter.fillRect(picture.rect(), ground);
    painter.fillRect(QRect(QPoint(size.width() / 15, size.height() / 13), size / 3), QColor(200, 30, 50));
    return picture;
}

double msPerFile(qint16 storedThumbnailUse, const QByteArray& file)
{
    host::testing::InProcessHost host;
    host.catalog();
    for (int i = 0; i < kFiles; ++i)
        host.writeFile(QStringLiteral("C:\\\\Camera\\\\IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')), file);
    const automation::DispatchPtr app = host.application();
    const automation::DispatchPtr options = app->get(Member::id(8)).toObject();
    options->put(Member::named(QStringLiteral("StoredThumbnailUse")), Variant(storedThumbnailUse));
    const automation::DispatchPtr catalog = app->get(Member::id(7)).toObject();
    QElapsedTimer clock;
    clock.start();
    const int added = catalog->call(Member::id(50), { Variant(QStringLiteral("C:\\\\Camera")) }).toInt();
    const double ms = double(clock.nsecsElapsed()) / 1e6 / kFiles;
    if (added != kFiles)
        bench::fail(QStringLiteral("not every file was cataloged"));
    return ms;
}

int measure(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QByteArray file = host::test::jpegWithPreview(camera({ 6000, 4000 }), camera({ 240, 160 }));
    for (const auto& [use, label] :
        { std::pair<qint16, const char*>(1, "off"), std::pair<qint16, const char*>(0, "on") }) {
        std::vector<double> runs;
        for (int run = 0; run < kRuns; ++run)
            runs.push_back(msPerFile(use, file));
        std::printf(
            "catalog: %d 6000x4000 JPEGs, stored previews %s, %.1f ms per file\n", kFiles, label, bench::median(runs));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::run("velmora_bench_storedthumbnail", [&] { return measure(argc, argv); });
}

/*
 * Makes small pictures from larger ones, turns them into bytes and back, and reduces a picture to
 * a 64-bit number for comparison. makeThumbnail scales a decoded picture, while embeddedPreview
 * may supply a small JPEG from the EXIF data to scale in its place. perceptualHash takes its
 * cosines from cosTable, and hammingDistance counts the bits in which two hashes differ. Nothing
 * is kept between calls except that table, which is built once.
 */
#include "thumbnail.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <libexif/exif-utils.h>

namespace velmora::host {

int thumbnailSide(qint16 quality)
{
    if (quality <= 0)
        return 128;
    if (quality == 1)
        return 192;
    return 256;
}

QImage makeThumbnail(const QImage& picture, int side)
{
    if (picture.isNull())
        return {};
    // A side of 256 turns 4000x3000 into 256x192; a 200x100 picture keeps its size, as neither
    // edge exceeds the side.
    QImage scaled = (picture.width() > side || picture.height() > side)
        ? picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : picture;
    // RGB32 has no alpha, so transparent pixels blend into the white below. Without the fill a new
    // QImage holds undefined pixels.
    QImage out(scaled.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, scaled);
    painter.end();
    return out;
}

QImage embeddedPreview(const QString& nativePath, QSize pictureSize, const QList<int>& sides)
{
    if (!pictureSize.isValid() || sides.isEmpty())
        return {};
    // The loader reads the file only up to the end of its EXIF block, a few kilobytes in.
    ExifLoader* loader = exif_loader_new();
    if (!loader)
        return {};
    exif_loader_write_file(loader, QFile::encodeName(nativePath).constData());
    ExifData* data = exif_loader_get_data(loader);
    // exif_loader_get_data hands over a reference of its own, so the loader can go before the data
    // is looked at.
    exif_loader_unref(loader);
    if (!data)
        return {};
    QImage preview;
    bool upright = true;
    // No orientation entry counts as upright. An entry of another type or count is refused before
    // exif_get_short reads its two bytes.
    if (ExifEntry* entry = exif_data_get_entry(data, EXIF_TAG_ORIENTATION))
        upright = entry->format == EXIF_FORMAT_SHORT && entry->components == 1
            && exif_get_short(entry->data, exif_data_get_byte_order(data)) == 1;
    if (upright && data->data && data->size > 0)
        preview = QImage::fromData(QByteArray(reinterpret_cast<const char*>(data->data), int(data->size)), "JPEG");
    // Released only now, because data->data belongs to it and fromData had to decode from it
    // first.
    exif_data_unref(data);
    if (preview.isNull())
        return {};
    for (const int side : sides) {
        // For a 6000x4000 picture and side 128 the wanted size is 128x85. A 160x120 preview is
        // large enough but would scale to 128x96, so it is turned down.
        const QSize want = (pictureSize.width() > side || pictureSize.height() > side)
            ? pictureSize.scaled(side, side, Qt::KeepAspectRatio)
            : pictureSize;
        if (preview.width() < want.width() || preview.height() < want.height())
            return {};
        // As makeThumbnail scales it.
        const QSize got = (preview.width() > side || preview.height() > side)
            ? preview.size().scaled(side, side, Qt::KeepAspectRatio)
            : preview.size();
        if (got != want)
            return {};
    }
    return preview;
}

QByteArray encodeThumbnail(const QImage& thumbnail, bool optimized)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // 80 is the JPEG quality; -1 leaves PNG at Qt's default.
    thumbnail.save(&buffer, optimized ? "JPEG" : "PNG", optimized ? 80 : -1);
    return bytes;
}

QImage decodeThumbnail(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

namespace {

constexpr int kN = 32;
constexpr int kLow = 8;

const std::array<std::array<double, kN>, kLow>& cosTable()
{
    // Built on the first call; C++ makes threads that arrive together wait for the one
    // initialization.
    static const auto table = [] {
        std::array<std::array<double, kN>, kLow> t {};
        for (int u = 0; u < kLow; ++u)
            for (int x = 0; x < kN; ++x)
                t[std::size_t(u)][std::size_t(x)] = std::cos((2 * x + 1) * u * std::numbers::pi / (2.0 * kN));
        return t;
    }();
    return table;
}

} // namespace

quint64 perceptualHash(const QImage& picture)
{
    if (picture.isNull())
        return 0;
    // Through RGB on white first, so that transparency and palettes count as they are seen.
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, picture);
    }
    const QImage small = flat.scaled(kN, kN, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
    std::array<std::array<double, kN>, kN> pixels {};
    for (int y = 0; y < kN; ++y) {
        const uchar* line = small.constScanLine(y);
        for (int x = 0; x < kN; ++x)
            pixels[std::size_t(y)][std::size_t(x)] = line[x];
    }
    const auto& c = cosTable();
    // Rows first, then columns, for the 8 lowest frequencies only.
    std::array<std::array<double, kLow>, kN> rows {};
    // Two passes take 32*8*32 + 8*8*32 = 10,240 products, against 65,536 for 64 sums over the
    // whole picture.
    for (int y = 0; y < kN; ++y)
        for (int u = 0; u < kLow; ++u) {
            double sum = 0;
            for (int x = 0; x < kN; ++x)
                sum += pixels[std::size_t(y)][std::size_t(x)] * c[std::size_t(u)][std::size_t(x)];
            rows[std::size_t(y)][std::size_t(u)] = sum;
        }
    std::array<double, kLow * kLow> coeffs {};
    for (int v = 0; v < kLow; ++v)
        for (int u = 0; u < kLow; ++u) {
            double sum = 0;
            for (int y = 0; y < kN; ++y)
                sum += rows[std::size_t(y)][std::size_t(u)] * c[std::size_t(v)][std::size_t(y)];
            coeffs[std::size_t(v * kLow + u)] = sum;
        }
    std::array<double, kLow * kLow - 1> ac {};
    std::copy(coeffs.begin() + 1, coeffs.end(), ac.begin());
    // Of the 63 values index 31 is the middle one; nth_element puts it there without sorting the
    // rest.
    std::nth_element(ac.begin(), ac.begin() + ac.size() / 2, ac.end());
    const double median = ac[ac.size() / 2];
    quint64 hash = 0;
    // Bit v * 8 + u belongs to vertical frequency v and horizontal frequency u, so bit 0 is the
    // constant term. Another order would make new hashes incomparable with old ones.
    for (std::size_t i = 0; i < coeffs.size(); ++i)
        if (coeffs[i] > median)
            hash |= quint64(1) << i;
    return hash;
}

int hammingDistance(quint64 a, quint64 b)
{
    // 0b1100 against 0b1010 leaves 0b0110, so two bits differ.
    return std::popcount(a ^ b);
}

} // namespace velmora::host

#pragma once

// A JPEG as a camera writes it: the picture, and in its EXIF block a small preview of its own (and an
// orientation), made with libexif. For the tests and the benchmark of cataloging with stored previews.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cstdlib>
#include <cstring>

namespace velmora::host::test {

inline QByteArray jpegBytes(const QImage& picture, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", quality);
    return bytes;
}

// `picture` as JPEG with `preview` as its EXIF thumbnail; orientation 0 leaves the tag out.
inline QByteArray jpegWithPreview(const QImage& picture, const QImage& preview, int orientation = 1)
{
    const QByteArray main = jpegBytes(picture);
    const QByteArray small = jpegBytes(preview, 85);
    ExifData* data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    if (orientation > 0) {
        ExifEntry* entry = exif_entry_new();
        exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
        exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
        exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
        exif_entry_unref(entry);
    }
    data->data = static_cast<unsigned char*>(std::malloc(std::size_t(small.size())));
    std::memcpy(data->data, small.constData(), std::size_t(small.size()));
    data->size = unsigned(small.size());
    unsigned char* block = nullptr;
    unsigned int length = 0;
    exif_data_save_data(data, &block, &length);
    exif_data_unref(data);
    // The EXIF block goes in an APP1 segment right after the start of the image.
    QByteArray out = main.left(2);
    const int segment = int(length) + 2;
    out.append(char(0xFF)).append(char(0xE1)).append(char(segment >> 8)).append(char(segment & 0xFF));
    out.append(reinterpret_cast<const char*>(block), int(length));
    std::free(block);
    out.append(main.mid(2));
    return out;
}

} // namespace velmora::host::test

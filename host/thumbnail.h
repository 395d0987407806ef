#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace velmora::host {

// Thumbnails are kept small, as a catalog's previews are: the longest side is 128 pixels at "normal"
// quality (0), 192 at 1 and 256 at 2 or more.
int thumbnailSide(qint16 quality);

// The picture scaled down (never up) to fit a square of `side` pixels, on a white ground where it was
// transparent.
QImage makeThumbnail(const QImage& picture, int side);

// The preview a JPEG carries in its EXIF data (the thumbnail a camera stores beside the picture), when it can
// stand for the picture at every side in `sides`: it is upright as stored (the picture has no orientation to
// apply), at least as large as the largest side, and of the picture's shape, so that the thumbnail made from it
// has the size the one made from the picture would have. A null picture otherwise, or when there is none.
// `pictureSize` is the picture's own size, as its header gives it.
QImage embeddedPreview(const QString& nativePath, QSize pictureSize, const QList<int>& sides);

// Thumbnails are stored as PNG, or as JPEG when the cataloging options ask for optimized thumbnails.
QByteArray encodeThumbnail(const QImage& thumbnail, bool optimized);
QImage decodeThumbnail(const QByteArray& bytes);

// A 64-bit perceptual hash (pHash): the picture in gray at 32x32, its two-dimensional DCT-II, and one bit
// per coefficient of the 8x8 lowest frequencies, set when the coefficient lies above their median (the
// constant term left out of the median). Scaling, recompression and small changes of tone move few bits.
quint64 perceptualHash(const QImage& picture);

int hammingDistance(quint64 a, quint64 b);

// Two thumbnails are similar when their hashes differ in at most this many of the 64 bits. Copies that
// were resized or recompressed stay well below it (typically 0 to 4); unrelated pictures lie around 32.
inline constexpr int kSimilarityThreshold = 10;

} // namespace velmora::host

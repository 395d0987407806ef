// Cataloging a camera's JPEG with StoredThumbnailUse: the preview the file carries stands for the picture where
// it can give the same thumbnail, and the picture is decoded where it cannot.

#include "exifjpeg.h"
#include "hosttest.h"

#include "host/catalogstore.h"
#include "host/testing/inprocesshost.h"
#include "host/thumbnail.h"

#include <QPainter>

using namespace velmora::host;
using namespace velmora::host::test;
using velmora::host::testing::InProcessHost;

namespace {

QImage filled(QSize size, QColor colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QPainter painter(&picture);
    painter.fillRect(QRect(QPoint(0, 0), size / 3), Qt::white);
    return picture;
}

// Red pictures carry blue previews, so the thumbnail shows which one it was made from.
const QColor kPictureColour(200, 30, 30);
const QColor kPreviewColour(30, 30, 200);

struct Case
{
    const char* name;
    QSize picture;
    QSize preview;
    int orientation;
    qint16 storedThumbnailUse;
    qint16 colorQuality;
    bool fromPreview;
};

TEST(StoredThumbnails, APreviewThatCanStandForThePictureIsUsedAndOnlyThen)
{
    const Case cases[] = {
        { "a 3:2 preview of a 3:2 picture", { 1500, 1000 }, { 192, 128 }, 1, 0, 0, true },
        { "without an orientation tag", { 1500, 1000 }, { 192, 128 }, 0, 0, 0, true },
        { "StoredThumbnailUse other than 0 decodes", { 1500, 1000 }, { 192, 128 }, 1, 1, 0, false },
        { "a preview of another shape", { 1500, 1000 }, { 160, 120 }, 1, 0, 0, false },
        { "a preview smaller than the thumbnail", { 1500, 1000 }, { 192, 128 }, 1, 0, 2, false },
        { "a picture to be turned", { 1500, 1000 }, { 192, 128 }, 6, 0, 0, false },
        { "a large preview at the largest size", { 1500, 1000 }, { 384, 256 }, 1, 0, 2, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessHost host;
        host.catalog();
        const DispatchPtr app = host.application();
        const DispatchPtr options = object(app->get(Member::id(8)));
        put(options, "StoredThumbnailUse", Variant(c.storedThumbnailUse));
        put(options, "ColorThumbnailQuality", Variant(c.colorQuality));
        const QString path = QStringLiteral(R"(C:\Camera\IMG_0001.jpg)");
        host.writeFile(
            path, jpegWithPreview(filled(c.picture, kPictureColour), filled(c.preview, kPreviewColour), c.orientation));
        const DispatchPtr catalog = getObject(app, "FrontCatalog");
        ASSERT_EQ(catalog->call(Member::id(50), { text(path) }).toInt(), 1);
        const CatalogStore& store = *host.store();
        const qint64 id = store.currentRecords().at(0);
        const QImage thumbnail = store.thumbnail(id);
        ASSERT_FALSE(thumbnail.isNull());
        // The size is the one the picture gives, either way (turned on its side for orientations 5 to 8).
        const int side = thumbnailSide(c.colorQuality);
        const QSize upright = c.orientation >= 5 ? c.picture.transposed() : c.picture;
        EXPECT_EQ(thumbnail.size(), upright.scaled(side, side, Qt::KeepAspectRatio));
        const QColor seen = thumbnail.pixelColor(thumbnail.width() - 2, thumbnail.height() - 2);
        if (c.fromPreview)
            EXPECT_GT(seen.blue(), 150) << "made from the picture, not the preview";
        else
            EXPECT_GT(seen.red(), 150) << "made from the preview, not the picture";
    }
}

} // namespace

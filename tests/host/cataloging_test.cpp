// CatalogAsset under the cataloging options, MacFileType from content, thumbnails, and the file-facing
// record members (Asset writes, Update).

#include "hosttest.h"

#include "host/catalogstore.h"
#include "host/database.h"
#include "host/testing/inprocesshost.h"
#include "support/nonregularfiles.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::host;
using namespace velmora::host::test;
using velmora::host::testing::InProcessHost;
using velmora::testing::makeFifo;
using velmora::testing::NonRegularFilesIn;

namespace {

// Encodes an image in memory, so a test can hand the same bytes to writeFile under a name that
// does not fit them, or write them in two halves. A quality of -1 leaves the choice to Qt's
// default for the format.
QByteArray pictureBytes(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Used under three names: as cover.eps and misnamed.jpg these bytes give EPSF, as cover.eps.C they
// give PLAT.
const QByteArray kEps = QByteArrayLiteral("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n");

// A fresh host with one catalog for a test or a table row, so records and options do not carry
// over. Member order matters: app is initialised from host, so host must be declared first, and
// the object pointers are released before the host goes away.
struct Env
{
    InProcessHost host;
    DispatchPtr app = host.application();
    DispatchPtr catalog;
    DispatchPtr options;

    Env()
    {
        // Must run before FrontCatalog is read below, so that there is a catalog to be in front.
        host.catalog();
        catalog = getObject(app, "FrontCatalog");
        options = object(app->get(Member::id(8)));
    }

    // Returns how many records the call added: 1 for a new file, 0 for one already known, more for
    // a folder. A refusal comes out as an exception, which callers catch with errorOf.
    int catalogAsset(const QString& windowsPath)
    {
        return catalog->call(Member::id(50), { text(windowsPath) }).toInt();
    }
    QJsonArray records() { return QJsonDocument::fromJson(call(catalog, "RecordsJson").toString().toUtf8()).array(); }
    // For tests that expect a single record. EXPECT is used because gtest's ASSERT macros cannot
    // return from a function with a result; the empty object keeps all[0] from being read on an
    // empty array, and the caller's own checks then fail on missing values.
    QJsonObject onlyRecord()
    {
        const QJsonArray all = records();
        EXPECT_EQ(all.size(), 1);
        return all.isEmpty() ? QJsonObject() : all[0].toObject();
    }
    // The index counts from 0. Records is fetched anew on each call, so the result reflects what
    // has been cataloged up to then.
    DispatchPtr record(int index)
    {
        return object(getObject(catalog, "Records")->get(Member::id(0), { Variant(qint32(index)) }));
    }
    // Changes an option of this Env's host; it applies to the catalogAsset calls that follow, so
    // set it first.
    void option(const char* name, const Variant& value) { put(options, name, value); }
};

// One file to catalog and what its record must then say.
struct TypeCase
{
    const char* file;
    // A function rather than the bytes, so a picture is encoded only when its row runs. Some rows
    // capture the test's local image by reference, so the table must not outlive it.
    std::function<QByteArray()> content;
    // Four characters, padded with a space where the name is shorter, as in "PDF ".
    const char* type;
    bool thumbnail;
};

TEST(CatalogAsset, TypeComesFromTheContentAndPicturesGetThumbnails)
{
    const QImage picture = InProcessHost::testPicture(3);
    // TIFF support in Qt is an optional image plugin, so whether the stub below can be tested
    // depends on the machine.
    const bool tiffDecodes = QImageReader::supportedImageFormats().contains("tiff");
    // The size must match the number of rows: a larger one would add rows with an empty content
    // function, and calling that throws. Stubs with zero bytes pass their length, since QByteArray
    // would otherwise stop at the first zero: "II*\0" would lose its fourth byte.
    const std::array<TypeCase, 12> cases { {
        { "photo.jpg", [&] { return pictureBytes(picture, "JPEG"); }, "JPEG", true },
        { "picture.png", [&] { return pictureBytes(picture, "PNG"); }, "PNGf", true },
        // Qt reads GIF but does not write it: the smallest GIF there is, one pixel.
        { "dot.gif",
            [] {
                return QByteArray(
                    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                    43);
            },
            "GIFf", true },
        { "scan.bmp", [&] { return pictureBytes(picture, "BMP"); }, "BMPf", true },
        { "scan.tif", [] { return QByteArray("II*\0", 4) + QByteArray(64, '\0'); }, "TIFF", false },
        { "cover.eps", [] { return kEps; }, "EPSF", false },
        { "binary.eps", [] { return QByteArray("\xC5\xD0\xD3\xC6", 4) + QByteArray(60, '\x01'); }, "EPSF", false },
        { "cover.eps.C", [] { return kEps; }, "PLAT", false },
        { "readme.txt", [] { return QByteArray("Plain words.\r\nMore words.\r\n"); }, "TEXT", false },
        { "manual.pdf", [] { return QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"); }, "PDF ", false },
        // The name plays no part: content decides.
        { "misnamed.jpg", [] { return kEps; }, "EPSF", false },
        { "picture.dat", [&] { return pictureBytes(picture, "PNG"); }, "PNGf", true },
    } };
    for (const TypeCase& c : cases) {
        if (tiffDecodes && QByteArray(c.type) == "TIFF")
            continue; // a real TIFF reader would call the stub damaged
        SCOPED_TRACE(c.file);
        // A new host per row, so onlyRecord and record(0) can only mean this row's file.
        Env env;
        const QString path = QStringLiteral(R"(C:\Assets\)") + QLatin1String(c.file);
        env.host.writeFile(path, c.content());
        EXPECT_EQ(env.catalogAsset(path), 1);
        const QJsonObject r = env.onlyRecord();
        EXPECT_EQ(r.value(QStringLiteral("name")).toString(), QLatin1String(c.file));
        EXPECT_EQ(r.value(QStringLiteral("asset")).toString(), path);
        EXPECT_EQ(r.value(QStringLiteral("type")).toString(), QLatin1String(c.type));
        EXPECT_EQ(r.value(QStringLiteral("thumbnail")).toBool(), c.thumbnail);
        // The date the host keeps is the file's, read as the tools read it, so a tool comparing the two
        // sees them equal until the file changes.
        const Variant date = get(env.record(0), "AssetModificationDate");
        // Checked before toDate, so that a value of another type converted to a date cannot pass.
        EXPECT_EQ(date.type(), Variant::Type::Date);
        // An exact comparison of two doubles: a rounding difference between the stored date and
        // the one read from the file would fail here, as it would make a tool think the file
        // changed.
        EXPECT_EQ(date.toDate(), env.host.files().lastModified(path));
    }
}

// Named directly, a file that cannot be cataloged raises an error instead of being counted as
// skipped. The code tells the cases apart: 50028 for content of no supported type, 53 for a
// missing file on a mapped drive, 76 for a drive with no mapping.
TEST(CatalogAsset, UnsupportedMissingAndUnmappedFilesAreRefusedAlone)
{
    Env env;
    // The length is needed: the first byte is zero, so without it the array would be empty and
    // this would repeat the empty.dat case.
    env.host.writeFile(QStringLiteral(R"(C:\In\blob.bin)"), QByteArray("\x00\x01\x02\x03\xFE\xFF\x00\x10", 8));
    env.host.writeFile(QStringLiteral(R"(C:\In\empty.dat)"), QByteArray());
    QString description;
    EXPECT_EQ(errorOf([&] { env.catalogAsset(QStringLiteral(R"(C:\In\blob.bin)")); }, &description), 50028);
    EXPECT_TRUE(description.contains(QStringLiteral(R"(C:\In\blob.bin)")));
    // An empty file has no content to judge by and counts as unsupported, not as text.
    EXPECT_EQ(errorOf([&] { env.catalogAsset(QStringLiteral(R"(C:\In\empty.dat)")); }), 50028);
    EXPECT_EQ(errorOf([&] { env.catalogAsset(QStringLiteral(R"(C:\In\missing.jpg)")); }, &description), 53);
    EXPECT_TRUE(description.contains(QStringLiteral("missing.jpg")));
    EXPECT_EQ(errorOf([&] { env.catalogAsset(QStringLiteral(R"(Q:\anything.jpg)")); }), 76);
    EXPECT_TRUE(env.records().isEmpty());
}

TEST(CatalogAsset, AFolderIsWalkedWithEverythingBelowIt)
{
    Env env;
    const QImage picture = InProcessHost::testPicture(5);
    env.host.writePicture(QStringLiteral(R"(C:\Drop\a.jpg)"), picture, "JPEG");
    env.host.writePicture(QStringLiteral(R"(C:\Drop\sub\b.png)"), picture, "PNG");
    env.host.writeFile(QStringLiteral(R"(C:\Drop\sub\deeper\c.txt)"), "text\n");
    env.host.writeFile(QStringLiteral(R"(C:\Drop\.hidden.txt)"), "hidden\n");
    env.host.writeEps(QStringLiteral(R"(C:\Drop\Poster.eps)"), true); // its plates travel with it
    // With no main file beside it this is not taken as a plate; its content makes it TEXT.
    env.host.writeFile(QStringLiteral(R"(C:\Drop\lone.C)"), "no main file beside it\n");
    env.host.writeFile(QStringLiteral(R"(C:\Drop\junk.bin)"), QByteArray("\x00\x01\x02", 3));

    // The Json form returns a report with counts and problem texts, so an unsupported file inside
    // a folder shows up there and does not stop the walk. The trailing backslash on the folder is
    // accepted.
    const QJsonObject report = QJsonDocument::fromJson(
        call(env.catalog, "CatalogAssetJson", { text(QStringLiteral(R"(C:\Drop\)")) }).toString().toUtf8())
                                   .object();
    // The five are a.jpg, lone.C, Poster.eps, b.png and c.txt. The hidden file and the plates of
    // Poster.eps appear neither here nor among the skipped, which leaves junk.bin as the one
    // skipped file.
    EXPECT_EQ(report.value(QStringLiteral("added")).toInt(), 5);
    EXPECT_EQ(report.value(QStringLiteral("skipped")).toInt(), 1);
    ASSERT_EQ(report.value(QStringLiteral("problems")).toArray().size(), 1);
    EXPECT_TRUE(report.value(QStringLiteral("problems")).toArray()[0].toString().contains(QStringLiteral("junk.bin")));

    // Path and type are joined so that one comparison checks the set, the types and the order.
    // lone.C before Poster.eps shows that case is ignored: by character code the capital P would
    // come first.
    QStringList assets;
    for (const QJsonValue& r : env.records())
        assets << r.toObject().value(QStringLiteral("asset")).toString() + QLatin1Char('=')
                + r.toObject().value(QStringLiteral("type")).toString();
    // Depth first, in name order regardless of case.
    EXPECT_EQ(assets,
        (QStringList { QStringLiteral(R"(C:\Drop\a.jpg=JPEG)"), QStringLiteral(R"(C:\Drop\lone.C=TEXT)"),
            QStringLiteral(R"(C:\Drop\Poster.eps=EPSF)"), QStringLiteral(R"(C:\Drop\sub\b.png=PNGf)"),
            QStringLiteral(R"(C:\Drop\sub\deeper\c.txt=TEXT)") }));
}

// A link back up the tree (or to a folder already walked) is not a way into an endless walk: each folder
// is walked once, by the first path that reaches it.
TEST(CatalogAsset, LinksBackUpTheTreeAreWalkedOnce)
{
    Env env;
    env.host.writeFile(QStringLiteral(R"(C:\Loop\a.txt)"), "a\n");
    // makeFolder returns the native path, which the links below need because QFile works on the
    // real file system.
    const QString sub = env.host.makeFolder(QStringLiteral(R"(C:\Loop\sub)"));
    env.host.writeFile(QStringLiteral(R"(C:\Loop\sub\b.txt)"), "b\n");
    // QFile::link takes the target first and the link's name second: sub/up leads back to Loop,
    // and Loop\again leads to sub. Without both links the test would prove nothing, hence ASSERT.
    ASSERT_TRUE(QFile::link(env.host.nativePath(QStringLiteral(R"(C:\Loop)")), sub + QStringLiteral("/up")));
    ASSERT_TRUE(QFile::link(sub, env.host.nativePath(QStringLiteral(R"(C:\Loop\again)"))));

    EXPECT_EQ(env.catalogAsset(QStringLiteral(R"(C:\Loop)")), 2);
    QStringList assets;
    for (const QJsonValue& r : env.records())
        assets << r.toObject().value(QStringLiteral("asset")).toString();
    EXPECT_EQ(assets, (QStringList { QStringLiteral(R"(C:\Loop\a.txt)"), QStringLiteral(R"(C:\Loop\again\b.txt)") }));
}

TEST(CatalogAsset, PathsResolveRegardlessOfCase)
{
    Env env;
    env.host.writePicture(QStringLiteral(R"(C:\Pics\Photo.JPG)"), InProcessHost::testPicture(1), "JPEG");
    EXPECT_EQ(env.catalogAsset(QStringLiteral(R"(c:\PICS\photo.jpg)")), 1);
    EXPECT_EQ(env.onlyRecord().value(QStringLiteral("type")).toString(), QStringLiteral("JPEG"));
    // The same file under other letter case is the same asset.
    EXPECT_EQ(env.catalogAsset(QStringLiteral(R"(C:\Pics\Photo.JPG)")), 0);
    EXPECT_EQ(env.records().size(), 1);
}

// A combination of the two options and what cataloging a changed, already known file must do under
// it.
struct ActionCase
{
    qint32 action;
    bool duplicates;
    int records; // records for the file afterwards
    bool reread; // the first record's date and thumbnail follow the changed file
};

// With action 0 the known record is left alone, and the duplicates option decides whether a second
// record is added. With action 1 the known record is read again and no second one is added,
// whatever the duplicates option says.
TEST(CatalogAsset, CatalogingActionAndDuplicatesDecideWhatHappensToKnownFiles)
{
    constexpr std::array<ActionCase, 4> cases { {
        { 0, false, 1, false },
        { 0, true, 2, false },
        { 1, false, 1, true },
        { 1, true, 1, true },
    } };
    const QString path = QStringLiteral(R"(C:\A\x.jpg)");
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "action " << c.action << " duplicates " << c.duplicates);
        Env env;
        const QString native = env.host.writePicture(path, InProcessHost::testPicture(1), "JPEG");
        ASSERT_EQ(env.catalogAsset(path), 1);
        // The store is asked by record id further down, so the checks stay on the first record
        // even in the row that adds a second one.
        const qint64 first = get(env.record(0), "RecordID").toInt();
        const double firstDate = get(env.record(0), "AssetModificationDate").toDate();
        const std::optional<quint64> firstHash = env.host.store()->thumbnailHash(first);

        // A different test picture, so that a thumbnail made again has a different hash.
        env.host.writePicture(path, InProcessHost::testPicture(2), "JPEG");
        QFile file(native);
        // ReadWrite keeps the picture just written, where WriteOnly alone would truncate it. The
        // file has to be open for setFileTime to work.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Both writes can fall within the same tick of the clock; moving the time a day ahead
        // makes the date differ for certain.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
        file.close();

        env.option("CatalogingAction", Variant(c.action));
        env.option("AddDuplicateAssets", Variant(c.duplicates));
        // Spelled in other letter case on purpose: the file must still be recognised as known. The
        // return value is not needed, as the store is asked directly.
        env.catalogAsset(QStringLiteral(R"(c:\a\X.JPG)"));

        EXPECT_EQ(env.host.store()->recordsWithAsset(path).size(), c.records);
        const double date = *env.host.store()->assetModified(first);
        // Works in both directions: a row with reread false requires the old date to be kept
        // exactly, one with true requires a new one.
        EXPECT_EQ(date != firstDate, c.reread);
        EXPECT_EQ(env.host.store()->thumbnailHash(first) != firstHash, c.reread);
    }
}

TEST(CatalogAsset, ExcludedAssetsAreLeftOut)
{
    Env env;
    env.host.writeFile(QStringLiteral(R"(C:\A\keep.txt)"), "a\n");
    env.host.writeFile(QStringLiteral(R"(C:\A\skip.txt)"), "b\n");
    env.host.writeFile(QStringLiteral(R"(C:\A\Private\one.txt)"), "c\n");
    env.host.writeFile(QStringLiteral(R"(C:\A\Private\deep\two.txt)"), "d\n");
    // Entries are separated by a carriage return. The first differs in case from the file it
    // names; the second is a folder with a trailing backslash and covers what lies below it.
    env.option("ExcludedAssets", text(QStringLiteral("c:\\a\\SKIP.txt\rC:\\A\\Private\\")));
    const QJsonObject report = QJsonDocument::fromJson(
        call(env.catalog, "CatalogAssetJson", { text(QStringLiteral(R"(C:\A)")) }).toString().toUtf8())
                                   .object();
    // Files are counted, not list entries or folders: skip.txt, Private\one.txt and
    // Private\deep\two.txt.
    EXPECT_EQ(report.value(QStringLiteral("excluded")).toInt(), 3);
    EXPECT_EQ(env.onlyRecord().value(QStringLiteral("name")).toString(), QStringLiteral("keep.txt"));
}

TEST(CatalogAsset, DamagedFilesGoOnTheExcludedListWhenAsked)
{
    const QString bad = QStringLiteral(R"(C:\D\bad.jpg)");
    // The JPEG signature followed by junk: recognised as a JPEG by content but impossible to
    // decode, so it is damaged (75) and not unsupported (50028).
    const QByteArray broken = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(40, '\x11');

    Env off;
    off.host.writeFile(bad, broken);
    QString description;
    EXPECT_EQ(errorOf([&] { off.catalogAsset(bad); }, &description), 75);
    EXPECT_TRUE(description.contains(bad)) << description.toStdString();
    EXPECT_EQ(off.catalogAsset(QStringLiteral(R"(C:\D)")), 0); // a folder walk passes over it
    EXPECT_TRUE(off.records().isEmpty());
    // With the option left at its default, neither the direct call nor the walk adds the file to
    // the list.
    EXPECT_EQ(get(off.options, "ExcludedAssets").toString(), QString());

    Env on;
    on.host.writeFile(bad, broken);
    on.host.writeFile(QStringLiteral(R"(C:\D\good.txt)"), "fine\n");
    // An entry already on the list, to show that the damaged file is appended after it and does
    // not replace it.
    on.option("ExcludedAssets", text(QStringLiteral(R"(C:\Elsewhere\old.tif)")));
    on.option("ExcludeDamagedAssets", Variant(true));
    // With the option on, the same direct call no longer raises 75: the file goes on the list and
    // the call reports nothing added.
    EXPECT_EQ(on.catalogAsset(bad), 0);
    EXPECT_EQ(get(on.options, "ExcludedAssets").toString(), QStringLiteral("C:\\Elsewhere\\old.tif\r") + bad);
    // On the list now, it is left out without being read again.
    const QJsonObject report = QJsonDocument::fromJson(
        call(on.catalog, "CatalogAssetJson", { text(QStringLiteral(R"(C:\D)")) }).toString().toUtf8())
                                   .object();
    EXPECT_EQ(report.value(QStringLiteral("added")).toInt(), 1);
    EXPECT_EQ(report.value(QStringLiteral("excluded")).toInt(), 1);
}

// A copy still filling a picture: the host would read a truncated one and, with ExcludeDamagedAssets, put the
// file on the excluded list for good.
TEST(CatalogAsset, AFileOpenForWritingIsLockedNotDamaged)
{
    const QString picture = QStringLiteral(R"(C:\Drop\half.png)");
    const QByteArray whole = pictureBytes(InProcessHost::testPicture(3), "PNG");
    Env env;
    // On, so that taking the half-written file for a damaged one would show up in the excluded
    // list.
    env.option("ExcludeDamagedAssets", Variant(true));
    env.host.writeFile(QStringLiteral(R"(C:\Drop\done.txt)"), "done\n");
    QFile writer(env.host.nativePath(picture));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    ASSERT_EQ(writer.write(whole.left(whole.size() / 2)), whole.size() / 2);
    // Pushes the half out of QFile's own buffer into the file, so the host meets a truncated
    // picture. The writer stays open through the checks that follow; closing it earlier would
    // remove the condition under test.
    ASSERT_TRUE(writer.flush());

    QString description;
    // 70 for a file in use, unlike the 75 of a damaged one.
    EXPECT_EQ(errorOf([&] { env.catalogAsset(picture); }, &description), 70);
    EXPECT_TRUE(description.contains(picture)) << description.toStdString();
    const QJsonObject walk = QJsonDocument::fromJson(
        call(env.catalog, "CatalogAssetJson", { text(QStringLiteral(R"(C:\Drop)")) }).toString().toUtf8())
                                 .object();
    // done.txt is the one added; the open picture counts as skipped, not excluded, so a later call
    // can still take it.
    EXPECT_EQ(walk.value(QStringLiteral("added")).toInt(), 1);
    EXPECT_EQ(walk.value(QStringLiteral("skipped")).toInt(), 1);
    EXPECT_EQ(walk.value(QStringLiteral("excluded")).toInt(), 0);
    EXPECT_TRUE(walk.value(QStringLiteral("problems")).toArray().first().toString().contains(picture));
    EXPECT_EQ(get(env.options, "ExcludedAssets").toString(), QString());

    // Once the writer is done the same call catalogs it whole.
    ASSERT_EQ(writer.write(whole.mid(whole.size() / 2)), whole.size() - whole.size() / 2);
    writer.close();
    EXPECT_EQ(env.catalogAsset(picture), 1);
    const QJsonArray all = env.records();
    // Guards all[1] below. done.txt was cataloged by the walk before, so the picture is the second
    // record.
    ASSERT_EQ(all.size(), 2);
    const QJsonObject added = all[1].toObject();
    EXPECT_EQ(added.value(QStringLiteral("type")).toString(), QStringLiteral("PNGf"));
    EXPECT_TRUE(added.value(QStringLiteral("thumbnail")).toBool());
    EXPECT_EQ(get(env.options, "ExcludedAssets").toString(), QString());
}

TEST(CatalogAsset, ThumbnailQualityFollowsTheKindOfPicture)
{
    Env env;
    // The three options get different values so that a mix-up shows in the width: 2 gives 256
    // pixels, 1 gives 192 and 0 gives 128.
    env.option("ColorThumbnailQuality", Variant(qint16(2)));
    env.option("GrayscaleThumbnailQuality", Variant(qint16(1)));
    env.option("LineArtThumbnailQuality", Variant(qint16(0)));
    env.option("OptimizeThumbnails", Variant(true));
    // Larger than the biggest thumbnail, so the option and not the source size sets the width.
    const QImage colour = InProcessHost::testPicture(4, QSize(640, 480));
    // Drawn in RGB first, because setPixel on a 1-bit image takes a colour index and not a colour.
    QImage lineArt(640, 480, QImage::Format_RGB32);
    lineArt.fill(Qt::white);
    for (int y = 100; y < 300; ++y)
        for (int x = 50; x < 600; x += 7)
            lineArt.setPixel(x, y, qRgb(0, 0, 0));
    lineArt = lineArt.convertToFormat(QImage::Format_Mono); // a 1-bit file, as line art is kept
    env.host.writePicture(QStringLiteral(R"(C:\Q\colour.png)"), colour, "PNG");
    // Converted before saving so that the PNG itself is grayscale; otherwise it would be the same
    // file as colour.png.
    env.host.writePicture(QStringLiteral(R"(C:\Q\gray.png)"), colour.convertToFormat(QImage::Format_Grayscale8), "PNG");
    env.host.writePicture(QStringLiteral(R"(C:\Q\lineart.png)"), lineArt, "PNG");
    env.catalogAsset(QStringLiteral(R"(C:\Q)"));

    const auto& store = *env.host.store();
    QStringList seen;
    for (qint64 id : store.currentRecords())
        seen << QStringLiteral("%1 %2").arg(store.text(id, CatalogStore::Field::Name)).arg(store.thumbnail(id).width());
    EXPECT_EQ(seen,
        (QStringList {
            QStringLiteral("colour.png 256"), QStringLiteral("gray.png 192"), QStringLiteral("lineart.png 128") }));
    // Optimized thumbnails are kept as JPEG.
    Query q(store.database(), "SELECT image FROM thumbnails ORDER BY record_id LIMIT 1");
    ASSERT_TRUE(q.next());
    // The bytes every JPEG starts with, although the source files are PNGs.
    EXPECT_TRUE(q.blob(0).startsWith("\xFF\xD8\xFF"));
}

// --- Asset writes and Update ---

TEST(RecordAsset, WritingAnUnsupportedFileRaises50028AndChangesNothing)
{
    Env env;
    env.host.writePicture(QStringLiteral(R"(C:\R\start.png)"), InProcessHost::testPicture(1), "PNG");
    env.host.writeFile(QStringLiteral(R"(C:\R\blob.bin)"), QByteArray("\x00\x9F\x01\x02", 4));
    env.host.makeFolder(QStringLiteral(R"(C:\R\folder)"));
    env.host.writeEps(QStringLiteral(R"(C:\R\cover.eps)"));
    env.catalogAsset(QStringLiteral(R"(C:\R\start.png)"));
    const DispatchPtr record = env.record(0);
    // Asset, addressed by its id for both the write and the read back.
    const Member asset = Member::id(11);

    struct Write
    {
        const char* path;
        // The error the write must raise, 0 for none.
        int error;
    };
    const std::array<Write, 5> writes { {
        { R"(C:\R\blob.bin)", 50028 },
        { R"(C:\R\folder)", 50028 },
        { R"(C:\R\not-there.tif)", 0 }, // a record may point at a file that is not there (any more)
        { R"(X:\unmapped\file.tif)", 0 },
        { R"(C:\R\cover.eps)", 0 },
    } };
    // Carried from row to row: after the two refused writes the record must still name start.png,
    // and after an accepted one the new path. The order of the rows therefore matters.
    QString expected = QStringLiteral(R"(C:\R\start.png)");
    for (const Write& w : writes) {
        SCOPED_TRACE(w.path);
        const QString path = QString::fromUtf8(w.path);
        EXPECT_EQ(errorOf([&] { record->put(asset, text(path)); }), w.error);
        if (w.error == 0)
            expected = path;
        EXPECT_EQ(record->get(asset).toString(), expected);
    }
    // Writing the path re-reads nothing: the type stays until Update.
    EXPECT_EQ(get(record, "MacFileType").toString(), QStringLiteral("PNGf"));
}

TEST(RecordAsset, UpdateRereadsTheFile)
{
    Env env;
    env.host.writePicture(QStringLiteral(R"(C:\U\a.png)"), InProcessHost::testPicture(1), "PNG");
    env.host.writePicture(QStringLiteral(R"(C:\U\b.jpg)"), InProcessHost::testPicture(2), "JPEG");
    const QString eps = env.host.writeEps(QStringLiteral(R"(C:\U\c.eps)"));
    QFile f(eps);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A fixed time well in the past, so the date check after Update cannot be met by the time at
    // which the test files were written.
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)), QFileDevice::FileModificationTime));
    f.close();
    env.catalogAsset(QStringLiteral(R"(C:\U\a.png)"));
    const DispatchPtr record = env.record(0);
    const qint64 id = get(record, "RecordID").toInt();
    // The hash of a.png's thumbnail, the reference for telling whether a later Update made a new
    // one.
    const std::optional<quint64> pictureHash = env.host.store()->thumbnailHash(id);

    // An EPS the host cannot draw: type and date change, the thumbnail stays.
    put(record, "Asset", text(QStringLiteral(R"(C:\U\c.eps)")));
    // Update; its argument says whether the thumbnail is to be made again. True does no harm to a
    // file that cannot be drawn: the picture of a.png stays.
    record->call(Member::id(35), { Variant(true) });
    EXPECT_EQ(get(record, "MacFileType").toString(), QStringLiteral("EPSF"));
    EXPECT_EQ(get(record, "AssetModificationDate").toDateTime(), QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)));
    EXPECT_EQ(env.host.store()->thumbnailHash(id), pictureHash);

    // A picture: with True the thumbnail is made again, with False it is not.
    put(record, "Asset", text(QStringLiteral(R"(C:\U\b.jpg)")));
    record->call(Member::id(35), { Variant(false) });
    EXPECT_EQ(get(record, "MacFileType").toString(), QStringLiteral("JPEG"));
    // Type and thumbnail are now out of step on purpose: the record says JPEG while the thumbnail
    // is still that of a.png, until the call with True.
    EXPECT_EQ(env.host.store()->thumbnailHash(id), pictureHash);
    record->call(Member::id(35), { Variant(true) });
    EXPECT_NE(env.host.store()->thumbnailHash(id), pictureHash);

    put(record, "Asset", text(QStringLiteral(R"(C:\U\gone.jpg)")));
    QString description;
    // Writing the missing path was accepted; only Update needs the file and raises 53. The type
    // read before stays.
    EXPECT_EQ(errorOf([&] { record->call(Member::id(35), { Variant(true) }); }, &description), 53);
    EXPECT_TRUE(description.contains(QStringLiteral("gone.jpg")));
    EXPECT_EQ(get(record, "MacFileType").toString(), QStringLiteral("JPEG"));
}

// A named pipe, a socket and a device (/dev/zero, through a link on the drive) in a folder: listed among the
// problems by name and never opened (the open of a pipe would hold the host, and every client, until something
// wrote to it). Alone, each is refused by name; as an Asset it is not supported.
TEST(CatalogAsset, PipesSocketsAndDevicesAreNeverOpened)
{
    Env env;
    const QString folder = env.host.makeFolder(QStringLiteral(R"(C:\Drop)"));
    env.host.writePicture(QStringLiteral(R"(C:\Drop\a.png)"), InProcessHost::testPicture(2), "PNG");
    // Puts pipe.jpg, socket.jpg and zero.jpg in the folder. Their picture-like names must not
    // tempt the host into opening them to look at the content.
    const NonRegularFilesIn special(folder, QStringLiteral(".jpg"));
    ASSERT_EQ(special.failure(), "");
    // A main file named like an EPS that is a pipe: looking for plates must not open it either.
    ASSERT_EQ(makeFifo(folder + QStringLiteral("/Poster.eps")), "");
    // Beside a regular Poster.eps this would be a plate and not get a record; with a pipe in that
    // place it is cataloged on its own, which makes it the second file added.
    env.host.writeFile(QStringLiteral(R"(C:\Drop\Poster.C)"), "plate\n");

    const QJsonObject report = QJsonDocument::fromJson(
        call(env.catalog, "CatalogAssetJson", { text(QStringLiteral(R"(C:\Drop)")) }).toString().toUtf8())
                                   .object();
    const QJsonArray problems = report.value(QStringLiteral("problems")).toArray();
    QStringList texts;
    for (const QJsonValue& p : problems)
        texts << p.toString();
    EXPECT_EQ(report.value(QStringLiteral("added")).toInt(), 2) << texts.join(u'\n').toStdString(); // a.png, Poster.C
    // The three special .jpg files and the pipe Poster.eps.
    EXPECT_EQ(report.value(QStringLiteral("skipped")).toInt(), 4);
    const QStringList expected = { QStringLiteral(R"(C:\Drop\pipe.jpg is a named pipe (FIFO), not a file)"),
        QStringLiteral(R"(C:\Drop\Poster.eps is a named pipe (FIFO), not a file)"),
        QStringLiteral(R"(C:\Drop\socket.jpg is a socket, not a file)"),
        QStringLiteral(R"(C:\Drop\zero.jpg is a device, not a file)") };
    // filter matches substrings, so a problem text may say more than the expected words; the size
    // of 1 also catches a file reported twice.
    for (const QString& e : expected)
        EXPECT_EQ(texts.filter(e).size(), 1) << e.toStdString() << " in\n" << texts.join(u'\n').toStdString();

    for (const char* alone : { R"(C:\Drop\pipe.jpg)", R"(C:\Drop\socket.jpg)", R"(C:\Drop\zero.jpg)" }) {
        SCOPED_TRACE(alone);
        QString description;
        // Named directly, such a file raises 75, while as a record's Asset it gets the 50028 of an
        // unsupported file.
        EXPECT_EQ(errorOf([&] { env.catalogAsset(QString::fromUtf8(alone)); }, &description), 75);
        EXPECT_TRUE(description.contains(QString::fromUtf8(alone))) << description.toStdString();
        // As a record's new file: not an asset the host supports.
        EXPECT_EQ(errorOf([&] { put(env.record(0), "Asset", text(QString::fromUtf8(alone))); }, &description), 50028);
        EXPECT_TRUE(description.contains(QString::fromUtf8(alone))) << description.toStdString();
    }
    // Neither the direct calls nor the refused Asset writes added a record.
    EXPECT_EQ(env.records().size(), 2);
}

// Names that are not valid text (UTF-8) have no Windows path: each is reported by name, its bytes escaped, and
// counted as skipped, never passed over in silence.
TEST(CatalogAsset, NamesThatAreNotValidTextAreReportedByName)
{
    Env env;
    const QString folder = env.host.makeFolder(QStringLiteral(R"(C:\Drop)"));
    env.host.writeFile(QStringLiteral(R"(C:\Drop\good.txt)"), "text\n");
    // Bytes E9 and FF cannot stand in these places in UTF-8, so decoding the names to a QString
    // would lose them.
    for (const QByteArray& name : { QByteArray("caf\xe9.txt"), QByteArray("bad\xff.txt") }) {
        // Made by their bytes: no QString spells them.
        const QByteArray path = QFile::encodeName(folder) + '/' + name;
        // O_EXCL makes the call fail if the name already exists, so the test is sure to have made
        // the file itself.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << path.toStdString();
        ASSERT_EQ(::write(fd, "text\n", 5), 5);
        ::close(fd);
    }
    const QJsonObject report = QJsonDocument::fromJson(
        call(env.catalog, "CatalogAssetJson", { text(QStringLiteral(R"(C:\Drop)")) }).toString().toUtf8())
                                   .object();
    EXPECT_EQ(report.value(QStringLiteral("added")).toInt(), 1);
    EXPECT_EQ(report.value(QStringLiteral("skipped")).toInt(), 2);
    QStringList texts;
    for (const QJsonValue& p : report.value(QStringLiteral("problems")).toArray())
        texts << p.toString();
    // Checked before texts is indexed. The order is that of the names, bad before caf.
    ASSERT_EQ(texts.size(), 2) << texts.join(u'\n').toStdString();
    // In the raw string \xFF is four plain characters: the report spells the byte out in
    // upper-case hex instead of passing it on.
    EXPECT_TRUE(
        texts[0].startsWith(QStringLiteral(R"(C:\Drop\bad\xFF.txt is not cataloged: its name is not valid text)")))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral(R"(C:\Drop\caf\xE9.txt is not cataloged)")))
        << texts[1].toStdString();
    // Removed by their bytes too: the temporary folder cannot name them.
    for (const QByteArray& name : { QByteArray("caf\xe9.txt"), QByteArray("bad\xff.txt") })
        EXPECT_EQ(::unlink((QFile::encodeName(folder) + '/' + name).constData()), 0);
}

} // namespace

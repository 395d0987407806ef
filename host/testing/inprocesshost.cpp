/*
 * Sets up a real host on a temporary folder and fills its catalogs for tests. InProcessHost maps
 * Windows drives into that folder, starts the host on the resulting file map and offers it through
 * a connector whose application object is wrapped by the interceptor. CatalogBuilder writes
 * directly to a catalog's store, so its work bypasses that wrapper. The file helpers turn Windows
 * paths into native ones and throw when a write fails, which stops a test at its setup.
 */
#include "inprocesshost.h"

#include "host/assetpath.h"
#include "host/hostmodel.h"
#include "host/thumbnail.h"

#include "automation/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>

namespace velmora::host::testing {

using automation::Error;
using automation::Variant;

namespace {

// Makes the folders as it maps them: C: becomes drives/C under the root, and \\server\share
// becomes drives/server/share.
platform::DriveMap testDrives(const QString& root)
{
    platform::DriveMap map;
    for (const QChar letter : { u'C', u'D', u'E' }) {
        const QString dir = QDir(root).filePath(QStringLiteral("drives/") + letter);
        QDir().mkpath(dir);
        map.addDrive(letter, dir);
    }
    const QString share = QDir(root).filePath(QStringLiteral("drives/server/share"));
    QDir().mkpath(share);
    map.addShare(QStringLiteral("server"), QStringLiteral("share"), share);
    return map;
}

// Turns a failed setup step into the automation error type.
void ensure(bool ok, const QString& what)
{
    if (!ok)
        throw Error(automation::err::PathFileAccessError, what);
}

} // namespace

// --- CatalogBuilder ---

qint64 CatalogBuilder::addRecord(const RecordSpec& wanted)
{
    CatalogStore::NewRecord r;
    r.asset = wanted.asset;
    // An empty name falls back to the last part of the asset path, so "C:\Jobs\a.tif" is named
    // "a.tif".
    r.name = wanted.name.isEmpty() ? splitAssetPath(wanted.asset).fileName : wanted.name;
    r.macFileType = wanted.type.isEmpty() ? QStringLiteral("TIFF") : wanted.type;
    r.notes = wanted.notes;
    if (wanted.modified)
        r.assetModified = automation::dateFromDateTime(*wanted.modified);
    if (!wanted.thumbnail.isNull())
        r.thumbnail = makeThumbnail(wanted.thumbnail, thumbnailSide(0));
    // Status and categories are looked up or made before the record is added, because the record
    // refers to them by id.
    if (!wanted.status.isEmpty())
        r.statusId = statusValue(wanted.status);
    for (const QString& path : wanted.categories)
        r.categoryIds << category(path);
    return m_store->addRecord(r);
}

// Goes through the other overload, so an empty type becomes "TIFF" here too.
qint64 CatalogBuilder::addRecord(const QString& asset, const QString& type, const QStringList& categories)
{
    RecordSpec wanted;
    wanted.asset = asset;
    wanted.type = type;
    wanted.categories = categories;
    return addRecord(wanted);
}

QList<qint64> CatalogBuilder::addRecords(const QStringList& assets, const QString& type)
{
    QList<qint64> ids;
    // One change spans all the additions. If one of them throws, commit() is not reached.
    CatalogStore::Change change(*m_store);
    for (const QString& asset : assets)
        ids << addRecord(asset, type);
    change.commit();
    return ids;
}

qint64 CatalogBuilder::category(const QString& path)
{
    return m_store->ensureCategoryPath(path);
}

qint64 CatalogBuilder::addCategory(const QString& name, std::optional<qint64> parent)
{
    return m_store->addCategory(parent, name);
}

// Finds or makes the value. The comparison is exact, so "Done" and "done" are two values; with
// equal names the first in the store's order wins.
qint64 CatalogBuilder::statusValue(const QString& name)
{
    for (qint64 id : m_store->statusValues())
        if (m_store->statusName(id) == name)
            return id;
    return m_store->addStatusValue(name);
}

qint64 CatalogBuilder::user(const QString& name)
{
    if (const std::optional<qint64> id = m_store->findUser(name))
        return *id;
    return m_store->addUser(name);
}

CatalogBuilder& CatalogBuilder::assign(qint64 recordId, const QString& categoryPath)
{
    m_store->addRecordCategory(recordId, category(categoryPath));
    return *this;
}

CatalogBuilder& CatalogBuilder::selectRecords(const QList<qint64>& ids)
{
    m_store->setSelectedRecords(std::vector<qint64>(ids.begin(), ids.end()));
    return *this;
}

CatalogBuilder& CatalogBuilder::selectCategories(const QStringList& paths)
{
    // Paths become ids first, which makes missing categories; the selection is then set in a
    // single call.
    QList<qint64> ids;
    for (const QString& path : paths)
        ids << category(path);
    return selectCategoryIds(ids);
}

CatalogBuilder& CatalogBuilder::selectCategoryIds(const QList<qint64>& ids)
{
    m_store->setSelectedCategories(std::vector<qint64>(ids.begin(), ids.end()));
    return *this;
}

CatalogBuilder& CatalogBuilder::set(const QString& setting, const Variant& value)
{
    m_store->setSetting(setting, value);
    return *this;
}

// --- InProcessHost ---

InProcessHost::InProcessHost()
    : m_files(testDrives(m_root.path()))
{
    // The drive folders were already requested in the initializer list, which relies on m_root
    // being declared before m_files. This check comes before the host is given its state folder.
    ensure(m_root.isValid(), QStringLiteral("Cannot make a temporary folder for the in-process host"));
    m_host = std::make_unique<Host>(QDir(m_root.path()).filePath(QStringLiteral("state")), m_files);
    // The application is fetched and wrapped when the connector calls this function, not here. It
    // captures this, which is sound because the class cannot be copied or moved.
    m_connector = std::make_unique<automation::InProcessConnector>(
        [this] { return m_interceptor.wrap(m_host->application()); });
}

InProcessHost::~InProcessHost()
{
    // The connector goes first because its function uses the host. The host then goes while the
    // interceptor, the file map and the temporary folder still exist.
    m_connector.reset();
    m_host.reset();
}

void InProcessHost::failOn(
    const QString& object, const QString& member, int occurrence, int number, const QString& description, int repeat)
{
    automation::FaultRule rule;
    rule.object = object;
    rule.member = member;
    rule.occurrence = occurrence;
    rule.number = number;
    rule.description = description;
    rule.repeat = repeat;
    m_interceptor.failOn(rule);
}

QString InProcessHost::writeFile(const QString& windowsPath, const QByteArray& content)
{
    const QString native = nativePath(windowsPath);
    ensure(QDir().mkpath(QFileInfo(native).absolutePath()), QStringLiteral("Cannot make the folder of %1").arg(native));
    QFile file(native);
    // A short write counts as a failure too, since the number of bytes written must equal the
    // content's size.
    ensure(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size(),
        QStringLiteral("Cannot write %1: %2").arg(native, file.errorString()));
    return native;
}

QString InProcessHost::makeFolder(const QString& windowsPath)
{
    const QString native = nativePath(windowsPath);
    ensure(QDir().mkpath(native), QStringLiteral("Cannot make the folder %1").arg(native));
    return native;
}

QString InProcessHost::writePicture(const QString& windowsPath, const QImage& picture, const char* format, int quality)
{
    const QString native = nativePath(windowsPath);
    ensure(QDir().mkpath(QFileInfo(native).absolutePath()), QStringLiteral("Cannot make the folder of %1").arg(native));
    // The format is passed explicitly, so the path's extension does not choose the encoding.
    ensure(picture.save(native, format, quality), QStringLiteral("Cannot write the picture %1").arg(native));
    return native;
}

QString InProcessHost::writeEps(const QString& windowsPath, bool withPlates)
{
    // Only header comments with a 72 by 72 bounding box; there are no drawing commands. The plates
    // get the same bytes.
    const QByteArray eps = QByteArrayLiteral("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n%%EndComments\n");
    const QString native = writeFile(windowsPath, eps);
    if (withPlates) {
        // The suffix is appended to the whole name: "C:\a.eps" gets "C:\a.eps.C", not "C:\a.C".
        for (const char* suffix : { ".C", ".M", ".Y", ".K" })
            writeFile(windowsPath + QLatin1String(suffix), eps);
    }
    return native;
}

bool InProcessHost::exists(const QString& windowsPath) const
{
    return QFileInfo::exists(nativePath(windowsPath));
}

CatalogBuilder InProcessHost::catalog(const QString& name)
{
    const QString folder = QDir(m_root.path()).filePath(QStringLiteral("catalogs"));
    QDir().mkpath(folder);
    // The store is fetched through frontCatalog() on the next line, so this relies on the new
    // catalog being at the front.
    m_host->createCatalog(QDir(folder).filePath(name + QStringLiteral(".vcat")));
    return CatalogBuilder(m_host->frontCatalog());
}

CatalogBuilder InProcessHost::frontCatalog()
{
    return CatalogBuilder(m_host->frontCatalog());
}

QImage InProcessHost::testPicture(int seed, QSize size)
{
    // Large shapes on a gradient: what a perceptual hash sees survives scaling and recompression.
    QImage image(320, 240, QImage::Format_RGB32);
    // The seed is the only source of variation. The unsigned product wraps on overflow, which is
    // well defined, and seed 0 gives 1. Adding or removing a draw below shifts the later ones and
    // so changes the pictures.
    QRandomGenerator random(quint32(seed) * 2654435761u + 1);
    QPainter p(&image);
    QLinearGradient ground(0, 0, random.bounded(320), 240);
    ground.setColorAt(0, QColor::fromHsv(random.bounded(360), 120, 230));
    ground.setColorAt(1, QColor::fromHsv(random.bounded(360), 200, 60));
    p.fillRect(image.rect(), ground);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor::fromHsv(random.bounded(360), 200, random.bounded(40, 255)));
        // Upper bounds are exclusive. A shape may cross the edge or miss the picture: x -40 with
        // width 40 ends just left of it, and the painter clips it.
        const QRect r(
            random.bounded(-40, 280), random.bounded(-40, 200), random.bounded(40, 200), random.bounded(40, 160));
        if (random.bounded(2))
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    p.end();
    // Drawn at 320 by 240 and scaled afterwards, so one seed shows the same shapes at another
    // size. Proportions are not kept: 100 by 100 squeezes the picture rather than cropping it.
    return size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace velmora::host::testing

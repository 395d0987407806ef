#include "cataloger.h"

#include "assetpath.h"
#include "catalogstore.h"
#include "hostmodel.h"
#include "thumbnail.h"

#include "automation/error.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

namespace velmora::host {

using automation::Error;
namespace err = automation::err;

namespace {

// Pictures are decoded at no more than this size: enough for the largest thumbnail, and a large JPEG
// decodes at a fraction of its size much faster.
constexpr int kDecodeSide = 512;

QString lastComponent(const QString& windowsPath)
{
    QString p = windowsPath;
    p.replace(u'/', u'\\');
    while (p.endsWith(u'\\'))
        p.chop(1);
    return p.mid(p.lastIndexOf(u'\\') + 1);
}

// The folder's text without closing separators, so that "C:\" + "\" + name gives "C:\name".
QString folderBase(const QString& windowsPath)
{
    QString p = windowsPath;
    while (p.endsWith(u'\\') || p.endsWith(u'/'))
        p.chop(1);
    return p;
}

QStringList excludedList(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    t.replace(u'\n', u'\r');
    return t.split(u'\r', Qt::SkipEmptyParts);
}

bool isGray(QRgb p)
{
    return std::abs(qRed(p) - qGreen(p)) <= 2 && std::abs(qGreen(p) - qBlue(p)) <= 2;
}

} // namespace

QJsonObject CatalogingReport::toJson() const
{
    return QJsonObject { { QStringLiteral("added"), added }, { QStringLiteral("updated"), updated },
        { QStringLiteral("skipped"), skipped }, { QStringLiteral("excluded"), excluded },
        { QStringLiteral("problems"), QJsonArray::fromStringList(problems) } };
}

Cataloger::Cataloger(CatalogStore& store, HostModel& host)
    : m_store(store)
    , m_host(host)
{
}

AssetFacts Cataloger::examine(const QString& windowsPath, bool wantPicture) const
{
    AssetFacts facts;
    facts.nativePath = m_host.files().toNative(windowsPath);
    const QFileInfo info(facts.nativePath);
    if (!info.exists() || info.isDir())
        throw Error(err::FileNotFound, QStringLiteral("File not found: %1").arg(windowsPath));
    QFile file(facts.nativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        facts.damage = file.errorString();
        facts.kind.macFileType = kUnknownFileType;
        return facts;
    }
    facts.kind = detectFileKind(file.read(kFileHeadSize), info.fileName());
    file.close();
    try {
        facts.modified = m_host.files().lastModified(windowsPath);
    } catch (const Error&) {
        facts.modified.reset();
    }
    if (wantPicture && !facts.kind.qtFormat.isEmpty()) {
        QImageReader reader(facts.nativePath, facts.kind.qtFormat);
        reader.setAutoTransform(true);
        facts.declaredFormat = reader.imageFormat();
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > kDecodeSide || size.height() > kDecodeSide)
            && reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(size.scaled(kDecodeSide, kDecodeSide, Qt::KeepAspectRatio));
        facts.picture = reader.read();
        if (facts.picture.isNull())
            facts.damage = QStringLiteral("the picture does not decode (%1)").arg(reader.errorString());
    }
    return facts;
}

bool Cataloger::optimizedThumbnails() const
{
    return m_host.option(QStringLiteral("OptimizeThumbnails")).toBool();
}

QImage Cataloger::thumbnailFor(const QImage& picture, QImage::Format declared) const
{
    if (picture.isNull())
        return {};
    const QImage::Format format = declared != QImage::Format_Invalid ? declared : picture.format();
    bool lineArt = format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
    bool gray = lineArt || format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
    if (!gray) {
        const QImage sample = picture.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
        gray = true;
        for (int y = 0; gray && y < sample.height(); ++y)
            for (int x = 0; gray && x < sample.width(); ++x)
                gray = isGray(sample.pixel(x, y));
    }
    if (gray && !lineArt) {
        const QImage sample = picture.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                  .convertToFormat(QImage::Format_Grayscale8);
        lineArt = true;
        for (int y = 0; lineArt && y < sample.height(); ++y) {
            const uchar* line = sample.constScanLine(y);
            for (int x = 0; lineArt && x < sample.width(); ++x)
                lineArt = line[x] < 16 || line[x] > 239;
        }
    }
    const QString option = lineArt ? QStringLiteral("LineArtThumbnailQuality")
        : gray                     ? QStringLiteral("GrayscaleThumbnailQuality")
                                   : QStringLiteral("ColorThumbnailQuality");
    return makeThumbnail(picture, thumbnailSide(m_host.option(option).toInt16()));
}

bool Cataloger::isExcluded(const QString& windowsPath) const
{
    const QString key = assetKey(windowsPath);
    for (const QString& entry : excludedList(m_host.option(QStringLiteral("ExcludedAssets")).toString())) {
        QString e = assetKey(entry.trimmed());
        while (e.endsWith(u'\\'))
            e.chop(1);
        if (e.isEmpty())
            continue;
        if (key == e || key.startsWith(e + u'\\'))
            return true;
    }
    return false;
}

void Cataloger::exclude(const QString& windowsPath)
{
    QStringList list = excludedList(m_host.option(QStringLiteral("ExcludedAssets")).toString());
    list << windowsPath;
    m_host.setOption(QStringLiteral("ExcludedAssets"), automation::Variant(list.join(u'\r')));
}

void Cataloger::walk(const QString& folderText, QStringList& files, QSet<QString>& visited) const
{
    const QString base = folderBase(folderText);
    // A link back up the tree would make the walk endless, and a second link to a folder would
    // catalog its files twice under other names: each folder is walked once, by the first path to it.
    const QString canonical = QFileInfo(m_host.files().toNative(base + u'\\')).canonicalFilePath();
    if (!canonical.isEmpty()) {
        if (visited.contains(canonical))
            return;
        visited.insert(canonical);
    }
    const QList<platform::FileEntry> entries = m_host.files().find(base + u'\\', platform::attr::Directory);
    QSet<QString> names;
    for (const platform::FileEntry& e : entries)
        names.insert(e.name.toCaseFolded());
    for (const platform::FileEntry& e : entries) {
        if (e.name == QLatin1String(".") || e.name == QLatin1String(".."))
            continue;
        const QString text = base + u'\\' + e.name;
        if (e.attributes & platform::attr::Directory) {
            walk(text, files, visited);
            continue;
        }
        if (hasPlateSuffix(e.name)) {
            // A plate travels with its main file's record: "Cover.eps.C" or "Cover.C" beside "Cover.eps".
            const QString stem = e.name.left(e.name.size() - 2);
            QString main;
            if (names.contains(stem.toCaseFolded()))
                main = stem;
            else if (names.contains((stem + QStringLiteral(".eps")).toCaseFolded()))
                main = stem + QStringLiteral(".eps");
            if (!main.isEmpty()) {
                QFile f(m_host.files().toNative(base + u'\\' + main));
                if (f.open(QIODevice::ReadOnly)
                    && detectFileKind(f.read(kFileHeadSize), main).macFileType.startsWith(QLatin1String("EPS")))
                    continue;
            }
        }
        files << text;
    }
}

CatalogingReport Cataloger::catalog(const QString& windowsPath)
{
    const QString native = m_host.files().toNative(windowsPath);
    const QFileInfo info(native);
    if (!info.exists())
        throw Error(err::FileNotFound, QStringLiteral("File not found: %1").arg(windowsPath));
    CatalogingReport report;
    if (!info.isDir()) {
        catalogFile(windowsPath, true, report);
    } else {
        QStringList files;
        QSet<QString> visited;
        walk(windowsPath, files, visited);
        if (m_host.option(QStringLiteral("CountAssetsFirst")).toBool())
            m_store.log(QStringLiteral("Cataloging %1: %2 assets").arg(windowsPath).arg(files.size()));
        for (const QString& file : files) {
            try {
                catalogFile(file, false, report);
            } catch (const Error& e) {
                ++report.skipped;
                report.problems << e.description();
            }
        }
    }
    m_store.log(QStringLiteral("Cataloged %1: %2 added, %3 updated, %4 skipped, %5 excluded")
                    .arg(windowsPath)
                    .arg(report.added)
                    .arg(report.updated)
                    .arg(report.skipped)
                    .arg(report.excluded));
    return report;
}

void Cataloger::catalogFile(const QString& windowsPath, bool alone, CatalogingReport& report)
{
    if (isExcluded(windowsPath)) {
        ++report.excluded;
        return;
    }
    const QList<qint64> known = m_store.recordsWithAsset(windowsPath);
    const bool update = m_host.option(QStringLiteral("CatalogingAction")).toInt() == 1;
    const bool duplicates = m_host.option(QStringLiteral("AddDuplicateAssets")).toBool();
    if (!known.isEmpty() && !update && !duplicates) {
        ++report.skipped;
        return;
    }
    // A file that a program still has open for writing is locked, as on Windows, where the copy that is filling
    // it shares no access: refused for now, and cataloged by a later call once it is complete. Reading it would
    // give a truncated picture, which is no damaged file and must not go on the excluded list for good.
    if (platform::Files::isOpenForWriting(m_host.files().toNative(windowsPath))) {
        const QString problem
            = QStringLiteral("The file %1 is in use: a program has it open for writing").arg(windowsPath);
        if (alone)
            throw Error(err::PermissionDenied, problem);
        ++report.skipped;
        report.problems << problem;
        return;
    }
    const AssetFacts facts = examine(windowsPath, true);
    if (!facts.damage.isEmpty()) {
        const QString problem = QStringLiteral("The file %1 cannot be read: %2").arg(windowsPath, facts.damage);
        if (m_host.option(QStringLiteral("ExcludeDamagedAssets")).toBool()) {
            exclude(windowsPath);
            ++report.excluded;
            report.problems << problem;
            return;
        }
        if (alone)
            throw Error(err::PathFileAccessError, problem);
        ++report.skipped;
        report.problems << problem;
        return;
    }
    if (!facts.kind.supported) {
        const QString problem = QStringLiteral("The file %1 is not an asset the host supports").arg(windowsPath);
        if (alone)
            throw Error(automation::err::FileNotSupported, problem);
        ++report.skipped;
        report.problems << problem;
        return;
    }
    const QImage thumbnail = thumbnailFor(facts.picture, facts.declaredFormat);
    const bool optimized = optimizedThumbnails();
    if (!known.isEmpty() && update) {
        CatalogStore::Change change(m_store);
        for (qint64 id : known) {
            m_store.setText(id, CatalogStore::Field::MacFileType, facts.kind.macFileType);
            m_store.setAssetModified(id, facts.modified);
            // A file the host cannot draw keeps the thumbnail it has (one pasted in, say).
            if (!thumbnail.isNull())
                m_store.setThumbnail(id, thumbnail, optimized);
        }
        change.commit();
        report.updated += int(known.size());
        return;
    }
    CatalogStore::NewRecord record;
    record.name = lastComponent(windowsPath);
    record.asset = windowsPath;
    record.macFileType = facts.kind.macFileType;
    record.assetModified = facts.modified;
    record.thumbnail = thumbnail;
    record.optimizedThumbnail = optimized;
    m_store.addRecord(record);
    ++report.added;
}

void Cataloger::update(qint64 recordId, bool thumbnail)
{
    const QString asset = m_store.text(recordId, CatalogStore::Field::Asset);
    const AssetFacts facts = examine(asset, thumbnail);
    if (!facts.damage.isEmpty())
        throw Error(
            err::PathFileAccessError, QStringLiteral("The file %1 cannot be read: %2").arg(asset, facts.damage));
    if (!facts.kind.supported)
        throw Error(automation::err::FileNotSupported,
            QStringLiteral("The file %1 is not an asset the host supports").arg(asset));
    CatalogStore::Change change(m_store);
    m_store.setText(recordId, CatalogStore::Field::MacFileType, facts.kind.macFileType);
    m_store.setAssetModified(recordId, facts.modified);
    if (thumbnail && !facts.picture.isNull())
        m_store.setThumbnail(recordId, thumbnailFor(facts.picture, facts.declaredFormat), optimizedThumbnails());
    change.commit();
    m_store.log(QStringLiteral("Updated record %1 from %2").arg(recordId).arg(asset));
}

void Cataloger::checkSupported(const QString& windowsPath) const
{
    QString native;
    try {
        native = m_host.files().toNative(windowsPath);
    } catch (const Error&) {
        return;
    }
    const QFileInfo info(native);
    if (!info.exists())
        return;
    if (info.isDir())
        throw Error(automation::err::FileNotSupported,
            QStringLiteral("%1 is a folder, not an asset file the host supports").arg(windowsPath));
    QFile file(native);
    if (!file.open(QIODevice::ReadOnly))
        return; // unreadable now does not make it the wrong kind of file; Update will say so
    if (!detectFileKind(file.read(kFileHeadSize), info.fileName()).supported)
        throw Error(automation::err::FileNotSupported,
            QStringLiteral("The file %1 is not an asset the host supports").arg(windowsPath));
}

} // namespace velmora::host

#include "cataloger.h"

#include "assetpath.h"
#include "catalogstore.h"
#include "hosterrors.h"
#include "hostmodel.h"
#include "thumbnail.h"

#include "automation/error.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::host {

using automation::Error;
namespace err = automation::err;

namespace {

// Pictures are decoded at no more than this size: enough for the largest thumbnail, and a large JPEG
// decodes at a fraction of its size much faster.
constexpr int kDecodeSide = 512;

// Gives a record its name: "C:/Art/Cover.eps" gives "Cover.eps" and "C:\Art\" gives "Art". Without
// any separator lastIndexOf returns -1, so mid starts at 0 and the whole text comes back.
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
    // A drive root comes out as "C:", so callers must append a separator before they use the
    // result as a folder.
    QString p = windowsPath;
    while (p.endsWith(u'\\') || p.endsWith(u'/'))
        p.chop(1);
    return p;
}

// Splits an option text into entries whichever line ending it uses: "a\r\nb\nc" gives a, b and c.
// Blank lines are dropped, so an empty text gives an empty list.
QStringList excludedList(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    t.replace(u'\n', u'\r');
    return t.split(u'\r', Qt::SkipEmptyParts);
}

// The start of a file, read only when the path leads to a regular file: a named pipe would hold the host in its
// open until some program wrote to it (and every client with it), a device such as /dev/zero reads without end.
// The open does not wait either, for a pipe put in the file's place in between. Empty with the reason in `why`
// when the file is not read.
std::optional<QByteArray> headOfRegularFile(const QString& nativePath, QString* why = nullptr)
{
    const QByteArray path = QFile::encodeName(nativePath);
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        if (why)
            *why = QString::fromLocal8Bit(::strerror(errno));
        return std::nullopt;
    }
    auto notRegular = [&](const struct stat& s) {
        if (why)
            *why = QStringLiteral("it is %1, not a file, and is never opened").arg(platform::specialKindOf(s.st_mode));
        return std::nullopt;
    };
    if (!S_ISREG(st.st_mode))
        return notRegular(st);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (why)
            *why = QString::fromLocal8Bit(::strerror(errno));
        return std::nullopt;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular(st);
    }
    QByteArray head(kFileHeadSize, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, size_t(head.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (why)
                *why = QString::fromLocal8Bit(::strerror(errno));
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    head.truncate(got);
    return head;
}

// A tolerance of 2 between neighbouring channels keeps small rounding differences from turning a
// gray picture into a coloured one. (100, 102, 104) still passes, (100, 103, 103) does not.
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
    m_options.action = host.option(QStringLiteral("CatalogingAction")).toInt();
    m_options.duplicates = host.option(QStringLiteral("AddDuplicateAssets")).toBool();
    m_options.excludeDamaged = host.option(QStringLiteral("ExcludeDamagedAssets")).toBool();
    m_options.countFirst = host.option(QStringLiteral("CountAssetsFirst")).toBool();
    m_options.optimize = host.option(QStringLiteral("OptimizeThumbnails")).toBool();
    m_options.lineArtQuality = host.option(QStringLiteral("LineArtThumbnailQuality")).toInt16();
    m_options.grayQuality = host.option(QStringLiteral("GrayscaleThumbnailQuality")).toInt16();
    m_options.colorQuality = host.option(QStringLiteral("ColorThumbnailQuality")).toInt16();
    m_options.storedThumbnails = host.option(QStringLiteral("StoredThumbnailUse")).toInt16() == 0;
    for (const QString& entry : excludedList(host.option(QStringLiteral("ExcludedAssets")).toString())) {
        QString key = assetKey(entry.trimmed());
        while (key.endsWith(u'\\'))
            key.chop(1);
        if (!key.isEmpty())
            m_options.excludedKeys << key;
    }
}

AssetFacts Cataloger::examine(const QString& windowsPath, bool wantPicture) const
{
    AssetFacts facts;
    facts.nativePath = m_host.files().toNative(windowsPath);
    const QFileInfo info(facts.nativePath);
    if (!info.exists() || info.isDir())
        throw Error(err::FileNotFound, QStringLiteral("File not found: %1").arg(windowsPath));
    // 75 for a pipe, a socket or a device, which is never opened.
    m_host.files().requireFile(windowsPath);
    QString why;
    const std::optional<QByteArray> head = headOfRegularFile(facts.nativePath, &why);
    if (!head) {
        facts.damage = why;
        facts.kind.macFileType = kUnknownFileType;
        return facts;
    }
    facts.kind = detectFileKind(*head, info.fileName());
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
        // A camera's JPEG carries its own small rendition; where it can stand for the picture at every thumbnail
        // size the options may ask for, decoding the megapixels is spared.
        if (m_options.storedThumbnails && facts.kind.qtFormat == "jpeg") {
            facts.picture = embeddedPreview(facts.nativePath, size,
                { thumbnailSide(m_options.lineArtQuality), thumbnailSide(m_options.grayQuality),
                    thumbnailSide(m_options.colorQuality) });
            if (!facts.picture.isNull())
                return facts;
        }
        if (size.isValid() && (size.width() > kDecodeSide || size.height() > kDecodeSide)
            && reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(size.scaled(kDecodeSide, kDecodeSide, Qt::KeepAspectRatio));
        facts.picture = reader.read();
        if (facts.picture.isNull())
            facts.damage = QStringLiteral("the picture does not decode (%1)").arg(reader.errorString());
    }
    return facts;
}

// Judges the picture by its format first and looks at pixels only where the format does not settle
// it. The quality chosen here reaches the thumbnail as the length of its side.
QImage Cataloger::thumbnailFor(const QImage& picture, QImage::Format declared) const
{
    if (picture.isNull())
        return {};
    const QImage::Format format = declared != QImage::Format_Invalid ? declared : picture.format();
    bool lineArt = format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
    // Line art counts as gray as well, so a 1-bit picture skips both samplings below.
    bool gray = lineArt || format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
    if (!gray) {
        // Fast scaling picks existing pixels instead of blending them, so the sample shows colours
        // that are really in the picture. The loops end at the first pixel that is not gray.
        const QImage sample = picture.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
        gray = true;
        for (int y = 0; gray && y < sample.height(); ++y)
            for (int x = 0; gray && x < sample.width(); ++x)
                gray = isGray(sample.pixel(x, y));
    }
    // A picture stored as gray may still hold only black and white, so gray ones are sampled
    // again. Levels 0 to 15 pass as black and 240 to 255 as white: 12 and 250 keep it line art, a
    // single 128 makes it grayscale.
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
    const qint16 quality = lineArt ? m_options.lineArtQuality : gray ? m_options.grayQuality : m_options.colorQuality;
    return makeThumbnail(picture, thumbnailSide(quality));
}

// An entry covers its own path and everything below it. The separator added before the prefix test
// keeps an entry for C:\Art from covering C:\Artwork\a.png.
bool Cataloger::isExcluded(const QString& windowsPath) const
{
    const QString key = assetKey(windowsPath);
    for (const QString& e : m_options.excludedKeys)
        if (key == e || key.startsWith(e + u'\\'))
            return true;
    return false;
}

void Cataloger::exclude(const QString& windowsPath)
{
    // Onto the list as it is now: a client may have changed it since this cataloging began.
    QStringList list = excludedList(m_host.option(QStringLiteral("ExcludedAssets")).toString());
    list << windowsPath;
    m_host.setOption(QStringLiteral("ExcludedAssets"), automation::Variant(list.join(u'\r')));
    // The options are not read again during a run, so the key must also join this copy for the
    // exclusion to count from here on.
    m_options.excludedKeys << assetKey(windowsPath);
}

// The run builds a Cataloger of its own from the same store and host. It therefore reads the
// options afresh, and this object's m_options play no part in it.
CatalogingReport Cataloger::catalog(const QString& windowsPath)
{
    CatalogingRun run(m_store, m_host, windowsPath);
    while (run.step()) { }
    return run.report();
}

void Cataloger::catalogFile(const QString& windowsPath, bool alone, CatalogingReport& report)
{
    if (isExcluded(windowsPath)) {
        ++report.excluded;
        return;
    }
    // Only a regular file is an asset: a pipe, a socket or a device is refused by name and never opened (75 alone;
    // a folder walk lists it among its problems).
    m_host.files().requireFile(windowsPath);
    const QList<qint64> known = m_store.recordsWithAsset(windowsPath);
    const bool update = m_options.action == 1;
    const bool duplicates = m_options.duplicates;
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
        if (m_options.excludeDamaged) {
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
    const bool optimized = m_options.optimize;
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

// Works on the one record whatever the excluded list and the cataloging action say, and does not
// exclude a damaged file. Trouble with the file throws before the Change is opened, so the record
// stays as it was.
void Cataloger::update(qint64 recordId, bool thumbnail)
{
    const QString asset = m_store.text(recordId, CatalogStore::Field::Asset);
    // Without `thumbnail` nothing is decoded, so a picture with broken content but a known head
    // still passes here.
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
    // The null test matters because setThumbnail takes a null image as an order to clear the
    // stored one.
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
    struct stat st;
    if (::stat(QFile::encodeName(native).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Error(automation::err::FileNotSupported,
            QStringLiteral("%1 is %2, not an asset file the host supports")
                .arg(windowsPath, platform::specialKindOf(st.st_mode)));
    const std::optional<QByteArray> head = headOfRegularFile(native);
    if (!head)
        return; // unreadable now does not make it the wrong kind of file; Update will say so
    if (!detectFileKind(*head, info.fileName()).supported)
        throw Error(automation::err::FileNotSupported,
            QStringLiteral("The file %1 is not an asset the host supports").arg(windowsPath));
}

// --- a cataloging in steps ------------------------------------------------------------------------------

namespace {

// How many entries of one folder a step goes through at most, so that a folder of many thousand files
// does not make one long step.
constexpr qsizetype kEntriesPerStep = 500;

} // namespace

// Throws before anything is walked or cataloged. A single file goes straight onto the list and the
// run starts in Cataloging, while a folder leaves it in Looking. The options are those in force
// now, since m_cataloger reads them as it is built.
CatalogingRun::CatalogingRun(CatalogStore& store, HostModel& host, QString windowsPath)
    : m_cataloger(store, host)
    , m_path(std::move(windowsPath))
{
    store.database(); // 50011 for a catalog closed already
    const QFileInfo info(host.files().toNative(m_path));
    if (!info.exists())
        throw Error(err::FileNotFound, QStringLiteral("File not found: %1").arg(m_path));
    m_folder = info.isDir();
    if (!m_folder) {
        m_files << m_path;
        m_phase = Phase::Cataloging;
    }
}

bool CatalogingRun::step()
{
    if (m_phase == Phase::Done)
        return false;
    CatalogStore& store = m_cataloger.m_store;
    if (!store.isOpen()) {
        m_phase = Phase::Done;
        throw Error(herr::CatalogClosed,
            QStringLiteral("The catalog %1 was closed while %2 was cataloged: %3 of %4 %5 done")
                .arg(store.path(), m_path)
                .arg(m_next)
                .arg(m_files.size())
                .arg(m_files.size() == 1 ? QStringLiteral("file") : QStringLiteral("files")));
    }
    try {
        if (m_phase == Phase::Looking)
            lookFurther();
        else
            catalogNext();
    } catch (...) {
        // What raises here ends the run: the folder cannot be looked through, or the one file cannot be
        // cataloged.
        m_phase = Phase::Done;
        throw;
    }
    return m_phase != Phase::Done;
}

void CatalogingRun::stop()
{
    if (m_phase == Phase::Done)
        return;
    // Must be set before finish, which picks the wording of the log line by it. A run stopped
    // while still looking logs 0 of the files found so far.
    m_stopped = true;
    finish();
}

void CatalogingRun::enter(const QString& folderText)
{
    const platform::Files& files = m_cataloger.m_host.files();
    Folder folder;
    folder.base = folderBase(folderText);
    // A link back up the tree would make the walk endless, and a second link to a folder would
    // catalog its files twice under other names: each folder is walked once, by the first path to it.
    const QString canonical = QFileInfo(files.toNative(folder.base + u'\\')).canonicalFilePath();
    if (!canonical.isEmpty()) {
        if (m_visited.contains(canonical))
            return;
        m_visited.insert(canonical);
    }
    QStringList unnamed;
    folder.entries = files.find(folder.base + u'\\', platform::attr::Directory, &unnamed);
    // Names that are not valid text: no path of the catalog could name such a file, so it is not cataloged, but
    // never passed over without a word.
    for (const QString& path : unnamed) {
        ++m_report.skipped;
        m_report.problems << QStringLiteral("%1 is not cataloged: its name is not valid text (UTF-8), so no path can "
                                            "name it; rename it to catalog it")
                                 .arg(path);
    }
    for (const platform::FileEntry& e : folder.entries)
        folder.names.insert(e.name.toCaseFolded());
    m_walk.push_back(std::move(folder));
}

bool CatalogingRun::isPlateOfMainBeside(const Folder& folder, const QString& name) const
{
    if (!hasPlateSuffix(name))
        return false;
    // A plate travels with its main file's record: "Cover.eps.C" or "Cover.C" beside "Cover.eps".
    const QString stem = name.left(name.size() - 2);
    QString main;
    if (folder.names.contains(stem.toCaseFolded()))
        main = stem;
    else if (folder.names.contains((stem + QStringLiteral(".eps")).toCaseFolded()))
        main = stem + QStringLiteral(".eps");
    if (main.isEmpty())
        return false;
    const std::optional<QByteArray> head
        = headOfRegularFile(m_cataloger.m_host.files().toNative(folder.base + u'\\' + main));
    return head && detectFileKind(*head, main).macFileType.startsWith(QLatin1String("EPS"));
}

void CatalogingRun::lookFurther()
{
    if (!m_started) {
        m_started = true;
        enter(m_path);
        return;
    }
    qsizetype budget = kEntriesPerStep;
    while (!m_walk.empty() && budget > 0) {
        Folder& folder = m_walk.back();
        if (folder.next >= folder.entries.size()) {
            m_walk.pop_back();
            continue;
        }
        const platform::FileEntry& e = folder.entries[folder.next++];
        --budget;
        if (e.name == QLatin1String(".") || e.name == QLatin1String(".."))
            continue;
        const QString text = folder.base + u'\\' + e.name;
        if (e.attributes & platform::attr::Directory) {
            // Depth first: the folder's entries come before the rest of this one's.
            enter(text);
            return;
        }
        if (!isPlateOfMainBeside(folder, e.name))
            m_files << text;
    }
    if (!m_walk.empty())
        return;
    if (m_cataloger.m_options.countFirst)
        m_cataloger.m_store.log(QStringLiteral("Cataloging %1: %2 %3")
                                    .arg(m_path)
                                    .arg(m_files.size())
                                    .arg(m_files.size() == 1 ? QStringLiteral("asset") : QStringLiteral("assets")));
    m_phase = Phase::Cataloging;
    if (m_files.isEmpty())
        finish();
}

void CatalogingRun::catalogNext()
{
    // Advanced before the file is cataloged, so filesDone and currentFile include it even when it
    // raises.
    const QString file = m_files[m_next++];
    if (!m_folder) {
        m_cataloger.catalogFile(file, true, m_report);
    } else {
        // Only an Error is turned into a skipped file. Any other exception passes on to step and
        // ends the run.
        try {
            m_cataloger.catalogFile(file, false, m_report);
        } catch (const Error& e) {
            ++m_report.skipped;
            m_report.problems << e.description();
        }
    }
    if (m_next >= m_files.size())
        finish();
}

void CatalogingRun::finish()
{
    m_phase = Phase::Done;
    const CatalogingReport& r = m_report;
    const QString tally = QStringLiteral("%1 added, %2 updated, %3 skipped, %4 excluded")
                              .arg(r.added)
                              .arg(r.updated)
                              .arg(r.skipped)
                              .arg(r.excluded);
    if (m_stopped)
        m_cataloger.m_store.log(QStringLiteral("Stopped cataloging %1 after %2 of %3 %4: %5")
                                    .arg(m_path)
                                    .arg(m_next)
                                    .arg(m_files.size())
                                    .arg(m_files.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                                    .arg(tally));
    else
        m_cataloger.m_store.log(QStringLiteral("Cataloged %1: %2").arg(m_path, tally));
}

} // namespace velmora::host

/*
 * Keeps the open catalogs and the cataloging options in memory and mirrors each in its own JSON
 * file in the state folder. A change is made in memory first and then saved; when the save fails,
 * it is taken back and the error goes on to the caller, so memory and disk agree. The constructor
 * loads only the options, and restore reopens the listed catalogs as a separate step. adopt
 * prepares every store that joins the list, and closeAll ends the model's working life, after
 * which requireRunning turns calls away.
 */
#include "hostmodel.h"

#include "catalogstore.h"
#include "findindex.h"
#include "hosterrors.h"
#include "settings.h"

#include "automation/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::host {

using automation::Error;
using automation::Variant;
namespace err = automation::err;

namespace {

const QString kCatalogListFile = QStringLiteral("catalogs.json");
const QString kOptionsFile = QStringLiteral("cataloging-options.json");

// The error number comes in as an argument because errno may change before the message is built,
// for instance in the unlink that cleans up after a failed write.
[[noreturn]] void stateWriteFailed(const QString& path, int code)
{
    throw Error(err::PathFileAccessError,
        QStringLiteral("Cannot save the host state file %1: %2; the previous file is kept")
            .arg(path, QString::fromLocal8Bit(std::strerror(code))));
}

// Writes the whole file beside the old one, makes it durable, and only then puts it in the old one's
// place: a full disk or a failed write leaves the previous file as it was. (QSaveFile of Qt 6.4 renames
// an emptied temporary file when its buffered write fails at commit.)
void writeJson(const QString& path, const QJsonDocument& doc)
{
    const QByteArray bytes = doc.toJson();
    const QByteArray target = QFile::encodeName(path);
    // The new file lies in the same folder as the old one, so the rename stays within one file
    // system and replaces the old file in a single step.
    const QByteArray temp = target + ".new";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        stateWriteFailed(path, errno);
    qsizetype done = 0;
    int code = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        // A signal can interrupt write before it has taken a byte; that is no failure, and the
        // same rest is offered again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno. ENOSPC stands in, because a code of 0 would
            // let the half-written file be renamed into place.
            code = n < 0 ? errno : ENOSPC;
            break;
        }
        done += qsizetype(n);
    }
    // Each step from here runs only while code is 0, so the first failure is the one reported.
    // close is called either way, so that the descriptor does not leak.
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temp.constData(), target.constData()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(temp.constData());
        stateWriteFailed(path, code);
    }
    // The rename itself lasts once the folder is on disk too.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // Failures from here on are not reported: the new file is already in place, and only the
    // lasting of its name is in question.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// A file that does not exist gives an empty document without a word, as on a first start. An
// unreadable or damaged one gives an empty document too, with a line in problems when the caller
// passed a list.
QJsonDocument readJson(const QString& path, QStringList* problems)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        if (problems)
            *problems << QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError && problems)
        *problems << QStringLiteral("The state file %1 is damaged (%2); it is ignored").arg(path, error.errorString());
    return doc;
}

QString absolute(const QString& nativePath)
{
    // Before the path is resolved: resolving "a.vcat\0x" would find "a.vcat".
    if (nativePath.contains(QChar(u'\0')))
        CatalogStore::requireSoundPath(nativePath);
    return CatalogStore::normalizedPath(nativePath);
}

} // namespace

HostModel::HostModel(QString stateDir, platform::Files files)
    : m_stateDir(std::move(stateDir))
    , m_files(std::move(files))
{
    if (!QDir().mkpath(m_stateDir))
        throw Error(err::PathNotFound, QStringLiteral("Cannot create the host state folder %1").arg(m_stateDir));
    loadOptions();
}

HostModel::~HostModel()
{
    // An exception that left a destructor would end the process, so a failed close is only logged.
    // After an explicit closeAll the call returns at once.
    try {
        closeAll();
    } catch (const Error& e) {
        qWarning("velmora: %s", qPrintable(e.description()));
    }
}

void HostModel::requireRunning() const
{
    if (m_shutDown)
        throw Error(err::ServerWentAway, QStringLiteral("The Velmora host has shut down"));
}

void HostModel::restore()
{
    const QJsonDocument doc = readJson(QDir(m_stateDir).filePath(kCatalogListFile), &m_restoreProblems);
    const QJsonArray list = doc.object().value(QStringLiteral("catalogs")).toArray();
    // Opened back to front, so that each one opened goes to the front and the order comes out as it was.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        // With A, B, C in the file, C is opened first and A last; each goes in at the front, so
        // the list ends as A, B, C.
        const QString path = list[i].toString();
        if (std::any_of(
                m_catalogs.begin(), m_catalogs.end(), [&](const auto& c) { return c->path() == absolute(path); }))
            continue;
        try {
            adopt(CatalogStore::open(path));
        } catch (const Error& e) {
            m_restoreProblems << e.description();
        }
    }
    try {
        // Saved once after the loop, which drops from the file the catalogs that could not be
        // opened.
        saveCatalogList();
    } catch (const Error& e) {
        m_restoreProblems << e.description();
    }
}

const std::vector<std::shared_ptr<CatalogStore>>& HostModel::catalogs() const
{
    requireRunning();
    return m_catalogs;
}

std::shared_ptr<CatalogStore> HostModel::front() const
{
    requireRunning();
    if (m_catalogs.empty())
        throw Error(herr::NoCatalogOpen, QStringLiteral("No catalog is open"));
    return m_catalogs.front();
}

// Sets up a store and puts it in front, but does not save the list: openCatalog and createCatalog
// save after it, restore once for all.
std::shared_ptr<CatalogStore> HostModel::adopt(std::shared_ptr<CatalogStore> store)
{
    store->setBatchInterval(m_batchInterval);
    // The resolver keeps a pointer to m_files, so it may be called only while this model exists.
    // The model cannot be copied, which keeps that address fixed.
    const platform::Files* files = &m_files;
    store->setPathResolver([files](const QString& windowsPath) { return files->toNative(windowsPath); });
    m_catalogs.insert(m_catalogs.begin(), store);
    // Read for Find from the event loop, a slice at a time, before the first find asks.
    store->findIndex().loadInSlices();
    return store;
}

std::shared_ptr<CatalogStore> HostModel::openCatalog(const QString& nativePath)
{
    requireRunning();
    const QString path = absolute(nativePath);
    for (const auto& c : m_catalogs) {
        if (c->path() == path) {
            bringToFront(path);
            return c;
        }
    }
    auto store = adopt(CatalogStore::open(path));
    saveCatalogListOrUndo([&] {
        std::erase(m_catalogs, store);
        store->close();
    });
    return store;
}

std::shared_ptr<CatalogStore> HostModel::createCatalog(const QString& nativePath)
{
    requireRunning();
    // The full check comes first, because absolute calls it only for a path that holds a null
    // character.
    CatalogStore::requireSoundPath(nativePath);
    auto store = adopt(CatalogStore::create(absolute(nativePath)));
    // The new file stays (an empty catalog); it is only not open.
    saveCatalogListOrUndo([&] {
        std::erase(m_catalogs, store);
        store->close();
    });
    return store;
}

std::shared_ptr<CatalogStore> HostModel::findCatalog(const QString& nameOrPath) const
{
    requireRunning();
    const QString path = absolute(nameOrPath);
    for (const auto& c : m_catalogs)
        if (c->path() == path)
            return c;
    for (const auto& c : m_catalogs)
        if (c->name().compare(nameOrPath, Qt::CaseInsensitive) == 0)
            return c;
    throw Error(err::SubscriptOutOfRange, QStringLiteral("No open catalog is named %1").arg(nameOrPath));
}

// The shorter list is saved before the store is closed: if the save fails, the catalog is back in
// the list and still open.
void HostModel::closeCatalog(const QString& nameOrPath)
{
    auto store = findCatalog(nameOrPath);
    const auto before = m_catalogs;
    std::erase(m_catalogs, store);
    saveCatalogListOrUndo([&] { m_catalogs = before; });
    store->close();
}

void HostModel::bringToFront(const QString& nameOrPath)
{
    auto store = findCatalog(nameOrPath);
    // The copy shares the stores, so undoing restores just the order. With A, B, C open, bringing
    // C forward gives C, A, B.
    const auto before = m_catalogs;
    std::erase(m_catalogs, store);
    m_catalogs.insert(m_catalogs.begin(), store);
    saveCatalogListOrUndo([&] { m_catalogs = before; });
}

// undo has to put m_catalogs back itself; the error is thrown on afterwards, so code after this
// call runs only when the list is on disk.
void HostModel::saveCatalogListOrUndo(const std::function<void()>& undo)
{
    try {
        saveCatalogList();
    } catch (const Error&) {
        // What the state folder cannot remember does not happen: the list stays as it was, here and on disk.
        undo();
        throw;
    }
}

void HostModel::closeAll()
{
    if (m_shutDown)
        return;
    // Set before the first close, so that calls arriving meanwhile are refused and a second
    // closeAll does nothing. The list is not saved here: the file still names the catalogs that
    // were open, for restore.
    m_shutDown = true;
    QStringList failures;
    for (const auto& c : m_catalogs) {
        // One store that fails to close does not keep the others from closing; the messages are
        // gathered into one error, a line for each.
        try {
            c->close();
        } catch (const Error& e) {
            failures << e.description();
        }
    }
    m_catalogs.clear();
    if (!failures.isEmpty())
        throw Error(err::PathFileAccessError, failures.join(QLatin1Char('\n')));
}

QJsonArray HostModel::catalogsJson() const
{
    QJsonArray out;
    bool first = true;
    for (const auto& c : catalogs()) {
        out.append(QJsonObject { { QStringLiteral("name"), c->name() }, { QStringLiteral("path"), c->path() },
            { QStringLiteral("front"), first } });
        first = false;
    }
    return out;
}

void HostModel::saveCatalogList() const
{
    QJsonArray paths;
    for (const auto& c : m_catalogs)
        paths.append(c->path());
    writeJson(QDir(m_stateDir).filePath(kCatalogListFile),
        QJsonDocument(QJsonObject { { QStringLiteral("catalogs"), paths } }));
}

// Walks the definitions, not the saved keys: an option missing from the file gets its default, and
// a saved name without a definition is dropped at the next save. A damaged file passes silently,
// since no problem list is given.
void HostModel::loadOptions()
{
    const QJsonObject saved = readJson(QDir(m_stateDir).filePath(kOptionsFile), nullptr).object();
    for (const SettingDef& def : catalogingOptionDefs()) {
        const QJsonValue v = saved.value(def.name);
        m_options.insert(def.name.toCaseFolded(), v.isUndefined() ? def.defaultValue : settingFromJson(def, v));
    }
}

void HostModel::saveOptions() const
{
    writeJson(QDir(m_stateDir).filePath(kOptionsFile), QJsonDocument(optionsJson()));
}

Variant HostModel::option(const QString& name) const
{
    requireRunning();
    auto it = m_options.constFind(name.toCaseFolded());
    if (it == m_options.cend())
        throw Error(err::InvalidProcedureCall, QStringLiteral("There is no cataloging option %1").arg(name));
    return *it;
}

void HostModel::setOption(const QString& name, const Variant& value)
{
    requireRunning();
    const SettingDef* def = findSetting(catalogingOptionDefs(), name);
    if (!def)
        throw Error(err::InvalidProcedureCall, QStringLiteral("There is no cataloging option %1").arg(name));
    const QString key = def->name.toCaseFolded();
    const Variant before = m_options.value(key);
    // The value is coerced before the insert happens, so a value that coerceSetting refuses leaves
    // the old one untouched.
    m_options.insert(key, coerceSetting(*def, value));
    try {
        saveOptions();
    } catch (...) {
        // A change that could not be saved is refused as a whole: it must not take effect for now only.
        m_options.insert(key, before);
        throw;
    }
}

QJsonObject HostModel::optionsJson() const
{
    QJsonObject out;
    for (const SettingDef& def : catalogingOptionDefs())
        out.insert(def.name, settingToJson(m_options.value(def.name.toCaseFolded())));
    return out;
}

void HostModel::setBatchInterval(int msec)
{
    // Remembered as well as passed on, because adopt gives the interval to catalogs opened later.
    m_batchInterval = msec;
    for (const auto& c : m_catalogs)
        c->setBatchInterval(msec);
}

void HostModel::requestQuit()
{
    requireRunning();
    if (quitHandler)
        quitHandler();
}

} // namespace velmora::host

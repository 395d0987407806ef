#include "catalogstore.h"

#include "assetpath.h"
#include "database.h"
#include "hosterrors.h"
#include "settings.h"
#include "thumbnail.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>

namespace velmora::host {

using automation::Error;
using automation::Variant;
namespace err = automation::err;

namespace {

constexpr int kLogMemoryLines = 1000;

const char* const kSchema = R"sql(
CREATE TABLE settings(name TEXT PRIMARY KEY, value) WITHOUT ROWID;
CREATE TABLE status_values(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT '');
CREATE TABLE records(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL DEFAULT '',
    asset TEXT NOT NULL DEFAULT '',
    asset_key TEXT NOT NULL DEFAULT '',
    mac_file_type TEXT NOT NULL DEFAULT '',
    asset_modified REAL,
    notes TEXT NOT NULL DEFAULT '',
    status_id INTEGER REFERENCES status_values(id) ON DELETE SET NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    added TEXT NOT NULL DEFAULT '');
CREATE INDEX records_asset ON records(asset_key);
CREATE TABLE thumbnails(
    record_id INTEGER PRIMARY KEY REFERENCES records(id) ON DELETE CASCADE,
    image BLOB NOT NULL,
    phash INTEGER NOT NULL);
CREATE TABLE categories(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent_id INTEGER REFERENCES categories(id) ON DELETE CASCADE,
    name TEXT NOT NULL DEFAULT '');
CREATE INDEX categories_parent ON categories(parent_id);
CREATE TABLE record_categories(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    record_id INTEGER NOT NULL REFERENCES records(id) ON DELETE CASCADE,
    category_id INTEGER NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
    UNIQUE(record_id, category_id));
CREATE INDEX record_categories_category ON record_categories(category_id);
CREATE TABLE users(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL UNIQUE,
    right4 INTEGER NOT NULL DEFAULT 0,
    right5 INTEGER NOT NULL DEFAULT 0,
    right6 INTEGER NOT NULL DEFAULT 0,
    right7 INTEGER NOT NULL DEFAULT 0,
    right8 INTEGER NOT NULL DEFAULT 0);
)sql";

[[noreturn]] void notACatalog(const QString& path, const QString& why)
{
    throw Error(herr::InvalidFileFormat,
                QStringLiteral("The file %1 is not a Velmora catalog (%2); it was not opened or changed").arg(path, why));
}

// Looks at the file's first bytes before SQLite does anything with it, so that a file that is not ours
// is never touched (no journal, no -wal, no -shm).
void checkHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(err::PermissionDenied, QStringLiteral("Cannot read the catalog %1: %2").arg(path, file.errorString()));
    const QByteArray head = file.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        notACatalog(path, QStringLiteral("not a database"));
    const auto appId = qFromBigEndian<qint32>(head.constData() + 68);
    if (appId != CatalogStore::kApplicationId)
        notACatalog(path, QStringLiteral("a database of another program"));
    const auto version = qFromBigEndian<qint32>(head.constData() + 60);
    if (version > CatalogStore::kSchemaVersion)
        notACatalog(path, QStringLiteral("made by a newer version, format %1").arg(version));
}

void configure(Database& db)
{
    db.exec("PRAGMA foreign_keys = ON");
    if (db.scalar("PRAGMA foreign_keys") != 1)
        db.fail(QStringLiteral("foreign keys are not available"));
}

// SQL functions Find compiles to: values travel as bound parameters, the comparison happens here.
void sqlFold(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const void* data = sqlite3_value_text16(argv[0]);
    const int bytes = sqlite3_value_bytes16(argv[0]);
    const QString folded = QString(static_cast<const QChar*>(data), bytes / 2).toCaseFolded();
    sqlite3_result_text16(ctx, folded.utf16(), int(folded.size() * 2), SQLITE_TRANSIENT);
}

QString valueText(sqlite3_value* v)
{
    const void* data = sqlite3_value_text16(v);
    if (!data)
        return QString();
    return QString(static_cast<const QChar*>(data), sqlite3_value_bytes16(v) / 2);
}

void sqlAssetPart(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int part = sqlite3_value_int(argv[0]);
    const AssetPathParts parts = splitAssetPath(valueText(argv[1]));
    const QString& out = part == 0 ? parts.volume : part == 1 ? parts.folder : parts.fileName;
    sqlite3_result_text16(ctx, out.utf16(), int(out.size() * 2), SQLITE_TRANSIENT);
}

// vmatch(operator, text, value): the text operators of Find, regardless of case.
void sqlMatch(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int op = sqlite3_value_int(argv[0]);
    const QString text = valueText(argv[1]).toCaseFolded();
    const QString value = valueText(argv[2]).toCaseFolded();
    bool result = false;
    switch (op) {
    case 0: result = text == value; break;
    case 1: result = text != value; break;
    case 2: result = text.contains(value); break;
    case 3: result = !text.contains(value); break;
    case 4: result = text.startsWith(value); break;
    case 5: result = text.endsWith(value); break;
    }
    sqlite3_result_int(ctx, result ? 1 : 0);
}

void registerFunctions(Database& db)
{
    const int flags = SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    if (sqlite3_create_function(db.handle(), "vfold", 1, flags, nullptr, sqlFold, nullptr, nullptr) != SQLITE_OK
        || sqlite3_create_function(db.handle(), "vpart", 2, flags, nullptr, sqlAssetPart, nullptr, nullptr) != SQLITE_OK
        || sqlite3_create_function(db.handle(), "vmatch", 3, flags, nullptr, sqlMatch, nullptr, nullptr) != SQLITE_OK)
        db.fail(QStringLiteral("cannot register the find functions"));
}

QString normalized(const QString& nativePath)
{
    const QFileInfo info(nativePath);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

// --- opening and closing ---

CatalogStore::CatalogStore(QString path, std::unique_ptr<Database> db) : m_path(std::move(path)), m_db(std::move(db))
{
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(2000);
    connect(&m_batchTimer, &QTimer::timeout, this, [this] {
        try {
            commitBatch();
        } catch (const Error& e) {
            qWarning("velmora: %s", qPrintable(e.description()));
        }
    });
    registerFunctions(*m_db);
    configure(*m_db);
    loadSettings();
    applySynchronous();
    loadCurrentRecords();
}

std::shared_ptr<CatalogStore> CatalogStore::create(const QString& nativePath)
{
    const QFileInfo info(nativePath);
    if (info.exists() || info.isSymLink())
        throw Error(err::FileAlreadyExists,
                    QStringLiteral("Cannot create the catalog %1: a file of that name exists").arg(nativePath));
    if (!info.absoluteDir().exists())
        throw Error(err::PathNotFound,
                    QStringLiteral("Cannot create the catalog %1: the folder %2 does not exist")
                        .arg(nativePath, info.absolutePath()));
    auto db = std::make_unique<Database>(nativePath, Database::Mode::Create);
    try {
        // The identity and the schema go to the main file in rollback-journal mode, before WAL starts, so
        // that the header check of open() sees them even if the host dies a moment later.
        db->exec("BEGIN");
        db->exec("PRAGMA application_id = 1447841091"); // kApplicationId
        db->exec("PRAGMA user_version = 1");            // kSchemaVersion
        db->exec(kSchema);
        db->exec("COMMIT");
        static_assert(kApplicationId == 1447841091 && kSchemaVersion == 1);
        Query mode(*db, "PRAGMA journal_mode = WAL");
        if (!mode.next() || mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            db->fail(QStringLiteral("cannot switch to write-ahead logging"));
        mode.run();
    } catch (...) {
        db.reset();
        QFile::remove(nativePath);
        QFile::remove(nativePath + QStringLiteral("-wal"));
        QFile::remove(nativePath + QStringLiteral("-shm"));
        QFile::remove(nativePath + QStringLiteral("-journal"));
        throw;
    }
    return std::shared_ptr<CatalogStore>(new CatalogStore(normalized(nativePath), std::move(db)));
}

std::shared_ptr<CatalogStore> CatalogStore::open(const QString& nativePath)
{
    const QFileInfo info(nativePath);
    if (!info.exists())
        throw Error(err::FileNotFound, QStringLiteral("Catalog not found: %1").arg(nativePath));
    if (info.isDir())
        notACatalog(nativePath, QStringLiteral("a folder"));
    checkHeader(nativePath);
    auto db = std::make_unique<Database>(nativePath, Database::Mode::ReadWrite);
    {
        Query mode(*db, "PRAGMA journal_mode = WAL");
        if (!mode.next() || mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            db->fail(QStringLiteral("cannot switch to write-ahead logging"));
    }
    return std::shared_ptr<CatalogStore>(new CatalogStore(normalized(nativePath), std::move(db)));
}

CatalogStore::~CatalogStore()
{
    try {
        close();
    } catch (const Error& e) {
        qWarning("velmora: %s", qPrintable(e.description()));
    }
}

void CatalogStore::close()
{
    if (!m_db)
        return;
    m_batchTimer.stop();
    try {
        commitBatch();
        flushLog();
    } catch (...) {
        m_db.reset();
        throw;
    }
    m_db.reset();
}

QString CatalogStore::normalizedPath(const QString& nativePath)
{
    return normalized(nativePath);
}

QString CatalogStore::name() const
{
    return QFileInfo(m_path).completeBaseName();
}

void CatalogStore::closedError() const
{
    throw Error(herr::CatalogClosed, QStringLiteral("The catalog %1 is closed").arg(m_path));
}

Database& CatalogStore::db() const
{
    if (!m_db)
        closedError();
    return *m_db;
}

Database& CatalogStore::database() const
{
    return db();
}

// --- settings ---

void CatalogStore::loadSettings()
{
    for (const SettingDef& def : catalogSettingDefs())
        m_settings.insert(def.name.toCaseFolded(), def.defaultValue);
    Query q(db(), "SELECT name, value FROM settings");
    while (q.next()) {
        const SettingDef* def = findSetting(catalogSettingDefs(), q.text(0));
        if (!def)
            continue;
        Variant v;
        switch (def->kind) {
        case SettingDef::Kind::Bool: v = Variant(q.int64(1) != 0); break;
        case SettingDef::Kind::Int16: v = Variant(qint16(q.int64(1))); break;
        case SettingDef::Kind::Int32: v = Variant(qint32(q.int64(1))); break;
        case SettingDef::Kind::Text: v = Variant(q.text(1)); break;
        }
        m_settings.insert(def->name.toCaseFolded(), v);
    }
}

Variant CatalogStore::setting(const QString& name) const
{
    db();
    auto it = m_settings.constFind(name.toCaseFolded());
    if (it == m_settings.cend())
        throw Error(err::InvalidProcedureCall, QStringLiteral("The catalog has no setting %1").arg(name));
    return *it;
}

void CatalogStore::setSetting(const QString& name, const Variant& value)
{
    const SettingDef* def = findSetting(catalogSettingDefs(), name);
    if (!def)
        throw Error(err::InvalidProcedureCall, QStringLiteral("The catalog has no setting %1").arg(name));
    const Variant v = coerceSetting(*def, value);
    const bool wasImmediate = saveChangesImmediately();
    {
        Change change(*this);
        Query q(db(), "INSERT INTO settings(name, value) VALUES(?1, ?2) "
                      "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
        q.bind(1, def->name);
        if (def->kind == SettingDef::Kind::Text)
            q.bind(2, v.toString());
        else
            q.bind(2, qint64(v.toInt()));
        q.run();
        change.commit();
    }
    m_settings.insert(def->name.toCaseFolded(), v);
    log(QStringLiteral("Setting %1 = %2").arg(def->name, v.toString()));
    if (!wasImmediate && saveChangesImmediately()) {
        // Switching to immediate saving also saves what was waiting.
        m_batchTimer.stop();
        commitBatch();
    }
    applySynchronous();
}

bool CatalogStore::saveChangesImmediately() const
{
    return m_settings.value(QStringLiteral("savechangesimmediately")).toBool();
}

bool CatalogStore::keepDeletedRecords() const
{
    return m_settings.value(QStringLiteral("keepdeletedrecords")).toBool();
}

bool CatalogStore::userListLocked() const
{
    return m_settings.value(QStringLiteral("userlistlocked")).toBool();
}

QJsonObject CatalogStore::settingsJson() const
{
    db();
    QJsonObject out;
    for (const SettingDef& def : catalogSettingDefs())
        out.insert(def.name, settingToJson(m_settings.value(def.name.toCaseFolded())));
    return out;
}

void CatalogStore::applySynchronous()
{
    // WAL survives a killed process either way; FULL also survives a power cut, the safe side that
    // immediate saving asks for. A pragma cannot change inside a transaction, so a batch waits for it.
    if (db().inTransaction())
        return;
    db().exec(saveChangesImmediately() ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
}

// --- commits ---

CatalogStore::Change::Change(CatalogStore& store) : m_store(store)
{
    m_store.beginChange();
}

CatalogStore::Change::~Change()
{
    if (!m_done) {
        try {
            m_store.abortChange();
        } catch (const Error& e) {
            qWarning("velmora: %s", qPrintable(e.description()));
        }
    }
}

void CatalogStore::Change::commit()
{
    m_done = true;
    m_store.endChange();
}

void CatalogStore::beginChange()
{
    Database& d = db();
    if (m_changeDepth++ > 0)
        return;
    try {
        if (!d.inTransaction()) {
            d.exec("BEGIN IMMEDIATE");
            m_batchOpen = !saveChangesImmediately();
        }
        d.exec("SAVEPOINT change");
    } catch (...) {
        --m_changeDepth;
        throw;
    }
}

void CatalogStore::endChange()
{
    if (--m_changeDepth > 0)
        return;
    Database& d = db();
    d.exec("RELEASE change");
    if (!m_batchOpen) {
        try {
            d.exec("COMMIT");
        } catch (...) {
            if (d.inTransaction())
                d.exec("ROLLBACK");
            throw;
        }
        flushLog();
    } else if (!m_batchTimer.isActive()) {
        m_batchTimer.start();
    }
}

void CatalogStore::abortChange()
{
    if (--m_changeDepth > 0)
        return;
    if (!m_db)
        return;
    m_db->exec("ROLLBACK TO change");
    m_db->exec("RELEASE change");
    if (!m_batchOpen)
        m_db->exec("ROLLBACK");
    else if (!m_batchTimer.isActive())
        m_batchTimer.start(); // the batch may have been opened by this change: it still ends in time
}

bool CatalogStore::hasPendingChanges() const
{
    return m_db && m_batchOpen && m_db->inTransaction();
}

void CatalogStore::commitPending()
{
    m_batchTimer.stop();
    commitBatch();
}

void CatalogStore::setBatchInterval(int msec)
{
    m_batchTimer.setInterval(msec);
}

void CatalogStore::commitBatch()
{
    if (!m_db || m_changeDepth > 0)
        return;
    if (m_batchOpen && m_db->inTransaction()) {
        try {
            m_db->exec("COMMIT");
        } catch (...) {
            // The batch is lost; what memory holds must not claim otherwise.
            if (m_db->inTransaction())
                m_db->exec("ROLLBACK");
            m_batchOpen = false;
            loadCurrentRecords();
            throw;
        }
    }
    m_batchOpen = false;
    flushLog();
    applySynchronous();
}

// --- records ---

void CatalogStore::loadCurrentRecords()
{
    m_current.clear();
    Query q(db(), "SELECT id FROM records WHERE deleted = 0 ORDER BY id");
    while (q.next())
        m_current.push_back(q.int64(0));
    m_currentIsAll = true;
}

qint64 CatalogStore::addRecord(const NewRecord& r)
{
    qint64 id = 0;
    {
        Change change(*this);
        Query q(db(), "INSERT INTO records(name, asset, asset_key, mac_file_type, asset_modified, notes, status_id, added) "
                      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        q.bind(1, r.name).bind(2, r.asset).bind(3, assetKey(r.asset)).bind(4, r.macFileType);
        if (r.assetModified)
            q.bind(5, *r.assetModified);
        else
            q.bindNull(5);
        q.bind(6, r.notes).bind(7, r.statusId).bind(8, nowText());
        q.run();
        id = db().lastInsertId();
        if (!r.thumbnail.isNull())
            setThumbnail(id, r.thumbnail, r.optimizedThumbnail);
        for (qint64 category : r.categoryIds)
            addRecordCategory(id, category);
        change.commit();
    }
    if (m_currentIsAll)
        m_current.push_back(id);
    log(QStringLiteral("Added record %1: %2").arg(id).arg(r.asset.isEmpty() ? r.name : r.asset));
    return id;
}

bool CatalogStore::isLive(qint64 recordId) const
{
    Query q(db(), "SELECT 1 FROM records WHERE id = ?1 AND deleted = 0");
    q.bind(1, recordId);
    return q.next();
}

bool CatalogStore::isMarkedDeleted(qint64 recordId) const
{
    Query q(db(), "SELECT 1 FROM records WHERE id = ?1 AND deleted = 1");
    q.bind(1, recordId);
    return q.next();
}

void CatalogStore::requireLive(qint64 recordId) const
{
    if (!isLive(recordId))
        throw Error(herr::RecordDeleted,
                    QStringLiteral("The record %1 is not in the catalog %2 (it was deleted)").arg(recordId).arg(name()));
}

QString CatalogStore::text(qint64 recordId, Field field) const
{
    // One statement per field, each prepared once: a walk over the catalog reads one field per call.
    const char* sql = nullptr;
    switch (field) {
    case Field::Name: sql = "SELECT name FROM records WHERE id = ?1 AND deleted = 0"; break;
    case Field::Asset: sql = "SELECT asset FROM records WHERE id = ?1 AND deleted = 0"; break;
    case Field::Notes: sql = "SELECT notes FROM records WHERE id = ?1 AND deleted = 0"; break;
    case Field::MacFileType: sql = "SELECT mac_file_type FROM records WHERE id = ?1 AND deleted = 0"; break;
    }
    Query q(db(), sql);
    q.bind(1, recordId);
    if (!q.next())
        requireLive(recordId);
    return q.text(0);
}

void CatalogStore::setText(qint64 recordId, Field field, const QString& value)
{
    requireLive(recordId);
    Change change(*this);
    switch (field) {
    case Field::Name: Query(db(), "UPDATE records SET name = ?2 WHERE id = ?1").bind(1, recordId).bind(2, value).run(); break;
    case Field::Notes: Query(db(), "UPDATE records SET notes = ?2 WHERE id = ?1").bind(1, recordId).bind(2, value).run(); break;
    case Field::MacFileType:
        Query(db(), "UPDATE records SET mac_file_type = ?2 WHERE id = ?1").bind(1, recordId).bind(2, value).run();
        break;
    case Field::Asset:
        Query(db(), "UPDATE records SET asset = ?2, asset_key = ?3 WHERE id = ?1")
            .bind(1, recordId)
            .bind(2, value)
            .bind(3, assetKey(value))
            .run();
        break;
    }
    change.commit();
    if (field == Field::Asset)
        log(QStringLiteral("Record %1: asset %2").arg(recordId).arg(value));
}

std::optional<double> CatalogStore::assetModified(qint64 recordId) const
{
    Query q(db(), "SELECT asset_modified FROM records WHERE id = ?1 AND deleted = 0");
    q.bind(1, recordId);
    if (!q.next())
        requireLive(recordId);
    if (q.isNull(0))
        return std::nullopt;
    return q.real(0);
}

void CatalogStore::setAssetModified(qint64 recordId, std::optional<double> date)
{
    requireLive(recordId);
    Change change(*this);
    Query q(db(), "UPDATE records SET asset_modified = ?2 WHERE id = ?1");
    q.bind(1, recordId);
    if (date)
        q.bind(2, *date);
    else
        q.bindNull(2);
    q.run();
    change.commit();
}

std::optional<qint64> CatalogStore::status(qint64 recordId) const
{
    Query q(db(), "SELECT status_id FROM records WHERE id = ?1 AND deleted = 0");
    q.bind(1, recordId);
    if (!q.next())
        requireLive(recordId);
    if (q.isNull(0))
        return std::nullopt;
    return q.int64(0);
}

void CatalogStore::setStatus(qint64 recordId, std::optional<qint64> statusId)
{
    requireLive(recordId);
    if (statusId && !statusExists(*statusId))
        throw Error(err::InvalidProcedureCall, QStringLiteral("The catalog %1 has no status value %2").arg(name()).arg(*statusId));
    Change change(*this);
    Query(db(), "UPDATE records SET status_id = ?2 WHERE id = ?1").bind(1, recordId).bind(2, statusId).run();
    change.commit();
    log(QStringLiteral("Record %1: status %2").arg(recordId).arg(statusId ? statusName(*statusId) : QString()));
}

QImage CatalogStore::thumbnail(qint64 recordId) const
{
    requireLive(recordId);
    Query q(db(), "SELECT image FROM thumbnails WHERE record_id = ?1");
    q.bind(1, recordId);
    if (!q.next())
        return {};
    return decodeThumbnail(q.blob(0));
}

std::optional<quint64> CatalogStore::thumbnailHash(qint64 recordId) const
{
    Query q(db(), "SELECT t.phash FROM thumbnails t JOIN records r ON r.id = t.record_id "
                  "WHERE t.record_id = ?1 AND r.deleted = 0");
    q.bind(1, recordId);
    if (!q.next())
        return std::nullopt;
    return quint64(q.int64(0));
}

void CatalogStore::setThumbnail(qint64 recordId, const QImage& thumbnail, bool optimized)
{
    requireLive(recordId);
    if (thumbnail.isNull()) {
        clearThumbnail(recordId);
        return;
    }
    const QByteArray bytes = encodeThumbnail(thumbnail, optimized);
    // The hash of what is stored, so that a stored JPEG and its hash agree.
    const quint64 hash = perceptualHash(decodeThumbnail(bytes));
    Change change(*this);
    Query(db(), "INSERT INTO thumbnails(record_id, image, phash) VALUES(?1, ?2, ?3) "
                "ON CONFLICT(record_id) DO UPDATE SET image = excluded.image, phash = excluded.phash")
        .bind(1, recordId)
        .bindBlob(2, bytes)
        .bind(3, qint64(hash))
        .run();
    change.commit();
}

void CatalogStore::clearThumbnail(qint64 recordId)
{
    Change change(*this);
    Query(db(), "DELETE FROM thumbnails WHERE record_id = ?1").bind(1, recordId).run();
    change.commit();
}

void CatalogStore::deleteRecord(qint64 recordId)
{
    requireLive(recordId);
    {
        Change change(*this);
        if (keepDeletedRecords())
            Query(db(), "UPDATE records SET deleted = 1 WHERE id = ?1").bind(1, recordId).run();
        else
            Query(db(), "DELETE FROM records WHERE id = ?1").bind(1, recordId).run();
        change.commit();
    }
    std::erase(m_current, recordId);
    log(QStringLiteral("Deleted record %1%2").arg(recordId).arg(keepDeletedRecords() ? QStringLiteral(" (kept)") : QString()));
}

QList<qint64> CatalogStore::recordCategories(qint64 recordId) const
{
    requireLive(recordId);
    QList<qint64> out;
    Query q(db(), "SELECT category_id FROM record_categories WHERE record_id = ?1 ORDER BY id");
    q.bind(1, recordId);
    while (q.next())
        out << q.int64(0);
    return out;
}

void CatalogStore::addRecordCategory(qint64 recordId, qint64 categoryId)
{
    requireLive(recordId);
    requireCategory(categoryId);
    Change change(*this);
    Query(db(), "INSERT OR IGNORE INTO record_categories(record_id, category_id) VALUES(?1, ?2)")
        .bind(1, recordId)
        .bind(2, categoryId)
        .run();
    change.commit();
}

void CatalogStore::removeRecordCategory(qint64 recordId, qint64 categoryId)
{
    requireLive(recordId);
    Change change(*this);
    Query(db(), "DELETE FROM record_categories WHERE record_id = ?1 AND category_id = ?2")
        .bind(1, recordId)
        .bind(2, categoryId)
        .run();
    change.commit();
}

QList<qint64> CatalogStore::recordsWithAsset(const QString& asset) const
{
    QList<qint64> out;
    Query q(db(), "SELECT id FROM records WHERE asset_key = ?1 AND deleted = 0 ORDER BY id");
    q.bind(1, assetKey(asset));
    while (q.next())
        out << q.int64(0);
    return out;
}

qint64 CatalogStore::liveRecordCount() const
{
    return db().scalar("SELECT count(*) FROM records WHERE deleted = 0");
}

// --- current record set and selections ---

const std::vector<qint64>& CatalogStore::currentRecords() const
{
    db();
    return m_current;
}

void CatalogStore::setCurrentRecords(std::vector<qint64> ids)
{
    db();
    m_current = std::move(ids);
    m_currentIsAll = false;
}

void CatalogStore::showAllRecords()
{
    loadCurrentRecords();
}

const std::vector<qint64>& CatalogStore::selectedRecords() const
{
    db();
    return m_selectedRecords;
}

void CatalogStore::setSelectedRecords(std::vector<qint64> ids)
{
    db();
    m_selectedRecords = std::move(ids);
}

const std::vector<qint64>& CatalogStore::selectedCategories() const
{
    db();
    return m_selectedCategories;
}

void CatalogStore::setSelectedCategories(std::vector<qint64> ids)
{
    db();
    m_selectedCategories = std::move(ids);
}

bool CatalogStore::isSelected(qint64 recordId) const
{
    return std::find(m_selectedRecords.begin(), m_selectedRecords.end(), recordId) != m_selectedRecords.end();
}

// --- categories ---

qint64 CatalogStore::addCategory(std::optional<qint64> parentId, const QString& name)
{
    if (parentId)
        requireCategory(*parentId);
    Change change(*this);
    Query(db(), "INSERT INTO categories(parent_id, name) VALUES(?1, ?2)").bind(1, parentId).bind(2, name).run();
    const qint64 id = db().lastInsertId();
    change.commit();
    return id;
}

bool CatalogStore::categoryExists(qint64 categoryId) const
{
    Query q(db(), "SELECT 1 FROM categories WHERE id = ?1");
    q.bind(1, categoryId);
    return q.next();
}

void CatalogStore::requireCategory(qint64 categoryId) const
{
    if (!categoryExists(categoryId))
        throw Error(err::InvalidProcedureCall,
                    QStringLiteral("The catalog %1 has no category %2").arg(name()).arg(categoryId));
}

QString CatalogStore::categoryName(qint64 categoryId) const
{
    Query q(db(), "SELECT name FROM categories WHERE id = ?1");
    q.bind(1, categoryId);
    if (!q.next())
        requireCategory(categoryId);
    return q.text(0);
}

void CatalogStore::setCategoryName(qint64 categoryId, const QString& name)
{
    requireCategory(categoryId);
    Change change(*this);
    Query(db(), "UPDATE categories SET name = ?2 WHERE id = ?1").bind(1, categoryId).bind(2, name).run();
    change.commit();
    log(QStringLiteral("Category %1: name %2").arg(categoryId).arg(name));
}

std::optional<qint64> CatalogStore::categoryParent(qint64 categoryId) const
{
    Query q(db(), "SELECT parent_id FROM categories WHERE id = ?1");
    q.bind(1, categoryId);
    if (!q.next())
        requireCategory(categoryId);
    if (q.isNull(0))
        return std::nullopt;
    return q.int64(0);
}

QList<qint64> CatalogStore::childCategories(std::optional<qint64> parentId) const
{
    QList<qint64> out;
    if (parentId) {
        Query q(db(), "SELECT id FROM categories WHERE parent_id = ?1 ORDER BY id");
        q.bind(1, *parentId);
        while (q.next())
            out << q.int64(0);
    } else {
        Query q(db(), "SELECT id FROM categories WHERE parent_id IS NULL ORDER BY id");
        while (q.next())
            out << q.int64(0);
    }
    return out;
}

QString CatalogStore::categoryPath(qint64 categoryId) const
{
    QStringList names;
    std::optional<qint64> at = categoryId;
    // A tree made through this class has no cycles; the bound guards against a hand-edited file.
    for (int depth = 0; at && depth < 10000; ++depth) {
        names.prepend(categoryName(*at));
        at = categoryParent(*at);
    }
    return names.join(u'\\');
}

std::optional<qint64> CatalogStore::findCategoryPath(const QString& path) const
{
    const QStringList segments = path.split(u'\\');
    std::optional<qint64> parent;
    for (const QString& segment : segments) {
        std::optional<qint64> found;
        for (qint64 child : childCategories(parent)) {
            if (categoryName(child).compare(segment, Qt::CaseInsensitive) == 0) {
                found = child;
                break;
            }
        }
        if (!found)
            return std::nullopt;
        parent = found;
    }
    return parent;
}

qint64 CatalogStore::ensureCategoryPath(const QString& path)
{
    std::optional<qint64> parent;
    Change change(*this);
    for (const QString& segment : path.split(u'\\')) {
        std::optional<qint64> found;
        for (qint64 child : childCategories(parent)) {
            if (categoryName(child).compare(segment, Qt::CaseInsensitive) == 0) {
                found = child;
                break;
            }
        }
        parent = found ? *found : addCategory(parent, segment);
    }
    change.commit();
    return *parent;
}

// --- status values ---

QList<qint64> CatalogStore::statusValues() const
{
    QList<qint64> out;
    Query q(db(), "SELECT id FROM status_values ORDER BY id");
    while (q.next())
        out << q.int64(0);
    return out;
}

qint64 CatalogStore::addStatusValue(const QString& name)
{
    Change change(*this);
    Query(db(), "INSERT INTO status_values(name) VALUES(?1)").bind(1, name).run();
    const qint64 id = db().lastInsertId();
    change.commit();
    log(QStringLiteral("Status value %1: %2").arg(id).arg(name));
    return id;
}

bool CatalogStore::statusExists(qint64 statusId) const
{
    Query q(db(), "SELECT 1 FROM status_values WHERE id = ?1");
    q.bind(1, statusId);
    return q.next();
}

QString CatalogStore::statusName(qint64 statusId) const
{
    Query q(db(), "SELECT name FROM status_values WHERE id = ?1");
    q.bind(1, statusId);
    if (!q.next())
        throw Error(err::InvalidProcedureCall, QStringLiteral("The catalog %1 has no status value %2").arg(name()).arg(statusId));
    return q.text(0);
}

void CatalogStore::setStatusName(qint64 statusId, const QString& newName)
{
    statusName(statusId);
    Change change(*this);
    Query(db(), "UPDATE status_values SET name = ?2 WHERE id = ?1").bind(1, statusId).bind(2, newName).run();
    change.commit();
}

// --- users ---

QList<qint64> CatalogStore::users() const
{
    QList<qint64> out;
    Query q(db(), "SELECT id FROM users ORDER BY id");
    while (q.next())
        out << q.int64(0);
    return out;
}

std::optional<qint64> CatalogStore::findUser(const QString& userName) const
{
    Query q(db(), "SELECT id FROM users WHERE name_key = ?1");
    q.bind(1, foldText(userName));
    if (!q.next())
        return std::nullopt;
    return q.int64(0);
}

qint64 CatalogStore::addUser(const QString& userName)
{
    if (userName.isEmpty())
        throw Error(err::InvalidProcedureCall, QStringLiteral("A user needs a name"));
    if (findUser(userName))
        throw Error(herr::KeyAlreadyExists,
                    QStringLiteral("The catalog %1 already has a user %2").arg(name(), userName));
    Change change(*this);
    Query(db(), "INSERT INTO users(name, name_key) VALUES(?1, ?2)").bind(1, userName).bind(2, foldText(userName)).run();
    const qint64 id = db().lastInsertId();
    change.commit();
    log(QStringLiteral("User added: %1").arg(userName));
    return id;
}

bool CatalogStore::userExists(qint64 userId) const
{
    Query q(db(), "SELECT 1 FROM users WHERE id = ?1");
    q.bind(1, userId);
    return q.next();
}

QString CatalogStore::userName(qint64 userId) const
{
    Query q(db(), "SELECT name FROM users WHERE id = ?1");
    q.bind(1, userId);
    if (!q.next())
        throw Error(err::InvalidProcedureCall, QStringLiteral("The catalog %1 has no user %2").arg(name()).arg(userId));
    return q.text(0);
}

bool CatalogStore::userRight(qint64 userId, int right) const
{
    const char* sql = nullptr;
    switch (right) {
    case 4: sql = "SELECT right4 FROM users WHERE id = ?1"; break;
    case 5: sql = "SELECT right5 FROM users WHERE id = ?1"; break;
    case 6: sql = "SELECT right6 FROM users WHERE id = ?1"; break;
    case 7: sql = "SELECT right7 FROM users WHERE id = ?1"; break;
    case 8: sql = "SELECT right8 FROM users WHERE id = ?1"; break;
    default: throw Error(err::InvalidProcedureCall, QStringLiteral("Users have the rights 4 to 8, not %1").arg(right));
    }
    Query q(db(), sql);
    q.bind(1, userId);
    if (!q.next())
        userName(userId);
    return q.int64(0) != 0;
}

void CatalogStore::setUserRight(qint64 userId, int right, bool on)
{
    const char* sql = nullptr;
    switch (right) {
    case 4: sql = "UPDATE users SET right4 = ?2 WHERE id = ?1"; break;
    case 5: sql = "UPDATE users SET right5 = ?2 WHERE id = ?1"; break;
    case 6: sql = "UPDATE users SET right6 = ?2 WHERE id = ?1"; break;
    case 7: sql = "UPDATE users SET right7 = ?2 WHERE id = ?1"; break;
    case 8: sql = "UPDATE users SET right8 = ?2 WHERE id = ?1"; break;
    default: throw Error(err::InvalidProcedureCall, QStringLiteral("Users have the rights 4 to 8, not %1").arg(right));
    }
    userName(userId);
    Change change(*this);
    Query(db(), sql).bind(1, userId).bind(2, on).run();
    change.commit();
}

// --- log ---

void CatalogStore::setPathResolver(std::function<QString(const QString&)> resolver)
{
    m_resolvePath = std::move(resolver);
}

void CatalogStore::log(const QString& line)
{
    if (!m_db || !setting(QStringLiteral("LoggingEnabled")).toBool())
        return;
    const QString stamped = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + line;
    m_log << stamped;
    if (m_log.size() > kLogMemoryLines)
        m_log.remove(0, m_log.size() - kLogMemoryLines);
    if (setting(QStringLiteral("SaveLogToFile")).toBool()) {
        m_unwrittenLog << stamped;
        // Lines follow their change to disk: at once when flushing constantly or when the change is
        // committed already, else with the batch's commit.
        if (setting(QStringLiteral("FlushLogConstantly")).toBool() || (!m_batchOpen && m_changeDepth == 0))
            flushLog();
    }
}

QStringList CatalogStore::logLines() const
{
    return m_log;
}

void CatalogStore::flushLog()
{
    if (m_unwrittenLog.isEmpty() || !m_db)
        return;
    const QString name = setting(QStringLiteral("LogFileName")).toString();
    if (name.isEmpty())
        return; // kept until a log file is named
    QString native = name;
    try {
        if (m_resolvePath)
            native = m_resolvePath(name);
    } catch (const Error& e) {
        qWarning("velmora: log file of %s: %s", qPrintable(m_path), qPrintable(e.description()));
        return;
    }
    QFile file(native);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        qWarning("velmora: cannot write the log file %s: %s", qPrintable(native), qPrintable(file.errorString()));
        return;
    }
    file.write((m_unwrittenLog.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    m_unwrittenLog.clear();
}

// --- listings ---

QJsonObject CatalogStore::recordJson(qint64 recordId) const
{
    Query q(db(), "SELECT name, asset, mac_file_type, notes, status_id, deleted, asset_modified FROM records WHERE id = ?1");
    q.bind(1, recordId);
    QJsonObject o;
    o.insert(QStringLiteral("id"), recordId);
    if (!q.next()) {
        // A selected record that was removed keeps its place in the selection; say what it is.
        o.insert(QStringLiteral("deleted"), true);
        o.insert(QStringLiteral("selected"), isSelected(recordId));
        return o;
    }
    o.insert(QStringLiteral("name"), q.text(0));
    o.insert(QStringLiteral("asset"), q.text(1));
    o.insert(QStringLiteral("type"), q.text(2));
    o.insert(QStringLiteral("notes"), q.text(3));
    o.insert(QStringLiteral("status"), q.isNull(4) ? QJsonValue() : QJsonValue(statusName(q.int64(4))));
    o.insert(QStringLiteral("deleted"), q.int64(5) != 0);
    o.insert(QStringLiteral("selected"), isSelected(recordId));
    if (!q.isNull(6))
        o.insert(QStringLiteral("modified"), automation::Variant::fromDate(q.real(6)).toString());
    QJsonArray categories;
    Query c(db(), "SELECT category_id FROM record_categories WHERE record_id = ?1 ORDER BY id");
    c.bind(1, recordId);
    while (c.next())
        categories.append(categoryPath(c.int64(0)));
    o.insert(QStringLiteral("categories"), categories);
    Query t(db(), "SELECT 1 FROM thumbnails WHERE record_id = ?1");
    t.bind(1, recordId);
    o.insert(QStringLiteral("thumbnail"), t.next());
    return o;
}

QJsonArray CatalogStore::categoriesJson() const
{
    std::function<QJsonArray(std::optional<qint64>)> level = [&](std::optional<qint64> parent) {
        QJsonArray out;
        for (qint64 id : childCategories(parent)) {
            QJsonObject o;
            o.insert(QStringLiteral("id"), id);
            o.insert(QStringLiteral("name"), categoryName(id));
            o.insert(QStringLiteral("path"), categoryPath(id));
            o.insert(QStringLiteral("selected"),
                     std::find(m_selectedCategories.begin(), m_selectedCategories.end(), id) != m_selectedCategories.end());
            o.insert(QStringLiteral("children"), level(id));
            out.append(o);
        }
        return out;
    };
    return level(std::nullopt);
}

QJsonArray CatalogStore::statusValuesJson() const
{
    QJsonArray out;
    for (qint64 id : statusValues())
        out.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), statusName(id)}});
    return out;
}

QJsonArray CatalogStore::usersJson() const
{
    QJsonArray out;
    for (qint64 id : users()) {
        QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("name"), userName(id)}};
        for (int right = 4; right <= 8; ++right)
            o.insert(QStringLiteral("Right%1").arg(right), userRight(id, right));
        out.append(o);
    }
    return out;
}

} // namespace velmora::host

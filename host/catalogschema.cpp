#include "catalogschema.h"

#include "assetpath.h"
#include "catalogstore.h"
#include "database.h"
#include "hosterrors.h"

#include <QFile>
#include <QtEndian>

#include <sqlite3.h>

namespace velmora::host::catalogschema {

using automation::Error;
namespace err = automation::err;

// create() runs this in one transaction with the file's identity, so a half-built schema is rolled
// back. The ON DELETE clauses act only while foreign keys are on: deleting a category removes its
// subcategories and their record links but leaves the records, and deleting a status value sets
// status_id to NULL. The value column of settings has no type, so it keeps integers and text as
// they were bound.
const char* const kSchemaSql = R"sql(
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

// A run: the changes one client (or one window action, cataloging or undo) made, and what undoing it did.
// root and depth follow a chain of undos back to the run it began with: an undo of an undo redoes that run.
// host_pid and host_started name the host process that keeps the run: a run left open is closed only once that
// process is gone, never while another host still works in the same file.
// A journal row holds what one change needs to be reversed (journal.cpp names the kinds and their columns).
const char* const kJournalSql = R"sql(
CREATE TABLE runs(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    program TEXT NOT NULL,
    kind TEXT NOT NULL,
    label TEXT NOT NULL DEFAULT '',
    started TEXT NOT NULL,
    ended TEXT,
    changes INTEGER NOT NULL DEFAULT 0,
    undoes INTEGER,
    root INTEGER,
    depth INTEGER NOT NULL DEFAULT 0,
    undone_by INTEGER,
    host_pid INTEGER,
    host_started INTEGER);
CREATE TABLE journal(
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    item INTEGER NOT NULL,
    other INTEGER,
    name TEXT,
    asset TEXT,
    notes TEXT,
    type TEXT,
    added TEXT,
    modified REAL,
    status INTEGER,
    flag INTEGER,
    image BLOB,
    hash INTEGER,
    extra TEXT,
    PRIMARY KEY(run_id, seq)) WITHOUT ROWID;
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
        throw Error(
            err::PermissionDenied, QStringLiteral("Cannot read the catalog %1: %2").arg(path, file.errorString()));
    const QByteArray head = file.read(100);
    // The length test comes first because the reads at offsets 60 and 68 need those bytes to
    // exist. An empty file stops here too, although SQLite itself would accept it as a new
    // database. The literal's explicit NUL is part of the 16 bytes compared.
    if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        notACatalog(path, QStringLiteral("not a database"));
    const auto appId = qFromBigEndian<qint32>(head.constData() + 68);
    if (appId != CatalogStore::kApplicationId)
        notACatalog(path, QStringLiteral("a database of another program"));
    // SQLite stores user_version big-endian at offset 60. With kSchemaVersion at 1, a stored 2 is
    // refused and a stored 1 passes.
    const auto version = qFromBigEndian<qint32>(head.constData() + 60);
    if (version > CatalogStore::kSchemaVersion)
        notACatalog(path, QStringLiteral("made by a newer version, format %1").arg(version));
}

void migrate(Database& db)
{
    const qint64 version = db.scalar("PRAGMA user_version");
    if (version >= CatalogStore::kSchemaVersion)
        return;
    // Version 1 had no journal: its runs begin now.
    db.exec("BEGIN IMMEDIATE");
    try {
        db.exec(kJournalSql);
        db.exec("PRAGMA user_version = 2");
        static_assert(CatalogStore::kSchemaVersion == 2);
        db.exec("COMMIT");
    } catch (...) {
        if (db.inTransaction())
            db.exec("ROLLBACK");
        throw;
    }
}

void configure(Database& db)
{
    db.exec("PRAGMA foreign_keys = ON");
    if (db.scalar("PRAGMA foreign_keys") != 1)
        db.fail(QStringLiteral("foreign keys are not available"));
}

namespace {

// SQL functions Find compiles to: values travel as bound parameters, the comparison happens here.
void sqlFold(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const void* data = sqlite3_value_text16(argv[0]);
    // The byte count is asked for after the text, because the conversion to UTF-16 settles it. Two
    // characters such as "ab" give 4 bytes, hence 2 QChars.
    const int bytes = sqlite3_value_bytes16(argv[0]);
    const QString folded = QString(static_cast<const QChar*>(data), bytes / 2).toCaseFolded();
    // SQLITE_TRANSIENT makes SQLite copy the text before folded is destroyed on return.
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
    // Any part number other than 0 or 1 yields the file name. The reference points into parts,
    // which therefore has to outlive the result call.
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
    // NULL arguments read as empty text, so the answer is 0 or 1 and not SQL's NULL: operator 1 on
    // a NULL text and "x" gives 1. For the text "Pier", an empty value gives 1 with operators 2, 4
    // and 5, and 0 with 3. An unknown operator matches nothing.
    switch (op) {
    case 0:
        result = text == value;
        break;
    case 1:
        result = text != value;
        break;
    case 2:
        result = text.contains(value);
        break;
    case 3:
        result = !text.contains(value);
        break;
    case 4:
        result = text.startsWith(value);
        break;
    case 5:
        result = text.endsWith(value);
        break;
    }
    sqlite3_result_int(ctx, result ? 1 : 0);
}

} // namespace

void registerFunctions(Database& db)
{
    // SQLITE_DETERMINISTIC lets SQLite reuse a result for equal arguments, so these functions must
    // depend on nothing else. SQLITE_DIRECTONLY keeps triggers and views stored in a catalog file
    // from calling them.
    const int flags = SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    // The fixed argument counts 1, 2 and 3 are what allow the callbacks to index argv unchecked.
    if (sqlite3_create_function(db.handle(), "vfold", 1, flags, nullptr, sqlFold, nullptr, nullptr) != SQLITE_OK
        || sqlite3_create_function(db.handle(), "vpart", 2, flags, nullptr, sqlAssetPart, nullptr, nullptr) != SQLITE_OK
        || sqlite3_create_function(db.handle(), "vmatch", 3, flags, nullptr, sqlMatch, nullptr, nullptr) != SQLITE_OK)
        db.fail(QStringLiteral("cannot register the find functions"));
}

} // namespace velmora::host::catalogschema

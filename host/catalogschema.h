#pragma once

#include <QString>

namespace velmora::host {
class Database;
}

// The catalog file's format: its tables, the check that a file is one of ours before SQLite touches it,
// and what every connection needs (foreign keys, the SQL functions Find compiles to).
namespace velmora::host::catalogschema {

// The tables of schema version CatalogStore::kSchemaVersion, run once on a new file.
extern const char* const kSchemaSql;
// The journal's tables, part of a new file and added to a file of version 1 by migrate().
extern const char* const kJournalSql;
// Brings a file of an older schema version up to this one, in one transaction.
void migrate(Database& db);

// Raises 321 naming the file and saying why it is not a catalog of ours.
[[noreturn]] void notACatalog(const QString& path, const QString& why);
// Reads the file's header: 321 for anything but a catalog of a schema version this host knows.
void checkHeader(const QString& path);
// Per connection: foreign keys on, the find functions vfold, vpart and vmatch registered.
void configure(Database& db);
void registerFunctions(Database& db);

} // namespace velmora::host::catalogschema

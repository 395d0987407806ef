#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <unordered_set>
#include <vector>

namespace velmora::host {

class Database;

// What Find compares, held in memory for one open catalog: every live record's text fields already split
// and case folded, and its thumbnail hash. A find line then is one pass over memory instead of a statement
// that splits and folds every row again.
//
// The index follows the catalog without anyone telling it: it watches the connection's row changes (SQLite's
// update hook) and re-reads just the records touched since the last find, changes rolled back included; a
// commit by another connection to the same file (a second host) makes it read everything again. Category
// assignments are not held: Find reads them through their index on the category. SQLite gives a connection
// one update hook; the index takes it, so a catalog has one index (CatalogStore::findIndex) and nothing else
// sets a hook on that connection.
class FindIndex
{
public:
    // The text fields, as the host's Find names them.
    enum class Column { Name, Asset, Volume, Folder, FileName, Notes, Type, Status };

    explicit FindIndex(Database& db);
    ~FindIndex();
    FindIndex(const FindIndex&) = delete;
    FindIndex& operator=(const FindIndex&) = delete;

    // Brings the index up to date with the file. Find calls it once before its lines.
    void refresh();

    // The live records whose column matches, in ascending id. `match` gets the column's case-folded text.
    template <class Match> std::vector<qint64> select(Column column, Match match) const
    {
        std::vector<qint64> ids;
        for (const Row& row : m_rows)
            if (match(text(row, column)))
                ids.push_back(row.id);
        return ids;
    }

    bool isLive(qint64 id) const { return find(id) != nullptr; }
    // A live record's column as Find compares it (case folded); empty for a deleted or unknown record. What
    // the index holds as of its last refresh().
    const QString& folded(qint64 id, Column column) const;
    // Every live record, in ascending id.
    std::vector<qint64> liveIds() const;

    // A live record's thumbnail hash; nothing without a thumbnail, for a deleted or unknown record.
    std::optional<quint64> hashOf(qint64 id) const;
    // The live records whose thumbnail lies within `threshold` bits of any of the hashes, in one pass.
    std::vector<qint64> similarToAny(const std::vector<quint64>& hashes, int threshold) const;

    // How many full reads the index made (for tests and the benchmark). One follows another connection's
    // commit to the file.
    int fullLoads() const { return m_fullLoads; }
    // Rises with every change this connection writes to the category tree or to the records' categories
    // (rolled back ones too), so that whoever keeps what it read of them can tell when to read them again.
    quint64 categoryChanges() const { return m_categoryChanges; }

private:
    struct Row
    {
        qint64 id = 0;
        QString name, asset, volume, folder, fileName, notes, type; // case folded
        std::optional<qint64> statusId;
        std::optional<quint64> hash;
    };

    static void onUpdate(void* self, int op, const char* database, const char* table, long long rowid);

    const QString& text(const Row& row, Column column) const;
    const Row* find(qint64 id) const;
    void loadAll();
    void loadStatusNames();
    void reread(qint64 id);
    qint64 dataVersion() const;

    Database& m_db;
    std::vector<Row> m_rows; // ascending id
    QHash<qint64, QString> m_statusNames; // case folded
    const QString m_empty;
    std::unordered_set<qint64> m_dirtyRecords;
    bool m_statusDirty = false;
    bool m_loaded = false;
    qint64 m_dataVersion = 0;
    int m_fullLoads = 0;
    quint64 m_categoryChanges = 0;
};

} // namespace velmora::host

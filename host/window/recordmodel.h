#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>

#include <memory>
#include <vector>

namespace velmora::host {

class CatalogStore;

// The current record set of one catalog as rows. Only the ids are held; a row's texts and thumbnail are
// read from the catalog when a view asks for them (so 20,000 records cost what the visible rows cost) and
// kept until the catalog changes.
//
// The rows stand in the host's order (that of Records) until a column is chosen with sortBy(); then in that
// column's order, kept as records change, come and go (recordsorter.h). Rows are always what the views
// show: idAt() and rowOf() name the rows in the order they stand.
class RecordModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Name, Type, Status, Categories, Asset, Notes, ColumnCount };
    static constexpr int kIdRole = Qt::UserRole + 1;

    explicit RecordModel(QObject* parent = nullptr);

    void setCatalog(std::shared_ptr<CatalogStore> store);
    // Reads the current record set again. A new set resets the rows and returns false; the same set only
    // forgets what was read and returns true: the caller then names the rows it shows (rowsChanged), so
    // that a change costs what the visible rows cost, not what the catalog holds.
    bool refresh();
    void rowsChanged(int first, int last);

    // By a column (RecordModel::Column), or in the host's order for -1. Rows that move keep their persistent
    // indexes; a catalog that cannot be read raises, and the order stays as it was.
    void sortBy(int column, Qt::SortOrder direction);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    qint64 idAt(int row) const { return m_ids[std::size_t(row)]; }
    // -1 when the record is not shown.
    int rowOf(qint64 id) const { return m_rows.value(id, -1); }
    const std::vector<qint64>& ids() const { return m_ids; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // Rows are about to change places (a sort, or a change that moved a record in the sorted order): a view
    // that holds a large selection lets it go here and selects again afterwards, rather than have every
    // selected row followed one by one.
    void aboutToReorder();

private:
    struct Row
    {
        QString texts[ColumnCount];
        QIcon icon;
    };
    struct Arrangement
    {
        std::vector<qint64> ids; // in the order shown
        std::vector<int> places; // sorted: each row's place in the host's order
        std::vector<QString> keys; // sorted: the sort keys in the host's order
    };
    const Row& row(qint64 id) const;
    // The rows sorted afresh.
    Arrangement arranged(const std::vector<qint64>& hostIds) const;
    // The rows sorted again after a change: the records whose keys stayed keep their order, the few others
    // are placed among them; many others, and it sorts afresh.
    Arrangement rearranged(const std::vector<qint64>& now) const;
    Arrangement sortedBy(const std::vector<qint64>& hostIds, std::vector<QString> keys) const;
    // The keys of `now`. After a change, `from` gives for each record of the last look its place in `now`
    // (or -1), so that keys known not to have changed need not be read again; empty: read them all.
    std::vector<QString> keysOf(const std::vector<qint64>& now, const std::vector<int>& from) const;
    // Follows rows that joined or left while the others kept their order; false when it changed otherwise.
    bool followRows(const std::vector<qint64>& next);
    void reorder(Arrangement next);
    void indexRows();

    std::shared_ptr<CatalogStore> m_store;
    std::vector<qint64> m_hostIds; // the current record set, in the host's order
    std::vector<int> m_places;
    std::vector<QString> m_keys;
    // What the category keys were read at: the Find index's counters, which move when categories change.
    mutable std::pair<quint64, int> m_categoriesRead { 0, -1 };
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<qint64> m_ids;
    QHash<qint64, int> m_rows;
    mutable QHash<qint64, Row> m_cache;
    QIcon m_noThumbnail;
};

} // namespace velmora::host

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

    qint64 idAt(int row) const { return m_ids[std::size_t(row)]; }
    // -1 when the record is not shown.
    int rowOf(qint64 id) const { return m_rows.value(id, -1); }
    const std::vector<qint64>& ids() const { return m_ids; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row
    {
        QString texts[ColumnCount];
        QIcon icon;
    };
    const Row& row(qint64 id) const;
    // Follows a current record set that grew at the end or lost rows; false when it changed otherwise.
    bool followRows(const std::vector<qint64>& now);

    std::shared_ptr<CatalogStore> m_store;
    std::vector<qint64> m_ids;
    QHash<qint64, int> m_rows;
    mutable QHash<qint64, Row> m_cache;
    QIcon m_noThumbnail;
};

} // namespace velmora::host

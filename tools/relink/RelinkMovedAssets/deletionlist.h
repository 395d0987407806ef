#pragma once

#include <QSet>
#include <QStringList>

namespace relink {

// Record ids to delete after the walk: in the order they were found, each id at most once.
class DeletionList
{
public:
    // False when the key is listed already.
    bool add(const QString& key)
    {
        if (m_keys.contains(key))
            return false;
        m_keys.insert(key);
        m_order.append(key);
        return true;
    }
    const QStringList& items() const { return m_order; }
    qsizetype size() const { return m_order.size(); }
    void clear()
    {
        m_keys.clear();
        m_order.clear();
    }

private:
    QSet<QString> m_keys;
    QStringList m_order;
};

} // namespace relink

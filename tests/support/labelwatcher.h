#pragma once

#include <QLabel>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace velmora::testing {

// Watches a label at every pending-events point of a run (a zero timer fires each time the run lets events
// through) and may act there, as a person clicking during the run would. seen() holds each text once, in order.
class LabelWatcher
{
public:
    explicit LabelWatcher(const QLabel* label)
        : m_label(label)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const QString text = m_label->text();
            if (m_seen.isEmpty() || m_seen.last() != text) {
                m_seen << text;
                if (m_action)
                    m_action(text);
            }
        });
        m_timer.start(0);
    }
    void onText(std::function<void(const QString&)> action) { m_action = std::move(action); }
    const QStringList& seen() const { return m_seen; }

private:
    const QLabel* m_label;
    QTimer m_timer;
    QStringList m_seen;
    std::function<void(const QString&)> m_action;
};

} // namespace velmora::testing

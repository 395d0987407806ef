#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace velmora::host {

class CatalogStore;
class Host;

// Undoes a run of the front catalog from the window, asking first when the run deleted files that cannot come
// back, and says what came of it. False when the person cancelled or the host refused (said in a box).
bool undoRunInWindow(CatalogStore& store, qint64 run, QWidget* parent, QString* summary = nullptr);

// The History window: the front catalog's runs, newest first (time, program, what changed, how many changes, and
// whether it can be undone, or why not); the selected run is undone with Undo when it can be, so that the newest
// ones go in reverse order. It follows the catalog while it is open.
class HistoryWindow : public QDialog
{
    Q_OBJECT
public:
    HistoryWindow(Host& host, QWidget* parent = nullptr);

    QTreeWidget* runList() const { return m_runs; }
    QPushButton* undoButton() const { return m_undo; }
    // Reads the runs again now rather than at the next look.
    void refresh();

private:
    void look();
    void undoSelected();
    void updateButton();

    Host& m_host;
    std::weak_ptr<CatalogStore> m_shown;
    quint64 m_journalRevision = ~quint64(0);
    quint64 m_dataRevision = ~quint64(0);
    QElapsedTimer m_lastRefresh;
    QTreeWidget* m_runs = nullptr;
    QLabel* m_why = nullptr;
    QPushButton* m_undo = nullptr;
};

// The Edit menu of the catalog window: "Undo <run> (<N> changes)" for the front catalog's newest run that can be
// undone, and the History window.
class EditMenu : public QObject
{
    Q_OBJECT
public:
    EditMenu(Host& host, QMenu* menu, QWidget* window);

    QAction* undoAction() const { return m_undoAction; }
    // Names the run the undo action would undo (or says there is none), as the menu does when it opens.
    void update();

private:
    Host& m_host;
    QWidget* m_window;
    QAction* m_undoAction = nullptr;
    qint64 m_run = 0;
    HistoryWindow* m_history = nullptr;
};

} // namespace velmora::host

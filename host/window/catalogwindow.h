#pragma once

#include "catalogingprogress.h"
#include "toollauncher.h"

#include "automation/dispatch.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <tuple>
#include <vector>

class QAction;
class QActionGroup;
class QItemSelection;
class QLabel;
class QListView;
class QStackedWidget;
class QTabBar;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmora::platform {
class Dialogs;
}

namespace velmora::host {

class CatalogStore;
class FindBar;
class Host;
class ItemPanel;
class RecordModel;

// The host's catalog window: the open catalogs as tabs (the current tab is the front catalog), the current
// record set as details or icons, the category tree, status values and users, a find bar, and the File and
// Tools menus. It runs on the thread that serves the automation clients and never waits on them: it reads
// the catalog in memory and on a short timer compares the catalog's change counters, so what a tool changes
// shows within a moment and a tool's calls are answered between the window's own events.
//
// What a person selects becomes the front catalog's SelectedRecords (in the order clicked) and
// SelectedCategories; what a client selects shows in the window the same way.
class CatalogWindow : public QMainWindow
{
    Q_OBJECT
public:
    // `runtimeBase` is the runtime folder the host serves in (empty for the default); the tools get it. The
    // window asks and tells through `dialogs` (a test's scripted ones), or through the Qt dialogs the tools
    // use, over the host's drive map.
    CatalogWindow(Host& host, QString runtimeBase, QWidget* parent = nullptr);
    CatalogWindow(Host& host, QString runtimeBase, platform::Dialogs& dialogs, QWidget* parent = nullptr);
    ~CatalogWindow() override;

    // Looks at the host now instead of at the next tick (tests, and after the window's own actions).
    void syncNow();

    // The longest time one look at the host has taken (following a change, drawing excluded), for the benchmark.
    qint64 longestLookNs() const { return m_longestLookNs; }

    // For tests: the views and the tools as the menu offers them.
    QTreeView* detailView() const { return m_details; }
    QListView* iconView() const { return m_icons; }
    QTreeWidget* categoryTree() const { return m_categories; }
    QTreeWidget* statusValueList() const { return m_statusValues; }
    QTreeWidget* userList() const { return m_users; }
    QTabBar* catalogTabs() const { return m_tabs; }
    FindBar* findBar() const { return m_findBar; }
    RecordModel* recordModel() const { return m_records; }
    QAction* toolAction(const QString& program) const;
    const QList<ToolProgram>& tools() const { return m_tools; }

    // Catalogs files and folders (native paths, as the file dialogs give them) into the front catalog, as
    // Catalog Files and Catalog a Folder do: in slices from the event loop, with a progress box that can stop
    // it, so that the window draws and the clients are answered while it runs. Nothing happens while a
    // cataloging runs already.
    void catalogPaths(const QStringList& nativePaths);
    // The cataloging in progress, if any.
    CatalogingProgress* cataloging() const { return m_cataloging; }

    // Starts a tool as its entry in the Tools menu does; the status bar says when it ended, and how.
    void launchTool(const ToolProgram& tool);

private:
    CatalogWindow(Host& host, QString runtimeBase, std::unique_ptr<platform::Dialogs> ownDialogs,
        platform::Dialogs* dialogs, QWidget* parent);
    void buildMenus();
    void buildTools(QMenu* menu);
    // The find bar says whether the records shown are the window's own find or a client's.
    void showWhoFound();
    void showIcons(bool icons);
    // After a change that kept the rows: only the rows the view shows are read again.
    void touchVisibleRows();
    void syncCatalogs();
    void showCatalog(std::shared_ptr<CatalogStore> store);
    void refreshTaxonomy(bool force);
    void applyHostSelection();
    void onRecordSelection(const QItemSelection& selected, const QItemSelection& deselected);
    void onCategorySelection();
    void updateStatusText();
    void sortRecords(int column, Qt::SortOrder order);
    // The header shows the order the rows stand in (which falls back to the host's when sorting fails).
    void showSortOrder();
    void chooseTab(int index);

    void newCatalog();
    void openCatalog();
    void closeCatalog();
    void catalogFiles();
    void catalogFolder();
    void catalogingEnded();
    void catalogSettings();
    void catalogingOptions();
    void runFind(const QString& query, bool narrow);
    void showAll();
    void toolEnded(const ToolProgram& tool, int exitCode, int signal);
    // A new status value or user for a null item. Through the catalog's objects, as everything here.
    void editStatusValue(QTreeWidgetItem* item);
    void editUser(QTreeWidgetItem* item);
    static qint64 currentItemId(const QTreeWidget* list);
    static void makeCurrent(QTreeWidget* list, qint64 id);
    void failed(const QString& what, const QString& description);
    // The front catalog's automation object: the window's own actions go through the same members a tool
    // calls, so they are checked and logged alike.
    automation::DispatchPtr frontCatalogObject() const;

    Host& m_host;
    QString m_runtimeBase;
    std::unique_ptr<platform::Dialogs> m_ownDialogs;
    platform::Dialogs& m_dialogs;
    automation::DispatchPtr m_application;
    QList<ToolProgram> m_tools;

    QTabBar* m_tabs = nullptr;
    RecordModel* m_records = nullptr;
    QStackedWidget* m_recordViews = nullptr;
    QTreeView* m_details = nullptr;
    QListView* m_icons = nullptr;
    QTreeWidget* m_categories = nullptr;
    QTreeWidget* m_statusValues = nullptr;
    QTreeWidget* m_users = nullptr;
    ItemPanel* m_statusPanel = nullptr;
    ItemPanel* m_userPanel = nullptr;
    FindBar* m_findBar = nullptr;
    QLabel* m_statusText = nullptr;
    QTimer* m_tick = nullptr;
    QPointer<CatalogingProgress> m_cataloging;
    std::vector<QAction*> m_catalogActions;
    std::vector<std::pair<QString, QAction*>> m_toolActions;

    std::vector<std::weak_ptr<CatalogStore>> m_tabStores; // the tabs' catalogs, in the order they opened
    std::vector<CatalogStore*> m_seenCatalogs; // the host's list as last seen, front first
    std::shared_ptr<CatalogStore> m_store; // the catalog shown: the front one
    quint64 m_seenData = 0;
    quint64 m_seenSelection = 0;
    quint64 m_seenSet = 0; // the front catalog's currentSetRevision as last looked at
    QHash<const CatalogStore*, quint64> m_ownSets; // per catalog, the record set the window's own find made
    using CountsKey = std::tuple<quint64, int, std::size_t>; // assignment changes, full loads, records shown
    CountsKey m_countsSeen {}; // what the category counts were read at
    QHash<qint64, qint64> m_categoryCounts; // live records per category id
    QString m_taxonomySignature;
    std::vector<qint64> m_recordOrder; // the records selected here, in the order they were selected
    bool m_applying = false; // the window is showing the host's selection, not making one
    qint64 m_longestLookNs = 0;
};

} // namespace velmora::host

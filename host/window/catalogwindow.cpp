/*
 * Shows the host's open catalogs in one main window and passes what a person does there back to
 * the host. A timer calls syncNow, which compares revision counters with the ones last seen and
 * redraws what has moved on, so changes made by other clients appear without any notice from them.
 * Many actions go the other way through the application object, as a client's call would, and then
 * call syncNow at once. m_applying marks selection changes the window makes itself, so that they
 * are not sent to the host as a person's choice.
 */
#include "catalogwindow.h"

#include "catalogingprogress.h"
#include "findbar.h"
#include "historywindow.h"
#include "itempanel.h"
#include "recordmodel.h"
#include "settingsdialog.h"
#include "statusvaluedialog.h"
#include "userdialog.h"

#include "host/catalogstore.h"
#include "host/database.h"
#include "host/findindex.h"
#include "host/host.h"
#include "host/hostmodel.h"
#include "host/runcontext.h"
#include "host/settings.h"

#include "automation/error.h"
#include "platform/dialogs.h"
#include "platform/drivemap.h"
#include "platform/pathinput.h"
#include "platform/qtdialogs.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

namespace velmora::host {

using automation::DispatchPtr;
using automation::Error;
using automation::Member;
using automation::Variant;
using automation::VariantList;

namespace {

// Often enough that a tool's change shows "at once", seldom enough that comparing two counters is all it costs.
constexpr int kTickMs = 100;
constexpr int kCategoryIdRole = Qt::UserRole + 1;
// The two roles can share a number because they are used on different widgets: one on the category
// tree, the other on the lists of status values and users.
constexpr int kItemIdRole = Qt::UserRole + 1; // of a status value or a user

// The rows of a list of ids as few ranges as possible, so that selecting 20,000 records is one range.
QItemSelection rowsSelection(const QAbstractItemModel* model, std::vector<int> rows)
{
    // The runs below are found by comparing neighbours, so the rows must ascend. The argument is a
    // copy, and the caller keeps its own order. Rows 7, 3, 4, 5 become the ranges 3 to 5 and 7 to
    // 7.
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    const int lastColumn = model->columnCount() - 1;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        // Less than or equal lets a repeated row join its run instead of starting a second range.
        while (j + 1 < rows.size() && rows[j + 1] <= rows[j] + 1)
            ++j;
        selection.select(model->index(rows[i], 0), model->index(rows[j], lastColumn));
        i = j + 1;
    }
    return selection;
}

// Rows as high as a thumbnail, whichever row the view measures: with uniform row heights it measures one, and
// a record without a thumbnail (a smaller icon) or a wide one would make every row too low for the others.
class RecordRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The least height of a row in pixels; 0 leaves the height the base class works out.
    int rowHeight = 0;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), rowHeight));
        return size;
    }
};

// Adds the nodes under parent, or as top-level items when parent is null, and calls itself for the
// children of each node. The item has to be made before that call, since it becomes the children's
// parent.
void addCategoryItems(const QJsonArray& nodes, QTreeWidgetItem* parent, QTreeWidget* tree,
    QHash<qint64, QTreeWidgetItem*>& byId, const QHash<qint64, qint64>& counts)
{
    for (const QJsonValue& v : nodes) {
        const QJsonObject o = v.toObject();
        // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, so
        // smaller ids come through unchanged.
        const qint64 id = qint64(o.value(QLatin1String("id")).toDouble());
        QString name = o.value(QLatin1String("name")).toString();
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, name.isEmpty() ? QCoreApplication::translate("CatalogWindow", "(unnamed)") : name);
        item->setToolTip(0, o.value(QLatin1String("path")).toString());
        item->setData(0, kCategoryIdRole, id);
        // A category without records has no entry in counts, and value() then gives 0.
        const qint64 count = counts.value(id);
        item->setText(1, QString::number(count));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(1,
            (count == 1 ? QCoreApplication::translate("CatalogWindow", "1 record in %1")
                        : QCoreApplication::translate("CatalogWindow", "%1 records in %2").arg(count))
                .arg(o.value(QLatin1String("path")).toString()));
        byId.insert(id, item);
        addCategoryItems(o.value(QLatin1String("children")).toArray(), item, tree, byId, counts);
    }
}

// The title with an access key that no other entry of the menu has taken: the first free initial of a word,
// else the first free letter, else its first letter. `taken` gathers the keys given.
QString withAccessKey(const QString& title, QString& taken)
{
    // Keys are compared in lower case. Take the titles Find Files, File Copy and Fix in turn: the
    // first gets F; the second finds F taken and uses the C of its second word; the third has no
    // free initial and falls back to its i, giving F&ix.
    auto freeAt = [&](qsizetype i) {
        const QChar c = title.at(i).toLower();
        return c.isLetterOrNumber() && !taken.contains(c);
    };
    qsizetype at = -1;
    for (qsizetype i = 0; i < title.size() && at < 0; ++i)
        if ((i == 0 || title.at(i - 1) == u' ') && freeAt(i))
            at = i;
    for (qsizetype i = 0; i < title.size() && at < 0; ++i)
        if (freeAt(i))
            at = i;
    // Every letter taken (nineteen tools share the alphabet): the first one, and the key moves between the
    // entries that share it, as menus do.
    if (at < 0)
        at = 0;
    // At least the first character is read here, so the title must not be empty. A key that was
    // taken already is added once more, which changes nothing for later titles.
    taken += title.at(at).toLower();
    return title.left(at) + u'&' + title.mid(at);
}

} // namespace

// Makes dialogs that the window owns, bound to the host's drive map.
CatalogWindow::CatalogWindow(Host& host, QString runtimeBase, QWidget* parent)
    : CatalogWindow(host, std::move(runtimeBase),
        std::make_unique<platform::QtDialogs>(host.model().files().driveMap()), nullptr, parent)
{
}

// Uses the caller's dialogs by reference, so they must outlive the window.
CatalogWindow::CatalogWindow(Host& host, QString runtimeBase, platform::Dialogs& dialogs, QWidget* parent)
    : CatalogWindow(host, std::move(runtimeBase), nullptr, &dialogs, parent)
{
}

// The other two constructors end here, one passing ownDialogs and the other dialogs; with both
// null there would be nothing for m_dialogs to refer to. Members are initialized in the order the
// class declares them, so m_ownDialogs has to be declared before m_dialogs.
CatalogWindow::CatalogWindow(Host& host, QString runtimeBase, std::unique_ptr<platform::Dialogs> ownDialogs,
    platform::Dialogs* dialogs, QWidget* parent)
    : QMainWindow(parent)
    , m_host(host)
    , m_runtimeBase(std::move(runtimeBase))
    , m_ownDialogs(std::move(ownDialogs))
    , m_dialogs(dialogs ? *dialogs : *m_ownDialogs)
    , m_application(host.application())
    , m_tools(findToolPrograms(QCoreApplication::applicationDirPath()))
{
    setObjectName(QStringLiteral("frmCatalog"));
    setWindowTitle(tr("Velmora"));

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("tabCatalogs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setExpanding(false);
    connect(m_tabs, &QTabBar::tabBarClicked, this, &CatalogWindow::chooseTab);

    m_records = new RecordModel(this);
    m_details = new QTreeView(this);
    m_details->setObjectName(QStringLiteral("lvwDetails"));
    m_details->setModel(m_records);
    m_details->setRootIsDecorated(false);
    m_details->setUniformRowHeights(true);
    m_details->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_details->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_details->setIconSize(QSize(32, 32));
    auto* rows = new RecordRowDelegate(m_details);
    rows->rowHeight = m_details->iconSize().height() + 4;
    m_details->setItemDelegate(rows);
    m_details->setAllColumnsShowFocus(true);
    m_details->header()->setStretchLastSection(true);
    m_details->setColumnWidth(RecordModel::Name, 200);
    m_details->setColumnWidth(RecordModel::Type, 60);
    m_details->setColumnWidth(RecordModel::Status, 90);
    m_details->setColumnWidth(RecordModel::Categories, 180);
    m_details->setColumnWidth(RecordModel::Asset, 260);
    // A click on a header sorts by that column, again the other way, a third time back to the host's order.
    QHeaderView* header = m_details->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicatorClearable(true);
    // Set before the signal is connected, so that starting in the host's order does not itself run
    // sortRecords. Section -1 stands for no column.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &CatalogWindow::sortRecords);
    connect(m_records, &RecordModel::aboutToReorder, this, [this] {
        // The rows are about to move, and a selection cleared for that reason must not empty the
        // host's: the guard makes onRecordSelection return at once. applyHostSelection brings the
        // selection back after the sort.
        const QScopedValueRollback<bool> guard(m_applying, true);
        m_details->selectionModel()->clearSelection();
    });
    // A sort that ran on its own thread is in: the host's selection is shown again in the new order.
    connect(m_records, &RecordModel::sorted, this, [this] {
        showSortOrder();
        if (!m_store || !m_store->isOpen())
            return;
        applyHostSelection();
        if (const QModelIndex current = m_details->currentIndex(); current.isValid())
            m_details->scrollTo(current);
    });

    // The icon view gets the rows only while it shows them: laying out icons for a catalog nobody looks at
    // would cost the host's clients time.
    m_icons = new QListView(this);
    m_icons->setObjectName(QStringLiteral("lvwIcons"));
    m_icons->setViewMode(QListView::IconMode);
    m_icons->setIconSize(QSize(96, 96));
    m_icons->setGridSize(QSize(128, 132));
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setMovement(QListView::Static);
    m_icons->setUniformItemSizes(true);
    m_icons->setWordWrap(true);
    m_icons->setSelectionMode(QAbstractItemView::ExtendedSelection);

    m_recordViews = new QStackedWidget(this);
    m_recordViews->addWidget(m_details);
    m_recordViews->addWidget(m_icons);
    // Connected after setModel, which gives the view its selection model. The icon view later
    // borrows the same one, so this single connection serves both views.
    connect(
        m_details->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CatalogWindow::onRecordSelection);

    m_findBar = new FindBar(this);
    connect(m_findBar, &FindBar::findRequested, this, &CatalogWindow::runFind);
    connect(m_findBar, &FindBar::showAllRequested, this, &CatalogWindow::showAll);

    m_categories = new QTreeWidget(this);
    m_categories->setObjectName(QStringLiteral("tvwCategories"));
    m_categories->setHeaderHidden(true);
    // Beside each category the number of records it has, so that two trees of the same names (an outline
    // imported twice) tell apart.
    m_categories->setColumnCount(2);
    m_categories->header()->setStretchLastSection(false);
    m_categories->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_categories->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_categories->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(m_categories, &QTreeWidget::itemSelectionChanged, this, &CatalogWindow::onCategorySelection);

    m_statusValues = new QTreeWidget(this);
    m_statusValues->setObjectName(QStringLiteral("lvwStatusValues"));
    m_statusValues->setHeaderLabels({ tr("Status value"), tr("ID") });
    m_statusValues->setRootIsDecorated(false);
    m_users = new QTreeWidget(this);
    m_users->setObjectName(QStringLiteral("lvwUsers"));
    m_users->setHeaderLabels({ tr("User"), tr("4"), tr("5"), tr("6"), tr("7"), tr("8") });
    m_users->setRootIsDecorated(false);
    m_users->header()->setMinimumSectionSize(24);
    // The names take what the five narrow columns of rights leave, so the list fits its panel.
    m_users->header()->setStretchLastSection(false);
    m_users->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Columns 1 to 5 hold the rights 4 to 8; column 0 is the name and stretches.
    for (int c = 1; c <= 5; ++c)
        m_users->setColumnWidth(c, 28);

    auto* side = new QTabWidget(this);
    side->setObjectName(QStringLiteral("tabSide"));
    side->addTab(m_categories, tr("Categories"));
    m_statusPanel = new ItemPanel(m_statusValues, QStringLiteral("StatusValue"), tr("&Add..."), tr("Re&name..."), this);
    // A null item asks the editor for a new entry; editRequested passes the item to change.
    connect(m_statusPanel, &ItemPanel::addRequested, this, [this] { editStatusValue(nullptr); });
    connect(m_statusPanel, &ItemPanel::editRequested, this, &CatalogWindow::editStatusValue);
    m_userPanel = new ItemPanel(m_users, QStringLiteral("User"), tr("&Add..."), tr("&Rights..."), this);
    connect(m_userPanel, &ItemPanel::addRequested, this, [this] { editUser(nullptr); });
    connect(m_userPanel, &ItemPanel::editRequested, this, &CatalogWindow::editUser);
    side->addTab(m_statusPanel, tr("Status values"));
    side->addTab(m_userPanel, tr("Users"));

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(m_findBar);
    rightLayout->addWidget(m_recordViews, 1);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(side);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    // The side panel as wide as its three tabs need at the font in use, so that none is cut.
    splitter->setSizes({ std::max(240, side->tabBar()->sizeHint().width() + 8), 800 });

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    layout->addWidget(splitter, 1);
    setCentralWidget(central);

    m_statusText = new QLabel(this);
    statusBar()->addWidget(m_statusText, 1);

    buildMenus();
    // The keyboard starts in the records and Tab goes to the categories, so that both can be selected
    // without a mouse.
    setTabOrder(m_details, m_categories);
    m_details->setFocus(Qt::OtherFocusReason);

    m_tick = new QTimer(this);
    m_tick->setInterval(kTickMs);
    connect(m_tick, &QTimer::timeout, this, &CatalogWindow::syncNow);
    m_tick->start();

    const QRect screen
        = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1280, 1024);
    // On a 1024x768 screen this gives 984x708, which leaves a margin. The resize has to come
    // before the move, as rect() must already have the final size for the window to be centered.
    resize(std::min(1100, screen.width() - 40), std::min(720, screen.height() - 60));
    move(screen.center() - rect().center());
    // Fills the window now; the timer's first look is only due after its interval.
    syncNow();
}

CatalogWindow::~CatalogWindow() = default;

// Entries that need an open catalog are gathered in m_catalogActions, which showCatalog enables or
// disables together. A new entry of that kind has to be added there too, or it would stay enabled
// with nothing to work on.
void CatalogWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    file->addAction(tr("&New Catalog..."), QKeySequence::New, this, &CatalogWindow::newCatalog);
    file->addAction(tr("&Open Catalog..."), QKeySequence::Open, this, &CatalogWindow::openCatalog);
    m_catalogActions.push_back(
        file->addAction(tr("&Close Catalog"), QKeySequence::Close, this, &CatalogWindow::closeCatalog));
    file->addSeparator();
    m_catalogActions.push_back(file->addAction(tr("Catalog &Files..."), this, &CatalogWindow::catalogFiles));
    m_catalogActions.push_back(file->addAction(tr("Catalog a Fol&der..."), this, &CatalogWindow::catalogFolder));
    file->addSeparator();
    m_catalogActions.push_back(file->addAction(tr("Catalog &Settings..."), this, &CatalogWindow::catalogSettings));
    file->addAction(tr("Catalogin&g Options..."), this, &CatalogWindow::catalogingOptions);
    file->addSeparator();
    file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    new EditMenu(m_host, menuBar()->addMenu(tr("&Edit")), this);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    // An action group is exclusive unless told otherwise, so checking one view unchecks the other.
    auto* group = new QActionGroup(this);
    QAction* details = view->addAction(tr("&Details"), this, [this] { showIcons(false); });
    QAction* icons = view->addAction(tr("&Icons"), this, [this] { showIcons(true); });
    details->setObjectName(QStringLiteral("mnuDetails"));
    icons->setObjectName(QStringLiteral("mnuIcons"));
    for (QAction* a : { details, icons }) {
        a->setCheckable(true);
        group->addAction(a);
    }
    details->setChecked(true);
    view->addSeparator();
    QAction* find = view->addAction(tr("&Find..."), QKeySequence::Find, this, [this] { m_findBar->focusValue(); });
    find->setObjectName(QStringLiteral("mnuFind"));
    find->setStatusTip(tr("Put the cursor in the find bar's value"));
    m_catalogActions.push_back(find);
    m_catalogActions.push_back(view->addAction(tr("Show &All Records"), this, &CatalogWindow::showAll));

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    buildTools(tools);
}

void CatalogWindow::buildTools(QMenu* menu)
{
    if (m_tools.isEmpty()) {
        menu->addAction(tr("(no tools)"))->setEnabled(false);
        return;
    }
    // Shared by the whole loop, so that a tool's key is chosen with the earlier ones known. The
    // order of m_tools therefore decides which tool gets its first letter when two want the same
    // one.
    QString taken;
    for (const ToolProgram& tool : m_tools) {
        // The lambda holds its own copy of the tool, so the action does not depend on the loop's
        // reference.
        QAction* action = menu->addAction(withAccessKey(tool.title, taken), this, [this, tool] { launchTool(tool); });
        action->setObjectName(tool.program);
        action->setEnabled(!tool.path.isEmpty());
        // What the tool does; where it was found is for the tooltip.
        const QString does = tool.comment.isEmpty() ? tool.title : tool.comment;
        action->setStatusTip(tool.path.isEmpty() ? tr("%1 (not built or installed)").arg(does) : does);
        action->setToolTip(tool.path.isEmpty() ? tr("%1 is not built or installed").arg(tool.title) : tool.path);
        m_toolActions.emplace_back(tool.program, action);
    }
}

void CatalogWindow::showIcons(bool icons)
{
    // Asking for the view already shown changes nothing, so models are not attached or taken away
    // a second time.
    if (icons == (m_recordViews->currentWidget() == m_icons))
        return;
    if (icons) {
        m_icons->setModel(m_records);
        // setModel gives the view a selection model of its own, so the shared one has to be put in
        // after it. From then on both views have one selection and one current row, and a choice
        // made among the icons reaches onRecordSelection as well.
        m_icons->setSelectionModel(m_details->selectionModel());
        m_recordViews->setCurrentWidget(m_icons);
        const QModelIndex current = m_details->currentIndex();
        if (current.isValid())
            m_icons->scrollTo(current);
    } else {
        m_recordViews->setCurrentWidget(m_details);
        // Without a model the icon view has nothing to lay out when rows change.
        m_icons->setModel(nullptr);
    }
}

void CatalogWindow::touchVisibleRows()
{
    // Used when a refresh kept the same rows: their contents may still have changed, so the ones
    // on screen are announced as changed. The work stays within what is visible, except where a
    // corner hits no item.
    QAbstractItemView* view = qobject_cast<QAbstractItemView*>(m_recordViews->currentWidget());
    if (!view || m_records->rowCount() == 0)
        return;
    if (view == m_details) {
        const QModelIndex top = m_details->indexAt(QPoint(0, 0));
        // Below the end of a short list no index is found, and the range then runs to the last
        // row. With 10 rows in a view that has room for 30, it is 0 to 9.
        const QModelIndex bottom = m_details->indexAt(QPoint(0, m_details->viewport()->height() - 1));
        m_records->rowsChanged(
            top.isValid() ? top.row() : 0, bottom.isValid() ? bottom.row() : m_records->rowCount() - 1);
    } else {
        // Icons flow in a grid; what shows lies between the first and the last item under the corners.
        const QRect area = m_icons->viewport()->rect();
        // Both points lie two pixels inside the corners. One that falls in a gap or past the last
        // icon gives no index, and the range then widens to the first or the last row.
        const QModelIndex first = m_icons->indexAt(area.topLeft() + QPoint(2, 2));
        const QModelIndex last = m_icons->indexAt(area.bottomRight() - QPoint(2, 2));
        m_records->rowsChanged(
            first.isValid() ? first.row() : 0, last.isValid() ? last.row() : m_records->rowCount() - 1);
    }
    view->viewport()->update();
}

// Looks an action up by its program name; null when the menu has no such tool. Tools without a
// path are in the menu too, disabled, and are found as well.
QAction* CatalogWindow::toolAction(const QString& program) const
{
    for (const auto& [name, action] : m_toolActions)
        if (name == program)
            return action;
    return nullptr;
}

// --- following the host ---------------------------------------------------------------------------------

void CatalogWindow::syncNow()
{
    // The timer's look at the host, also run directly after an action. The steps go from the
    // outside in: which catalogs are open, then the rows, then the find and the selection, because
    // an earlier step may replace what a later one reads.
    QElapsedTimer look;
    look.start();
    // The guard runs on each way out, early returns and caught errors included, so the longest
    // time recorded covers them too.
    const auto measure = qScopeGuard([&] { m_longestLookNs = std::max(m_longestLookNs, look.nsecsElapsed()); });
    try {
        syncCatalogs();
        if (!m_store)
            return;
        // A closed catalog is not read any further; showing nothing also gives up m_store's hold
        // on it.
        if (!m_store->isOpen()) {
            showCatalog(nullptr);
            return;
        }
        if (m_store->dataRevision() != m_seenData) {
            // Rows that come and go move the view's selection; that is not the person selecting.
            bool sameRows = false;
            {
                const QScopedValueRollback<bool> guard(m_applying, true);
                sameRows = m_records->refresh();
            }
            showSortOrder();
            // Only once the rows followed: a catalog that could not be read just now is looked at again.
            m_seenData = m_store->dataRevision();
            if (sameRows)
                touchVisibleRows();
            refreshTaxonomy(false);
            // The complement of a number is never the number itself, so the comparison below is
            // sure to find a difference and the selection is applied within this same look.
            m_seenSelection = ~m_store->selectionRevision(); // the rows may have moved: show the selection again
        }
        // While a client's find is on show its count is renewed at each look, even when the
        // revision stands still, because the number of records in the set may change.
        if (m_store->currentSetRevision() != m_seenSet || m_findBar->showsClientFind())
            showWhoFound();
        if (m_store->selectionRevision() != m_seenSelection) {
            // Noted before it is applied: a selection that changes later has another revision and
            // is picked up by the next look.
            m_seenSelection = m_store->selectionRevision();
            applyHostSelection();
        }
        updateStatusText();
    } catch (const Error& e) {
        // The host shut down under the window (Quit is on its way) or a catalog could not be read.
        m_statusText->setText(e.description());
    }
}

void CatalogWindow::syncCatalogs()
{
    if (m_host.model().isShutDown())
        return;
    const auto& catalogs = m_host.model().catalogs();
    // Plain pointers, used only for comparing. The same stores in the same order mean that none
    // opened, closed or came to the front, and the method ends here.
    std::vector<CatalogStore*> now;
    for (const auto& c : catalogs)
        now.push_back(c.get());
    if (now == m_seenCatalogs)
        return;
    m_seenCatalogs = now;
    // m_ownSets is keyed by address. An entry left behind by a closed catalog could be taken for
    // that of a new store that happens to get the same address.
    for (auto it = m_ownSets.begin(); it != m_ownSets.end();)
        it = std::find(now.begin(), now.end(), it.key()) == now.end() ? m_ownSets.erase(it) : std::next(it);

    // Tabs keep the order in which the catalogs opened; bringing one to the front only moves the current tab.
    std::erase_if(m_tabStores, [&](const std::weak_ptr<CatalogStore>& w) {
        // Weak pointers, so that a tab does not keep a closed catalog alive. A store that has
        // expired or left the host's list loses its tab.
        auto s = w.lock();
        return !s || std::find(now.begin(), now.end(), s.get()) == now.end();
    });
    // The host's list has the front catalog first, so stores not yet known are added from its end.
    // C, B, A seen for the first time gives the tabs A, B, C. When A then comes to the front, the
    // list differs but no store is new, and only the current tab moves.
    for (auto it = catalogs.rbegin(); it != catalogs.rend(); ++it) {
        const bool known = std::any_of(m_tabStores.begin(), m_tabStores.end(),
            [&](const std::weak_ptr<CatalogStore>& w) { return w.lock() == *it; });
        if (!known)
            m_tabStores.push_back(*it);
    }
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    for (const auto& w : m_tabStores) {
        // Not null here: stores the host no longer has were erased above, and the host's list
        // holds the rest.
        const auto s = w.lock();
        const int index = m_tabs->addTab(s->name());
        m_tabs->setTabToolTip(index, s->path());
        if (s == catalogs.front())
            m_tabs->setCurrentIndex(index);
    }
    showCatalog(catalogs.empty() ? nullptr : catalogs.front());
}

void CatalogWindow::showCatalog(std::shared_ptr<CatalogStore> store)
{
    // The same catalog again needs no work. Null goes through even when nothing was shown before,
    // so that the panels and actions are put in their empty state either way.
    if (store == m_store && store)
        return;
    m_store = std::move(store);
    m_recordOrder.clear();
    m_taxonomySignature.clear();
    {
        // Replacing the rows empties the selection. m_store is the new catalog already, so without
        // the block onRecordSelection could write that empty selection into it.
        const QSignalBlocker block(m_details->selectionModel());
        m_records->setCatalog(m_store);
    }
    showSortOrder();
    for (QAction* a : m_catalogActions)
        a->setEnabled(m_store != nullptr);
    m_findBar->setEnabled(m_store != nullptr);
    m_statusPanel->setEnabled(m_store != nullptr);
    m_userPanel->setEnabled(m_store != nullptr);
    setWindowTitle(m_store ? tr("%1 - Velmora").arg(m_store->name()) : tr("Velmora"));
    m_countsSeen = {};
    if (!m_store) {
        m_findBar->clearClientFind();
        m_categories->clear();
        m_statusValues->clear();
        m_users->clear();
        updateStatusText();
        return;
    }
    // Noted while the catalog is being shown, so that the next look does not load the same rows
    // again.
    m_seenData = m_store->dataRevision();
    refreshTaxonomy(true);
    // Has to follow refreshTaxonomy, which leaves m_seenSelection inverted to ask for another
    // pass. The selection is applied right below, so that pass is not needed.
    m_seenSelection = m_store->selectionRevision();
    applyHostSelection();
    showWhoFound();
    updateStatusText();
}

void CatalogWindow::showWhoFound()
{
    // Tells a client's find from the person's own. runFind notes the set's revision after its
    // Find: if that was 12 and a tool's Find makes it 13, the numbers differ and the bar shows a
    // client's find with its count. When all records are shown, or the noted revision still holds,
    // the bar is cleared.
    m_seenSet = m_store->currentSetRevision();
    const auto own = m_ownSets.constFind(m_store.get());
    if (m_store->showsAllRecords() || (own != m_ownSets.constEnd() && *own == m_seenSet))
        m_findBar->clearClientFind();
    else
        m_findBar->showClientFind(int(m_store->currentRecords().size()));
}

void CatalogWindow::refreshTaxonomy(bool force)
{
    // The tree and the lists are small; reading them again is cheap, rebuilding them (and losing what is
    // folded and scrolled) happens only when they changed.
    const QJsonArray tree = m_store->categoriesJson();
    const QJsonArray statuses = m_store->statusValuesJson();
    const QJsonArray users = m_store->usersJson();
    // The records per category, read again in one statement only after assignments changed or records came
    // and went (a deleted record leaves the current record set, whichever it is).
    const FindIndex& index = m_store->findIndex();
    // The query below runs only when one of these three numbers differs from last time. A change
    // of catalog passes force, because the numbers of two catalogs may happen to agree.
    const CountsKey countsAt { index.categoryChanges(), index.fullLoads(), m_store->currentRecords().size() };
    if (force || countsAt != m_countsSeen) {
        m_countsSeen = countsAt;
        m_categoryCounts.clear();
        // The join is there for the deleted flag: an assignment that belongs to a deleted record
        // is not counted.
        Query q(m_store->database(),
            "SELECT rc.category_id, count(*) FROM record_categories rc JOIN records r ON r.id = rc.record_id"
            " WHERE r.deleted = 0 GROUP BY rc.category_id");
        while (q.next())
            m_categoryCounts.insert(q.int64(0), q.int64(1));
    }
    // The counts are part of the signature, so a changed count alone is enough to rebuild the
    // tree. A QHash has no fixed order, but a QJsonObject keeps its keys sorted, so equal counts
    // give equal text.
    QJsonObject countsJson;
    for (auto it = m_categoryCounts.cbegin(); it != m_categoryCounts.cend(); ++it)
        countsJson.insert(QString::number(it.key()), double(it.value()));
    const QString signature = QString::fromUtf8(
        QJsonDocument(QJsonArray { tree, statuses, users, countsJson }).toJson(QJsonDocument::Compact));
    if (!force && signature == m_taxonomySignature)
        return;
    m_taxonomySignature = signature;
    {
        // Clearing the tree could report an empty category selection, and onCategorySelection
        // would pass that on to the host.
        const QSignalBlocker block(m_categories);
        m_categories->clear();
        QHash<qint64, QTreeWidgetItem*> byId;
        addCategoryItems(tree, nullptr, m_categories, byId, m_categoryCounts);
        m_categories->expandAll();
    }
    // clear() deletes the items, so the current one is remembered by its id and looked up again
    // once the lists are filled.
    const qint64 currentStatus = currentItemId(m_statusValues);
    const qint64 currentUser = currentItemId(m_users);
    m_statusValues->clear();
    for (const QJsonValue& v : statuses) {
        const QJsonObject o = v.toObject();
        const qint64 id = qint64(o.value(QLatin1String("id")).toDouble());
        auto* item
            = new QTreeWidgetItem(m_statusValues, { o.value(QLatin1String("name")).toString(), QString::number(id) });
        item->setData(0, kItemIdRole, id);
    }
    m_users->clear();
    for (const QJsonValue& v : users) {
        const QJsonObject o = v.toObject();
        QStringList cells { o.value(QLatin1String("name")).toString() };
        // Rights 4 to 8 fill the cells after the name with a check mark or nothing, in the order
        // of the header labels.
        for (int right = 4; right <= 8; ++right)
            cells << (o.value(QStringLiteral("Right%1").arg(right)).toBool() ? QStringLiteral("\u2713") : QString());
        auto* item = new QTreeWidgetItem(m_users, cells);
        item->setData(0, kItemIdRole, qint64(o.value(QLatin1String("id")).toDouble()));
    }
    makeCurrent(m_statusValues, currentStatus);
    makeCurrent(m_users, currentUser);
    // The new tree items start unselected. Inverting the revision makes syncNow apply the host's
    // selection to them.
    m_seenSelection = ~m_store->selectionRevision();
}

void CatalogWindow::applyHostSelection()
{
    // Covers the category tree below as well: its items are selected one by one, and each step
    // would otherwise send a half-made selection to the host.
    const QScopedValueRollback<bool> guard(m_applying, true);
    std::vector<int> rows;
    m_recordOrder.clear();
    for (qint64 id : m_store->selectedRecords()) {
        const int row = m_records->rowOf(id);
        // A selected record that has no row here is passed over; the host's own selection is not
        // changed by that.
        if (row >= 0) {
            rows.push_back(row);
            m_recordOrder.push_back(id);
        }
    }
    QItemSelectionModel* sm = m_details->selectionModel();
    // Replaces the old selection in one step. If no row is current yet, the first selected record
    // in the host's order becomes it, which gives the keyboard a place to start from; NoUpdate
    // keeps that from altering the selection.
    sm->select(rowsSelection(m_records, rows), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!rows.empty() && !sm->currentIndex().isValid())
        sm->setCurrentIndex(m_records->index(rows.front(), 0), QItemSelectionModel::NoUpdate);

    const auto& categories = m_store->selectedCategories();
    // The iterator walks the whole tree, children included, so items whose id the host no longer
    // has selected are unselected in the same pass.
    for (QTreeWidgetItemIterator it(m_categories); *it; ++it) {
        const qint64 id = (*it)->data(0, kCategoryIdRole).toLongLong();
        (*it)->setSelected(std::find(categories.begin(), categories.end(), id) != categories.end());
    }
}

// --- what the person selects ----------------------------------------------------------------------------

void CatalogWindow::onRecordSelection(const QItemSelection& selected, const QItemSelection&)
{
    // m_applying is set while the window itself changes the selection. Passing that on would send
    // the host's own state back to it, or empty it while rows are being replaced.
    if (m_applying || !m_store || !m_store->isOpen())
        return;
    QItemSelectionModel* sm = m_details->selectionModel();
    // What stays selected keeps its place; what was just selected follows, in the order of its rows.
    std::erase_if(m_recordOrder, [&](qint64 id) {
        // Drops the ids whose row is gone or no longer selected; erase_if keeps the rest in order.
        // With 9 and 4 selected, adding 6 gives 9, 4, 6, and taking 4 away then gives 9, 6,
        // whatever rows they stand in.
        const int row = m_records->rowOf(id);
        return row < 0 || !sm->isRowSelected(row, {});
    });
    std::vector<int> added;
    for (const QItemSelectionRange& range : selected)
        for (int row = range.top(); row <= range.bottom(); ++row)
            added.push_back(row);
    // The order of the ranges is not relied on: sorting puts the new rows in the order they are
    // seen, and unique needs sorted input to drop repeats.
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    // A click on a row that was selected already and stays selected (the current row moving) adds nothing.
    for (int row : added) {
        const qint64 id = m_records->idAt(row);
        if (std::find(m_recordOrder.begin(), m_recordOrder.end(), id) == m_recordOrder.end())
            m_recordOrder.push_back(id);
    }
    // The rows may still be those of a set the host has replaced since the window last looked (a tool's Find, a
    // record deleted a moment ago): what the person selected there counts only where it is still shown, or a tool
    // would act on records nobody sees. The next look shows the rows and the selection as the host has them.
    const bool rowsBehind = m_store->dataRevision() != m_seenData || m_store->currentSetRevision() != m_seenSet;
    if (rowsBehind) {
        const std::vector<qint64>& current = m_store->currentRecords();
        // A hash set, because each selected id is looked up in it and both lists can be long.
        const std::unordered_set<qint64> shown(current.begin(), current.end());
        std::erase_if(m_recordOrder, [&](qint64 id) { return !shown.contains(id); });
    }
    try {
        m_store->setSelectedRecords(m_recordOrder);
        // When the rows are up to date, the new revision is the window's own doing and is noted as
        // seen. When they are behind, the inverted value makes the next look apply the host's
        // selection once the rows have caught up.
        m_seenSelection = rowsBehind ? ~m_store->selectionRevision() : m_store->selectionRevision();
    } catch (const Error& e) {
        failed(tr("The selection could not be made"), e.description());
    }
    updateStatusText();
}

void CatalogWindow::onCategorySelection()
{
    if (m_applying || !m_store || !m_store->isOpen())
        return;
    std::vector<qint64> ids;
    const auto& before = m_store->selectedCategories();
    // Categories selected before keep their place, as records do.
    for (qint64 id : before) {
        // The inner loop looks for the id among the items still selected, so an id whose item was
        // unselected drops out here. The walk after this loop appends the newly selected ones in
        // the order of the tree.
        for (QTreeWidgetItemIterator it(m_categories, QTreeWidgetItemIterator::Selected); *it; ++it)
            if ((*it)->data(0, kCategoryIdRole).toLongLong() == id)
                ids.push_back(id);
    }
    for (QTreeWidgetItemIterator it(m_categories, QTreeWidgetItemIterator::Selected); *it; ++it) {
        const qint64 id = (*it)->data(0, kCategoryIdRole).toLongLong();
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    try {
        m_store->setSelectedCategories(std::move(ids));
        // Noted as seen, so that the next look does not apply to the tree what has just come from
        // it.
        m_seenSelection = m_store->selectionRevision();
    } catch (const Error& e) {
        failed(tr("The selection could not be made"), e.description());
    }
    updateStatusText();
}

void CatalogWindow::sortRecords(int column, Qt::SortOrder order)
{
    {
        // Moving the rows changes the view's selection, which must not reach the host as a
        // person's choice. The guard ends with this block, before the selection is applied again.
        const QScopedValueRollback<bool> guard(m_applying, true);
        try {
            m_records->sortBy(column, order);
        } catch (const Error& e) {
            failed(tr("The records could not be sorted"), e.description());
        }
    }
    // Sets the header to the column the model is really sorted by, which need not be the one
    // clicked: the sort may have failed, or may still be running on its own thread.
    showSortOrder();
    if (!m_store || !m_store->isOpen())
        return;
    // The order rows stand in is not the order they were selected in: SelectedRecords stays as it was.
    applyHostSelection();
    const QModelIndex current = m_details->currentIndex();
    if (current.isValid())
        m_details->scrollTo(current);
}

void CatalogWindow::showSortOrder()
{
    QHeaderView* header = m_details->header();
    // A sort column below 0 is the host's own order, where the direction has no meaning and is not
    // compared.
    if (header->sortIndicatorSection() == m_records->sortColumn()
        && (m_records->sortColumn() < 0 || header->sortIndicatorOrder() == m_records->sortOrder()))
        return;
    // Setting the indicator emits sortIndicatorChanged, which would call sortRecords and sort once
    // more.
    const QSignalBlocker block(header);
    header->setSortIndicator(m_records->sortColumn(), m_records->sortOrder());
}

void CatalogWindow::updateStatusText()
{
    if (!m_store || !m_store->isOpen()) {
        m_statusText->setText(tr("No catalog is open. File > Open Catalog or New Catalog."));
        return;
    }
    // Three records found, one of them selected, and two categories read as: 3 records found, 1
    // selected, 2 categories selected. The word found is left out when the catalog shows all its
    // records.
    const qsizetype shown = qsizetype(m_records->ids().size());
    const QString records = shown == 1 ? tr("1 record") : tr("%1 records").arg(shown);
    const QString set = m_store->showsAllRecords() ? records : tr("%1 found").arg(records);
    const qsizetype categories = qsizetype(m_store->selectedCategories().size());
    m_statusText->setText(
        (categories == 1 ? tr("%1, %2 selected, %3 category selected") : tr("%1, %2 selected, %3 categories selected"))
            .arg(set)
            .arg(m_store->selectedRecords().size())
            .arg(categories));
}

void CatalogWindow::chooseTab(int index)
{
    // Qt reports a click beside the tabs as index -1.
    if (index < 0 || std::size_t(index) >= m_tabStores.size())
        return;
    const auto store = m_tabStores[std::size_t(index)].lock();
    if (!store)
        return;
    try {
        // The host brings the catalog forward, through the same kind of call a client makes.
        // syncNow then sees the changed order and shows the catalog.
        m_application->call(Member::named("BringToFront"), { Variant(store->path()) });
    } catch (const Error& e) {
        failed(tr("The catalog could not be brought to the front"), e.description());
    }
    syncNow();
}

// --- actions --------------------------------------------------------------------------------------------

DispatchPtr CatalogWindow::frontCatalogObject() const
{
    // Asks the host afresh on each call, so the object is the catalog in front at that moment. The
    // callers here do it inside a try block, so that an Error ends in a message instead of leaving
    // the slot.
    return m_application->get(Member::named("FrontCatalog")).toObject();
}

void CatalogWindow::failed(const QString& what, const QString& description)
{
    platform::MessageBox box;
    // Both texts go in with one arg call, so a percent sign in a path or a description is not
    // taken for a place marker.
    box.text = description.isEmpty() ? what : QStringLiteral("%1:\n%2").arg(what, description);
    box.title = tr("Velmora");
    box.icon = platform::Icon::Exclamation;
    box.owner = this;
    m_dialogs.messageBox(box);
}

namespace {

const QString kCatalogFilter = QStringLiteral("Velmora catalogs (*.vcat)|*.vcat|All files (*.*)|*.*");

// What a file dialog that may give several files gave: one path, or the folder and then each name.
QStringList chosenPaths(const QString& reply)
{
    // An empty reply means that nothing was chosen. A reply of /pics, a.tif and b.tif, separated
    // by null characters, gives /pics/a.tif and /pics/b.tif. A single part is a whole path already
    // and is returned as it is.
    if (reply.isEmpty())
        return {};
    const QStringList parts = reply.split(QChar(u'\0'));
    if (parts.size() == 1)
        return parts;
    QStringList paths;
    for (qsizetype i = 1; i < parts.size(); ++i)
        paths << QDir(parts.first()).filePath(parts[i]);
    return paths;
}

} // namespace

void CatalogWindow::newCatalog()
{
    platform::FileDialog dialog;
    dialog.mode = platform::FileDialog::Mode::Save;
    dialog.title = tr("New Catalog");
    dialog.filter = kCatalogFilter;
    dialog.defaultExt = QStringLiteral("vcat");
    dialog.flags = platform::FileDialog::PathMustExist;
    dialog.nativePaths = true;
    dialog.owner = this;
    // Empty when the person cancels; the host is not called then.
    QString path = m_dialogs.fileDialog(dialog);
    if (path.isEmpty())
        return;
    // A name without an extension gets the catalogs' own, or Open Catalog would not list the file.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".vcat");
    try {
        m_application->call(Member::named("CreateCatalog"), { Variant(path) });
    } catch (const Error& e) {
        failed(tr("The catalog %1 could not be created").arg(path), e.description());
    }
    syncNow();
}

void CatalogWindow::openCatalog()
{
    platform::FileDialog dialog;
    dialog.mode = platform::FileDialog::Mode::Open;
    dialog.title = tr("Open Catalog");
    dialog.filter = kCatalogFilter;
    dialog.flags = platform::FileDialog::FileMustExist | platform::FileDialog::HideReadOnly;
    dialog.nativePaths = true;
    dialog.owner = this;
    const QString path = m_dialogs.fileDialog(dialog);
    if (path.isEmpty())
        return;
    try {
        // The window does not add a tab itself. After the call, failed or not, syncNow shows
        // whichever catalog the host has in front.
        m_application->call(Member::named("OpenCatalog"), { Variant(path) });
    } catch (const Error& e) {
        failed(tr("The catalog %1 could not be opened").arg(path), e.description());
    }
    syncNow();
}

void CatalogWindow::closeCatalog()
{
    if (!m_store)
        return;
    const QString path = m_store->path();
    try {
        m_application->call(Member::named("CloseCatalog"), { Variant(path) });
    } catch (const Error& e) {
        failed(tr("The catalog %1 could not be closed").arg(path), e.description());
    }
    // The closed catalog loses its tab here, and the window shows the one now in front, or its
    // empty state when none is left.
    syncNow();
}

void CatalogWindow::catalogFiles()
{
    platform::FileDialog dialog;
    dialog.mode = platform::FileDialog::Mode::Open;
    dialog.title = tr("Catalog Files");
    dialog.filter = QStringLiteral("All files (*.*)|*.*");
    dialog.flags = platform::FileDialog::AllowMultiSelect | platform::FileDialog::FileMustExist
        | platform::FileDialog::HideReadOnly | platform::FileDialog::Explorer;
    dialog.nativePaths = true;
    dialog.owner = this;
    // A cancelled dialog gives an empty list, which catalogPaths ignores.
    catalogPaths(chosenPaths(m_dialogs.fileDialog(dialog)));
}

void CatalogWindow::catalogFolder()
{
    platform::FileDialog dialog;
    dialog.mode = platform::FileDialog::Mode::Folder;
    dialog.title = tr("Catalog a Folder");
    dialog.nativePaths = true;
    dialog.owner = this;
    const QString folder = m_dialogs.fileDialog(dialog);
    if (!folder.isEmpty())
        catalogPaths({ folder });
}

void CatalogWindow::catalogPaths(const QStringList& nativePaths)
{
    // m_cataloging is set while a progress box is at work, so a second cataloging cannot begin
    // beside it.
    if (nativePaths.isEmpty() || !m_store || m_cataloging)
        return;
    // A record names its file in the drive form, so a file or folder outside the drive map cannot be cataloged;
    // that is said before anything runs, rather than as a path not found.
    QStringList inside;
    QStringList outside;
    const platform::DriveMap& drives = m_host.model().files().driveMap();
    for (const QString& path : nativePaths) {
        // The path is made absolute before it is held against the drive map, as a relative one
        // does not say by itself where it lies.
        const platform::PathInput in = platform::resolvePathInput(drives, QFileInfo(path).absoluteFilePath());
        if (in.taken())
            inside << path;
        else
            outside << in.problem;
    }
    if (!outside.isEmpty())
        failed(outside.size() == nativePaths.size() ? tr("Nothing was cataloged")
                                                    : tr("Some of what was chosen was not cataloged"),
            outside.join(QLatin1String("\n")));
    if (inside.isEmpty())
        return;
    // A cataloging in slices is one run of the journal, however many turns of the event loop it takes.
    RunContext::instance().beginWindowRun({ RunContext::newKey(), RunOrigin::Kind::Cataloging,
        QStringLiteral("Velmora"), tr("Cataloging %1").arg(inside.join(QLatin1String(", "))) });
    // The box shares ownership of the store, so the catalog object stays alive while the
    // cataloging runs. catalogingEnded has to be reached in the end: it closes the journal's run
    // begun above and clears m_cataloging, without which no other cataloging could start.
    m_cataloging = new CatalogingProgress(m_host.model(), m_store, inside, this);
    connect(m_cataloging, &CatalogingProgress::cataloged, this, &CatalogWindow::catalogingEnded);
    m_cataloging->start();
}

void CatalogWindow::catalogingEnded()
{
    // Cleared before anything else, so that the window is free for another cataloging whichever
    // way this method ends.
    CatalogingProgress* done = m_cataloging;
    m_cataloging = nullptr;
    RunContext::instance().endWindowRun();
    if (!done)
        return;
    // This runs inside a signal of the box itself, so the box cannot be deleted on the spot.
    // deleteLater waits for the event loop, and the summary and the report are still there to be
    // read below.
    done->deleteLater();
    syncNow();
    const QString text = done->summary();
    const CatalogingReport& report = done->report();
    if (report.problems.isEmpty()) {
        statusBar()->showMessage(text, 8000);
        return;
    }
    // open() returns without waiting for an answer, so the box has to live on the heap; it deletes
    // itself when closed. The problems are joined into its detailed text before the progress box
    // and its report go.
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Cataloging"),
        text + QLatin1Char('\n')
            + (report.problems.size() == 1 ? tr("1 file could not be cataloged.")
                                           : tr("%1 files could not be cataloged.").arg(report.problems.size())),
        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("msgCataloging"));
    box->setDetailedText(report.problems.join(QLatin1Char('\n')));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CatalogWindow::catalogSettings()
{
    if (!m_store)
        return;
    // The two lambdas share ownership of this store. The timer goes on while exec() runs and may
    // switch m_store to another catalog or to none; the settings still go to the catalog named in
    // the title.
    const auto store = m_store;
    QList<SettingDef> defs = catalogSettingDefs();
    SettingsDialog dialog(
        tr("Catalog Settings - %1").arg(store->name()), defs,
        [store](const QString& name) { return store->setting(name); },
        [store](const QString& name, const Variant& value) { store->setSetting(name, value); }, this);
    dialog.setDialogs(&m_dialogs);
    dialog.exec();
    syncNow();
}

void CatalogWindow::catalogingOptions()
{
    // These options belong to the host and not to a catalog, so no open catalog is required. The
    // lambdas hold the model by reference, which is enough because the dialog ends with this
    // method.
    HostModel& model = m_host.model();
    SettingsDialog dialog(
        tr("Cataloging Options"), catalogingOptionDefs(), [&model](const QString& name) { return model.option(name); },
        [&model](const QString& name, const Variant& value) { model.setOption(name, value); }, this);
    dialog.setDialogs(&m_dialogs);
    dialog.exec();
}

void CatalogWindow::runFind(const QString& query, bool narrow)
{
    if (!m_store)
        return;
    try {
        // The second argument is sent only when the find is to narrow what is shown; otherwise
        // Find is left to its own default.
        const VariantList args
            = narrow ? VariantList { Variant(query), Variant(true) } : VariantList { Variant(query) };
        const qint32 found = frontCatalogObject()->call(Member::named("Find"), args).toInt();
        // Read after Find has replaced the set, so that showWhoFound knows this revision as the
        // person's own. Read before the call, it would be out of date at once and the bar would
        // present the find as a client's.
        m_ownSets.insert(m_store.get(), m_store->currentSetRevision());
        statusBar()->showMessage(found == 1 ? tr("1 record found") : tr("%1 records found").arg(found), 5000);
    } catch (const Error& e) {
        failed(tr("The find could not run"), e.description());
    }
    syncNow();
}

void CatalogWindow::showAll()
{
    if (!m_store)
        return;
    try {
        frontCatalogObject()->call(Member::named("ShowAllRecords"));
        m_findBar->clearClientFind();
    } catch (const Error& e) {
        failed(tr("Show All failed"), e.description());
    }
    syncNow();
}

qint64 CatalogWindow::currentItemId(const QTreeWidget* list)
{
    const QTreeWidgetItem* item = list->currentItem();
    // 0 stands for no item, and makeCurrent does nothing when it is given 0. An id that is no
    // longer in the list also leaves the current row as it is.
    return item ? item->data(0, kItemIdRole).toLongLong() : 0;
}

void CatalogWindow::makeCurrent(QTreeWidget* list, qint64 id)
{
    for (int i = 0; id != 0 && i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->data(0, kItemIdRole).toLongLong() == id) {
            list->setCurrentItem(list->topLevelItem(i));
            return;
        }
    }
}

void CatalogWindow::editStatusValue(QTreeWidgetItem* item)
{
    if (!m_store)
        return;
    // The item goes when the list is built again, which may happen while the dialog is open.
    const qint32 id = item ? qint32(item->data(0, kItemIdRole).toLongLong()) : 0;
    qint64 saved = 0;
    try {
        // The dialog works on objects fetched from the host. An existing value is looked up by its
        // id and not by its row, since rows can shift when the list is built again.
        const DispatchPtr catalog = frontCatalogObject();
        const DispatchPtr value = item ? catalog->get(Member::named("StatusValues"))
                                             .toObject()
                                             ->call(Member::named("ItemByID"), { Variant(id) })
                                             .toObject()
                                       : nullptr;
        StatusValueDialog dialog(catalog, value, this);
        dialog.setDialogs(&m_dialogs);
        if (dialog.exec() != QDialog::Accepted)
            return;
        saved = dialog.statusId();
    } catch (const Error& e) {
        failed(tr("The status value could not be read"), e.description());
    }
    // The list has to be brought up to date first, or a new value would have no row to make
    // current. After an error saved is still 0, and the current row is left alone.
    syncNow();
    makeCurrent(m_statusValues, saved);
}

void CatalogWindow::editUser(QTreeWidgetItem* item)
{
    if (!m_store)
        return;
    // Users are found by their place: by name they cannot be looked up while the user list is locked.
    const qint32 index = item ? qint32(m_users->indexOfTopLevelItem(item)) : -1;
    // Name and id are copied now, because the item may be deleted by a rebuild of the list while
    // the dialog is open.
    const QString name = item ? item->text(0) : QString();
    qint64 id = item ? item->data(0, kItemIdRole).toLongLong() : 0;
    QString added;
    try {
        const DispatchPtr catalog = frontCatalogObject();
        DispatchPtr user;
        if (item) {
            user = catalog->get(Member::named("Users"))
                       .toObject()
                       ->get(Member::named("Item"), { Variant(index) })
                       .toObject();
            // The index is only as good as the list on screen. If a client removed an earlier user
            // in the meantime, it points at the next one; comparing the names keeps the dialog
            // from changing the rights of somebody else.
            if (user->get(Member::named("Name")).toString() != name)
                throw Error(automation::err::InvalidProcedureCall,
                    tr("The users of the catalog changed; the user %1 is not where the list shows it").arg(name));
        }
        UserDialog dialog(catalog, user, this);
        dialog.setDialogs(&m_dialogs);
        if (dialog.exec() != QDialog::Accepted)
            return;
        if (!item)
            added = dialog.userName();
    } catch (const Error& e) {
        failed(tr("The user could not be read"), e.description());
    }
    syncNow();
    // For a new user only the name is known, so the id is looked up after the fact. If the name is
    // not found, 0 leaves the current row as it is.
    try {
        if (!added.isEmpty() && m_store && m_store->isOpen())
            id = m_store->findUser(added).value_or(0);
    } catch (const Error&) {
        // Only which row is current is lost; the user was added.
    }
    makeCurrent(m_users, id);
}

void CatalogWindow::launchTool(const ToolProgram& tool)
{
    QString error;
    // Null means that the tool did not start, and error then holds the reason.
    ToolRun* run = startTool(tool, m_runtimeBase, error, this);
    if (!run) {
        failed(tr("The tool could not be started"), error);
        return;
    }
    // The run lasts beyond this method and reports through ended. The handler is called by the
    // run's own signal, so the run is deleted later and not at once, after toolEnded has read its
    // tool. With the window as context, the connection goes when the window does.
    connect(run, &ToolRun::ended, this, [this, run](int exitCode, int signal) {
        toolEnded(run->tool(), exitCode, signal);
        run->deleteLater();
    });
    statusBar()->showMessage(tr("Started %1 (process %2)").arg(tool.title).arg(run->pid()), 5000);
}

void CatalogWindow::toolEnded(const ToolProgram& tool, int exitCode, int signal)
{
    // The signal is looked at first, so a tool that was killed is reported as such whatever exit
    // code comes with it. Only exit code 0 without a signal counts as finished.
    QString text;
    if (signal != 0)
        text = tr("%1 was ended by signal %2").arg(tool.title).arg(signal);
    else if (exitCode != 0)
        text = tr("%1 ended with an error (exit code %2)").arg(tool.title).arg(exitCode);
    else
        text = tr("%1 finished").arg(tool.title);
    statusBar()->showMessage(text, 15000);
}

} // namespace velmora::host

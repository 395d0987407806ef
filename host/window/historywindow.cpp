/*
 * Lists the runs recorded in the front catalog and undoes them, from a history dialog or from the
 * Edit menu. Both go through undoRunInWindow, which lets the store do the work and turns its JSON
 * report, or its refusal, into message boxes. The dialog polls on a timer and rereads the history
 * when the catalog or its revision counters differ from those it last noted. The menu works out
 * the run it would undo when it opens and again just before undoing. A failure to get the front
 * catalog is treated as having none.
 */
#include "historywindow.h"

#include "host/catalogstore.h"
#include "host/host.h"

#include "automation/error.h"

#include <QAction>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmora::host {

namespace {

// Falls back to the program name when the run has no label; with neither, the result is empty.
QString runName(const QJsonObject& run)
{
    const QString label = run.value(QLatin1String("label")).toString();
    return label.isEmpty() ? run.value(QLatin1String("program")).toString() : label;
}

// Text that does not parse as an ISO time is shown unchanged instead of being dropped. A stamp
// ending in 10:00:00Z reads 12:00:00 on a machine two hours ahead of UTC.
QString localTime(const QString& iso)
{
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : iso;
}

QString changes(qint64 n)
{
    return n == 1 ? QObject::tr("1 change") : QObject::tr("%1 changes").arg(n);
}

// Searches the history from its start and returns an empty object when the id is not there;
// runName then gives an empty name and the change count reads as 0.
QJsonObject findRun(CatalogStore& store, qint64 id)
{
    for (const QJsonValue& v : store.historyJson())
        if (v.toObject().value(QLatin1String("id")).toInteger() == id)
            return v.toObject();
    return {};
}

} // namespace

// Returns true when the run was undone, even if some records had to stay, and false when the
// person cancelled or the store refused; summary is written only in the first case. The message
// boxes run nested event loops, so the caller must keep the store alive throughout, as both
// callers here do with a local shared_ptr.
bool undoRunInWindow(CatalogStore& store, qint64 run, QWidget* parent, QString* summary)
{
    try {
        // The first call passes Ask. If the report comes back with needsAgreement, the person
        // decides and a second call carries the answer; its report then replaces the first one.
        QJsonObject report = store.undoRun(run, CatalogStore::DeletedRecords::Ask);
        if (report.value(QLatin1String("needsAgreement")).toBool()) {
            QStringList files;
            for (const QJsonValue& f : report.value(QLatin1String("deletedFiles")).toArray())
                files << f.toString();
            QMessageBox ask(QMessageBox::Question, QObject::tr("Undo"),
                (files.size() == 1
                        ? QObject::tr("Run %1 deleted a file that cannot come back.").arg(run)
                        : QObject::tr("Run %1 deleted %2 files that cannot come back.").arg(run).arg(files.size()))
                    + QLatin1Char('\n')
                    + QObject::tr("Restore their records all the same, pointing at where the files were?"),
                QMessageBox::NoButton, parent);
            ask.setObjectName(QStringLiteral("msgUndoDeleted"));
            ask.setDetailedText(files.join(QLatin1Char('\n')));
            QPushButton* restore = ask.addButton(QObject::tr("&Restore Records"), QMessageBox::AcceptRole);
            QPushButton* leave = ask.addButton(QObject::tr("&Leave Them Deleted"), QMessageBox::DestructiveRole);
            ask.addButton(QMessageBox::Cancel);
            ask.setDefaultButton(restore);
            ask.exec();
            // Whatever is not one of the two answers counts as cancel, including closing the box
            // with Escape, and no second call is made.
            if (ask.clickedButton() != restore && ask.clickedButton() != leave)
                return false;
            report = store.undoRun(run,
                ask.clickedButton() == restore ? CatalogStore::DeletedRecords::Restore
                                               : CatalogStore::DeletedRecords::LeaveDeleted);
        }
        const QString text = QObject::tr("Undid run %1 (%2)")
                                 .arg(run)
                                 .arg(changes(report.value(QLatin1String("changes")).toInteger()));
        // Set before the box about stayed records, so the caller has its text whenever the result
        // is true.
        if (summary)
            *summary = text;
        const QJsonArray stayed = report.value(QLatin1String("stayed")).toArray();
        if (!stayed.isEmpty()) {
            QStringList lines;
            for (const QJsonValue& v : stayed) {
                const QJsonObject s = v.toObject();
                // Both values go into one arg() call, so a "%2" that happens to be part of an
                // asset name is not taken for a placeholder.
                lines << QObject::tr("%1: %2").arg(
                    s.value(QLatin1String("asset")).toString(), s.value(QLatin1String("reason")).toString());
            }
            QMessageBox box(QMessageBox::Warning, QObject::tr("Undo"),
                text + QLatin1Char('\n')
                    + (stayed.size() == 1
                            ? QObject::tr("1 record stays where it is: its file could not go back.")
                            : QObject::tr("%1 records stay where they are: their files could not go back.")
                                  .arg(stayed.size())),
                QMessageBox::Ok, parent);
            box.setObjectName(QStringLiteral("msgUndoStayed"));
            box.setDetailedText(lines.join(QLatin1Char('\n')));
            box.exec();
        }
        return true;
    } catch (const automation::Error& e) {
        // Only automation errors end up here, from either undoRun call; the store's own
        // description is what the person reads.
        QMessageBox box(QMessageBox::Warning, QObject::tr("Undo"), e.description(), QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("msgUndoRefused"));
        box.exec();
        return false;
    }
}

HistoryWindow::HistoryWindow(Host& host, QWidget* parent)
    : QDialog(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(tr("History"));
    m_runs = new QTreeWidget(this);
    m_runs->setObjectName(QStringLiteral("lstRuns"));
    m_runs->setHeaderLabels({ tr("Run"), tr("Time"), tr("Program"), tr("What changed"), tr("Changes"), tr("State") });
    m_runs->setRootIsDecorated(false);
    m_runs->setUniformRowHeights(true);
    m_runs->setSelectionMode(QAbstractItemView::SingleSelection);
    m_runs->header()->setStretchLastSection(true);
    m_runs->setMinimumSize(920, 320);
    m_why = new QLabel(this);
    m_why->setObjectName(QStringLiteral("lblWhy"));
    m_why->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_undo = buttons->addButton(tr("&Undo"), QDialogButtonBox::ActionRole);
    m_undo->setObjectName(QStringLiteral("cmdUndo"));
    // Push buttons in a QDialog are auto-default, so without this Enter could start an undo.
    m_undo->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("cmdClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_undo, &QPushButton::clicked, this, &HistoryWindow::undoSelected);
    connect(m_runs, &QTreeWidget::itemSelectionChanged, this, &HistoryWindow::updateButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_runs);
    layout->addWidget(m_why);
    layout->addWidget(buttons);

    auto* tick = new QTimer(this);
    tick->setInterval(250);
    connect(tick, &QTimer::timeout, this, &HistoryWindow::look);
    tick->start();
    // Fills the list at once, as the timer's look does nothing until the dialog is visible.
    refresh();
}

// Runs four times a second but rereads the history only when needed. A different catalog or
// journal revision refreshes at once. If only the data revision moved, the refresh waits until
// 2000 ms have passed since the last: a change seen after 1500 ms is held back, one seen after
// 2250 ms goes through.
void HistoryWindow::look()
{
    if (!isVisible())
        return;
    std::shared_ptr<CatalogStore> store;
    try {
        store = m_host.frontCatalog();
    } catch (const automation::Error&) {
    }
    // m_shown is weak, so a listed catalog that has since been destroyed locks to null, differs
    // from the front one and leads to a refresh.
    if (store && store->isOpen() && store == m_shown.lock() && store->journalRevision() == m_journalRevision) {
        // Only the counts of runs going on changed: read them again now and then, not at every change of a long run.
        if (store->dataRevision() == m_dataRevision || m_lastRefresh.elapsed() < 2000)
            return;
    }
    refresh();
}

void HistoryWindow::refresh()
{
    // The selection is remembered by run id, because clear() destroys the items; -1 stands for
    // nothing selected.
    const qint64 selected
        = m_runs->currentItem() ? m_runs->currentItem()->data(0, Qt::UserRole).toLongLong() : qint64(-1);
    m_runs->clear();
    std::shared_ptr<CatalogStore> store;
    try {
        store = m_host.frontCatalog();
    } catch (const automation::Error&) {
    }
    // Noted even when there is no catalog, so that undoSelected finds nothing to act on.
    m_shown = store;
    if (!store || !store->isOpen()) {
        setWindowTitle(tr("History"));
        updateButton();
        return;
    }
    setWindowTitle(tr("History - %1").arg(store->name()));
    // The revisions are noted before the history is read, so a change arriving in between would
    // show up as a difference at the next look instead of being missed.
    m_journalRevision = store->journalRevision();
    m_lastRefresh.start();
    m_dataRevision = store->dataRevision();
    QTreeWidgetItem* current = nullptr;
    for (const QJsonValue& v : store->historyJson()) {
        const QJsonObject run = v.toObject();
        const qint64 id = run.value(QLatin1String("id")).toInteger();
        auto* item = new QTreeWidgetItem(m_runs,
            { QString::number(id), localTime(run.value(QLatin1String("started")).toString()), runName(run),
                run.value(QLatin1String("what")).toString(),
                QString::number(run.value(QLatin1String("changes")).toInteger()),
                run.value(QLatin1String("state")).toString() });
        // The hidden data is what the other methods work from: the run id in column 0, the state
        // in column 5 and the reason in column 3, which updateButton puts into its sentence.
        item->setData(0, Qt::UserRole, id);
        item->setData(5, Qt::UserRole, run.value(QLatin1String("state")).toString());
        item->setData(3, Qt::UserRole, run.value(QLatin1String("reason")).toString());
        item->setToolTip(5, run.value(QLatin1String("reason")).toString());
        item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        // The run selected before stays selected. With no earlier selection the first undoable run
        // in the list is taken: for states "done", "undoable", "undoable" that is the second row.
        // If the remembered run is gone, nothing is selected.
        if (id == selected
            || (!current && selected < 0 && run.value(QLatin1String("state")) == QLatin1String("undoable")))
            current = item;
    }
    // Stops before column 5, the last, which stretches to fill the remaining width.
    for (int c = 0; c < 5; ++c)
        m_runs->resizeColumnToContents(c);
    if (current)
        m_runs->setCurrentItem(current);
    // Needed besides the selection signal, which does not come when no row was made current.
    updateButton();
}

// Undo is enabled only for the exact state "undoable"; otherwise the label gives the stored
// reason. With no current row it says that there are no runs if the list is empty, which is also
// what shows without an open catalog, and stays blank if there are rows.
void HistoryWindow::updateButton()
{
    QTreeWidgetItem* item = m_runs->currentItem();
    const bool undoable = item && item->data(5, Qt::UserRole).toString() == QLatin1String("undoable");
    m_undo->setEnabled(undoable);
    if (!item)
        m_why->setText(m_runs->topLevelItemCount() == 0 ? tr("No runs yet.") : QString());
    else if (undoable)
        m_why->setText(tr("Run %1 (%2) can be undone.").arg(item->text(0), item->text(2)));
    else
        m_why->setText(tr("Run %1 (%2) cannot be undone: %3.")
                           .arg(item->text(0), item->text(2), item->data(3, Qt::UserRole).toString()));
}

void HistoryWindow::undoSelected()
{
    QTreeWidgetItem* item = m_runs->currentItem();
    // Uses the catalog whose runs are listed, not whichever is in front by now, because the
    // selected run id was read from that catalog's history.
    std::shared_ptr<CatalogStore> store = m_shown.lock();
    if (!item || !store)
        return;
    // The id is read out before the call. While a message box is open the timer can still refresh
    // the list and destroy the item, so the item must not be used afterwards.
    undoRunInWindow(*store, item->data(0, Qt::UserRole).toLongLong(), this);
    refresh();
}

EditMenu::EditMenu(Host& host, QMenu* menu, QWidget* window)
    : QObject(window)
    , m_host(host)
    , m_window(window)
{
    menu->setObjectName(QStringLiteral("mnuEdit"));
    m_undoAction = menu->addAction(tr("&Undo"));
    m_undoAction->setObjectName(QStringLiteral("mnuUndo"));
    m_undoAction->setShortcut(QKeySequence::Undo);
    menu->addSeparator();
    QAction* history = menu->addAction(tr("&History..."));
    history->setObjectName(QStringLiteral("mnuHistory"));
    // Keeps the entry's text and enabled state current whenever the menu is opened.
    connect(menu, &QMenu::aboutToShow, this, &EditMenu::update);
    connect(m_undoAction, &QAction::triggered, this, [this] {
        // The shortcut triggers the action without opening the menu, so the run to undo is worked
        // out again here.
        update();
        std::shared_ptr<CatalogStore> store;
        try {
            store = m_host.frontCatalog();
        } catch (const automation::Error&) {
            return;
        }
        QString summary;
        // m_run is 0 when nothing can be undone. It is passed by value, so an update() during the
        // message boxes does not change which run is being undone.
        if (m_run > 0 && undoRunInWindow(*store, m_run, m_window, &summary))
            if (auto* main = qobject_cast<QWidget*>(m_window))
                main->setStatusTip(summary);
        // Moves the entry on to the next run that can be undone, or disables it.
        update();
    });
    connect(history, &QAction::triggered, this, [this] {
        // Created on first use and reused afterwards; closing the dialog just hides it.
        if (!m_history)
            m_history = new HistoryWindow(m_host, m_window);
        // The dialog does not follow the catalog while hidden, so it is brought up to date before
        // it shows.
        m_history->refresh();
        m_history->show();
        m_history->raise();
        m_history->activateWindow();
    });
    update();
}

void EditMenu::update()
{
    // Cleared first, so that every way out other than finding an undoable run leaves nothing for
    // the action to undo.
    m_run = 0;
    std::shared_ptr<CatalogStore> store;
    try {
        store = m_host.frontCatalog();
    } catch (const automation::Error&) {
    }
    if (store && store->isOpen()) {
        if (const std::optional<qint64> run = store->lastUndoableRun()) {
            const QJsonObject r = findRun(*store, *run);
            m_run = *run;
            // A run labelled Import with 3 changes makes the entry read "Undo Import (3 changes)".
            m_undoAction->setText(
                tr("&Undo %1 (%2)").arg(runName(r), changes(r.value(QLatin1String("changes")).toInteger())));
            m_undoAction->setEnabled(true);
            return;
        }
    }
    m_undoAction->setText(tr("&Undo"));
    m_undoAction->setEnabled(false);
}

} // namespace velmora::host

#include "frmmain.h"

#include "common/errorstyle.h"
#include "common/prologue.h"
#include "common/windowhelpers.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace bulkstatesetter {

using namespace velmora;
using common::named;

namespace {

const QString kCaption = QStringLiteral("Bulk State Setter");
const QString kSelectRecords = QStringLiteral("Please select one or more records and try again!");
const QString kOnlyOneStatus = QStringLiteral("There is only one status, each item has this value assigned already");
const QString kCrLf = QStringLiteral("\r\n");

// The item's data word: the status value's ID.
constexpr int kIdRole = Qt::UserRole;

// Begins with a line break so that it can be appended straight to a message; an error with number
// 424 ends it with "Error #424".
QString errorLines(const automation::Error& error)
{
    return kCrLf + error.description() + kCrLf + QStringLiteral("Error #") + QString::number(error.number());
}

} // namespace

frmMain::frmMain(const common::Services& services, QWidget* parent)
    : ToolDialog(services, {}, parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);

    lstStatus = named(new QListWidget(this), QStringLiteral("lstStatus"));
    lstStatus->setSelectionMode(QAbstractItemView::SingleSelection);
    lstStatus->setSortingEnabled(false);
    lstStatus->setFixedSize(lstStatus->fontMetrics().averageCharWidth() * 40, lstStatus->fontMetrics().height() * 9);
    cmdAssignStatus = named(new QPushButton(QStringLiteral("Assign Status"), this), QStringLiteral("cmdAssignStatus"));
    cmdCancel = named(new QPushButton(QStringLiteral("&Close"), this), QStringLiteral("cmdCancel"));
    for (QPushButton* button : { cmdAssignStatus, cmdCancel })
        button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdAssignStatus);
    buttons->addStretch();
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstStatus);
    layout->addLayout(buttons);
    setTabOrder(lstStatus, cmdAssignStatus);
    setTabOrder(cmdAssignStatus, cmdCancel);

    connect(cmdAssignStatus, &QPushButton::clicked, this, &frmMain::cmdAssignStatus_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMain::cmdCancel_Click);

    common::setFixedDialogBorder(this);
    // This window keeps its minimize box.
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    common::centreOnScreen(this);
}

frmMain::~frmMain() = default;

bool frmMain::load()
{
    common::PassOverStyle style;
    common::PrologueOptions options;
    options.toolTitle = kCaption;
    options.selection = common::SelectionRule::OneOrMoreRecords;
    options.selectionMessage = kSelectRecords;
    std::optional<common::HostSession> session
        = common::windowLoadPrologue(this, m_services.connector, style, m_services.dialogs, options);
    if (!session)
        return false;
    holdHost(*session);

    common::StatusValues values;
    qint32 count = 0;
    style.step([&] {
        values = m_catalog.statusValues();
        count = values.count();
    });
    if (count < 2) {
        common::notify(m_services.dialogs, kOnlyOneStatus, platform::Icon::Information, this);
        close();
        return false;
    }
    for (qint32 index = 0; index < count; ++index) {
        QString name;
        qint32 id = 0;
        // A value whose name or ID cannot be read is left out: its ID must never end up on another name.
        if (style.step([&] { name = values.item(index).name(); }) != common::StepOutcome::Done)
            continue;
        if (style.step([&] { id = values.item(index).id(); }) != common::StepOutcome::Done)
            continue;
        auto* item = new QListWidgetItem(name, lstStatus);
        item->setData(kIdRole, id);
    }
    if (lstStatus->count() > 0)
        lstStatus->setCurrentRow(0);
    return true;
}

void frmMain::cmdAssignStatus_Click()
{
    const QList<QListWidgetItem*> chosen = lstStatus->selectedItems();
    if (chosen.isEmpty())
        return;
    const qint32 statusId = chosen.first()->data(kIdRole).toInt();

    m_services.cursor.setBusy(true);
    // A disabled button passes the focus on, here to Close, where the next Space would close the window. While
    // Assign is disabled the window itself takes the keys, and Assign has the focus back when it is enabled.
    const bool hadFocus = focusWidget() == cmdAssignStatus;
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    cmdAssignStatus->setEnabled(false);
    const auto restore = qScopeGuard([this, hadFocus] {
        m_services.cursor.setBusy(false);
        cmdAssignStatus->setEnabled(true);
        if (hadFocus)
            cmdAssignStatus->setFocus(Qt::OtherFocusReason);
    });
    assign(statusId);
}

void frmMain::assign(qint32 statusId)
{
    // The status is found again by its ID; a failed lookup ends the click, so Nothing never clears the records'
    // statuses.
    common::StatusValue status;
    try {
        // An empty result is turned into the same error type that a failing lookup throws, so both
        // end in the one message below and no record is touched.
        status = m_catalog.statusValues().itemByID(statusId);
        if (status.isNothing())
            throw automation::Error(automation::err::ObjectRequired,
                QStringLiteral("Object required: the catalog gave no status value for the ID %1").arg(statusId));
    } catch (const automation::Error& error) {
        // Only the message needs the name; the test keeps first() from being called on an empty
        // selection.
        const QList<QListWidgetItem*> chosen = lstStatus->selectedItems();
        common::notify(m_services.dialogs,
            QStringLiteral("The status \"%1\" could not be found in the catalog, so no record was changed:")
                    .arg(chosen.isEmpty() ? QString() : chosen.first()->text())
                + errorLines(error),
            platform::Icon::Stop, this);
        return;
    }

    common::Records selected;
    // The count is taken once, before any record changes. Three records give a last index of 2; an
    // empty selection gives -1, and the loop does not run.
    qint32 lastIndex = -1;
    try {
        selected = m_catalog.selectedRecords();
        lastIndex = selected.count() - 1;
    } catch (const automation::Error& error) {
        common::notify(m_services.dialogs,
            QStringLiteral("The selected records could not be read, so no record was changed:") + errorLines(error),
            platform::Icon::Stop, this);
        return;
    }
    for (qint32 index = 0; index <= lastIndex; ++index) {
        // There is no rollback. If index 2 fails, the message names record 3, records 1 and 2 keep
        // the new status, and the ones after it are not tried.
        try {
            selected.item(index).setStatus(status);
        } catch (const automation::Error& error) {
            common::notify(m_services.dialogs,
                QStringLiteral("The status could not be set on record %1 of the selection; the records before it "
                               "have the new status:")
                        .arg(index + 1)
                    + errorLines(error),
                platform::Icon::Stop, this);
            return;
        }
    }
}

void frmMain::cmdCancel_Click()
{
    closeClicked();
}

} // namespace bulkstatesetter

#include "frmmain.h"

#include "netapi32.h"

#include "common/errorstyle.h"
#include "common/hostobjects.h"
#include "common/prologue.h"
#include "common/windowhelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace importaccounts {

using namespace velmora;
using common::named;
using common::StepOutcome;

namespace {

// Serves both as the window title and as the tool title handed to the prologue.
const QString kCaption = QStringLiteral("Import Server Accounts");
const QString kBackslashes = QStringLiteral("\\\\");

// Host error numbers the lookup of a catalog user is tested for.
constexpr int kUserImportStops = 50035;
constexpr int kNoSuchUser = 51037;

} // namespace

frmMain::frmMain(const common::Services& services, QWidget* parent)
    : ToolDialog(services, {}, parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);

    Label2 = named(new QLabel(QStringLiteral("&Server name :"), this), QStringLiteral("Label2"));
    txtServerName = named(new QLineEdit(kBackslashes, this), QStringLiteral("txtServerName"));
    cmdQueryServer = named(new QPushButton(QStringLiteral("&Query Server"), this), QStringLiteral("cmdQueryServer"));
    Label3 = named(new QLabel(QStringLiteral("&Users :"), this), QStringLiteral("Label3"));
    lstUser = named(new QListWidget(this), QStringLiteral("lstUser"));
    // Simple multiple selection: a click toggles an item.
    lstUser->setSelectionMode(QAbstractItemView::MultiSelection);
    cmdAddUser = named(new QPushButton(QStringLiteral("&Add User"), this), QStringLiteral("cmdAddUser"));
    cmdCancel = named(new QPushButton(QStringLiteral("&Close"), this), QStringLiteral("cmdCancel"));
    Label1 = named(
        new QLabel(QStringLiteral("Select the users you want add to the catalog"), this), QStringLiteral("Label1"));
    Label2->setBuddy(txtServerName);
    Label3->setBuddy(lstUser);
    for (QPushButton* button : { cmdQueryServer, cmdAddUser, cmdCancel })
        button->setAutoDefault(false);

    txtServerName->setMinimumWidth(220);
    lstUser->setMinimumSize(220, 200);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(txtServerName, 1, 0);
    grid->addWidget(cmdQueryServer, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(lstUser, 3, 0, 2, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(cmdAddUser);
    side->addWidget(cmdCancel);
    side->addStretch();
    grid->addLayout(side, 3, 1, 2, 1);
    grid->addWidget(Label1, 5, 0, 1, 2);

    setTabOrder(txtServerName, cmdQueryServer);
    setTabOrder(cmdQueryServer, lstUser);
    setTabOrder(lstUser, cmdAddUser);
    setTabOrder(cmdAddUser, cmdCancel);

    connect(cmdQueryServer, &QPushButton::clicked, this, &frmMain::cmdQueryServer_Click);
    connect(cmdAddUser, &QPushButton::clicked, this, &frmMain::cmdAddUser_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMain::cmdCancel_Click);

    common::setFixedDialogBorder(this);
    common::centreOnScreen(this);
}

void frmMain::cmdQueryServer_Click()
{
    // A bare name gets the two leading backslashes, so SERVER becomes \\SERVER, and the field
    // shows what was really asked for. An empty field stays empty.
    if (!txtServerName->text().isEmpty() && !txtServerName->text().startsWith(kBackslashes))
        txtServerName->setText(kBackslashes + txtServerName->text());
    const QString server = txtServerName->text();

    m_services.cursor.setBusy(true);
    const quint32 status = ListServerAccounts(m_services.accounts, server, lstUser);
    m_services.cursor.setBusy(false);

    // A listing that failed must not look like a server without accounts.
    const QString where = server.size() > kBackslashes.size() ? server : QStringLiteral("this computer");
    if (status == platform::kErrorMoreData) {
        common::notify(m_services.dialogs,
            QStringLiteral("The accounts of %1 are not all listed: the server kept saying more were to come.")
                .arg(where),
            platform::Icon::Information, this);
    } else if (status != platform::kNerrSuccess) {
        // The three values go in with one arg call, so a percent sign in the server name or status
        // text is not taken for a place marker.
        common::notify(m_services.dialogs,
            QStringLiteral("The accounts of %1 could not be listed: %2 (network status %3).")
                .arg(where, m_services.accounts.statusText(status), QString::number(status)),
            platform::Icon::Information, this);
    }
}

void frmMain::cmdAddUser_Click()
{
    // Every step passes over a failure; the few error numbers the loop tests are read off the failed step.
    common::PassOverStyle style;
    common::PrologueOptions options;
    options.toolTitle = kCaption;
    options.owner = this;
    std::optional<common::HostSession> session
        = common::connectPrologue(m_services.connector, style, m_services.dialogs, options);
    if (!session)
        return;

    // Declared outside the loop, so it keeps its value from one name to the next unless it is
    // reset.
    common::User user;
    for (int i = 0; i < lstUser->count(); ++i) {
        if (!lstUser->item(i)->isSelected())
            continue;
        const QString name = lstUser->item(i)->text();
        // Without this reset a failed lookup would leave the previous user in place, and the
        // rights below would be set on that one again.
        user = common::User();
        if (style.step([&] { user = session->catalog.users().item(name); }) != StepOutcome::Done) {
            // A failed step without a recorded error counts as 0, which matches neither number
            // tested below.
            const int number = style.lastError() ? style.lastError()->number() : 0;
            // This error ends the whole import: its description is shown and the remaining
            // selected names are not tried. Users handled before it keep what they were given.
            if (number == kUserImportStops) {
                platform::MessageBox box;
                box.text = style.lastError()->description();
                box.title = common::kMessageTitle;
                box.owner = this;
                m_services.dialogs.messageBox(box);
                break;
            }
            // Only this number leads to adding the name. After any other failure the user stays
            // nothing and the name is skipped without a message.
            if (number == kNoSuchUser)
                style.step([&] { user = session->catalog.users().add(name); });
        }
        // Reached both by users just added and by those the catalog already had, so an existing
        // user is given the same rights.
        if (!user.isNothing()) {
            // Each right is a step of its own, so one that is refused does not keep the others
            // from being set.
            for (int right : { 8, 5, 7, 6, 4 })
                style.step([&] { user.setRight(right, true); });
        }
    }
    // The last user is let go before the session whose catalog it came from.
    user = common::User();
    session.reset();
}

void frmMain::cmdCancel_Click()
{
    closeClicked();
}

} // namespace importaccounts

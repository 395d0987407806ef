/*
 * Tests the window that lists a server's accounts and adds the selected ones to the front catalog
 * as users, along with the listing function beneath it. Most cases script the server: answers and
 * expected boxes are queued first, then a click on the query button fills the list, a selection is
 * made, and a click on the add button writes to the in-process host. Results are read back from
 * the list, the shown boxes, the host's call log and the catalog. The last group replaces only the
 * accounts service with the system's own and runs against one Samba server shared by its suite,
 * skipping where private namespaces cannot be made.
 */
#include "accounts/ImportServerAccounts/frmmain.h"
#include "accounts/ImportServerAccounts/netapi32.h"

#include "platform/systemaccounts.h"

#include "support/privatesmbserver.h"
#include "support/suitesmbserver.h"
#include "support/toolfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velmora;
using importaccounts::frmMain;
using platform::Answer;
using platform::Icon;
using platform::ScriptedAccounts;

namespace {

// Before any thread: the program's own mount and network namespace, for the real server below.
const QString kNoNamespaces = velmora::testing::enterPrivateNamespaces();

// Title of the window, and of the box shown when the host is not running. The other boxes checked
// here carry the title "Velmora", so the title tells which path produced a box.
const QString kCaption = QStringLiteral("Import Server Accounts");

// Row order is kept, so comparing with a list of names checks the order and repeats as well as the
// content.
QStringList itemsOf(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Sets the state of each row, so rows not in names are deselected. A name the list does not hold
// is passed over without a failure; tests that depend on the count check it themselves.
void select(QListWidget* list, const QStringList& names)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(names.contains(list->item(i)->text()));
}

class ImportServerAccountsTest : public velmora::testing::ToolFixture
{
protected:
    // Opens the window on the fixture's services. With real given, only the accounts service is
    // exchanged, so boxes, cursor and host stay scripted even when the names come from a true
    // server.
    std::unique_ptr<frmMain> open(platform::Accounts* real = nullptr)
    {
        common::Services s = services();
        auto window = std::make_unique<frmMain>(common::Services {
            s.connector, s.dialogs, s.cursor, s.files, s.clipboard, s.urlOpener, s.clock, real ? *real : s.accounts });
        window->show();
        return window;
    }

    // Lists the names through a scripted server that answers them in one call.
    std::unique_ptr<frmMain> listed(const QStringList& names)
    {
        // One answer with a success status ends the listing after a single call, so the query
        // leaves nothing queued.
        accounts.answer({ platform::kNerrSuccess, names, quint32(names.size()), {} });
        auto window = open();
        window->txtServerName->setText(QStringLiteral("\\\\SERVER1"));
        window->cmdQueryServer->click();
        // Drops what setting up the catalog and the query logged, so a test's later callTexts()
        // holds only what its own clicks caused.
        host.clearLog();
        return window;
    }

    // Each user of the front catalog with its five rights, "acct1 4:1 5:1 6:1 7:1 8:1".
    QStringList usersWithRights()
    {
        // Reads through frontCatalog(), which stays out of the interceptor's log, so calling this
        // does not disturb checks on the logged calls. The order is that of the catalog, not of
        // the server's list.
        QStringList out;
        const common::Users users = frontCatalog().users();
        for (qint32 i = 0; i < users.count(); ++i) {
            // Item is given a number here, counted from 0, and so finds a user by position rather
            // than by name.
            const common::User user(users.getByName(QStringLiteral("Item"), { automation::Variant(i) }).toObject());
            QString line = user.getByName(QStringLiteral("Name")).toString();
            // Exactly five fields follow the name. The test of long names relies on that when it
            // cuts the name out again.
            for (int right = 4; right <= 8; ++right)
                line += QStringLiteral(" %1:%2").arg(right).arg(user.right(right) ? 1 : 0);
            out << line;
        }
        return out;
    }
};

TEST_F(ImportServerAccountsTest, WindowHasItsControls)
{
    auto window = open();
    EXPECT_EQ(window->windowTitle(), kCaption);
    EXPECT_EQ(window->objectName(), QStringLiteral("frmMain"));
    // Testing each flag by itself allows other window flags to be set.
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the border is fixed";
    EXPECT_EQ(window->Label2->text(), QStringLiteral("&Server name :"));
    EXPECT_EQ(window->Label2->buddy(), window->txtServerName);
    // The literal is two characters: the field starts with the two backslashes already typed.
    EXPECT_EQ(window->txtServerName->text(), QStringLiteral("\\\\"));
    EXPECT_EQ(window->cmdQueryServer->text(), QStringLiteral("&Query Server"));
    EXPECT_EQ(window->Label3->text(), QStringLiteral("&Users :"));
    EXPECT_EQ(window->Label3->buddy(), window->lstUser);
    EXPECT_EQ(window->lstUser->count(), 0);
    EXPECT_EQ(window->lstUser->selectionMode(), QAbstractItemView::MultiSelection) << "a click toggles an item";
    EXPECT_EQ(window->cmdAddUser->text(), QStringLiteral("&Add User"));
    EXPECT_EQ(window->cmdCancel->text(), QStringLiteral("&Close"));
    EXPECT_EQ(window->Label1->text(), QStringLiteral("Select the users you want add to the catalog"));
    // The checks above use the members; this one finds the controls by object name, which also
    // proves that each is named and belongs to the window.
    for (const char* name :
        { "Label2", "txtServerName", "cmdQueryServer", "Label3", "lstUser", "cmdAddUser", "cmdCancel", "Label1" })
        EXPECT_NE(window->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    // Closing only hides the window: the test still owns it and can ask for its state afterwards.
    window->cmdCancel->click();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ImportServerAccountsTest, TheQueryPutsBackslashesInFrontAndAsksForNormalAccountsUnderTheHourglass)
{
    struct Case
    {
        QString typed;
        QString shown; // and handed to the service
    };
    // What the cases pin down: text that already starts with two backslashes stays as it is, and
    // so does an empty field. Anything else gets two in front, even if it starts with one, so
    // \SERVER1 becomes \\\SERVER1 with three.
    const std::vector<Case> cases = {
        { QStringLiteral("SERVER1"), QStringLiteral("\\\\SERVER1") },
        { QStringLiteral("\\\\SERVER1"), QStringLiteral("\\\\SERVER1") },
        { QStringLiteral("\\SERVER1"), QStringLiteral("\\\\\\SERVER1") },
        { QStringLiteral("\\\\"), QStringLiteral("\\\\") },
        { QString(), QString() },
    };
    for (const Case& c : cases) {
        // A new server and a new cursor for each case, so that the single call and the single
        // busy/default pair counted below belong to this case alone.
        ScriptedAccounts server;
        server.answer({ platform::kNerrSuccess, { QStringLiteral("anna") }, 1, {} });
        platform::RecordingCursor pointer;
        common::Services s = services();
        frmMain window({ s.connector, s.dialogs, pointer, s.files, s.clipboard, s.urlOpener, s.clock, server });
        window.txtServerName->setText(c.typed);
        window.cmdQueryServer->click();
        EXPECT_EQ(window.txtServerName->text(), c.shown) << c.typed.toStdString();
        ASSERT_EQ(server.calls().size(), 1) << c.typed.toStdString();
        const ScriptedAccounts::Call call = server.calls().first();
        EXPECT_EQ(call.server, c.shown);
        EXPECT_EQ(call.level, 0u);
        EXPECT_EQ(call.filter, platform::kFilterNormalAccount);
        EXPECT_EQ(call.prefMaxLen, 255u);
        // The first call of a listing has to start from handle 0; later calls carry on from the
        // handle the server returned.
        EXPECT_EQ(call.resumeHandle, 0u);
        EXPECT_EQ(pointer.transitions(), (QStringList { QStringLiteral("busy"), QStringLiteral("default") }));
        EXPECT_EQ(itemsOf(window.lstUser), QStringList { QStringLiteral("anna") });
    }
}

TEST_F(ImportServerAccountsTest, TheListingGoesOnWhileTheServerSaysMoreAndEndsCleanly)
{
    // user000 to user305. The padding makes the names equally long, and their number divides by
    // neither 40 nor 25, so those cases end on a page that is partly filled.
    QStringList many;
    for (int i = 0; i < 306; ++i)
        many << QStringLiteral("user%1").arg(i, 3, 10, QLatin1Char('0'));
    struct Case
    {
        const char* name;
        int perCall;
        // The wrong totals matter: a loop that trusted 0 or 50 would stop early, so the listing
        // must go by the status of each call.
        quint32 reportedTotal; // what the server claims as the total: right, 0, or a hint
    };
    const std::vector<Case> cases = {
        { "total right", 40, 306 },
        { "total reported as 0", 40, 0 },
        { "total only a hint", 25, 50 },
        { "one call", 306, 306 },
    };
    for (const Case& c : cases) {
        ScriptedAccounts server;
        server.answerInPages(many, c.perCall, c.reportedTotal);
        QListWidget list;
        // An entry left in the list beforehand: the comparison with the full set below holds only
        // if the listing clears the list first.
        list.addItem(QStringLiteral("from an earlier query"));
        EXPECT_EQ(importaccounts::ListServerAccounts(server, QStringLiteral("\\\\S"), &list), platform::kNerrSuccess)
            << c.name;
        EXPECT_EQ(itemsOf(&list), many) << c.name << ": every name once, in order";
        // Division rounded up: 306 names at 40 a call give 345 / 40 = 8 calls, the last with 26
        // names; at 25 a call they give 330 / 25 = 13, the last with 6.
        const int calls = int((many.size() + c.perCall - 1) / c.perCall);
        ASSERT_EQ(server.calls().size(), calls) << c.name;
        // The handle equals the number of names already delivered: 0, 40, 80 and so on up to 280
        // for pages of 40. A repeated or skipped handle would repeat or lose names.
        for (int i = 0; i < calls; ++i)
            EXPECT_EQ(server.calls()[i].resumeHandle, quint32(i * c.perCall)) << c.name << " call " << i;
        // Each call hands out one buffer, the last one included, and the listing has to give each
        // of them back.
        EXPECT_EQ(server.buffersHandedOut(), calls) << c.name;
        EXPECT_EQ(server.buffersHeld(), 0) << c.name << ": every buffer freed";
        EXPECT_TRUE(server.unexpected().isEmpty()) << server.unexpected().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ImportServerAccountsTest, AServerThatNeverFinishesIsStoppedAndSaidSo)
{
    // "More data" with nothing in it, and "more data" for ever, one name at a time.
    {
        // An answer that promises more but brings no names makes no progress, so the listing gives
        // up after it, on the second call, and keeps the name it already had.
        ScriptedAccounts server;
        server.answer({ platform::kErrorMoreData, { QStringLiteral("a") }, 0, {} })
            .answer({ platform::kErrorMoreData, {}, 0, {} });
        QListWidget list;
        EXPECT_EQ(importaccounts::ListServerAccounts(server, QStringLiteral("\\\\S"), &list), platform::kErrorMoreData);
        EXPECT_EQ(itemsOf(&list), QStringList { QStringLiteral("a") });
        EXPECT_EQ(server.calls().size(), 2);
        EXPECT_EQ(server.buffersHeld(), 0);
    }
    {
        ScriptedAccounts server;
        // Five more answers than the limit allows, so the stop comes from the limit and not from
        // the script running out. Each brings a name, so the check for an empty answer cannot end
        // it either.
        for (int i = 0; i < importaccounts::kMaxEnumCalls + 5; ++i)
            server.answer({ platform::kErrorMoreData, { QStringLiteral("n%1").arg(i) }, 0, {} });
        QListWidget list;
        // The status stays "more data" rather than success; that is how a caller can tell a list
        // cut short from a complete one.
        EXPECT_EQ(importaccounts::ListServerAccounts(server, QStringLiteral("\\\\S"), &list), platform::kErrorMoreData);
        EXPECT_EQ(server.calls().size(), importaccounts::kMaxEnumCalls);
        EXPECT_EQ(server.buffersHeld(), 0);
    }
    // The same two answers again, now through the window, which turns the status into a box. The
    // server is typed as S and named \\S in the text, after the backslashes were added.
    accounts.answer({ platform::kErrorMoreData, { QStringLiteral("a") }, 0, {} })
        .answer({ platform::kErrorMoreData, {}, 0, {} });
    auto window = open();
    window->txtServerName->setText(QStringLiteral("S"));
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral("The accounts of \\\\S are not all listed: the server kept saying more were to come."));
    window->cmdQueryServer->click();
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::Information);
    EXPECT_EQ(dialogs.messageBoxes().last().title, QStringLiteral("Velmora"));
}

TEST_F(ImportServerAccountsTest, AFailedListingShowsItsStatusAndKeepsTheNamesBeforeIt)
{
    // The first call succeeds with two names and promises more; the second fails with status 53.
    // The text for 53 is scripted too, so the message does not depend on the system's wording.
    accounts.answer({ platform::kErrorMoreData, { QStringLiteral("a"), QStringLiteral("b") }, 4, {} })
        .answer({ 53, {}, 0, {} })
        .setStatusText(53, QStringLiteral("The network path was not found"));
    auto window = open();
    window->txtServerName->setText(QStringLiteral("\\\\FAR"));
    // Has to be set before the click, because the state of the cursor is recorded as each box
    // appears.
    dialogs.watchCursor(&cursor);
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral(
            "The accounts of \\\\FAR could not be listed: The network path was not found (network status 53)."));
    window->cmdQueryServer->click();
    const platform::MessageBox box = dialogs.messageBoxes().last();
    EXPECT_EQ(box.title, QStringLiteral("Velmora"));
    EXPECT_EQ(box.icon, Icon::Information);
    EXPECT_FALSE(dialogs.shown().last().cursorBusy) << "the hourglass is gone before the box";
    EXPECT_EQ(itemsOf(window->lstUser), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(accounts.buffersHeld(), 0);

    // A second query replaces the list.
    accounts.answer({ platform::kNerrSuccess, { QStringLiteral("c") }, 1, {} });
    // The queue was used up by the first query, so this click takes the new answer. The earlier a
    // and b must be gone from the list.
    window->cmdQueryServer->click();
    EXPECT_EQ(itemsOf(window->lstUser), QStringList { QStringLiteral("c") });
}

TEST_F(ImportServerAccountsTest, LongAndNonAsciiNamesArriveWhole)
{
    const QString longName = QStringLiteral("a").repeated(120);
    const QStringList names = { longName, QStringLiteral("Zoë Ñandú"), QStringLiteral("山田太郎"),
        QStringLiteral("49-characters-long-name-xxxxxxxxxxxxxxxxxxxxxxxxx") };
    // Add User needs an open catalog; without one it would only show a box.
    host.catalog();
    auto window = listed(names);
    EXPECT_EQ(itemsOf(window->lstUser), names);
    select(window->lstUser, names);
    window->cmdAddUser->click();
    QStringList added;
    // Removes the five rights from the end, so spaces inside a name survive: "Zoë Ñandú 4:1 5:1
    // 6:1 7:1 8:1" has seven fields, and 0 to -6 keeps the first two.
    for (const QString& line : usersWithRights())
        added << line.section(QLatin1Char(' '), 0, -6);
    EXPECT_EQ(added, names);
}

TEST_F(ImportServerAccountsTest, AddUserAddsTheMissingOnesAndSwitchesOnTheFiveRightsOfAll)
{
    auto cat = host.catalog();
    // Already a user before the import, so it must not be added again but must still get its
    // rights.
    cat.user(QStringLiteral("acct2"));
    auto window = listed(
        { QStringLiteral("acct1"), QStringLiteral("acct2"), QStringLiteral("acct3"), QStringLiteral("left-out") });
    select(window->lstUser, { QStringLiteral("acct1"), QStringLiteral("acct2"), QStringLiteral("acct3") });
    window->cmdAddUser->click();

    // Neither acct2, which exists, nor left-out, which is not selected, may appear among the
    // calls.
    EXPECT_EQ(host.callTexts(QStringLiteral("Users.Add")),
        (QStringList { QStringLiteral("Users.Add(\"acct1\") call"), QStringLiteral("Users.Add(\"acct3\") call") }));
    QStringList rights;
    // "User.Right" is ten characters long, so cutting the text at the bracket and dropping ten
    // leaves just the number, 8 for a call to User.Right8.
    for (const QString& call : host.callTexts())
        if (call.startsWith(QLatin1String("User.Right")))
            rights << call.section(QLatin1Char('('), 0, 0).mid(10);
    const QStringList order
        = { QStringLiteral("8"), QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("6"), QStringLiteral("4") };
    EXPECT_EQ(rights, order + order + order) << "in this order, for each of the three";
    // acct2 comes first because it was in the catalog before the other two were added.
    EXPECT_EQ(usersWithRights(),
        (QStringList { QStringLiteral("acct2 4:1 5:1 6:1 7:1 8:1"), QStringLiteral("acct1 4:1 5:1 6:1 7:1 8:1"),
            QStringLiteral("acct3 4:1 5:1 6:1 7:1 8:1") }));
    EXPECT_EQ(window->lstUser->selectedItems().size(), 3) << "the selection stays";
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ImportServerAccountsTest, UserImportStoppingEndsTheLoopWithItsMessage)
{
    host.catalog();
    auto window = listed({ QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third") });
    select(window->lstUser, itemsOf(window->lstUser));
    // Fails the second lookup. Each selected name is looked up once, so that is the lookup of
    // "second", after "first" has been added and given its rights.
    host.failOn(QStringLiteral("Users"), QStringLiteral("Item"), 2, 50035, QStringLiteral("User import stops here"));
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("User import stops here"));
    window->cmdAddUser->click();
    const platform::MessageBox box = dialogs.messageBoxes().last();
    EXPECT_EQ(box.title, QStringLiteral("Velmora"));
    EXPECT_EQ(box.icon, Icon::None);
    EXPECT_EQ(usersWithRights(), QStringList { QStringLiteral("first 4:1 5:1 6:1 7:1 8:1") });
    EXPECT_TRUE(host.callTexts(QStringLiteral("Users.Item")).filter(QStringLiteral("third")).isEmpty())
        << "the name after it is not handled";
}

TEST_F(ImportServerAccountsTest, OtherFailuresSkipOnlyTheirNameOrRight)
{
    host.catalog();
    auto window = listed({ QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") });
    select(window->lstUser, itemsOf(window->lstUser));
    // The counts tie each failure to a name. The first Add is for "one", which then has no user to
    // give rights to, so the first Right7 is that of "two"; the third lookup is for "three". No
    // box is queued, so one appearing for any of these would fail the test at its end.
    host.failOn(QStringLiteral("Users"), QStringLiteral("Add"), 1, 5, QStringLiteral("refused"));
    host.failOn(QStringLiteral("User"), QStringLiteral("Right7"), 1, 5, QStringLiteral("refused"));
    host.failOn(QStringLiteral("Users"), QStringLiteral("Item"), 3, 70, QStringLiteral("denied"));
    window->cmdAddUser->click();
    // Right7 stays off for "two", while 6 and 4, which are set after it, are on: a refused right
    // does not stop the ones that follow.
    EXPECT_EQ(usersWithRights(), QStringList { QStringLiteral("two 4:1 5:1 6:1 7:0 8:1") })
        << "one: Add refused; two: Right7 refused; three: a lookup failure other than 51037 adds nothing";
}

TEST_F(ImportServerAccountsTest, AddUserWithoutHostCatalogOrSelection)
{
    auto window = listed({ QStringLiteral("anna") });
    // No catalog open.
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Please open a catalog and try again!"));
    window->lstUser->item(0)->setSelected(true);
    window->cmdAddUser->click();
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::Information);
    EXPECT_EQ(dialogs.messageBoxes().last().title, QStringLiteral("Velmora"));

    // Host not running.
    host.inProcessConnector().setRunning(false);
    // No text is given, so only the title and the icon are checked for this box.
    dialogs.expectMessageBox(Answer::OK);
    window->cmdAddUser->click();
    EXPECT_EQ(dialogs.messageBoxes().last().title, kCaption);
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::None);
    host.inProcessConnector().setRunning(true);

    // Nothing selected: no user is looked up.
    host.catalog();
    window->lstUser->item(0)->setSelected(false);
    // Opening the catalog may log calls of its own; the check below is about the click alone.
    host.clearLog();
    window->cmdAddUser->click();
    EXPECT_TRUE(host.callTexts(QStringLiteral("Users")).isEmpty());
    EXPECT_TRUE(usersWithRights().isEmpty());
}

// --- against a real Samba server on the private loopback ---

class RealServerTest : public ImportServerAccountsTest, protected velmora::testing::SuiteSmbServer
{
protected:
    // One server serves the whole suite, so a test here must leave its accounts as they are. The
    // catalog, in contrast, is new for each test.
    static void SetUpTestSuite() { startServer(kNoNamespaces); }
    static void TearDownTestSuite() { stopServer(); }
    // A skip or a fatal failure inside signOnToServer() leaves only that function, but GoogleTest
    // then does not run the test body, so the tests can use server without checking it.
    void SetUp() override { signOnToServer(); }
    // Runs after a skipped SetUp as well, where there is nothing to unset.
    void TearDown() override { logOff(); }

    // Built with the fixture, before SetUp puts the credentials into the environment. It is used
    // only where a test hands it to open().
    platform::SystemAccounts real;
};

TEST_F(RealServerTest, ListsTheServersAccountsAndAddsTheMissingOnes)
{
    auto cat = host.catalog();
    cat.user(QStringLiteral("acct2"));
    auto window = open(&real);
    window->txtServerName->setText(velmora::testing::PrivateSmbServer::address());
    window->cmdQueryServer->click();
    EXPECT_EQ(window->txtServerName->text(), QStringLiteral("\\\\127.0.0.1"));
    // The expected order comes from the server helper, and the server's log is printed if the
    // lists differ.
    EXPECT_EQ(itemsOf(window->lstUser), server->serverOrder()) << server->log().toStdString();
    // The server does have this account, but it is not among the normal accounts the query asks
    // for.
    EXPECT_FALSE(itemsOf(window->lstUser).contains(QStringLiteral("localonly")));

    select(window->lstUser, itemsOf(window->lstUser));
    host.clearLog();
    window->cmdAddUser->click();
    QStringList added = host.callTexts(QStringLiteral("Users.Add"));
    // Sorted because the order of the calls follows the server's listing, which this check does
    // not fix.
    added.sort();
    EXPECT_EQ(added,
        (QStringList { QStringLiteral("Users.Add(\"acct1\") call"), QStringLiteral("Users.Add(\"acct3\") call") }));
    QStringList users = usersWithRights();
    users.sort();
    EXPECT_EQ(users,
        (QStringList { QStringLiteral("acct1 4:1 5:1 6:1 7:1 8:1"), QStringLiteral("acct2 4:1 5:1 6:1 7:1 8:1"),
            QStringLiteral("acct3 4:1 5:1 6:1 7:1 8:1") }));
}

TEST_F(RealServerTest, ALockedUserListShowsItsMessageAndAddsNothing)
{
    auto cat = host.catalog();
    cat.set(QStringLiteral("UserListLocked"), automation::Variant(true));
    auto window = open(&real);
    window->txtServerName->setText(QStringLiteral("\\\\127.0.0.1"));
    window->cmdQueryServer->click();
    // Stops here if the listing failed, since an empty selection would never reach the locked list
    // and the checks below would mislead.
    ASSERT_EQ(window->lstUser->count(), 3);
    select(window->lstUser, itemsOf(window->lstUser));
    dialogs.expectMessageBox(Answer::OK);
    window->cmdAddUser->click();
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_TRUE(dialogs.messageBoxes().last().text.contains(QStringLiteral("locked")))
        << dialogs.messageBoxes().last().text.toStdString();
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::None);
    // Unlike a refused Add, a locked list ends the loop, so the three selected names give one
    // lookup and one box rather than three.
    EXPECT_EQ(host.callTexts(QStringLiteral("Users.Item")).size(), 1) << "the loop ends at the first name";
    EXPECT_EQ(frontCatalog().users().count(), 0);
}

TEST_F(RealServerTest, AServerThatIsNotThereShowsItsStatus)
{
    auto window = open(&real);
    window->txtServerName->setText(QStringLiteral("\\\\nosuch"));
    dialogs.expectMessageBox(Answer::OK);
    window->cmdQueryServer->click();
    // Has to be fatal: last() on an empty list is not allowed.
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    const platform::MessageBox box = dialogs.messageBoxes().last();
    // The middle of the message is the system's text for the status and can vary, so only the
    // fixed parts around it are compared.
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("The accounts of \\\\nosuch could not be listed: ")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("network status"))) << box.text.toStdString();
    EXPECT_EQ(box.title, QStringLiteral("Velmora"));
    EXPECT_EQ(box.icon, Icon::Information);
    EXPECT_EQ(window->lstUser->count(), 0);
}

TEST_F(RealServerTest, TwoBackslashesAloneListThisComputersAccounts)
{
    auto window = open(&real);
    ASSERT_EQ(window->txtServerName->text(), QStringLiteral("\\\\"));
    window->cmdQueryServer->click();
    QStringList listed = itemsOf(window->lstUser);
    // Looks for single names instead of comparing the whole list, because the computer can have
    // accounts besides these. localonly does appear here, unlike in the query by address.
    for (const char* account : { "acct1", "acct2", "acct3", "localonly" })
        EXPECT_TRUE(listed.contains(QString::fromLatin1(account)))
            << account << " in " << listed.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(listed.contains(QStringLiteral("root")));
    // Returns how many entries it removed, so 0 means no name came twice. It changes the list and
    // therefore comes last.
    EXPECT_EQ(listed.removeDuplicates(), 0);
}

} // namespace

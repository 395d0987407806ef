// Every tool window closes the same way: the close box, Esc and the Close button, while idle and while a run goes
// on, each do what that tool declares, and the host objects the window held are released once, when it unloads.

#include "accounts/ImportServerAccounts/frmmain.h"
#include "dropwatch/DropWatch/frmmain.h"
#include "editors/BulkStateSetter/frmmain.h"
#include "editors/PreviewStamper/frmmain.h"
#include "outline/OutlineLoader/frmmain.h"
#include "presets/IntegrityPreset/frmoptions.h"
#include "presets/ThroughputPreset/frmoptions.h"
#include "relink/RelinkMovedAssets/frmmain.h"
#include "relocate/RelocateDirectory/frmmain.h"
#include "satellite/Satellite/frmmain.h"

#include "common/toolwindow.h"
#include "host/testing/inprocesshost.h"
#include "platform/qtclipboard.h"
#include "platform/scriptedaccounts.h"
#include "platform/scripteddialogs.h"
#include "platform/scriptedshellmove.h"
#include "support/scripted.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velmora;
using common::ToolWindowCore;
using host::testing::CatalogBuilder;
using host::testing::InProcessHost;
using platform::Answer;

namespace {

// An Application, or a Catalog it gave out as FrontCatalog, as the tool holds it: counts itself while alive.
class Held : public automation::Dispatch
{
public:
    Held(automation::DispatchPtr inner, int& live)
        : m_inner(std::move(inner))
        , m_live(live)
    {
        ++m_live;
    }
    ~Held() override { --m_live; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    automation::Variant invoke(
        const automation::Member& member, automation::InvokeKind kind, const automation::VariantList& args) override
    {
        automation::Variant result = m_inner->invoke(member, kind, args);
        const bool frontCatalog = member.dispId == 7
            || (!member.hasId() && member.name.compare(QLatin1String("FrontCatalog"), Qt::CaseInsensitive) == 0);
        if (frontCatalog && m_inner->typeName() == QLatin1String("Application") && result.isObject())
            return automation::Variant(automation::DispatchPtr(std::make_shared<Held>(result.toObject(), m_live)));
        return result;
    }
    QString typeName() const override { return m_inner->typeName(); }
    QString memberName(const automation::Member& member) const override { return m_inner->memberName(member); }

private:
    automation::DispatchPtr m_inner;
    int& m_live;
};

// The host's connector, handing out Applications that count how many of them and their catalogs are still held.
class CountingConnector : public automation::Connector
{
public:
    explicit CountingConnector(automation::Connector& inner)
        : m_inner(inner)
    {
    }
    automation::DispatchPtr createObject(const QString& progId) override
    {
        return std::make_shared<Held>(m_inner.createObject(progId), m_live);
    }
    // Applications and front catalogs given out and not yet released.
    int live() const { return m_live; }

private:
    automation::Connector& m_inner;
    int m_live = 0;
};

// The shell's move as its progress window runs it: the window lets events run while files go by.
class ProgressShellMove : public platform::ShellMove
{
public:
    explicit ProgressShellMove(platform::ShellMove& inner)
        : m_inner(inner)
    {
    }
    platform::FolderMoveResult moveContents(
        const QString& sourceFolder, const QString& destinationFolder, QWidget* owner) override
    {
        QCoreApplication::processEvents();
        return m_inner.moveContents(sourceFolder, destinationFolder, owner);
    }

private:
    platform::ShellMove& m_inner;
};

// One tool's world: the in-process host behind the counting connector, a scripted person, a recording cursor.
struct World
{
    common::Services services()
    {
        return { connector, dialogs, cursor, host.files(), clipboard, platform::noUrlOpener(), platform::systemClock(),
            accounts, shellMove };
    }

    InProcessHost host;
    CountingConnector connector { host.connector() };
    platform::ScriptedDialogs dialogs;
    platform::RecordingCursor cursor;
    platform::QtClipboard clipboard;
    platform::ScriptedAccounts accounts;
    platform::ScriptedShellMove scriptedMove { host.files() };
    ProgressShellMove shellMove { scriptedMove };
};

enum class Way { CloseBox, Esc, CloseButton };
constexpr Way kWays[] = { Way::CloseBox, Way::Esc, Way::CloseButton };

const char* wayName(Way way)
{
    switch (way) {
    case Way::CloseBox:
        return "close box";
    case Way::Esc:
        return "Esc";
    case Way::CloseButton:
        return "Close button";
    }
    return "?";
}

enum class Outcome {
    Closes, // the window unloads
    Stays, // refused without a word; a run goes on to its end
    Notice, // refused with the tool's notice; a run goes on to its end
    Stops, // the run is asked to stop and ends early; the window stays
    Nothing, // the key means nothing to this window
    NoButton, // the window has no Close button
};

struct Tool
{
    const char* name;
    // The window shown and idle, holding what an idle window of the tool holds.
    std::function<std::unique_ptr<ToolWindowCore>(World&)> open;
    Outcome idle[3];
    // Host sessions an idle window has held when it closes.
    int idleReleases = 0;

    // The tool's run, started from the idle window; it returns when the run ended. Empty: the tool has none.
    std::function<void(World&, ToolWindowCore&)> run = {};
    // How much of the run's work was done, of `total`.
    std::function<int(World&)> done = {};
    int total = 0;
    Outcome busy[3] = {};
    // Sessions held by the time the window closes after a run.
    int busyReleases = 0;
};

QWidget* widgetOf(ToolWindowCore& window)
{
    return dynamic_cast<QWidget*>(&window);
}

QPushButton* closeButtonOf(ToolWindowCore& window)
{
    return widgetOf(window)->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
}

void act(ToolWindowCore& window, Way way)
{
    QWidget* widget = widgetOf(window);
    switch (way) {
    case Way::CloseBox:
        // The window system's close request, as the close box sends it.
        widget->windowHandle()->close();
        break;
    case Way::Esc: {
        // Where the key goes: the control with the focus, and from there up to the window.
        QWidget* target = widget->focusWidget() ? widget->focusWidget() : widget;
        QTest::keyClick(target, Qt::Key_Escape);
        break;
    }
    case Way::CloseButton:
        if (QPushButton* button = closeButtonOf(window))
            button->click();
        break;
    }
}

template <class Window> std::unique_ptr<ToolWindowCore> shown(World& world)
{
    auto window = std::make_unique<Window>(world.services());
    window->show();
    return window;
}

// The calls whose text holds `part` ("Record.Asset(\"D:\New" for the puts into D:\New).
int countOf(World& world, const QString& part)
{
    int count = 0;
    for (const QString& text : world.host.callTexts())
        count += text.contains(part) ? 1 : 0;
    return count;
}

// A window whose load() says whether it could start, made and loaded as the tool starts it.
template <class Window> std::unique_ptr<ToolWindowCore> loaded(World& world)
{
    auto window = std::make_unique<Window>(world.services());
    EXPECT_TRUE(window->load());
    return window;
}

std::vector<Tool> tools()
{
    using enum Outcome;
    return {
        {
            .name = "Relink Moved Assets",
            .open =
                [](World& w) {
                    CatalogBuilder cat = w.host.catalog();
                    const qint64 sample = cat.addRecord(QStringLiteral("C:\\Old\\sample.tif"));
                    for (int i = 1; i <= 40; ++i) {
                        cat.addRecord(QStringLiteral("C:\\Old\\r%1.tif").arg(i));
                        w.host.writeFile(QStringLiteral("D:\\New\\r%1.tif").arg(i), "moved");
                    }
                    cat.selectRecords({ sample });
                    w.host.writeFile(QStringLiteral("D:\\New\\sample.tif"), "moved");
                    w.dialogs.expectFileDialog(QStringLiteral("D:\\New\\sample.tif"));
                    return loaded<relink::frmMain>(w);
                },
            .idle = { Closes, Closes, Closes },
            .idleReleases = 1,
            .run
            = [](World&, ToolWindowCore& window) { static_cast<relink::frmMain&>(window).cmdUpdateCatalog->click(); },
            .done = [](World& w) { return countOf(w, QStringLiteral("Record.Asset(\"D:\\New")); },
            .total = 41,
            .busy = { Stays, Stays, Stops },
            .busyReleases = 1,
        },
        {
            // Idle after one move: the window keeps the host objects of the last move.
            .name = "Relocate Directory",
            .open = [](World& w) -> std::unique_ptr<ToolWindowCore> {
                CatalogBuilder cat = w.host.catalog();
                w.host.writeFile(QStringLiteral("D:\\Src\\a.tif"), "a");
                w.host.makeFolder(QStringLiteral("D:\\Dst"));
                cat.addRecord(QStringLiteral("D:\\Src\\a.tif"));
                auto window = std::make_unique<relocate::frmMain>(w.services());
                window->show();
                window->txtSourceFolder->setText(QStringLiteral("D:\\Src"));
                window->txtDestinationFolder->setText(QStringLiteral("D:\\Dst"));
                w.dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
                window->cmdMove->click();
                EXPECT_TRUE(window->holdsHost());
                // The next move brings the file back.
                window->txtSourceFolder->setText(QStringLiteral("D:\\Dst"));
                window->txtDestinationFolder->setText(QStringLiteral("D:\\Src"));
                w.host.clearLog();
                return window;
            },
            .idle = { Closes, Closes, Closes },
            .idleReleases = 1,
            .run =
                [](World& w, ToolWindowCore& window) {
                    w.dialogs.expectMessageBox(Answer::OK, QStringLiteral("Finished!"));
                    static_cast<relocate::frmMain&>(window).cmdMove->click();
                },
            .done = [](World& w) { return countOf(w, QStringLiteral("Record.Asset(\"D:\\Src\\a.tif\") put")); },
            .total = 1,
            .busy = { Stays, Stays, Stays },
            // The second move's session replaced the first one's, and the close let it go.
            .busyReleases = 2,
        },
        {
            // Idle while watching, between checks: the window holds nothing, each check connects afresh.
            .name = "Drop Watch",
            .open = [](World& w) -> std::unique_ptr<ToolWindowCore> {
                w.host.catalog();
                w.host.writeFile(QStringLiteral("C:\\Drop\\a.txt"), "a\n");
                auto window = std::make_unique<dropwatch::frmMain>(w.services());
                window->load();
                window->txtWatchFolder->setText(QStringLiteral("C:\\Drop"));
                window->txtFrequency->setText(QStringLiteral("1"));
                window->cmdStart->click();
                EXPECT_TRUE(window->Timer1->isActive());
                return window;
            },
            .idle = { Closes, Nothing, Closes },
            .idleReleases = 0,
            .run = [](World&, ToolWindowCore& window) { static_cast<dropwatch::frmMain&>(window).ScanFolder(); },
            .done = [](World& w) { return countOf(w, QStringLiteral("CatalogAsset")); },
            .total = 1,
            .busy = { Notice, Nothing, Notice },
            .busyReleases = 0,
        },
        { .name = "Throughput Preset", .open = &shown<throughput::frmOptions>, .idle = { Closes, Closes, Closes } },
        { .name = "Integrity Preset", .open = &shown<integrity::frmOptions>, .idle = { Closes, Closes, Closes } },
        { .name = "Import Server Accounts",
            .open = &shown<importaccounts::frmMain>,
            .idle = { Closes, Closes, Closes } },
        {
            .name = "Outline Loader",
            .open = &shown<outline::frmMain>,
            .idle = { Closes, Closes, Closes },
            .idleReleases = 0,
            .run =
                [](World& w, ToolWindowCore& window) {
                    w.host.catalog();
                    QByteArray bytes;
                    for (int i = 0; i < 5000; ++i)
                        bytes += "Line " + QByteArray::number(i) + "\n";
                    w.host.writeFile(QStringLiteral("C:\\outline.txt"), bytes);
                    w.dialogs.expectFileDialog(QStringLiteral("C:\\outline.txt"));
                    static_cast<outline::frmMain&>(window).cmdStartImport->click();
                },
            .done = [](World& w) { return int(w.host.store()->childCategories(std::nullopt).size()); },
            .total = 5000,
            .busy = { Stops, Stops, Stops },
            .busyReleases = 1,
        },
        {
            // Idle after one tick: the window keeps what the tick read until the next.
            .name = "Satellite",
            .open = [](World& w) -> std::unique_ptr<ToolWindowCore> {
                CatalogBuilder cat = w.host.catalog();
                cat.selectRecords({ cat.addRecord(QStringLiteral("C:\\a.tif")) });
                auto window = std::make_unique<satellite::frmMain>(w.services());
                window->load();
                window->Timer_Timer();
                EXPECT_TRUE(window->holdsHost());
                return window;
            },
            .idle = { Closes, Nothing, NoButton },
            .idleReleases = 1,
        },
        {
            .name = "Preview Stamper",
            .open = &shown<previewstamper::frmMain>,
            .idle = { Closes, Closes, Closes },
            .idleReleases = 0,
            .run =
                [](World& w, ToolWindowCore& window) {
                    CatalogBuilder cat = w.host.catalog();
                    QList<qint64> ids;
                    for (int i = 1; i <= 5; ++i)
                        ids << cat.addRecord(QStringLiteral("C:\\r%1.tif").arg(i));
                    cat.selectRecords(ids);
                    w.host.writePicture(
                        QStringLiteral("C:\\stamp.bmp"), InProcessHost::testPicture(3, QSize(64, 64)), "BMP");
                    w.dialogs.expectFileDialog(QStringLiteral("C:\\stamp.bmp"));
                    static_cast<previewstamper::frmMain&>(window).cmdAssignThumbnail->click();
                },
            .done = [](World& w) { return countOf(w, QStringLiteral("PasteThumbnail")); },
            .total = 5,
            .busy = { Stops, Stops, Stops },
            .busyReleases = 1,
        },
        {
            .name = "Bulk State Setter",
            .open =
                [](World& w) {
                    CatalogBuilder cat = w.host.catalog();
                    cat.statusValue(QStringLiteral("Draft"));
                    cat.statusValue(QStringLiteral("Final"));
                    cat.selectRecords({ cat.addRecord(QStringLiteral("C:\\a.tif")) });
                    return loaded<bulkstatesetter::frmMain>(w);
                },
            .idle = { Closes, Closes, Closes },
            .idleReleases = 1,
        },
    };
}

// Closes a window that stayed, from idle, with its Close button (or the close box where it has none).
void closeIdle(ToolWindowCore& window)
{
    act(window, closeButtonOf(window) ? Way::CloseButton : Way::CloseBox);
}

// After the case: the window is closed, everything it held is released, and it let go of each session once.
void expectReleased(World& world, ToolWindowCore& window, int releases, const std::string& where)
{
    EXPECT_FALSE(widgetOf(window)->isVisible()) << where;
    EXPECT_FALSE(window.holdsHost()) << where;
    EXPECT_EQ(world.connector.live(), 0) << where << ": host objects still held after the window closed";
    EXPECT_EQ(window.hostReleases(), releases) << where;
    // A close that comes again finds nothing more to let go.
    widgetOf(window)->close();
    EXPECT_EQ(window.hostReleases(), releases) << where << ": released again";
}

TEST(ToolWindowsTest, EveryWayOfClosingAnIdleWindowDoesWhatTheToolDeclares)
{
    for (const Tool& tool : tools()) {
        for (const Way way : kWays) {
            const Outcome expected = tool.idle[int(way)];
            const std::string where = std::string(tool.name) + ", idle, " + wayName(way);
            World world;
            const velmora::testing::NoSurprises check(world.dialogs);
            std::unique_ptr<ToolWindowCore> window = tool.open(world);
            QWidget* widget = widgetOf(*window);
            ASSERT_TRUE(widget->isVisible()) << where;
            const bool held = window->holdsHost();
            EXPECT_EQ(world.connector.live(), held ? 2 : 0) << where
                                                            << ": the window holds an Application and "
                                                               "its catalog, or nothing";
            if (expected == Outcome::NoButton) {
                EXPECT_EQ(closeButtonOf(*window), nullptr) << where;
                closeIdle(*window);
            } else {
                act(*window, way);
                if (expected == Outcome::Closes) {
                    EXPECT_FALSE(widget->isVisible()) << where << ": the window should have closed";
                } else {
                    ASSERT_EQ(expected, Outcome::Nothing) << where;
                    EXPECT_TRUE(widget->isVisible()) << where << ": the key should do nothing here";
                    EXPECT_EQ(window->holdsHost(), held) << where;
                    closeIdle(*window);
                }
            }
            expectReleased(world, *window, tool.idleReleases, where);
            // No timer of the window goes on after it closed.
            for (const QTimer* timer : widget->findChildren<QTimer*>())
                EXPECT_FALSE(timer->isActive()) << where << ": " << timer->objectName().toStdString();
        }
    }
}

TEST(ToolWindowsTest, EveryWayOfClosingDuringARunDoesWhatTheToolDeclares)
{
    int busyTools = 0;
    for (const Tool& tool : tools()) {
        if (!tool.run)
            continue;
        ++busyTools;
        for (const Way way : kWays) {
            const Outcome expected = tool.busy[int(way)];
            const std::string where = std::string(tool.name) + ", busy, " + wayName(way);
            World world;
            const velmora::testing::NoSurprises check(world.dialogs);
            std::unique_ptr<ToolWindowCore> window = tool.open(world);
            QWidget* widget = widgetOf(*window);
            if (expected == Outcome::Notice)
                world.dialogs.expectMessageBox(Answer::OK, window->closePolicy().notice);

            // The person acts at the first moment the run lets events run.
            bool acted = false;
            bool visibleAfter = false;
            QTimer person;
            QObject::connect(&person, &QTimer::timeout, [&] {
                if (acted || !window->isBusy())
                    return;
                acted = true;
                act(*window, way);
                visibleAfter = widget->isVisible();
            });
            person.start(0);
            world.host.clearLog();
            tool.run(world, *window);
            person.stop();

            ASSERT_TRUE(acted) << where << ": the run never let events run while busy";
            EXPECT_TRUE(visibleAfter) << where << ": a window never closes under its run";
            EXPECT_TRUE(widget->isVisible()) << where;
            EXPECT_FALSE(window->isBusy()) << where << ": the run should have ended";
            const int done = tool.done(world);
            if (expected == Outcome::Stops) {
                EXPECT_LT(done, tool.total) << where << ": the run should have stopped early";
                EXPECT_GT(done, 0) << where;
            } else {
                EXPECT_EQ(done, tool.total) << where << ": the run should have gone on to its end";
            }
            if (expected == Outcome::Notice) {
                ASSERT_EQ(world.dialogs.messageBoxes().size(), 1) << where;
                EXPECT_EQ(world.dialogs.messageBoxes()[0].icon, platform::Icon::Information) << where;
            }
            closeIdle(*window);
            expectReleased(world, *window, tool.busyReleases, where);
        }
    }
    EXPECT_EQ(busyTools, 5);
}

} // namespace

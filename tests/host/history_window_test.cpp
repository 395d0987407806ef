// The Edit menu's undo and the History window over the in-process host: the menu names the newest run that can be
// undone, a run undone from it comes back in the catalog and the window, the History window lists the runs and
// undoes only what can be undone, and a run that deleted files asks before it brings their records back.

#include "hosttest.h"

#include "host/catalogstore.h"
#include "host/host.h"
#include "host/runcontext.h"
#include "host/testing/inprocesshost.h"
#include "host/window/catalogwindow.h"
#include "host/window/historywindow.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace velmora::host;
using velmora::host::testing::InProcessHost;

namespace {

void inRun(const char* program, const std::function<void()>& changes)
{
    RunContext::Scope scope({ RunContext::newKey(), RunOrigin::Kind::Tool, QString::fromLatin1(program), {} });
    changes();
}

class HistoryWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto cat = host.catalog();
        a = cat.addRecord(QStringLiteral(R"(C:\Jobs\a.tif)"));
        b = cat.addRecord(QStringLiteral(R"(C:\Jobs\b.tif)"));
        RunContext::instance().endWindowAction();
        window = std::make_unique<CatalogWindow>(host.host(), QString());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    CatalogStore& store() { return *host.store(); }

    QAction* undoAction() { return window->findChild<QAction*>(QStringLiteral("mnuUndo")); }

    // Opening the Edit menu names the run its undo would undo.
    QString undoText()
    {
        auto* edit = window->menuBar()->findChild<QMenu*>(QStringLiteral("mnuEdit"));
        EXPECT_NE(edit, nullptr);
        if (edit)
            emit edit->aboutToShow();
        return undoAction()->text();
    }

    InProcessHost host;
    qint64 a = 0, b = 0;
    std::unique_ptr<CatalogWindow> window;
};

TEST_F(HistoryWindowTest, TheEditMenuUndoesTheNewestRunThatCanBeUndone)
{
    inRun("BatchClassifier", [&] {
        store().setText(a, CatalogStore::Field::Notes, QStringLiteral("one"));
        store().setText(b, CatalogStore::Field::Notes, QStringLiteral("two"));
    });
    const qint64 run = store().historyJson().first().toObject().value(QLatin1String("id")).toInteger();
    EXPECT_EQ(undoText(), QStringLiteral("&Undo BatchClassifier (2 changes)"));
    ASSERT_TRUE(undoAction()->isEnabled());
    undoAction()->trigger();
    EXPECT_EQ(store().text(a, CatalogStore::Field::Notes), QString());
    EXPECT_EQ(store().text(b, CatalogStore::Field::Notes), QString());
    // The undo is the newest run now, and undoing it makes the change again.
    EXPECT_EQ(undoText(), QStringLiteral("&Undo Undo of run %1 (2 changes)").arg(run));
    undoAction()->trigger();
    EXPECT_EQ(store().text(a, CatalogStore::Field::Notes), QStringLiteral("one"));
}

TEST_F(HistoryWindowTest, TheHistoryWindowListsTheRunsAndUndoesOnlyWhatCanBeUndone)
{
    inRun("BulkStateSetter", [&] { store().setText(a, CatalogStore::Field::Name, QStringLiteral("first")); });
    inRun("FileRebinder", [&] { store().setText(a, CatalogStore::Field::Name, QStringLiteral("second")); });
    HistoryWindow history(host.host(), window.get());
    history.show();
    QTreeWidget* runs = history.runList();
    // Below them, the run that made the catalog's records.
    ASSERT_EQ(runs->topLevelItemCount(), 3);
    QTreeWidgetItem* newest = runs->topLevelItem(0);
    QTreeWidgetItem* older = runs->topLevelItem(1);
    EXPECT_EQ(newest->text(2), QStringLiteral("FileRebinder"));
    EXPECT_EQ(newest->text(3), QStringLiteral("1 record changed"));
    EXPECT_EQ(older->text(5), QStringLiteral("blocked"));

    // The older one must wait for the newer: its button is off, and the window says why.
    runs->setCurrentItem(older);
    EXPECT_FALSE(history.undoButton()->isEnabled());
    runs->setCurrentItem(newest);
    ASSERT_TRUE(history.undoButton()->isEnabled());
    QTest::mouseClick(history.undoButton(), Qt::LeftButton);
    EXPECT_EQ(store().text(a, CatalogStore::Field::Name), QStringLiteral("first"));
    // In reverse order the older one goes too.
    ASSERT_EQ(runs->topLevelItemCount(), 4);
    ASSERT_EQ(runs->topLevelItem(2)->text(2), QStringLiteral("BulkStateSetter"));
    runs->setCurrentItem(runs->topLevelItem(2));
    ASSERT_TRUE(history.undoButton()->isEnabled());
    QTest::mouseClick(history.undoButton(), Qt::LeftButton);
    EXPECT_EQ(store().text(a, CatalogStore::Field::Name), QStringLiteral("a.tif"));
}

TEST_F(HistoryWindowTest, ARunThatDeletedFilesAsksBeforeItsRecordsComeBack)
{
    inRun("PurgePlateSets", [&] { store().deleteRecord(a); });
    QString question;
    for (const char* answer : { "cancel", "restore" }) {
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                question = box->text() + QLatin1Char('\n') + box->detailedText();
                for (QAbstractButton* button : box->buttons())
                    if ((qstrcmp(answer, "restore") == 0 && button->text() == QStringLiteral("&Restore Records"))
                        || (qstrcmp(answer, "cancel") == 0 && box->buttonRole(button) == QMessageBox::RejectRole))
                        button->click();
            }
        });
        undoAction()->trigger();
        EXPECT_TRUE(question.contains(QStringLiteral(R"(C:\Jobs\a.tif)"))) << question.toStdString();
        EXPECT_EQ(store().isLive(a), qstrcmp(answer, "restore") == 0) << answer;
    }
}

TEST_F(HistoryWindowTest, ACatalogingFromTheWindowIsOneRunHoweverManySlicesItTakes)
{
    for (int i = 0; i < 40; ++i)
        host.writePicture(QStringLiteral(R"(C:\Scans\p%1.png)").arg(i), InProcessHost::testPicture(i, QSize(64, 48)));
    const qint64 before = store().liveRecordCount();
    window->catalogPaths({ host.nativePath(QStringLiteral(R"(C:\Scans)")) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().liveRecordCount() == before + 40; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return store().historyJson().first().toObject().value(QLatin1String("state")).toString()
                == QLatin1String("undoable");
        },
        60000));
    const QJsonObject run = store().historyJson().first().toObject();
    EXPECT_EQ(run.value(QLatin1String("kind")).toString(), QStringLiteral("cataloging"));
    EXPECT_TRUE(run.value(QLatin1String("label")).toString().startsWith(QStringLiteral("Cataloging ")));
    EXPECT_EQ(run.value(QLatin1String("what")).toString(), QStringLiteral("40 records added"));
    undoAction()->trigger();
    EXPECT_EQ(store().liveRecordCount(), before);
}

} // namespace

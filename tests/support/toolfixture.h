#pragma once

// What a tool's test starts from: the real host in-process, a scripted person, a recording cursor and the
// host's temporary drive map, handed to the tool as one Services set.
//
//     class KindredTest : public velmora::testing::ToolFixture {};
//     TEST_F(KindredTest, FindsRecordsThatShareACategory)
//     {
//         auto cat = host.catalog();
//         cat.selectRecords({cat.addRecord({.asset = R"(C:\a.tif)", .categories = {"Red"}})});
//         dialogs.expectMessageBox(Answer::OK, "...");
//         EXPECT_EQ(runRoutine(kindred::Main), 0);
//         EXPECT_EQ(categoriesOf(id), QStringList{"Red"});
//     }
//
// Every box that appears without a queued answer, and every queued answer left over, fails the test at its end.

#include "support/controls.h"
#include "support/scripted.h"

#include "common/hostobjects.h"
#include "common/services.h"
#include "common/toolentry.h"
#include "host/testing/inprocesshost.h"
#include "platform/qtclipboard.h"
#include "platform/scriptedaccounts.h"
#include "platform/scripteddialogs.h"
#include "platform/scriptedshellmove.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace velmora::testing {

class ToolFixture : public ::testing::Test
{
protected:
    common::Services services()
    {
        return { host.connector(), dialogs, cursor, host.files(), clipboard, urlOpener, clock, accounts, shellMove };
    }

    // Runs a windowless tool's routine as its program would, Abort and escaped failures included.
    int runRoutine(const common::ToolRoutine& routine, const char* programName = "Tool")
    {
        return common::runGuarded(programName, routine, services());
    }

    // The front catalog as the test sees it, outside the interceptor's log.
    common::Catalog frontCatalog() { return common::Application(host.application()).frontCatalog(); }

    common::Record recordOf(qint64 id) { return frontCatalog().records().itemByID(qint32(id)); }
    QString assetOf(qint64 id) { return recordOf(id).asset(); }
    QStringList categoriesOf(qint64 id)
    {
        const common::RecordCategories cats = recordOf(id).categories();
        QStringList names;
        for (qint32 i = 0; i < cats.count(); ++i)
            names << cats.item(i).name();
        return names;
    }
    // False once the record was deleted from the front catalog.
    bool recordExists(qint64 id)
    {
        try {
            recordOf(id).asset();
            return true;
        } catch (const automation::Error&) {
            return false;
        }
    }

    host::testing::InProcessHost host;
    platform::ScriptedDialogs dialogs;
    NoSurprises noSurprises { dialogs };
    platform::RecordingCursor cursor;
    // The test program's own clipboard, offscreen and in-process: the in-process host's CopyThumbnail and
    // PasteThumbnail use the same one, so a tool and the host exchange pictures here as they do on a display.
    // A test that needs a failing clipboard builds its Services with a platform::ScriptedClipboard instead.
    platform::QtClipboard clipboard;
    platform::RecordingUrlOpener urlOpener;
    // Tuesday, 22 December 2026, 15:04:05 UTC, in English; a test that needs another moment or locale sets it.
    platform::FixedClock clock { QDateTime(QDate(2026, 12, 22), QTime(15, 4, 5), Qt::UTC),
        QLocale(QLocale::English, QLocale::UnitedStates) };
    // A server that answers only what the test queued (see platform/scriptedaccounts.h).
    platform::ScriptedAccounts accounts;
    platform::ScriptedShellMove shellMove { host.files() };
    NoSurprises noMoveSurprises { shellMove };
};

} // namespace velmora::testing

#include "module1.h"

#include "common/errorstyle.h"
#include "common/hostobjects.h"
#include "common/prologue.h"

#include "automation/runtimedir.h"

namespace batchclassifier {

using namespace velmora;
using common::StepOutcome;

namespace {

const QString kNoRecords = QStringLiteral("Please select one or more records to assign categories to and try again!");
const QString kNoCategories = QStringLiteral("Please select one or more categories to assign to records and try again!");

class Module1
{
public:
    Module1(automation::Connector& connector, platform::Dialogs& dialogs, platform::Cursor& cursor)
        : m_connector(connector), m_dialogs(dialogs), m_cursor(cursor), m_style(dialogs)
    {
    }

    void run()
    {
        // 1
        m_style.step([&] {
            m_application = common::Application(m_connector.createObject(automation::kApplicationProgId),
                                                common::CallStyle::ByName);
        });
        // 2, 3
        if (m_style.guard([&] { return m_application.catalogs().count() == 0; })) {
            warn(common::kOpenCatalogMessage);
            return;
        }
        // 4
        m_style.step([&] { m_catalog = m_application.frontCatalog(); });
        // 5, 6
        if (m_style.guard([&] { return m_catalog.selectedRecords().count() == 0; })) {
            warn(kNoRecords);
            return;
        }
        // 7, 8
        if (m_style.guard([&] { return m_catalog.selectedCategories().count() == 0; })) {
            warn(kNoCategories);
            return;
        }
        // 9
        m_cursor.setBusy(true);
        // 10: the record count is read once; the selections themselves are read live at every step.
        m_style.step([&] { m_lastRecord = m_catalog.selectedRecords().count() - 1; });
        for (m_recordIndex = 0; m_recordIndex <= m_lastRecord; ++m_recordIndex) {
            // 11: after an ignored failure the previous record stays current.
            m_style.step([&] { m_record = m_catalog.selectedRecords().item(m_recordIndex); });
            // 12: the category count is read again for every record.
            m_style.step([&] { m_lastCategory = m_catalog.selectedCategories().count() - 1; });
            for (m_categoryIndex = 0; m_categoryIndex <= m_lastCategory; ++m_categoryIndex) {
                // 13: always Add; a repeated assignment is the host's business.
                m_style.step(
                    [&] { m_record.categories().add(m_catalog.selectedCategories().item(m_categoryIndex)); });
            }
        }
        // 16
        m_cursor.setBusy(false);
    }

private:
    void warn(const QString& text) { common::notify(m_dialogs, text, platform::Icon::Exclamation); }

    automation::Connector& m_connector;
    platform::Dialogs& m_dialogs;
    platform::Cursor& m_cursor;
    common::HandlerStyle m_style;

    common::Application m_application;
    common::Catalog m_catalog;
    common::Record m_record;
    // Signed 32-bit as the host counts; unset counts start at 0 like any fresh Long.
    qint32 m_recordIndex = 0;
    qint32 m_categoryIndex = 0;
    qint32 m_lastRecord = 0;
    qint32 m_lastCategory = 0;
};

} // namespace

int Main(automation::Connector& connector, platform::Dialogs& dialogs, platform::Cursor& cursor)
{
    Module1 module(connector, dialogs, cursor);
    try {
        module.run();
    } catch (const common::AbortProgram&) {
        // Abort ends the program at once; what was assigned stays assigned.
    }
    return 0;
}

} // namespace batchclassifier

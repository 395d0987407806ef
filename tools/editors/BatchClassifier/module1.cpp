#include "module1.h"

#include "common/errorstyle.h"
#include "common/hostobjects.h"
#include "common/prologue.h"

namespace batchclassifier {

using namespace velmora;
using common::StepOutcome;

namespace {

const QString kNoRecords = QStringLiteral("Please select one or more records to assign categories to and try again!");
const QString kNoCategories
    = QStringLiteral("Please select one or more categories to assign to records and try again!");

class Module1
{
public:
    explicit Module1(const common::Services& services)
        : m_services(services)
        , m_style(services.dialogs)
    {
    }

    void run()
    {
        common::PrologueOptions options;
        options.selection = common::SelectionRule::OneOrMoreRecords;
        options.selectionMessage = kNoRecords;
        options.categories = common::CategoryRule::OneOrMore;
        options.categoryMessage = kNoCategories;
        options.callStyle = common::CallStyle::ByName;
        std::optional<common::HostSession> session
            = common::connectPrologue(m_services.connector, m_style, m_services.dialogs, options);
        if (!session)
            return;
        m_application = session->application;
        m_catalog = session->catalog;

        m_services.cursor.setBusy(true);
        // The record count is read once; the selections themselves are read live at every step.
        m_style.step([&] { m_lastRecord = m_catalog.selectedRecords().count() - 1; });
        for (m_recordIndex = 0; m_recordIndex <= m_lastRecord; ++m_recordIndex) {
            // After an ignored failure the previous record stays current.
            m_style.step([&] { m_record = m_catalog.selectedRecords().item(m_recordIndex); });
            // The category count is read again for every record.
            m_style.step([&] { m_lastCategory = m_catalog.selectedCategories().count() - 1; });
            for (m_categoryIndex = 0; m_categoryIndex <= m_lastCategory; ++m_categoryIndex) {
                // Always Add; a repeated assignment is the host's business.
                m_style.step([&] { m_record.categories().add(m_catalog.selectedCategories().item(m_categoryIndex)); });
            }
        }
        m_services.cursor.setBusy(false);
    }

private:
    common::Services m_services;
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

int Main(const common::Services& services)
{
    // Abort in an error report ends the program at once (AbortProgram reaches the program entry); what was
    // assigned stays assigned.
    Module1 module(services);
    module.run();
    return 0;
}

} // namespace batchclassifier

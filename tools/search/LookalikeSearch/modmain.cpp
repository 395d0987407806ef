#include "modmain.h"

#include "common/errorstyle.h"
#include "common/findquery.h"
#include "common/hostobjects.h"
#include "common/prologue.h"

namespace lookalike {

using namespace velmora;

namespace {

const QString kNoRecords = QStringLiteral("Please select one or more records and try again!");

class modMain
{
public:
    explicit modMain(const common::Services& services)
        : m_services(services)
    {
    }

    void run()
    {
        common::PrologueOptions options;
        options.toolTitle = QStringLiteral("Lookalike Search");
        options.selection = common::SelectionRule::OneOrMoreRecords;
        options.selectionMessage = kNoRecords;
        std::optional<common::HostSession> session
            = common::connectPrologue(m_services.connector, m_style, m_services.dialogs, options);
        if (!session)
            return;
        m_application = session->application;
        m_catalog = session->catalog;

        m_services.cursor.setBusy(true);
        common::FindQuery query;
        m_style.step([&] { m_lastIndex = m_catalog.selectedRecords().count() - 1; });
        for (qint32 index = 0; index <= m_lastIndex; ++index) {
            // The line is written only once the record's text was read, so a record that cannot be read
            // leaves no line of a bare connector behind.
            m_style.step([&] {
                const QString value = m_catalog.selectedRecords().item(index).text();
                query.addCondition(
                    QStringLiteral("or"), common::FindQuery::Thumbnail, common::FindQuery::SimilarTo, value);
            });
        }
        m_style.step([&] { common::runFind(m_catalog, query, false); });
        m_services.cursor.setBusy(false);
    }

private:
    common::Services m_services;
    common::PassOverStyle m_style;
    common::Application m_application;
    common::Catalog m_catalog;
    // Signed 32-bit as the host counts; the last index is read once, before the loop.
    qint32 m_lastIndex = -1;
};

} // namespace

int Main(const common::Services& services)
{
    modMain module(services);
    module.run();
    return 0;
}

} // namespace lookalike

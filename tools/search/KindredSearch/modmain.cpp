#include "modmain.h"

#include "frmask.h"

#include "common/errorstyle.h"
#include "common/findquery.h"
#include "common/hostobjects.h"
#include "common/prologue.h"

#include <QSet>
#include <QStringList>

namespace kindred {

using namespace velmora;

namespace {

const QString kNoRecords = QStringLiteral("Please select one or more records and try again!");

// The distinct category names in the order first met; names that differ only in letter case are one name,
// spelled as it was met first. The keys are hashed so that a selection of thousands of records stays quick.
class CategoryNames
{
public:
    void add(const QString& name)
    {
        const QString key = name.toCaseFolded();
        if (m_keys.contains(key))
            return;
        m_keys.insert(key);
        m_names << name;
    }
    const QStringList& names() const { return m_names; }

private:
    QSet<QString> m_keys;
    QStringList m_names;
};

// A carriage return would end the query line inside the name and a tab would start a field of the host's
// grammar, so such a name could add conditions of its own. It cannot be written as a value; it is left out.
bool fitsInAQueryLine(const QString& name)
{
    return !name.contains(QChar(13)) && !name.contains(QChar(9));
}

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
        options.toolTitle = QStringLiteral("Kindred Search");
        options.selection = common::SelectionRule::OneOrMoreRecords;
        options.selectionMessage = kNoRecords;
        std::optional<common::HostSession> session
            = common::connectPrologue(m_services.connector, m_style, m_services.dialogs, options);
        if (!session)
            return;
        m_application = session->application;
        m_catalog = session->catalog;

        frmAsk dialog;
        dialog.exec();
        if (dialog.m_searchMode == QLatin1String("cancel"))
            return;

        m_services.cursor.setBusy(true);
        const QString connector = dialog.m_searchMode;
        const CategoryNames names = gatherNames();

        common::FindQuery query;
        for (const QString& name : names.names())
            query.addCondition(connector, common::FindQuery::CategoryField, common::FindQuery::Is, name);
        m_style.step([&] { common::runFind(m_catalog, query, false); });
        m_services.cursor.setBusy(false);
    }

private:
    CategoryNames gatherNames()
    {
        CategoryNames names;
        qint32 recordCount = 0;
        m_style.step([&] { recordCount = m_catalog.selectedRecords().count(); });
        for (qint32 recordIndex = 0; recordIndex < recordCount; ++recordIndex) {
            // Each record starts from nothing: one that cannot be read is skipped, never mistaken for the one
            // before it.
            common::RecordCategories categories;
            qint32 categoryCount = 0;
            if (m_style.step([&] { categories = m_catalog.selectedRecords().item(recordIndex).categories(); })
                    != common::StepOutcome::Done
                || m_style.step([&] { categoryCount = categories.count(); }) != common::StepOutcome::Done)
                continue;
            for (qint32 categoryIndex = 0; categoryIndex < categoryCount; ++categoryIndex) {
                m_style.step([&] {
                    const QString name = categories.item(categoryIndex).getByName(QStringLiteral("Name")).toString();
                    if (fitsInAQueryLine(name))
                        names.add(name);
                });
            }
        }
        return names;
    }

    common::Services m_services;
    common::PassOverStyle m_style;
    common::Application m_application;
    common::Catalog m_catalog;
};

} // namespace

int Main(const common::Services& services)
{
    modMain module(services);
    module.run();
    return 0;
}

} // namespace kindred

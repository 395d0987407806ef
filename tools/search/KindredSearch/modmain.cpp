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
    bool isEmpty() const { return m_names.isEmpty(); }

private:
    QSet<QString> m_keys;
    QStringList m_names;
};

// A line break would end the query line inside the name, and what follows it would be read as conditions of its
// own; such a name cannot be written as a value. A tab can: the host takes the rest of the line as the value.
bool fitsInAQueryLine(const QString& name)
{
    return !name.contains(QChar(13)) && !name.contains(QChar(10));
}

// The name as a notice shows it, its line breaks marked where they are.
QString shownName(const QString& name)
{
    QString out = name;
    out.replace(QLatin1String("\r\n"), QStringLiteral("\u21B5"));
    out.replace(QChar(13), QChar(0x21B5));
    out.replace(QChar(10), QChar(0x21B5));
    return u'"' + out + u'"';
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
        // Left out of Find Any, such a name only finds fewer records; left out of Find Each, it finds records
        // without that category too, which the person must know.
        if (connector == QLatin1String("and") && !m_unwritable.isEmpty()) {
            QStringList shown;
            for (const QString& name : m_unwritable.names())
                shown << shownName(name);
            const QString text
                = (shown.size() == 1
                          ? QStringLiteral(
                              "The category name %1 holds a line break, which a search cannot carry, so the "
                              "search leaves it out:")
                                .arg(shown.first())
                          : QStringLiteral("These category names hold line breaks, which a search cannot carry, so the "
                                           "search leaves them out:\r\n")
                              + shown.join(QStringLiteral("\r\n")))
                + QStringLiteral("\r\nThe records found need not carry %1.")
                      .arg(shown.size() == 1 ? QStringLiteral("that category") : QStringLiteral("those categories"));
            m_style.step([&] { common::notify(m_services.dialogs, text, platform::Icon::Information); });
        }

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
                    else
                        m_unwritable.add(name);
                });
            }
        }
        return names;
    }

    common::Services m_services;
    common::PassOverStyle m_style;
    common::Application m_application;
    common::Catalog m_catalog;
    // Names of the selected records that a query line cannot carry.
    CategoryNames m_unwritable;
};

} // namespace

int Main(const common::Services& services)
{
    modMain module(services);
    module.run();
    return 0;
}

} // namespace kindred

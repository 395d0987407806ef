/*
 * Connects a tool to the host and checks that it can start work. The steps run in a fixed order,
 * each relying on the one before: create the application, require an open catalog, take the front
 * catalog, then test the selected records, the selected categories and the tool's extra condition.
 * The first failed check shows its message and returns no session. Host calls run inside the
 * ErrorStyle, which governs how their errors are handled.
 */
#include "prologue.h"

#include "automation/runtimedir.h"

#include <QCoreApplication>
#include <QWidget>

namespace velmora::common {

std::optional<HostSession> connectPrologue(
    automation::Connector& connector, ErrorStyle& style, platform::Dialogs& dialogs, const PrologueOptions& options)
{
    HostSession session;

    const StepOutcome created = style.step([&] {
        session.application = Application(connector.createObject(automation::kApplicationProgId), options.callStyle);
    });
    // A handler style does not stop here; it goes on to the catalog check even when creation
    // failed.
    if (created != StepOutcome::Done && !style.isHandlerStyle()) {
        // The bare description, no icon, the tool's own title; nothing else follows.
        platform::MessageBox box;
        box.text = style.lastError() ? style.lastError()->description() : QString();
        box.title = options.toolTitle;
        box.owner = options.owner;
        dialogs.messageBox(box);
        return std::nullopt;
    }

    if (style.guard([&] { return session.application.catalogs().count() == 0; })) {
        notify(dialogs, kOpenCatalogMessage, style.prologueIcon(), options.owner);
        return std::nullopt;
    }

    style.step([&] { session.catalog = session.application.frontCatalog(); });

    if (options.selection != SelectionRule::None) {
        // True means the selection is unsuitable. With ExactlyOneRecord, counts of 0 and 2 both
        // fail and only 1 passes; with the other rule only 0 fails.
        const bool missing = style.guard([&] {
            const qint32 count = session.catalog.selectedRecords().count();
            return options.selection == SelectionRule::ExactlyOneRecord ? (count > 1 || count == 0) : count == 0;
        });
        if (missing) {
            notify(dialogs, options.selectionMessage, style.prologueIcon(), options.owner);
            return std::nullopt;
        }
    }
    if (options.categories != CategoryRule::None) {
        const bool missing = style.guard([&] {
            const qint32 count = session.catalog.selectedCategories().count();
            return options.categories == CategoryRule::ExactlyOne ? (count > 1 || count == 0) : count == 0;
        });
        if (missing) {
            notify(dialogs, options.categoryMessage, style.prologueIcon(), options.owner);
            return std::nullopt;
        }
    }
    // extraCheck returns true to refuse, the same sense as the tests above, and can already use
    // the session's application and catalog.
    if (options.extraCheck && style.guard([&] { return options.extraCheck(session); })) {
        notify(dialogs, options.extraMessage, style.prologueIcon(), options.owner);
        return std::nullopt;
    }
    return session;
}

std::optional<HostSession> windowLoadPrologue(QWidget* window, automation::Connector& connector, ErrorStyle& style,
    platform::Dialogs& dialogs, PrologueOptions options)
{
    // Showing the window and processing pending events first lets it appear before the host calls
    // block this thread.
    window->show();
    QCoreApplication::processEvents();
    // options is a private copy, so setting the owner leaves the caller's untouched.
    options.owner = window;
    std::optional<HostSession> session = connectPrologue(connector, style, dialogs, options);
    if (!session)
        window->close();
    return session;
}

} // namespace velmora::common

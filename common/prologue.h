#pragma once

#include "errorstyle.h"
#include "hostobjects.h"

#include <functional>

namespace velmora::common {

enum class SelectionRule { None, ExactlyOneRecord, OneOrMoreRecords };
enum class CategoryRule { None, OneOrMore, ExactlyOne };

struct HostSession;

struct PrologueOptions
{
    // Shown as the title of the bare connection-failure box in pass-over tools.
    QString toolTitle;
    SelectionRule selection = SelectionRule::None;
    QString selectionMessage;
    // Checked after the records, with the same icon rule.
    CategoryRule categories = CategoryRule::None;
    QString categoryMessage;
    // A tool's own test after the selection: true when it fails (or its evaluation fails), which shows
    // extraMessage and stops the prologue like the selection tests do.
    std::function<bool(HostSession&)> extraCheck;
    QString extraMessage;
    QWidget* owner = nullptr;
    CallStyle callStyle = CallStyle::ById;
};

// What a tool holds for its run, command or window.
struct HostSession
{
    Application application;
    Catalog catalog;
};

// Connects to the host, makes sure a catalog is open, takes the front catalog and checks the
// selection. Gives nothing when the prologue stopped; its message has been shown then.
std::optional<HostSession> connectPrologue(
    automation::Connector& connector, ErrorStyle& style, platform::Dialogs& dialogs, const PrologueOptions& options);

// The prologue of a window that runs it at load: the window is on the screen before any box appears, the boxes
// belong to it, and a prologue that stopped closes it. Gives nothing then.
std::optional<HostSession> windowLoadPrologue(QWidget* window, automation::Connector& connector, ErrorStyle& style,
    platform::Dialogs& dialogs, PrologueOptions options);

inline const QString kOpenCatalogMessage = QStringLiteral("Please open a catalog and try again!");

} // namespace velmora::common

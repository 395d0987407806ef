#include "module1.h"

#include "common/errorstyle.h"
#include "common/hostobjects.h"
#include "common/prologue.h"

namespace todaytagger {

using namespace velmora;

int Main(const common::Services& services)
{
    // Abort in an error report ends the program at once (AbortProgram reaches the program entry).
    common::HandlerStyle style(services.dialogs);
    common::PrologueOptions options;
    options.callStyle = common::CallStyle::ByName;
    const std::optional<common::HostSession> session
        = common::connectPrologue(services.connector, style, services.dialogs, options);
    if (!session)
        return 0;

    // The clock is read once: a run at midnight must not pair one day's date with the next day's time.
    const QDateTime now = services.clock.now();
    const QLocale locale = services.clock.locale();
    QString name;
    style.step([&] { name = platform::longDate(locale, now.date()); });
    style.step([&] { name += QLatin1Char(' ') + platform::longTime(locale, now.time()); });

    // After an ignored failure of Add there is no category, and naming it fails in turn.
    common::Category category;
    style.step([&] {
        const common::Categories top(
            session->catalog.getByName(QStringLiteral("categories")).toObject(), common::CallStyle::ByName);
        category = top.add();
    });
    style.step([&] { category.setName(name); });
    return 0;
}

} // namespace todaytagger

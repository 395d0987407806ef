#include "gourl.h"

#include "common/errorstyle.h"
#include "common/prologue.h"

#include <QUrl>

#include <cstdio>

namespace linklauncher {

using namespace velmora;

namespace {

const QString kSelectOne = QStringLiteral("Please select a single record and try again!");
const QString kNoUrl = QStringLiteral("No URL found in the notes field of the selected record!");

} // namespace

QString addressInNotes(const QString& notes)
{
    qsizetype start = -1;
    for (const QLatin1String prefix : { QLatin1String("http://"), QLatin1String("https://") }) {
        const qsizetype at = notes.indexOf(prefix, 0, Qt::CaseInsensitive);
        if (at >= 0 && (start < 0 || at < start))
            start = at;
    }
    if (start < 0)
        return {};
    qsizetype end = start;
    while (end < notes.size() && !notes.at(end).isSpace())
        ++end;
    const QString address = notes.mid(start, end - start);

    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A prefix with nothing behind it has no host and gives an empty result. Only the first
    // candidate is tested; when it fails, no later address is tried.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return {};
    return address;
}

int Main(const common::Services& services)
{
    common::PassOverStyle style;
    common::PrologueOptions options;
    options.selection = common::SelectionRule::ExactlyOneRecord;
    options.selectionMessage = kSelectOne;
    const std::optional<common::HostSession> session
        = common::connectPrologue(services.connector, style, services.dialogs, options);
    if (!session)
        return 0;

    // A failed read leaves the notes empty, which finds no address.
    QString notes;
    style.step(
        [&] { notes = session->catalog.selectedRecords().item(0).getByName(QStringLiteral("Notes")).toString(); });

    const QString address = addressInNotes(notes);
    if (address.isEmpty()) {
        common::notify(services.dialogs, kNoUrl, platform::Icon::Information);
        return 0;
    }
    // No box, as the shell's open shows none; but a handler that is missing or fails is said on standard error, in
    // one line, where a person who started the tool from a terminal or a desktop's log sees it.
    if (!services.urlOpener.open(address)) {
        QString line = QStringLiteral("LinkLauncher: could not open %1: %2").arg(address, services.urlOpener.problem());
        line.replace(u'\n', u' ');
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    return 0;
}

} // namespace linklauncher

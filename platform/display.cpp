#include "display.h"

#include <QStringList>

namespace velmora::platform {

namespace {

// The variable one Qt platform needs, or empty when it needs none.
QString variableFor(const QString& platform)
{
    const QString name = platform.section(u':', 0, 0).trimmed();
    if (name.startsWith(QLatin1String("wayland")))
        return QStringLiteral("WAYLAND_DISPLAY");
    if (name == QLatin1String("xcb"))
        return QStringLiteral("DISPLAY");
    return {};
}

} // namespace

QString missingDisplayVariable(int argc, const char* const* argv)
{
    QString platforms;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            platforms = QString::fromLocal8Bit(argv[i + 1]);
    if (platforms.isEmpty())
        platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platforms.isEmpty()) {
        // Qt's own choice: the Wayland compositor when it names one, else the X display.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("DISPLAY"))
            return {};
        return QStringLiteral("DISPLAY");
    }
    // A list ("wayland;xcb") is tried in order: one that can start is enough.
    QString first;
    for (const QString& platform : platforms.split(u';', Qt::SkipEmptyParts)) {
        const QString variable = variableFor(platform);
        if (variable.isEmpty() || !qEnvironmentVariableIsEmpty(variable.toLatin1().constData()))
            return {};
        if (first.isEmpty())
            first = variable;
    }
    return first;
}

QString noDisplayMessage(const QString& program, const QString& variable)
{
    return QStringLiteral("%1 needs a display: %2 is not set").arg(program, variable);
}

} // namespace velmora::platform

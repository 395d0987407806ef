/*
 * Checks which display variable is named as missing for a given environment and command line, and
 * the wording of the message that reports it. Each table row sets three environment variables
 * through a scope object, asks missingDisplayVariable and compares the answer, where an empty
 * string means that nothing is missing. The environment belongs to the whole process, so each row
 * puts it back before the next one starts.
 */
#include "platform/display.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using velmora::platform::missingDisplayVariable;

namespace {

// Sets the display variables for one scope and puts back what was there.
class ScopedDisplayEnvironment
{
public:
    ScopedDisplayEnvironment(
        std::optional<QByteArray> platform, std::optional<QByteArray> display, std::optional<QByteArray> wayland)
    {
        set("QT_QPA_PLATFORM", platform);
        set("DISPLAY", display);
        set("WAYLAND_DISPLAY", wayland);
    }
    ~ScopedDisplayEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    ScopedDisplayEnvironment(const ScopedDisplayEnvironment&) = delete;
    ScopedDisplayEnvironment& operator=(const ScopedDisplayEnvironment&) = delete;

private:
    void set(const char* name, const std::optional<QByteArray>& value)
    {
        // The old value is read before it is changed. A variable that was not set is kept as
        // nullopt, apart from one set to an empty string, so that the destructor unsets the first
        // and restores the second.
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // The names are held as bare pointers, which works because set is called with string literals.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

TEST(DisplayTest, NamesTheVariableThatTheChosenPlatformMisses)
{
    struct Case
    {
        const char* name;
        std::optional<QByteArray> platform, display, wayland;
        std::vector<const char*> args;
        QString missing;
    };
    const std::nullopt_t none = std::nullopt;
    // With the list wayland;xcb one platform that can start is enough, so DISPLAY=:3 gives an
    // empty answer; when neither can, the variable of the first entry is named, WAYLAND_DISPLAY.
    const std::vector<Case> cases = {
        { "nothing set", none, none, none, {}, QStringLiteral("DISPLAY") },
        { "an X display", none, QByteArray(":3"), none, {}, QString() },
        { "a Wayland compositor", none, none, QByteArray("wayland-0"), {}, QString() },
        { "an empty DISPLAY counts as none", none, QByteArray(""), none, {}, QStringLiteral("DISPLAY") },
        { "X named, no display", QByteArray("xcb"), none, QByteArray("wayland-0"), {}, QStringLiteral("DISPLAY") },
        { "X with options, no display", QByteArray("xcb:nograb"), none, none, {}, QStringLiteral("DISPLAY") },
        { "Wayland named, no compositor", QByteArray("wayland"), QByteArray(":3"), none, {},
            QStringLiteral("WAYLAND_DISPLAY") },
        { "a list where X can start", QByteArray("wayland;xcb"), QByteArray(":3"), none, {}, QString() },
        { "a list where none can", QByteArray("wayland;xcb"), none, none, {}, QStringLiteral("WAYLAND_DISPLAY") },
        { "offscreen needs none", QByteArray("offscreen"), none, none, {}, QString() },
        { "minimal needs none", QByteArray("minimal"), none, none, {}, QString() },
        { "-platform on the line wins", QByteArray("xcb"), none, none, { "-platform", "offscreen" }, QString() },
        { "-platform xcb without a display", none, none, QByteArray("wayland-0"), { "-platform", "xcb" },
            QStringLiteral("DISPLAY") },
    };
    for (const Case& c : cases) {
        const ScopedDisplayEnvironment environment(c.platform, c.display, c.wayland);
        // The program name takes the first place, as in a real argv, so a row with -platform
        // offscreen passes a count of 3.
        std::vector<const char*> argv { "Tool" };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(missingDisplayVariable(int(argv.size()), argv.data()), c.missing) << c.name;
    }
}

TEST(DisplayTest, TheLineNamesTheProgramAndTheVariable)
{
    EXPECT_EQ(velmora::platform::noDisplayMessage(QStringLiteral("TodayTagger"), QStringLiteral("DISPLAY")),
        QStringLiteral("TodayTagger needs a display: DISPLAY is not set"));
}

} // namespace

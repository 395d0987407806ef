#pragma once

// A person in front of a real X display, for the end-to-end tests of tools with windows: a private Xvfb server
// (tests/support/privatexserver.h), and xdotool pressing keys in a shown window found by its title.
//
//     XPerson person;
//     ASSERT_TRUE(person.start()) << person.problem().toStdString();
//     env.insert("DISPLAY", person.display());
//     ... start the tool ...
//     const QString id = person.waitForWindow("Setup Catalog for Speed");
//     person.keys(id, { "alt+o" });
//     person.waitUntil("the tool ended", [&] { return tool.state() == QProcess::NotRunning; });
//
// A person waits for what they did to show before going on; so do the tests: X delivers the keys to a window in
// the order they were pressed, and whatever a key is meant to bring about (a window shown or gone, a change in the
// host, the tool ended) is waited for as a condition with a deadline, never for a fixed time. Every xdotool
// failure fails the test with xdotool's own message, and a wait that runs out lists the display's windows and
// their titles, so that the failure can be read afterwards.

#include "e2ehost.h"
#include "support/privatexserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace e2e {

// Asks the program that owns a window whether it has handled everything sent to it so far: the window manager's
// ping (_NET_WM_PING), which Qt answers from its event loop, to the screen's root. Two pings, one after the other's
// answer: the second is read in a later turn of the program's loop, so every event before the first, and what the
// program did on it (a menu opened, a dialog shown), has been handled by then.
class AppPing
{
public:
    explicit AppPing(const QByteArray& display)
        : m_connection(xcb_connect(display.constData(), nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        // Qt sends its answer to the root for those that listen to its structure or to its children.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~AppPing() { xcb_disconnect(m_connection); }
    AppPing(const AppPing&) = delete;
    AppPing& operator=(const AppPing&) = delete;

    // True once the window's program has answered two pings; false when it did not within the time.
    bool settled(xcb_window_t window, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        return pingOnce(window, deadline) && pingOnce(window, deadline);
    }

    // The whole screen as it is shown, for a failure to be looked at afterwards; null when it cannot be read.
    QImage screen()
    {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(m_connection,
            xcb_get_image(
                m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, s->width_in_pixels, s->height_in_pixels, ~0u),
            nullptr);
        QImage picture;
        if (reply && reply->depth == 24
            && xcb_get_image_data_length(reply) >= int(s->width_in_pixels) * s->height_in_pixels * 4)
            picture = QImage(xcb_get_image_data(reply), s->width_in_pixels, s->height_in_pixels, QImage::Format_RGB32)
                          .copy();
        std::free(reply);
        return picture;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    bool pingOnce(xcb_window_t window, const QDeadlineTimer& deadline)
    {
        const uint32_t serial = ++m_serial;
        xcb_client_message_event_t ping {};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = window;
        ping.type = m_protocols;
        ping.data.data32[0] = m_ping;
        ping.data.data32[1] = serial;
        ping.data.data32[2] = window;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
        xcb_flush(m_connection);
        while (!deadline.hasExpired()) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                if (xcb_connection_has_error(m_connection))
                    return false;
                QThread::msleep(5);
                continue;
            }
            // The server refused the ping: the window is gone (a dialog the program has just closed).
            if (event->response_type == 0
                && reinterpret_cast<const xcb_generic_error_t*>(event)->error_code == XCB_WINDOW) {
                std::free(event);
                return false;
            }
            bool answered = false;
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
                answered
                    = reply->type == m_protocols && reply->data.data32[0] == m_ping && reply->data.data32[1] == serial;
            }
            std::free(event);
            if (answered)
                return true;
        }
        return false;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    uint32_t m_serial = 0;
};

class XPerson
{
public:
    // How long a person waits for a window or for a key's effect before calling it a failure.
    static constexpr int kWaitMs = 60000;

    ~XPerson() { stop(); }

    bool start()
    {
        m_server = std::make_unique<velmora::testing::PrivateXServer>();
        if (!m_server->start(m_problem)) {
            m_server.reset();
            return false;
        }
        m_display = QString::fromLatin1(m_server->display());
        m_ping = std::make_unique<AppPing>(m_server->display());
        return true;
    }

    void stop()
    {
        m_ping.reset();
        m_server.reset();
    }

    const QString& display() const { return m_display; }
    const QString& problem() const { return m_problem; }

    // Only shown windows count: a window that exists unshown (a tool's main window while it asks its first
    // question, a dialog being built) cannot take the keyboard. The parameter stays for the callers that name it.
    enum class Shown { Only };

    // The id of the first shown window whose title is `title`, once it is there; empty (and a failure that lists
    // the windows) when none is within the deadline.
    QString waitForWindow(const QString& title, Shown = Shown::Only) const
    {
        QString found;
        waitUntil(QStringLiteral("a shown window titled \"%1\"").arg(title), [&] {
            found = shownWindows(title).value(0);
            return !found.isEmpty();
        });
        return found;
    }

    // True once no shown window has the title; false (and a failure) when one still does at the deadline.
    bool waitForWindowGone(const QString& title) const
    {
        return waitUntil(
            QStringLiteral("no shown window titled \"%1\"").arg(title), [&] { return shownWindows(title).isEmpty(); });
    }

    // Waits until `done` holds, looking again every 50 ms; at the deadline a failure naming `what` and listing the
    // display's windows, and false.
    bool waitUntil(const QString& what, const std::function<bool()>& done, int timeoutMs = kWaitMs) const
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (done())
                return true;
            if (deadline.hasExpired())
                break;
            QThread::msleep(50);
        }
        ADD_FAILURE() << "waited " << timeoutMs / 1000 << " s for " << what.toStdString()
                      << "; the display's windows:\n"
                      << windowList().toStdString() << screenshot().toStdString();
        return false;
    }

    // The ids of the shown windows whose title is exactly `title`.
    QStringList shownWindows(const QString& title) const
    {
        QString out;
        // xdotool search ends with 1 when it finds nothing; that is an answer, not a failure.
        run({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QLatin1Char('^') + posixEscaped(title) + QLatin1Char('$') },
            out, { 0, 1 });
        return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Every window with a title on the display, shown or not, one a line: what a failure shows.
    QString windowList() const
    {
        QString all;
        QString shown;
        run({ QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral(".") }, all, { 0, 1 });
        run({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral(".") },
            shown, { 0, 1 });
        const QStringList visible = shown.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QString focus;
        run({ QStringLiteral("getwindowfocus") }, focus, { 0, 1 });
        QString list;
        for (const QString& id : all.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QString name;
            run({ QStringLiteral("getwindowname"), id }, name, { 0, 1 });
            list += QStringLiteral("  %1 %2 \"%3\"%4\n")
                        .arg(id, visible.contains(id) ? QStringLiteral("shown ") : QStringLiteral("hidden"),
                            name.trimmed(), id == focus.trimmed() ? QStringLiteral(" (has the keyboard)") : QString());
        }
        return list.isEmpty() ? QStringLiteral("  (none)\n") : list;
    }

    // Saves the screen beside the other failures' and says where; empty when it cannot.
    QString screenshot() const
    {
        if (!m_ping)
            return QString();
        const QImage picture = m_ping->screen();
        static int taken = 0;
        const QString file = QDir::temp().filePath(
            QStringLiteral("velmora-e2e-screen-%1-%2.png").arg(QCoreApplication::applicationPid()).arg(++taken));
        if (picture.isNull() || !picture.save(file))
            return QString();
        return QStringLiteral("the screen: %1\n").arg(file);
    }

    // The title as a POSIX regular expression that matches only itself. Not QRegularExpression::escape: xdotool's
    // expressions are POSIX ones, where an escaped quote (\') means the end of the text and no title matches.
    static QString posixEscaped(const QString& title)
    {
        QString out;
        for (const QChar c : title) {
            if (QStringView(u".[]()*+?{}|^$\\").contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
        return out;
    }

    // Gives the shown window the keyboard and waits until it has it; false (and a failure) when it cannot.
    bool focus(const QString& window) const
    {
        if (window.isEmpty()) {
            ADD_FAILURE() << "no window to give the keyboard to";
            return false;
        }
        if (!waitUntil(QStringLiteral("window %1 shown").arg(window), [&] { return isShown(window); }))
            return false;
        if (!xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window }))
            return false;
        return waitUntil(QStringLiteral("window %1 to have the keyboard").arg(window), [&] {
            QString focused;
            return run({ QStringLiteral("getwindowfocus") }, focused, { 0 }) && focused.trimmed() == window;
        }) && settle(window);
    }

    // Waits until the program of the window has handled every event sent to it so far (the keys pressed, the
    // keyboard given to it) and what it does on them up to its next wait for input; false, and a failure, when
    // it has not within the deadline.
    bool settle(const QString& window, int timeoutMs = kWaitMs) const
    {
        if (m_ping && m_ping->settled(window.toUInt(), timeoutMs))
            return true;
        ADD_FAILURE() << "the program of window " << window.toStdString() << " did not answer within "
                      << timeoutMs / 1000 << " s; the display's windows:\n"
                      << windowList().toStdString() << screenshot().toStdString();
        return false;
    }

    // Gives the window the keyboard and presses the keys one after the other ("alt+o", "space", "ctrl+a"), each
    // once the program has handled the one before (a menu the key opens is open for the next). A key that ends
    // the program or closes the window is pressed last; what it brings about is for the caller to wait for.
    bool keys(const QString& window, const QStringList& keys) const
    {
        if (!focus(window))
            return false;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (!xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys[i] }))
                return false;
            if (i + 1 < keys.size() && !settle(window))
                return false;
        }
        return true;
    }

    // Presses the keys and waits until `done` holds: for a key whose effect the next step needs.
    bool keys(const QString& window, const QStringList& keys, const QString& what, const std::function<bool()>& done,
        int timeoutMs = kWaitMs) const
    {
        return this->keys(window, keys) && waitUntil(what, done, timeoutMs);
    }

    // Return in a file dialog after a typed path, until the dialog is gone: the dialog's completer lists what it
    // finds for the path from a thread of its own, and a list that pops up just as the key comes takes that Return
    // (it completes the name, as it would for a person, who then presses Return again). Each press waits until
    // the program has handled it: a dialog it accepted is then no longer shown. At most three presses.
    bool pressReturnUntilGone(const QString& dialog) const
    {
        for (int press = 0; press < 3; ++press) {
            if (!keys(dialog, { QStringLiteral("Return") }))
                return false;
            // Handled once the program answers a ping on the dialog; a ping the server refuses: the dialog is gone.
            const bool handled = m_ping && m_ping->settled(dialog.toUInt(), kWaitMs);
            if (!isShown(dialog))
                return true;
            if (!handled) {
                ADD_FAILURE() << "the program of the dialog " << dialog.toStdString() << " did not answer within "
                              << kWaitMs / 1000 << " s; the display's windows:\n"
                              << windowList().toStdString() << screenshot().toStdString();
                return false;
            }
        }
        ADD_FAILURE() << "the dialog " << dialog.toStdString() << " is still shown after three presses of Return; "
                      << "the display's windows:\n"
                      << windowList().toStdString() << screenshot().toStdString();
        return false;
    }

    // Types text into the window, after giving it the keyboard.
    bool type(const QString& window, const QString& text) const
    {
        return focus(window)
            && xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text })
            && settle(window);
    }

    // Runs xdotool on the display; false, and a failure with xdotool's message, when it fails. The output goes to
    // `out` when given.
    bool xdotool(const QStringList& args, QString* out = nullptr) const
    {
        QString text;
        const bool done = run(args, text, { 0 });
        if (out)
            *out = text;
        return done;
    }

private:
    bool isShown(const QString& window) const
    {
        QString out;
        run({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral(".*") },
            out, { 0, 1 });
        return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).contains(window);
    }

    // xdotool with `args`; an exit code outside `fine`, a crash or a hang fails the test with what xdotool said.
    bool run(const QStringList& args, QString& out, std::initializer_list<int> fine) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        const std::string command = "xdotool " + args.join(QLatin1Char(' ')).toStdString();
        if (!p.waitForFinished(kProcessTimeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << command << " did not finish";
            return false;
        }
        out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        if (std::find(fine.begin(), fine.end(), code) == fine.end()) {
            ADD_FAILURE() << command << " failed (exit " << code
                          << "): " << p.readAllStandardError().trimmed().toStdString();
            return false;
        }
        return code == 0;
    }

    std::unique_ptr<velmora::testing::PrivateXServer> m_server;
    std::unique_ptr<AppPing> m_ping;
    QString m_display;
    QString m_problem;
};

// Counts the changes of a window's title since the watch began: X reports each change of the title property to
// whoever asked for it, so a title that lasts no longer than a moment is counted all the same.
class TitleChanges
{
public:
    TitleChanges(const QString& display, const QString& window)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
        , m_window(window.toUInt())
    {
        if (xcb_connection_has_error(m_connection))
            return;
        for (const char* name : { "_NET_WM_NAME", "WM_NAME" }) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
            if (reply)
                m_titleAtoms.push_back(reply->atom);
            std::free(reply);
        }
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_void_cookie_t asked
            = xcb_change_window_attributes_checked(m_connection, m_window, XCB_CW_EVENT_MASK, &mask);
        xcb_generic_error_t* error = xcb_request_check(m_connection, asked);
        m_watching = !error;
        std::free(error);
    }
    ~TitleChanges() { xcb_disconnect(m_connection); }
    TitleChanges(const TitleChanges&) = delete;
    TitleChanges& operator=(const TitleChanges&) = delete;

    // False when the window cannot be watched (gone, or no display).
    bool watching() const { return m_watching; }

    // How many times the title has changed since the watch began.
    int changes()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (notify->window == m_window
                    && std::find(m_titleAtoms.begin(), m_titleAtoms.end(), notify->atom) != m_titleAtoms.end())
                    ++m_changes;
            }
            std::free(event);
        }
        return m_changes;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    std::vector<xcb_atom_t> m_titleAtoms;
    bool m_watching = false;
    int m_changes = 0;
};

// An end-to-end test whose tools show their windows on a private X display and get keys from a person there.
class WindowE2eTest : public E2eTest
{
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        ASSERT_TRUE(person.start()) << person.problem().toStdString();
    }
    void TearDown() override
    {
        for (const auto& p : m_tools) {
            if (p->state() != QProcess::NotRunning) {
                ADD_FAILURE() << "a tool was left running; the display's windows:\n"
                              << person.windowList().toStdString();
                p->kill();
                p->waitForFinished(kProcessTimeoutMs);
            }
        }
        person.stop();
        E2eTest::TearDown();
    }

    // Starts a tool on the display, as its user starts it; `wrapper` runs in front of it when given, and it starts
    // in workingDirectory when one is given.
    QProcess& startTool(const QString& binary, const QStringList& wrapper = {}, const QString& workingDirectory = {})
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("VELMORA_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("DISPLAY"), person.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(workingDirectory.isEmpty() ? m_files.path() : workingDirectory);
        if (wrapper.isEmpty())
            p->start(binary, QStringList());
        else
            p->start(wrapper.first(), wrapper.mid(1) + QStringList { binary });
        m_tools.push_back(std::move(p));
        return *m_tools.back();
    }

    // Waits for a tool to end by itself (its window closed) and gives what it did.
    Result finish(QProcess& p, int timeoutMs = XPerson::kWaitMs)
    {
        Result r;
        if (!p.waitForFinished(timeoutMs)) {
            ADD_FAILURE() << "the tool did not end; stderr: " << p.readAllStandardError().toStdString()
                          << "\nthe display's windows:\n"
                          << person.windowList().toStdString();
            p.kill();
            p.waitForFinished(kProcessTimeoutMs);
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    QJsonObject settings() const
    {
        return ok({ QStringLiteral("settings"), QStringLiteral("--json") }).json().object();
    }

    XPerson person;
    std::vector<std::unique_ptr<QProcess>> m_tools;
};

} // namespace e2e

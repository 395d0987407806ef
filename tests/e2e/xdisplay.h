#pragma once

// A private X server for the tools that show windows, and the person in front of it. Xvfb picks a free display
// and is stopped by its process id; xdotool finds windows by their titles and types and presses keys into them,
// through the X server as a keyboard would.
//
//     XDisplay x;
//     ASSERT_TRUE(x.start());
//     env.insert("DISPLAY", x.display());
//     const QString window = x.waitForWindow("^Outline Loader$");
//     x.keys(window, {"alt+i"});

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace e2e {

class XDisplay
{
public:
    ~XDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished();
            }
        }
    }

    // Starts Xvfb on the first free display; false (with a failure) when it does not come up.
    bool start()
    {
        m_server.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        if (!m_server.waitForStarted(10000)) {
            ADD_FAILURE() << "Xvfb did not start (scripts/setup.sh installs it)";
            return false;
        }
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_server.waitForReadyRead(20000)) {
                ADD_FAILURE() << "Xvfb did not say its display";
                return false;
            }
            out += m_server.readAllStandardOutput();
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
        return true;
    }

    const QString& display() const { return m_display; }

    // The environment for a tool that shows its windows here: this display through Qt's X11 platform. Under
    // the sanitizers, the one allocation that the system's D-Bus library keeps for the life of a process that
    // talks to an X session is not reported as a leak of ours.
    QProcessEnvironment environmentFor(QProcessEnvironment env)
    {
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QString suppressions = m_scratch.filePath(QStringLiteral("lsan-x11.supp"));
        QFile file(suppressions);
        if (file.open(QIODevice::WriteOnly))
            file.write("leak:libdbus-1.so\n");
        const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
        env.insert(QStringLiteral("LSAN_OPTIONS"),
            (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':')) + QStringLiteral("suppressions=") + suppressions);
        return env;
    }

    // The id of the first window whose title matches the pattern, waiting up to timeoutMs for it; empty (with a
    // failure) when none comes.
    QString waitForWindow(const QString& titlePattern, int timeoutMs = 30000)
    {
        QString out;
        if (!xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), titlePattern },
                timeoutMs, &out)) {
            ADD_FAILURE() << "no window titled " << titlePattern.toStdString() << " came up";
            return {};
        }
        return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
    }

    // Gives the window the keyboard, then types the text (if any) and presses the keys, in order.
    bool keys(const QString& window, const QStringList& keys, const QString& text = {})
    {
        if (!xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window }))
            return false;
        if (!text.isEmpty()
            && !xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("2"), text }))
            return false;
        return keys.isEmpty()
            || xdotool(QStringList { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20") } + keys);
    }

private:
    bool xdotool(const QStringList& args, int timeoutMs = 20000, QString* out = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForStarted(10000)) {
            ADD_FAILURE() << "xdotool did not start (scripts/setup.sh installs it)";
            return false;
        }
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "xdotool " << args.join(QLatin1Char(' ')).toStdString() << " did not finish";
            return false;
        }
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            ADD_FAILURE() << "xdotool " << args.join(QLatin1Char(' ')).toStdString()
                          << " failed: " << p.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }

    QProcess m_server;
    QString m_display;
    QTemporaryDir m_scratch;
};

} // namespace e2e

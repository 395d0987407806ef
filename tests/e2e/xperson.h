#pragma once

// A person in front of a real X display, for the end-to-end tests of tools with windows: a private Xvfb server,
// started and stopped by its process id, and xdotool pressing keys in a window found by its title.
//
//     XPerson person;
//     ASSERT_TRUE(person.start()) << person.problem();
//     env.insert("DISPLAY", person.display());
//     ... start the tool ...
//     const QString id = person.waitForWindow("Setup Catalog for Speed");
//     person.keys(id, { "alt+o" });

#include "e2ehost.h"

#include <QProcess>
#include <QStringList>
#include <QThread>

#include <memory>

namespace e2e {

class XPerson
{
public:
    ~XPerson() { stop(); }

    bool start()
    {
        m_xvfb = std::make_unique<QProcess>();
        // Xvfb picks a free display and writes its number on the descriptor it is given.
        m_xvfb->start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24") });
        if (!m_xvfb->waitForStarted(10000)) {
            m_problem = QStringLiteral("Xvfb did not start");
            return false;
        }
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_xvfb->waitForReadyRead(20000)) {
                m_problem = QStringLiteral("Xvfb gave no display: %1")
                                .arg(QString::fromLocal8Bit(m_xvfb->readAllStandardError()));
                return false;
            }
            out += m_xvfb->readAllStandardOutput();
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
        return true;
    }

    void stop()
    {
        if (m_xvfb && m_xvfb->state() != QProcess::NotRunning) {
            m_xvfb->terminate();
            if (!m_xvfb->waitForFinished(10000)) {
                m_xvfb->kill();
                m_xvfb->waitForFinished(10000);
            }
        }
        m_xvfb.reset();
    }

    const QString& display() const { return m_display; }
    const QString& problem() const { return m_problem; }

    enum class Shown { Any, Only };
    // The id of the first window whose title is `title`, once it is there; empty after 30 s. With Shown::Only, a
    // window that exists unshown (a tool's main window while it asks its first question) does not count.
    QString waitForWindow(const QString& title, Shown shown = Shown::Any) const
    {
        QStringList search { QStringLiteral("search") };
        if (shown == Shown::Only)
            search << QStringLiteral("--onlyvisible");
        search << QStringLiteral("--name") << QLatin1Char('^') + posixEscaped(title) + QLatin1Char('$');
        for (int i = 0; i < 300; ++i) {
            const QString found = xdotool(search).section(QLatin1Char('\n'), 0, 0).trimmed();
            if (!found.isEmpty())
                return found;
            QThread::msleep(100);
        }
        return QString();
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

    // Gives the window the keyboard and presses the keys one after the other ("alt+o", "space", "ctrl+a").
    void keys(const QString& window, const QStringList& keys) const
    {
        xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
        for (const QString& key : keys) {
            xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key });
            // The tool answers each key before the next comes, as a person's pace gives it.
            QThread::msleep(300);
        }
    }

    // Types text into the window that has the keyboard.
    void type(const QString& window, const QString& text) const
    {
        xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
        xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text });
        QThread::msleep(300);
    }

    QString xdotool(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return QString();
        }
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

private:
    std::unique_ptr<QProcess> m_xvfb;
    QString m_display;
    QString m_problem;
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
                ADD_FAILURE() << "a tool was left running";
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
    Result finish(QProcess& p, int timeoutMs = 30000)
    {
        Result r;
        if (!p.waitForFinished(timeoutMs)) {
            ADD_FAILURE() << "the tool did not end; stderr: " << p.readAllStandardError().toStdString();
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

#pragma once

// Drives the clipboardperson program: a second X client on the test's display that copies text or a picture
// when told and reads the clipboard back, as the person's other programs do. Started and ended by the test
// (closing its input ends it; its process id is kept by QProcess).

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

namespace e2e {

class ClipboardPerson
{
public:
    ~ClipboardPerson() { stop(); }

    // Starts it on `display` (empty: the test's own DISPLAY); false with problem() set when it does not answer.
    bool start(const QString& display = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(CLIPBOARDPERSON_BINARY), QStringList());
        if (!m_process.waitForStarted(10000)) {
            m_problem = QStringLiteral("clipboardperson did not start");
            return false;
        }
        return line() == QStringLiteral("ready");
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Copies text; true once it holds the clipboard.
    bool copyText(const QString& text) { return ask(QStringLiteral("text ") + text) == QStringLiteral("ok"); }
    bool copyPicture(QColor colour)
    {
        return ask(QStringLiteral("picture %1 %2 %3").arg(colour.red()).arg(colour.green()).arg(colour.blue()))
            == QStringLiteral("ok");
    }
    // The clipboard's text as this program reads it.
    QString readText()
    {
        const QString answer = ask(QStringLiteral("read"));
        return answer.startsWith(QStringLiteral("text:")) ? answer.mid(5).trimmed()
                                                          : QStringLiteral("<%1>").arg(answer);
    }
    bool owns() { return ask(QStringLiteral("owns")) == QStringLiteral("yes"); }

    const QString& problem() const { return m_problem; }

private:
    QString ask(const QString& command)
    {
        m_process.write(command.toUtf8() + '\n');
        return line();
    }

    // The next answer, or an empty text after 20 s. This program's events are handled meanwhile: the other
    // program may be asking it for the clipboard it holds.
    QString line()
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine()) {
            if (clock.elapsed() > 20000 || m_process.state() == QProcess::NotRunning) {
                m_problem = QStringLiteral("clipboardperson gave no answer: %1")
                                .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
                return QString();
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            m_process.waitForReadyRead(10);
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
    QString m_problem;
};

} // namespace e2e

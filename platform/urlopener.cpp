#include "urlopener.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <vector>

namespace velmora::platform {

bool DesktopUrlOpener::open(const QString& address)
{
    m_problem.clear();
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        m_problem = QStringLiteral("it is not a valid web address");
        return false;
    }
    const QString handler = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (handler.isEmpty()) {
        m_problem
            = QStringLiteral("no program to open web addresses is installed (xdg-open, of the xdg-utils package)");
        return false;
    }
    // What the handler says goes to a file, not a pipe: a browser it leaves running must not lose its standard
    // error when this program ends. The file goes with this program; the handler keeps writing to it unseen.
    QTemporaryFile said;
    if (!said.open()) {
        m_problem = QStringLiteral("no temporary file for the handler's messages");
        return false;
    }
    // Not deleted while the handler runs: deleting a QProcess ends its process.
    auto* process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(said.fileName());
    process->start(handler, { url.toString(QUrl::FullyEncoded) });
    if (!process->waitForStarted()) {
        m_problem = QStringLiteral("xdg-open could not be started: %1").arg(process->errorString());
        delete process;
        return false;
    }
    if (!process->waitForFinished(kVerdictMs)) {
        // Still at it, which is how a browser started in the foreground looks. It stays in reach until the
        // program ends, which leaves it running.
        static auto* const leftRunning = new std::vector<QProcess*>; // never destroyed, so never out of reach
        leftRunning->push_back(process);
        return true;
    }
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    delete process;
    if (code == 0)
        return true;
    QString lastWords;
    for (const QByteArray& line : said.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lastWords = QString::fromLocal8Bit(line.trimmed());
    m_problem = code < 0 ? QStringLiteral("xdg-open crashed") : QStringLiteral("xdg-open ended with code %1").arg(code);
    if (!lastWords.isEmpty())
        m_problem += QStringLiteral(": ") + lastWords;
    return false;
}

UrlOpener& noUrlOpener()
{
    class None : public UrlOpener
    {
    public:
        bool open(const QString&) override { return false; }
        QString problem() const override { return QStringLiteral("this program has no way to open web addresses"); }
    };
    static None none;
    return none;
}

} // namespace velmora::platform

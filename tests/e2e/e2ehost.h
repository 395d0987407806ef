#pragma once

// The end-to-end tests' world: `velmora serve` in a process of its own, on a private runtime folder and state
// folder, driven by separate `velmora` verb processes whose --json output is read, and the tools started as their
// users start them. Each tool's e2e test (tests/e2e/*_e2e_test.cpp) builds on E2eTest; a tool's binary is named
// by the macro <TOOL NAME IN CAPITALS>_BINARY, defined when the tool is built.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace e2e {

inline constexpr int kProcessTimeoutMs = 120000;

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;

    QJsonDocument json() const
    {
        QJsonParseError e;
        QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8(), &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << "not JSON: " << out.toStdString();
        return doc;
    }
    QJsonArray array() const { return json().array(); }
};

inline std::ostream& operator<<(std::ostream& os, const Result& r)
{
    return os << "exit " << r.exitCode << "\nstdout: " << r.out.toStdString() << "\nstderr: " << r.err.toStdString();
}

inline QStringList namesOf(const QJsonArray& items)
{
    QStringList names;
    for (const QJsonValue& v : items)
        names << v.toObject().value(QLatin1String("name")).toString();
    return names;
}

inline QJsonObject byName(const QJsonArray& items, const QString& name)
{
    for (const QJsonValue& v : items)
        if (v.toObject().value(QLatin1String("name")).toString() == name)
            return v.toObject();
    ADD_FAILURE() << "no item named " << name.toStdString();
    return {};
}

inline QStringList stringsOf(const QJsonValue& array)
{
    QStringList out;
    for (const QJsonValue& v : array.toArray())
        out << v.toString();
    return out;
}

// One private world for a host: runtime folder, state folder, files, and the environment the
// processes get (the drive map among it).
class E2eTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid() && m_state.isValid() && m_files.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char* var : { "VELMORA_RUNTIME_DIR", "VELMORA_STATE_DIR", "XDG_RUNTIME_DIR", "VELMORA_DRIVES" })
            m_env.remove(QString::fromLatin1(var));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Qt's own runtime folder, private to the test (Qt makes it), so that no process warns it is unset; the
        // host's runtime folder stays the one each test names.
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_qtRuntime.filePath(QStringLiteral("runtime")));
    }

    void TearDown() override
    {
        if (m_host && m_host->state() != QProcess::NotRunning) {
            ADD_FAILURE() << "the test left its host running";
            m_host->kill();
            m_host->waitForFinished(kProcessTimeoutMs);
        }
    }

    QString files(const QString& rel = {}) const { return rel.isEmpty() ? m_files.path() : m_files.filePath(rel); }

    void useDriveMap(const QString& driveMapFile) { m_env.insert(QStringLiteral("VELMORA_DRIVES"), driveMapFile); }

    Result velmora(const QStringList& args, const QString& runtimeBase = {}) const
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setWorkingDirectory(m_files.path());
        p.start(QStringLiteral(VELMORA_BINARY),
            QStringList { QStringLiteral("--runtime-dir"), runtimeBase.isEmpty() ? m_runtime.path() : runtimeBase }
                + args);
        Result r;
        if (!p.waitForFinished(kProcessTimeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "velmora " << args.join(QLatin1Char(' ')).toStdString() << " did not finish";
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // Makes the demo, serves its catalog and tells each record's id by its name.
    void serveDemo(QHash<QString, qint64>& idOf)
    {
        const QString demo = files(QStringLiteral("demo"));
        ASSERT_EQ(velmora({ QStringLiteral("make-demo"), demo }).exitCode, 0);
        useDriveMap(demo + QStringLiteral("/drives"));
        ASSERT_NO_FATAL_FAILURE(startHost({ demo + QStringLiteral("/Demo.vcat") }));
        for (const QJsonValue& v : list(QStringLiteral("records")))
            idOf.insert(v.toObject().value(QLatin1String("name")).toString(),
                v.toObject().value(QLatin1String("id")).toInteger());
    }

    // Runs one of the tools as its user starts it: no arguments, the host found through the runtime folder.
    Result tool(const QString& binary) const
    {
        QProcess p;
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("VELMORA_RUNTIME_DIR"), m_runtime.path());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_files.path());
        p.start(binary, QStringList());
        Result r;
        // A tool that shows a box waits for a person; here that would be a failure, so it gets a time limit.
        if (!p.waitForFinished(kProcessTimeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << binary.toStdString() << " did not finish (waiting on a message box?)";
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // Runs a verb that must succeed.
    Result ok(const QStringList& args) const
    {
        Result r = velmora(args);
        EXPECT_EQ(r.exitCode, 0) << "velmora " << args.join(QLatin1Char(' ')).toStdString() << "\n" << r;
        return r;
    }

    QJsonArray list(const QString& verb) const { return ok({ verb, QStringLiteral("--json") }).array(); }

    // Starts `velmora serve` and waits for the line that says it accepts calls.
    void startHost(const QStringList& catalogs = {})
    {
        m_host = std::make_unique<QProcess>();
        m_host->setProcessEnvironment(m_env);
        m_host->setWorkingDirectory(m_files.path());
        const QStringList args = QStringList { QStringLiteral("--runtime-dir"), m_runtime.path(),
            QStringLiteral("serve"), QStringLiteral("--state-dir"), m_state.path() }
            + catalogs;
        // A wrapper (prlimit) runs the host under limits of its own.
        if (m_hostWrapper.isEmpty())
            m_host->start(QStringLiteral(VELMORA_BINARY), args);
        else
            m_host->start(
                m_hostWrapper.first(), m_hostWrapper.mid(1) + QStringList { QStringLiteral(VELMORA_BINARY) } + args);
        awaitServing();
    }

    // Waits for the host just started in m_host to print the line that says it accepts calls on this test's
    // runtime folder.
    void awaitServing()
    {
        ASSERT_TRUE(m_host->waitForStarted(kProcessTimeoutMs));
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_host->waitForReadyRead(kProcessTimeoutMs)) {
                m_host->waitForFinished(kProcessTimeoutMs);
                FAIL() << "the host did not get ready; stderr: " << m_host->readAllStandardError().toStdString();
            }
            out += m_host->readAllStandardOutput();
        }
        ASSERT_TRUE(out.startsWith("velmora: serving ")) << out.toStdString();
        ASSERT_TRUE(out.contains(QFile::encodeName(m_runtime.path()))) << out.toStdString();
    }

    // Stops the host the proper way and returns what it printed after the ready line.
    QString stopHost()
    {
        ok({ QStringLiteral("quit") });
        return waitForHostExit();
    }

    QString waitForHostExit()
    {
        if (!m_host->waitForFinished(kProcessTimeoutMs)) {
            ADD_FAILURE() << "the host did not stop; killing it";
            m_host->kill();
            m_host->waitForFinished(kProcessTimeoutMs);
        }
        m_hostErr = QString::fromLocal8Bit(m_host->readAllStandardError());
        EXPECT_EQ(m_host->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_host->exitCode(), 0) << m_hostErr.toStdString();
        return QString::fromLocal8Bit(m_host->readAllStandardOutput());
    }

    QTemporaryDir m_runtime;
    QTemporaryDir m_state;
    QTemporaryDir m_files;
    QTemporaryDir m_qtRuntime;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_host;
    QString m_hostErr; // what the last host that stopped wrote to its standard error
    QStringList m_hostWrapper;
};

} // namespace e2e

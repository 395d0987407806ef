#pragma once

// The host process a benchmark measures against: `velmora serve` on the benchmark's own runtime and state
// folders. Each benchmark that includes this names the binary in VELMORA_BINARY.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace velmora::bench {

// The system's environment with the benchmark's drive map.
inline QProcessEnvironment withDrives(const QString& drives)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_DRIVES"), drives);
    return env;
}

// Starts the host with `env`, opening `catalogs`, and waits for the line it prints once it serves. False, with
// the host killed, when no such line came within a minute.
inline bool startServe(QProcess& host, const QProcessEnvironment& env, const QString& runtime, const QString& state,
    const QStringList& catalogs = {})
{
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral(VELMORA_BINARY),
        QStringList {
            QStringLiteral("--runtime-dir"), runtime, QStringLiteral("serve"), QStringLiteral("--state-dir"), state }
            + catalogs);
    QByteArray ready;
    while (!ready.contains('\n')) {
        if (!host.waitForReadyRead(60000)) {
            host.kill();
            host.waitForFinished();
            return false;
        }
        ready += host.readAllStandardOutput();
    }
    return true;
}

// After the benchmark asked the host to Quit: true when it ended within a minute; otherwise it is killed.
inline bool waitForQuit(QProcess& host)
{
    if (host.waitForFinished(60000))
        return true;
    host.kill();
    host.waitForFinished();
    return false;
}

} // namespace velmora::bench

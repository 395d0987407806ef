// Runs a program in a world of its own with a Samba server in it: a private mount and network namespace whose
// 127.0.0.1 has a private smbd with the accounts acct1, acct2 and acct3, and the credentials of acct1 in the
// environment (VELMORA_SMB_USER, VELMORA_SMB_PASSWORD). The host's socket and the X display are reached through
// the file system, which the world shares.
//
//     smbworld PROGRAM [ARGS...]
//
// Prints "smbworld: ready acct1,acct3,acct2" (the server's own order) before it starts the program, and ends with
// the program's exit code once it has stopped the server. Exit 77 with "smbworld: skip: why" where the namespaces
// cannot be made.

#include "support/privatesmbserver.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

namespace {

// Before any thread.
const QString kNoNamespaces = velmora::testing::enterPrivateNamespaces();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: smbworld PROGRAM [ARGS...]\n");
        return 2;
    }
    if (!kNoNamespaces.isEmpty()) {
        std::printf("smbworld: skip: %s\n", qPrintable(kNoNamespaces));
        return 77;
    }
    velmora::testing::PrivateSmbServer server;
    const QString problem = server.start(
        { QStringLiteral("acct1"), QStringLiteral("acct2"), QStringLiteral("acct3") }, { QStringLiteral("localonly") });
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "smbworld: the server did not start: %s\n", qPrintable(problem));
        return 3;
    }
    std::printf("smbworld: ready %s\n", qPrintable(server.serverOrder().join(QLatin1Char(','))));
    std::fflush(stdout);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_SMB_USER"), server.user());
    env.insert(QStringLiteral("VELMORA_SMB_PASSWORD"), server.password());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList args = QCoreApplication::arguments();
    program.start(args.at(1), args.mid(2));
    if (!program.waitForStarted(30000)) {
        std::fprintf(stderr, "smbworld: %s did not start\n", qPrintable(args.at(1)));
        return 4;
    }
    program.waitForFinished(-1);
    server.stop();
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : 5;
}

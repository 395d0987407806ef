#pragma once

// One private Samba server for every test of a suite, with the accounts the accounts tests list, and the sign-on
// the accounts service reads from the environment. A fixture takes it in beside its base:
//
//     class RealServer : public ::testing::Test, protected velmora::testing::SuiteSmbServer
//     {
//         static void SetUpTestSuite() { startServer(kNoNamespaces); }
//         static void TearDownTestSuite() { stopServer(); }
//         void SetUp() override { ...skip when kNoNamespaces says why, fail on problem, logOnAs(...)... }
//         void TearDown() override { logOff(); }
//     };

#include "support/privatesmbserver.h"

#include <QString>
#include <QStringList>

namespace velmora::testing {

class SuiteSmbServer
{
protected:
    // Starts the server with three normal accounts and one that is local to it, unless the private namespaces
    // could not be made (noNamespaces says why; the tests then skip).
    static void startServer(const QString& noNamespaces)
    {
        if (!noNamespaces.isEmpty())
            return;
        server = new PrivateSmbServer;
        problem = server->start({ QStringLiteral("acct1"), QStringLiteral("acct2"), QStringLiteral("acct3") },
            { QStringLiteral("localonly") });
    }
    static void stopServer()
    {
        delete server;
        server = nullptr;
    }

    // The credentials the accounts service signs on with, until logOff().
    static void logOnAs(const QString& user, const QString& password)
    {
        qputenv("VELMORA_SMB_USER", user.toUtf8());
        qputenv("VELMORA_SMB_PASSWORD", password.toUtf8());
    }
    static void logOff()
    {
        qunsetenv("VELMORA_SMB_USER");
        qunsetenv("VELMORA_SMB_PASSWORD");
    }

    static inline PrivateSmbServer* server = nullptr;
    // Empty once the server runs; otherwise why it did not start.
    static inline QString problem;
};

} // namespace velmora::testing

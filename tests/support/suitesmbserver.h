#pragma once

// One private Samba server for every test of a suite, with the accounts the accounts tests list, and the sign-on
// the accounts service reads from the environment. A fixture takes it in beside its base:
//
//     class RealServer : public ::testing::Test, protected velmora::testing::SuiteSmbServer
//     {
//         static void SetUpTestSuite() { startServer(kNoNamespaces); }
//         static void TearDownTestSuite() { stopServer(); }
//         void SetUp() override { signOnToServer(); }
//         void TearDown() override { logOff(); }
//     };

#include "support/privatesmbserver.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace velmora::testing {

class SuiteSmbServer
{
protected:
    // Starts the server with three normal accounts and one that is local to it, unless the private namespaces
    // could not be made (noNamespaces says why; the tests then skip).
    static void startServer(const QString& noNamespaces)
    {
        missingNamespaces = noNamespaces;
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

    // From SetUp: the test skips where there is no server for want of namespaces, fails where it did not start, and
    // otherwise signs on as the server's own user.
    void signOnToServer()
    {
        if (!missingNamespaces.isEmpty())
            GTEST_SKIP() << "no private namespaces, so no private server: " << missingNamespaces.toStdString();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        logOnAs(server->user(), server->password());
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

private:
    static inline QString missingNamespaces;
};

} // namespace velmora::testing

#include "support/privatexserver.h"
#include "support/testmain.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

// For tests of the real X clipboard between processes: the program starts an X server of its own, puts
// itself and every process it starts (through DISPLAY) on it, and stops it at the end. CTest runs each case in
// a program of its own, so each case gets a display of its own.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (velmora::testing::onlyListing())
        return RUN_ALL_TESTS();
    velmora::testing::PrivateXServer server;
    QString error;
    if (!server.start(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    qputenv("DISPLAY", server.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Without a session bus, D-Bus would start one of its own for the display and leave it running; nothing
    // here needs one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    server.stop();
    return result;
}

#include "support/privatexserver.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

// For tests of the real X clipboard between processes: the program starts an X server of its own, puts
// itself and every process it starts (through DISPLAY) on it, and stops it at the end.
int main(int argc, char** argv)
{
    velmora::testing::PrivateXServer server;
    QString error;
    if (!server.start(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    qputenv("DISPLAY", server.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    server.stop();
    return result;
}

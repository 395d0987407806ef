#include "support/testmain.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widgets, the clipboard and timers need an application object; tests build one before running.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases (how CTest learns them) needs no application and no display.
    if (velmora::testing::onlyListing())
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

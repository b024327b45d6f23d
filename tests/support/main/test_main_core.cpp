// Test entry point for libraries below the widget layer: a QCoreApplication exists for the
// whole run, so timers, posted events and QObject threads behave as in the program.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "bridge_ports.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestSupport::UseOwnBridgePorts();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

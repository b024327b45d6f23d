// Test entry point for libraries below the widget layer: a QCoreApplication exists for the
// whole run, so timers, posted events and QObject threads behave as in the program.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "bridge_ports.h"
#include "leak_check.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestSupport::UseOwnBridgePorts();
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        result = RUN_ALL_TESTS();
        TestSupport::JoinIdleThreads();
    }
    TestSupport::CheckLeaksNow();
    return result;
}

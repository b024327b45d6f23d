// Test entry point for libraries below the widget layer: a QCoreApplication exists for the
// whole run, so timers, posted events and QObject threads behave as in the program.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "test_program.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return TestSupport::RunTestProgram<QCoreApplication>(argc, argv);
}

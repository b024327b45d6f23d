// Test entry point for widget and graphics code: a QApplication (offscreen in the test run).
#include <QApplication>
#include <gtest/gtest.h>

#include "test_program.h"

// Qt 5's offscreen platform never frees its screen (a QScreen / platform-screen cycle), so
// every program with a QApplication ends with that leak. Built in here rather than in the
// suppressions file because test discovery runs the program without the test environment.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the program outside the test environment, without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A test of the program's own choice of Qt Quick's renderer runs with none named.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") &&
        !qEnvironmentVariableIsSet("LUMETRA_TEST_DEFAULT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    return TestSupport::RunTestProgram<QApplication>(argc, argv);
}

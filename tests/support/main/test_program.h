// How a test program runs its tests: on bridge ports of its own, under the application object,
// and with the sanitizer build's leak check run from main once the tests and the application
// object are gone. Run at exit instead, while static destructors end threads, the checker's stop
// of every thread now and then met a thread on its way out and failed with every test passed.
#pragma once

#include "bridge_ports.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace TestSupport {

// App: QCoreApplication or QApplication. InitGoogleTest has taken its arguments.
template <typename App>
int RunTestProgram(int& argc, char** argv)
{
    UseOwnBridgePorts();
    int result = 0;
    {
        App app(argc, argv);
        result = RUN_ALL_TESTS();
        // Also ends the pool's idle threads, which would otherwise end at exit.
        QThreadPool::globalInstance()->waitForDone();
    }
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    return result;
}

} // namespace TestSupport

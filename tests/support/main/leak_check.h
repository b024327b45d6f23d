// The leak check of a sanitizer build, run from main once the tests and the application object
// are gone, while no static destructor is ending threads: run at exit instead, the checker's
// stop of every thread now and then met a thread on its way out and failed with the tests
// all passed.
#pragma once

#include <QThreadPool>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace TestSupport {

inline void JoinIdleThreads()
{
    // Also ends the pool's idle threads, which would otherwise end at exit.
    QThreadPool::globalInstance()->waitForDone();
}

inline void CheckLeaksNow()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}

} // namespace TestSupport

// A stream read waits for the device without limit, so a thread told to stop can only end once
// its read is cancelled; waiting for it with a time-out instead would leave it running into a
// device object about to be freed.
#include "backends/stream_thread_end.h"

#include "transports/usb_driver.h"

#include <QThread>

namespace {

// How long one wait lasts before the pipe is cancelled again.
constexpr unsigned long kStreamEndRetryMs = 50;

} // namespace

void EndStreamThread(QThread& thread, UsbDriver* driver, quint8 pipe,
                     const std::atomic<bool>& reading)
{
    for (;;) {
        if (driver && reading)
            driver->AbortPipe(pipe);
        if (thread.wait(kStreamEndRetryMs))
            return;
    }
}

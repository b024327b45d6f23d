// Ending a device's stream thread that may be blocked in a bulk read without a time-out.
#pragma once

#include <QtGlobal>

class QThread;
class UsbDriver;

// Cancels the pipe's transfers and waits for the thread, over and over until it has ended: a
// read the thread begins just after one cancellation is ended by the next. The thread must
// have been told to stop first. Without a driver it only waits.
void EndStreamThread(QThread& thread, UsbDriver* driver, quint8 pipe);

// The diagnostic switches of the sensor protocol: logging categories whose debug lines are off
// unless turned on (QT_LOGGING_RULES="lumetra.ble.*.debug=true"). Failure lines are written
// through the default category regardless.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBleLifecycle)
Q_DECLARE_LOGGING_CATEGORY(lcBlePackets)
Q_DECLARE_LOGGING_CATEGORY(lcBleHexDump)
Q_DECLARE_LOGGING_CATEGORY(lcBleSampleCache)

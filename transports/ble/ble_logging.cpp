// The sensor protocol's logging categories; debug output of each is off by default.
#include "transports/ble/ble_logging.h"

Q_LOGGING_CATEGORY(lcBleLifecycle, "lumetra.ble.lifecycle", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBlePackets, "lumetra.ble.packets", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBleHexDump, "lumetra.ble.hexdump", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBleSampleCache, "lumetra.ble.samplecache", QtInfoMsg)

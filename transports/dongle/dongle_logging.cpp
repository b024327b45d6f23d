// The dongle's logging categories; debug output of each is off by default.
#include "transports/dongle/dongle_logging.h"

Q_LOGGING_CATEGORY(lcDongleBgapi, "lumetra.dongle.bgapi", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDongleDevice, "lumetra.dongle.device", QtInfoMsg)

// The dongle's diagnostic switches: the BGAPI packet trace and the device trace, off unless
// turned on (QT_LOGGING_RULES="lumetra.dongle.*.debug=true"). Failure lines always go out.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDongleBgapi)
Q_DECLARE_LOGGING_CATEGORY(lcDongleDevice)

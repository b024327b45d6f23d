// Process ids for the tests of what ended runs leave behind.
#pragma once

#include <QtGlobal>

namespace TestSupport {

// The id of a process that ran, ended and was waited for: no process has it now (until the
// system hands it out again, which takes a full turn of its ids). 0 when none could be started.
qint64 EndedProcessId();

} // namespace TestSupport

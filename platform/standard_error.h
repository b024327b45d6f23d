// Sending the process's standard error stream to a file: the log file of a run.
#pragma once

#include <QString>

namespace Platform {

// Creates or truncates the file and makes it the process's standard error, so everything
// written there (the runtime's stream, the descriptor, child processes) lands in it. The path
// is encoded for the file system. On failure the standard error stream is left as it was and
// false is returned.
bool RedirectStandardError(const QString& path);

} // namespace Platform

// The program's log: one file per run that every Qt message of every thread lands in, one
// line each, through the process-wide message handler installed first thing in main.
#pragma once

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

namespace ZMessageOutput {

// The log file of the given application name: "<all-users data folder>/Varnic Roriroreda/
// <name>.log" with native separators; empty when no data folder can be found.
QString GetLogFilePath(const QString& name);

// Creates the log folder when missing, starts the log file afresh, makes it the process's
// standard error stream and installs MessageHandler. When the file cannot be opened nothing
// changes (messages keep going to the previous standard error through Qt's default handler)
// and false is returned.
bool Open(const QString& name);

// Writes "Debug: ", "Info:  ", "Warning: ", "Critical: " or "Fatal: ", the text and a line end
// to the standard error stream as one write, and flushes. A fatal message ends the process
// after its line is written. Any thread may call it.
void MessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The longest line, line end included, in UTF-16 code units; longer texts are cut to fit.
constexpr int kMaxLineUnits = 8191;

} // namespace ZMessageOutput

// Warnings of the widgets and graph tools that name the source they come from, as support reads
// them in the log: the source file name, a space, the line number, then the message (which
// starts with " - ").
#pragma once

class QString;

void LogSourceWarning(const QString& sourceFile, int line, const QString& message);

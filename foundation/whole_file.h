// Files written whole or not at all: what a command writes goes into a temporary file beside the
// named one, which it replaces only once everything is written, so that a failed write never
// leaves half a file and never spoils the one that was there.
#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

// Opens the file for writing with the extra mode flags (QIODevice::Text), lets `write` fill it
// and puts it in place. False, with the system's text of the failure (or the text `write` gave
// when it failed on its own), when the file could not be written; the named file is then as it
// was.
bool WriteWholeFile(const QString& path, QIODevice::OpenMode mode,
                    const std::function<bool(QIODevice& file, QString& errorText)>& write,
                    QString& errorText);

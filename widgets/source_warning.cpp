// Writes a warning that names its source file and line.
#include "widgets/source_warning.h"

#include <QDebug>
#include <QString>

void LogSourceWarning(const QString& sourceFile, int line, const QString& message)
{
    qWarning().noquote() << sourceFile + QLatin1Char(' ') + QString::number(line) + message;
}

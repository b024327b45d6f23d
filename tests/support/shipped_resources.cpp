/*
 * Resolves the resource folder from the running program's own directory, so the current working
 * directory does not matter.
 */
#include "tests/support/shipped_resources.h"

#include <QCoreApplication>
#include <QDir>

namespace TestSupport {

QString ShippedResourceFolder()
{
    const QDir programFolder(QCoreApplication::applicationDirPath());
    return QDir::cleanPath(programFolder.absoluteFilePath(QStringLiteral(LUMETRA_RESOURCES_FROM_PROGRAM)));
}

} // namespace TestSupport

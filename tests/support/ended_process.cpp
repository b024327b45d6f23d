#include "tests/support/ended_process.h"

#include <QProcess>
#include <QStringList>

namespace TestSupport {

qint64 EndedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    if (!process.waitForStarted())
        return 0;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

} // namespace TestSupport

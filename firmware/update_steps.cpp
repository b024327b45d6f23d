#include "firmware/update_steps.h"

#include "platform/clock.h"

#include <QDebug>
#include <QString>

namespace UpdateSteps {

void Sleep(const std::function<void(int)>& sleep, int milliseconds)
{
    if (sleep)
        sleep(milliseconds);
    else
        Platform::SleepMs(milliseconds);
}

bool KeepWriterError(qint32& kept, qint32 code)
{
    kept = code;
    if (code != 0)
        qDebug().noquote() << QString::asprintf("PelmorProgrammer error #%d", code);
    return code == 0;
}

} // namespace UpdateSteps

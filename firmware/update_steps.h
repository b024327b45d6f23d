// What the steps of a firmware update share: every wait goes through the sleep that the step's
// owner was given (tests give one that only records), and a programmer writer's error code is
// kept and logged the one way every writer logs it.
#pragma once

#include <QtGlobal>

#include <functional>

namespace UpdateSteps {

// Sleeps through `sleep`; for real when it is empty.
void Sleep(const std::function<void(int)>& sleep, int milliseconds);

// Keeps the code in `kept`, logs any failure as "PelmorProgrammer error #<code>", and answers
// whether the code is success (0).
bool KeepWriterError(qint32& kept, qint32 code);

} // namespace UpdateSteps

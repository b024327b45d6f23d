// The replaceable display texts of data.
#include "data/repository/data_default_texts.h"

namespace {

QString& CalibrationRunPattern()
{
    static QString pattern = QStringLiteral("!CalibrationRun!");
    return pattern;
}

} // namespace

namespace ZDataDefaultTexts {

QString CalibrationRunName()
{
    return CalibrationRunPattern();
}

void SetCalibrationRunName(const QString& pattern)
{
    CalibrationRunPattern() = pattern;
}

} // namespace ZDataDefaultTexts

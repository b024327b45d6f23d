// Display texts of data that the repository replaces with translated ones: the data layer reads
// them afresh whenever it needs them. GUI thread only.
#pragma once

#include <QString>

namespace ZDataDefaultTexts {

// The name of a calibration run's data set; %1 is the group number. "!CalibrationRun!" until set.
QString CalibrationRunName();
void SetCalibrationRunName(const QString& pattern);

} // namespace ZDataDefaultTexts

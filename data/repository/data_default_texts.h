// Display texts of data that the repository replaces with translated ones: the data layer reads
// them afresh whenever it needs them. GUI thread only.
#pragma once

#include <QString>

namespace ZDataDefaultTexts {

// The name of a calibration run's data set; %1 is the group number. "!CalibrationRun!" until set.
QString CalibrationRunName();
void SetCalibrationRunName(const QString& pattern);

// Default texts the measurement classes name their data with.
enum MeasurementText {
    TimeAuto,   // "!Auto!": the automatic run of the time axis
    RunDataSet, // "!Run %1!": a run's data set, %1 the run number
    TimeText1,  // "!Time!" (four texts of the time measurement)
    TimeText2,
    TimeText3,
    TimeText4,
    TimeSymbol,           // "!t!"
    FrequencyMeasurement, // "!Frequency!"
    Model,                // "!Model!"
    CalculationSet,       // "!Set!"
    Range,                // "!Range!"
};
QString Text(MeasurementText which);
void SetText(MeasurementText which, const QString& text);

} // namespace ZDataDefaultTexts

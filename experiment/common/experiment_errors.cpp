// Names of the result codes and the error log line.
#include "experiment/common/experiment_errors.h"

#include <QDebug>

#include <array>

namespace ExperimentControls {
namespace {

// Turns numeric result codes into names for the log, using each code as an index into a fixed
// table. Order is therefore part of the meaning: inserting a name in the middle renames every
// later code.
constexpr std::array<const char*, 21> ErrorNames = {
    "Ok",
    "NotImplemented",
    "NotSupported",
    "InvalidParameterValue",
    "ItemDoesNotExist",
    "Ignored",
    "ValidInManualRecordingModeOnly",
    "InvalidCondition",
    "InvalidInCurrentMode",
    "StateTransitionIsInvalid",
    "CanChangeModeWhenIdleOnly",
    "CannotSwitchRunWhileRecording",
    "HasDisconnectedSensors",
    "HardwareError",
    "NoRunsExits",
    "NoCurrentRun",
    "SettingsIdAlreadyExists",
    "SettingsIdDoenNotExist",
    "BadStartCondition",
    "BadStopCondition",
    "TriggerDoesNotExist",
};

// A separate numbering from the one above: 3 is DataOverflowError here but InvalidParameterValue
// there.
constexpr std::array<const char*, 6> HardwareErrorNames = {
    "Ok",
    "GeneralError",
    "DataReadError",
    "DataOverflowError",
    "BadParameterValue",
    "FailedToStartSampling",
};

// N comes from the table passed in, so the bound follows its size: with 21 names, 20 is the last
// valid code and 21 gives the bad-value text, as does a negative code.
template <std::size_t N>
QString NameIn(const std::array<const char*, N>& names, int code)
{
    if (code < 0 || static_cast<std::size_t>(code) >= N)
        return QStringLiteral("***Bad value***");
    return QString::fromLatin1(names[static_cast<std::size_t>(code)]);
}

} // namespace

QString ErrorName(int code)
{
    return NameIn(ErrorNames, code);
}

QString HardwareErrorName(int code)
{
    return NameIn(HardwareErrorNames, code);
}

// Only logs. The code is looked up with ErrorName, so a hardware error code passed here would
// print an unrelated name.
void ReportError(int code, const char* sourceUnit, int line)
{
    qDebug().noquote() << QStringLiteral("Experiment control error: %1 in %2, line %3")
                              .arg(ErrorName(code), QLatin1String(sourceUnit))
                              .arg(line);
}

} // namespace ExperimentControls

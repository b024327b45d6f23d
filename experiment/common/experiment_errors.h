// The experiment control's result codes and the hardware root's sampling error codes, their
// names, and the log line by which misuse of the control is reported.
#pragma once

#include <QString>

namespace ExperimentControlError {
constexpr int Ok = 0;
constexpr int NotImplemented = 1;
constexpr int NotSupported = 2;
constexpr int InvalidParameterValue = 3;
constexpr int ItemDoesNotExist = 4;
constexpr int Ignored = 5;
constexpr int ValidInManualRecordingModeOnly = 6;
constexpr int InvalidCondition = 7;
constexpr int InvalidInCurrentMode = 8;
constexpr int StateTransitionIsInvalid = 9;
constexpr int CanChangeModeWhenIdleOnly = 10;
constexpr int CannotSwitchRunWhileRecording = 11;
constexpr int HasDisconnectedSensors = 12;
constexpr int HardwareError = 13;
constexpr int NoRunsExits = 14;
constexpr int NoCurrentRun = 15;
constexpr int SettingsIdAlreadyExists = 16;
constexpr int SettingsIdDoenNotExist = 17;
constexpr int BadStartCondition = 18;
constexpr int BadStopCondition = 19;
constexpr int TriggerDoesNotExist = 20;
} // namespace ExperimentControlError

namespace HardwareError {
constexpr int Ok = 0;
constexpr int GeneralError = 1;
constexpr int DataReadError = 2;
constexpr int DataOverflowError = 3;
constexpr int BadParameterValue = 4;
constexpr int FailedToStartSampling = 5;
} // namespace HardwareError

namespace ExperimentControls {

// "***Bad value***" for a code outside the table.
QString ErrorName(int code);
QString HardwareErrorName(int code);

// The source units named in the log lines.
namespace SourceUnit {
constexpr const char* Control = "ZExperimentControl";
constexpr const char* Settings = "ZExperimentControl.Settings";
constexpr const char* RunManagement = "ZExperimentControl.RunManagement";
constexpr const char* Recording = "ZExperimentControl.Recording";
constexpr const char* Playback = "ZExperimentControl.Playback";
} // namespace SourceUnit

// Logs "Experiment control error: <name> in <unit>, line <line>"; nothing else happens.
void ReportError(int code, const char* sourceUnit, int line);

} // namespace ExperimentControls

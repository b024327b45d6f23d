// The controller's per-run parameters: registering them for an experiment, the settings sets the
// pages record with, and the helper through which pages, tools and graphs read and write the
// parameters of a run.
#include "app/pages/controller/spectrometer_controller.h"

#include "app/core/page_kinds.h"
#include "app/core/tab_spectrum.h"
#include "app/pages/controller/run_setting_ranges.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "datasheets/datasheet_strings.h"
#include "experiment/control/experiment_control_interface.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "foundation/numbered_object_id.h"
#include "foundation/physical_quantity.h"
#include "foundation/unit_codes.h"
#include "hardware/kestrom/i_spectrometer_settings.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const char* const kRunParameterNames[SpectrometerController::RunParameterCount] = {
    "SpecMeasType", "SpecRunType", "SpecRunNum",    "SolnRunNum",      "ConcRunNum",
    "ConcGroupNum", "Wavelength",  "WavelengthStr", "IntegrationTime", "NumScansAvg",
    "SmoothAmt",    "SGSmoothing", "SGSmoothLock",  "Bandwidth"};

// Every parameter is kept as a value in the document.
constexpr quint32 kRunParameterAttributes = 1;
const QString kSettingsNamespace = QStringLiteral("ExperimentControlSettings");
// 5 Hz.
constexpr double kDefaultRate = 5.0;

// Setting codes of the page tools.
constexpr int kSettingIntegrationTime = 2;
constexpr int kSettingBandwidth = 8;

// The stored value in the wanted kind; value is left alone when it does not convert.
template <typename T>
bool Converted(const QVariant& stored, T (QVariant::*convert)(bool*) const, T& value)
{
    bool ok = false;
    const T converted = (stored.*convert)(&ok);
    if (ok)
        value = converted;
    return ok;
}

// Whole units of a rate, saturating where a document's value would not fit an int.
int TruncatedRateValue(double value)
{
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

} // namespace

QString SpectrometerController::RunParameterName(RunParameter parameter)
{
    if (parameter < 0 || parameter >= RunParameterCount)
        return QString();
    return QString::fromLatin1(kRunParameterNames[parameter]);
}

void SpectrometerController::RegisterRunParameters()
{
    ZData::IDataParameterControl* parameters = Parameters();
    for (int index = 0; index < RunParameterCount; ++index) {
        m_runParameters[index] = QUuid::createUuid();
        if (parameters)
            parameters->AddParameter(m_runParameters[index], RunParameterName(RunParameter(index)),
                                     kRunParameterAttributes);
    }
}

quint32 SpectrometerController::CreateExperimentSettings(int recordingMode)
{
    ExperimentControls::IExperimentControl* control = Control();
    if (!control)
        return 0;
    const ZNumberedObjectID id = ZNumberedObjectID::Create(kSettingsNamespace);
    const quint32 number = quint32(id.Number());
    ExperimentControls::IExperimentSettings* settings = control->CreateSettings(number, true);
    if (settings) {
        settings->SetRecordingMode(recordingMode);
        ApplyDefaultSamplingRate(settings);
    }
    return number;
}

void SpectrometerController::ApplyDefaultSamplingRate(
    ExperimentControls::IExperimentSettings* settings)
{
    if (!settings)
        return;
    ExperimentControls::ISensorSettings* rateSensor = settings->GetActiveSensorSettings();
    const SamplingRate rate(kDefaultRate, UnitCode::Hertz);
    settings->SetCommonSamplingRate(rate);
    if (rateSensor)
        rateSensor->SetSamplingRate(rate, false);
}

void SpectrometerController::OnSensorAdded(Kestrom::IKestrom&, Kestrom::SensorEventArgs&)
{
    ExperimentControls::IExperimentControl* control = Control();
    if (!control)
        return;
    // The rate the Time set holds before it goes back: the Time page hands it on again even
    // when another page is shown, so that the experiment (and a document saved now) keeps it.
    SamplingRate timeRate;
    if (ExperimentControls::IExperimentSettings* time =
            m_xcSettings3ID != 0 ? control->GetSettings(m_xcSettings3ID) : nullptr)
        timeRate = time->GetCommonSamplingRate();
    bool reset = false;
    for (quint32 id : {m_xcSettings1ID, m_xcSettings2ID, m_xcSettings3ID}) {
        if (ExperimentControls::IExperimentSettings* settings =
                id != 0 ? control->GetSettings(id) : nullptr) {
            ApplyDefaultSamplingRate(settings);
            reset = true;
        }
    }
    if (reset)
        emit SignalSamplingRatesReset(timeRate.ToDouble(), timeRate.Units());
}

bool SpectrometerController::GetRunMeasType(ZData::ZRunNumber run, int& type)
{
    type = 0;
    return ReadInt(run, SpecMeasTypeParam, type);
}

// ---- reading and writing one parameter ----

bool SpectrometerController::ReadParameter(ZData::ZRunNumber run, RunParameter parameter,
                                           QVariant& value) const
{
    ZData::IDataParameterControl* parameters = Parameters();
    const QUuid& id = m_runParameters[parameter];
    if (!parameters || id.isNull())
        return false;
    QVariant stored;
    if (parameters->GetValueByRunNumber(stored, run, id) != 0 || !stored.isValid())
        return false;
    value = stored;
    return true;
}

bool SpectrometerController::ReadInt(ZData::ZRunNumber run, RunParameter parameter,
                                     int& value) const
{
    QVariant stored;
    return ReadParameter(run, parameter, stored) && Converted(stored, &QVariant::toInt, value);
}

bool SpectrometerController::ReadUnsigned(ZData::ZRunNumber run, RunParameter parameter,
                                          unsigned int& value) const
{
    QVariant stored;
    return ReadParameter(run, parameter, stored) && Converted(stored, &QVariant::toUInt, value);
}

bool SpectrometerController::ReadDouble(ZData::ZRunNumber run, RunParameter parameter,
                                        double& value) const
{
    QVariant stored;
    return ReadParameter(run, parameter, stored) && Converted(stored, &QVariant::toDouble, value);
}

bool SpectrometerController::WriteParameter(ZData::ZRunNumber run, RunParameter parameter,
                                            const QVariant& value)
{
    ZData::IDataParameterControl* parameters = Parameters();
    const QUuid& id = m_runParameters[parameter];
    return parameters && !id.isNull() && parameters->SetValueByRunNumber(run, id, value) == 0;
}

bool SpectrometerController::WriteRunName(ZData::ZRunNumber run, const QString& name)
{
    ZData::IDataParameterControl* parameters = Parameters();
    return parameters && parameters->SetValueByRunNumber(run, RunParameterIds::Name, name) == 0;
}

QString SpectrometerController::ReadRunName(ZData::ZRunNumber run) const
{
    ZData::IDataParameterControl* parameters = Parameters();
    QVariant name;
    if (!parameters || parameters->GetValueByRunNumber(name, run, RunParameterIds::Name) != 0)
        return QString();
    return name.toString();
}

bool SpectrometerController::RunHasTypes(ZData::ZRunNumber run, int measType, int runType)
{
    int storedRunType = 0;
    int storedMeasType = 0;
    return ReadInt(run, SpecRunTypeParam, storedRunType) && storedRunType == runType &&
           ReadInt(run, SpecMeasTypeParam, storedMeasType) && storedMeasType == measType;
}

// ---- IDataParameterHelper ----

bool SpectrometerController::FindRunId(ZData::ZRunNumber run, int measType, int runType, QUuid& id)
{
    ZData::IDataParameterControl* parameters = Parameters();
    if (!parameters || !RunHasTypes(run, measType, runType))
        return false;
    id = parameters->GetRunId(run);
    return true;
}

bool SpectrometerController::GetRunName(ZData::ZRunNumber run, int measType, int runType,
                                        QString& name)
{
    ZData::IDataParameterControl* parameters = Parameters();
    if (!parameters || !RunHasTypes(run, measType, runType))
        return false;
    QVariant stored;
    if (parameters->GetValueByRunNumber(stored, run, RunParameterIds::Name) != 0 ||
        !stored.isValid())
        return false;
    name = stored.toString();
    return true;
}

bool SpectrometerController::GetRunTypes(ZData::ZRunNumber run, int& measType, int& runType)
{
    if (!ReadInt(run, SpecRunTypeParam, runType))
        return false;
    return ReadInt(run, SpecMeasTypeParam, measType);
}

bool SpectrometerController::SetWavelengthText(ZData::ZRunNumber run, const QString& text)
{
    if (!WriteParameter(run, WavelengthStrParam, text))
        return false;
    m_experimentModified = true;
    return true;
}

bool SpectrometerController::GetWavelengthText(ZData::ZRunNumber run, QString& text)
{
    QVariant stored;
    if (!ReadParameter(run, WavelengthStrParam, stored))
        return false;
    text = stored.toString();
    return !text.isEmpty();
}

bool SpectrometerController::SetWavelength(ZData::ZRunNumber run, double nm)
{
    double previous = 0.0;
    const bool hadWavelength = GetWavelength(run, previous);
    if (!WriteParameter(run, WavelengthParam, nm))
        return false;
    if (hadWavelength)
        emit SignalSolutionRunWavelengthModified(run);
    else
        emit SignalSolutionRunWavelengthDefined(run);
    m_experimentModified = true;
    return true;
}

bool SpectrometerController::GetWavelength(ZData::ZRunNumber run, double& nm)
{
    if (ReadDouble(run, WavelengthParam, nm))
        return true;
    nm = -1;
    return false;
}

bool SpectrometerController::GetSGSmoothing(ZData::ZRunNumber run, int& span)
{
    if (ReadInt(run, SGSmoothingParam, span))
        return true;
    span = -1;
    return false;
}

bool SpectrometerController::GetSGSmoothLock(ZData::ZRunNumber run, int& lock)
{
    if (!ReadInt(run, SGSmoothLockParam, lock))
        lock = -1;
    return true;
}

bool* SpectrometerController::SmoothLockOf(int pageType)
{
    switch (PageKind::Of(pageType).SmoothingLockSlot()) {
    case 0:
        return &m_lightSmoothingLocked;
    case 1:
        return &m_solutionSmoothingLocked;
    default:
        return nullptr;
    }
}

bool SpectrometerController::SetSmoothLockState(int pageType, bool locked)
{
    bool* lock = SmoothLockOf(pageType);
    if (!lock)
        return false;
    *lock = locked;
    return true;
}

bool SpectrometerController::GetSmoothLockState(int pageType)
{
    const bool* lock = SmoothLockOf(pageType);
    return lock && *lock;
}

bool SpectrometerController::SetBandwidth(ZData::ZRunNumber run, double nm)
{
    return WriteParameter(run, BandwidthParam, nm);
}

// Every road from a run's stored settings to the spectrometer (selecting or activating a run,
// the run picker, a document's selected run) reads them here, so here they are brought into the
// tools' ranges: a document's value reaches the device only as a tool could have set it. A
// stored value that is no number counts as not stored.
bool SpectrometerController::GetBandwidth(ZData::ZRunNumber run, double& nm)
{
    if (ReadDouble(run, BandwidthParam, nm) && std::isfinite(nm)) {
        nm = std::clamp(nm, 0.0, RunSettingRanges::WidestBandwidthNm);
        return true;
    }
    nm = -1;
    return false;
}

bool SpectrometerController::GetRunSettings(ZData::ZRunNumber run, double& wavelength,
                                            int& integrationTimeMs, int& scans, int& smoothing,
                                            int& span)
{
    using namespace RunSettingRanges;
    bool any = false;
    if (ReadDouble(run, WavelengthParam, wavelength) && std::isfinite(wavelength))
        any = true;
    else
        wavelength = -1;
    int microseconds = 0;
    if (ReadInt(run, IntegrationTimeParam, microseconds)) {
        integrationTimeMs =
            std::clamp(microseconds / 1000, ShortestIntegrationMs, LongestIntegrationMs);
        any = true;
    } else {
        integrationTimeMs = -1;
    }
    const struct {
        RunParameter parameter;
        int* value;
        int lowest;
        int highest;
    } counts[] = {{NumScansAvgParam, &scans, FewestScans, MostScans},
                  {SmoothAmtParam, &smoothing, LeastStoredSmoothing, MostSmoothing},
                  {SGSmoothingParam, &span, -1, LongestSpan}};
    for (const auto& count : counts) {
        if (ReadInt(run, count.parameter, *count.value)) {
            *count.value = std::clamp(*count.value, count.lowest, count.highest);
            any = true;
        } else {
            *count.value = -1;
        }
    }
    return any;
}

bool SpectrometerController::GetSampleRateAndBandwidth(ZData::ZRunNumber run, double& period,
                                                       double& nm)
{
    ZData::IDataParameterControl* parameters = Parameters();
    QVariant rates;
    if (parameters && parameters->GetValueByRunNumber(rates, run, RunParameterIds::Rates) == 0) {
        const QVariantMap map = rates.toMap();
        const auto found = map.constFind(m_spectrometerSensorID.toString());
        if (found != map.constEnd()) {
            bool ok = false;
            const double seconds = found.value().toDouble(&ok);
            if (ok)
                period = seconds;
        }
    }
    GetBandwidth(run, nm);
    return true;
}

bool SpectrometerController::FindRuns(int measType, int runType, bool withWavelengthOnly,
                                      QList<int>& runs, QStringList& names)
{
    ZData::IDataParameterControl* parameters = Parameters();
    const QUuid& measId = m_runParameters[SpecMeasTypeParam];
    const QUuid& runId = m_runParameters[SpecRunTypeParam];
    QList<quint32> found;
    if (parameters && !measId.isNull() && !runId.isNull())
        found = parameters->FindRunNumbers({{measId, measType}, {runId, runType}});
    if (withWavelengthOnly) {
        for (quint32 run : qAsConst(found)) {
            double nm = 0.0;
            if (!GetWavelength(run, nm))
                continue;
            names.append(ReadRunName(run));
            runs.append(int(run));
        }
    } else {
        runs.clear();
        for (quint32 run : qAsConst(found)) {
            runs.append(int(run));
            names.append(ReadRunName(run));
        }
    }
    return !runs.isEmpty();
}

bool SpectrometerController::FindSolutionRun(int measType, ZData::ZRunNumber& run)
{
    ZData::IDataParameterControl* parameters = Parameters();
    const QUuid& measId = m_runParameters[SpecMeasTypeParam];
    const QUuid& runId = m_runParameters[SpecRunTypeParam];
    if (!parameters || measId.isNull() || runId.isNull())
        return false;
    const QList<quint32> found = parameters->FindRunNumbers(
        {{measId, measType}, {runId, int(SpectrometerTypes::SolutionRunType)}});
    if (found.isEmpty())
        return false;
    run = found.first();
    return true;
}

bool SpectrometerController::FindSolutionRunWithWavelength(int measType, ZData::ZRunNumber& run)
{
    ZData::IDataParameterControl* parameters = Parameters();
    const QUuid& measId = m_runParameters[SpecMeasTypeParam];
    const QUuid& runId = m_runParameters[SpecRunTypeParam];
    if (!parameters || measId.isNull() || runId.isNull())
        return false;
    for (quint32 found : parameters->FindRunNumbers(
             {{measId, measType}, {runId, int(SpectrometerTypes::SolutionRunType)}})) {
        double nm = 0.0;
        if (GetWavelength(found, nm)) {
            run = found;
            return true;
        }
    }
    return false;
}

bool SpectrometerController::HasWavelength(ZData::ZRunNumber run)
{
    double nm = 0.0;
    return GetWavelength(run, nm);
}

bool SpectrometerController::GetSolutionDependents(ZData::ZRunNumber solutionRun,
                                                   bool& hasConcentrationRuns, bool& hasTimeRuns)
{
    hasConcentrationRuns = false;
    hasTimeRuns = false;
    ExperimentControls::IExperimentControl* control = Control();
    if (!control)
        return false;
    const QList<int> runs = control->GetRunMap().keys();
    for (int run : runs) {
        unsigned int solution = 0;
        if (!ReadUnsigned(ZData::ZRunNumber(run), SolnRunNumParam, solution) ||
            solution != solutionRun)
            continue;
        int runType = -1;
        if (!ReadInt(ZData::ZRunNumber(run), SpecRunTypeParam, runType))
            continue;
        if (runType == SpectrometerTypes::TimeRunType)
            hasTimeRuns = true;
        else if (runType == SpectrometerTypes::ConcentrationRunType)
            hasConcentrationRuns = true;
        if (hasTimeRuns && hasConcentrationRuns)
            break;
    }
    return hasConcentrationRuns || hasTimeRuns;
}

bool SpectrometerController::IsRunOfTab(ZData::ZRunNumber run, int tabType)
{
    int measType = -1;
    if (!ReadInt(run, SpecMeasTypeParam, measType))
        return false;
    // Raw intensity and unknown types belong to no tab.
    const int tab = TabSpectrum::TabOfMeasurementType(measType);
    return tab >= 0 && tab == tabType;
}

bool SpectrometerController::GetConcentrationRun(ZData::ZRunNumber solutionRun,
                                                 ZData::ZRunNumber& concentrationRun, int& measType)
{
    concentrationRun = 0;
    measType = 0;
    unsigned int stored = 0;
    if (!ReadUnsigned(solutionRun, ConcRunNumParam, stored) || stored == 0)
        return false;
    concentrationRun = stored;
    return ReadInt(solutionRun, SpecMeasTypeParam, measType);
}

bool SpectrometerController::GetConcGroupNum(ZData::ZRunNumber run, int& group)
{
    return ReadInt(run, ConcGroupNumParam, group);
}

bool SpectrometerController::ApplyRunIntegrationTime(ZData::ZRunNumber run)
{
    if (!m_spectrometerSettings)
        return false;
    int microseconds = 0;
    if (!ReadInt(run, IntegrationTimeParam, microseconds))
        return false;
    return m_spectrometerSettings->SetIntegrationTime(microseconds);
}

void SpectrometerController::SetRecordingRunSetting(int setting, int value)
{
    if (m_isRecording && m_recordingRunNumber != 0)
        SetRunSetting(setting, value, m_recordingRunNumber);
}

void SpectrometerController::SetRunBandwidth(int setting, double nm, ZData::ZRunNumber run)
{
    if (setting == kSettingBandwidth && run != 0)
        WriteParameter(run, BandwidthParam, nm);
}

void SpectrometerController::SetRunSetting(int setting, int value, ZData::ZRunNumber run)
{
    // Settings 2-6 are the integration time, scans, boxcar, span and lock, in parameter order.
    if (setting < kSettingIntegrationTime || setting > kSettingIntegrationTime + 4)
        return;
    const auto parameter = RunParameter(IntegrationTimeParam + (setting - kSettingIntegrationTime));
    WriteParameter(run, parameter, value);
}

bool SpectrometerController::FormatSampleRate(double period, int& value, QString& unitName)
{
    int unit = UnitCode::Seconds;
    // A period that is no positive number (a damaged document's rate) has no rate to show.
    if (!std::isfinite(period) || period <= 0.0) {
        value = 0;
    } else if (period < 1.0) {
        value = TruncatedRateValue(1.0 / period);
        unit = UnitCode::Hertz;
    } else if (period < 60.0) {
        value = TruncatedRateValue(period);
    } else if (period < 3600.0) {
        value = TruncatedRateValue(period / 60.0);
        unit = UnitCode::Minutes;
    } else {
        value = TruncatedRateValue(period / 3600.0);
        unit = UnitCode::Hours;
    }
    unitName = ZDatasheetStrings::Instance().UnitName(unit);
    return true;
}

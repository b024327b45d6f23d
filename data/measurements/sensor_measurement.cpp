// The sensor measurement: binding to a hardware measurement, names decorated with the channel,
// the customizable measurement's unit and names written back to the device, run control that
// feeds each run's data set from the hardware stream, and the saved user settings.
#include "data/measurements/sensor_measurement.h"

#include "data/repository/data_set.h"
#include "data/repository/repository_services.h"
#include "data/repository/run_parameters.h"
#include "datasheets/unit_table.h"
#include "foundation/data_source_types.h"
#include "foundation/data_value.h"
#include "foundation/label_utils.h"
#include "foundation/xml_helpers.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDomElement>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace {

constexpr double kUnboundResolution = 1e-8;
constexpr qint32 kCustomTypeCode = 1000;
const QString kHardwareSensorIdAttribute = QStringLiteral("HardwareSensorID");
const QString kHardwareMeasurementIdAttribute = QStringLiteral("HardwareMeasurementID");

// The formatter's output mode for a hardware output format mode.
int FormatterModeOf(int hardwareMode)
{
    return hardwareMode == 0 || hardwareMode == 2 || hardwareMode == 3 ? hardwareMode : 1;
}

// The start time moved to the nearest point of the sample grid; the time itself when there is no
// grid or the grid count would not fit a 64-bit integer.
double SnapToSampleGrid(double time, double period)
{
    if (period == 0.0)
        return time;
    const double steps = std::floor(time / period + 0.5);
    if (!(std::fabs(steps) < 9.2e18))
        return time;
    return period * double(qint64(steps));
}

} // namespace

ZSensorMeasurement::ZSensorMeasurement() : ZMeasurementWithFace(QUuid()) {}

ZSensorMeasurement::ZSensorMeasurement(const QUuid& euid) : ZMeasurementWithFace(euid)
{
    SetDataGroup(DataGroup::Run);
}

ZSensorMeasurement::ZSensorMeasurement(const QUuid& euid, const QUuid& realSensorMeasurementId)
    : ZMeasurementWithFace(euid), m_realSensorMeasurementId(realSensorMeasurementId)
{
    SetDataGroup(DataGroup::Run);
}

ZSensorMeasurement::~ZSensorMeasurement()
{
    DeleteDataSetsOnDestruction();
    AnnounceDestruction();
}

qint32 ZSensorMeasurement::GetSourceType() const
{
    return DataSourceType::SensorMeasurement;
}

// The hardware measurement ---------------------------------------------------------------------

bool ZSensorMeasurement::AttachHardwareMeasurement(Kestrom::IMeasurement* measurement)
{
    if (!measurement || m_hardware)
        return false;
    const IRepositoryServices* services = GetRepositoryServices();
    const int preference = services ? services->GetUnitPreference() : -1;
    m_hardware = measurement;
    GetHardwareIdentity(m_keptSensorId, m_keptMeasurementId);
    SetBaseUnitField(measurement->GetUnitType());
    if (measurement->GetUnitType() == 0)
        SetShowUnits(false);
    SetDisplayUnitField(measurement->GetDefaultUnit());
    if (preference != -1) {
        if (const Kestrom::ISensor* sensor = measurement->GetSensor()) {
            const int id = sensor->GetId();
            const int measurementId = measurement->GetMeasurementId();
            const int fallback = measurement->GetDefaultUnit();
            SetDisplayUnitField(preference == 0
                                    ? DefaultUnitForMeasurement(id, measurementId, fallback)
                                    : USDefaultUnitForMeasurement(id, measurementId, fallback));
        }
    }
    SetGenericTypeField(measurement->GetMeasType());
    if (m_realSensorMeasurementId.isNull()) {
        if (GetLongName().isEmpty()) {
            SetMeasurementName(measurement->GetName());
            SetLongName(measurement->GetName());
        }
        if (GetShortName().isEmpty())
            SetShortName(measurement->GetShortName());
        if (GetSymbolName().isEmpty())
            SetSymbolName(measurement->GetSymbol());
        SetVisible(measurement->IsVisible());
        m_channelIdName = measurement->GetChannelLabel();
    } else {
        SetVisible(true);
        m_channelIdName.clear();
    }
    SetDefaultMinimumDisplayValue(measurement->GetTypicalMin());
    SetDefaultMaximumDisplayValue(measurement->GetTypicalMax());
    ZDataSource::SetUsePreferredColor(measurement->UsesPreferredColor());
    ZDataSource::SetPreferredColor(QRgb(measurement->GetPreferredColor()));
    ResetAccuracyAndRange();
    measurement->preferredColorChanged.AddDelegate(this,
                                                   &ZSensorMeasurement::OnHardwareColorChanged);
    measurement->digitsCountChanged.AddDelegate(this, &ZSensorMeasurement::OnHardwareDigitsChanged);
    return true;
}

bool ZSensorMeasurement::GetHardwareIdentity(int& sensorId, int& measurementId) const
{
    if (const Kestrom::ISensor* sensor = GetSensor()) {
        sensorId = sensor->GetId();
        measurementId = m_hardware->GetMeasurementId();
        return true;
    }
    if (m_keptSensorId < 0 || m_keptMeasurementId < 0)
        return false;
    sensorId = m_keptSensorId;
    measurementId = m_keptMeasurementId;
    return true;
}

void ZSensorMeasurement::DetachHardwareMeasurement()
{
    if (!m_hardware)
        return;
    m_hardware->preferredColorChanged.RemoveDelegate(this,
                                                     &ZSensorMeasurement::OnHardwareColorChanged);
    m_hardware->digitsCountChanged.RemoveDelegate(this,
                                                  &ZSensorMeasurement::OnHardwareDigitsChanged);
    m_hardware = nullptr;
}

void ZSensorMeasurement::OnHardwareColorChanged(
    Kestrom::IMeasurement& sender, Kestrom::MeasurementPreferredColorChangedEventArgs& args)
{
    Q_UNUSED(sender);
    if (args.Measurement != m_hardware || ZDataSource::GetUsePreferredColor())
        return;
    SetUsePreferredColor(args.NewUse);
    SetPreferredColor(QRgb(args.NewColor));
}

void ZSensorMeasurement::OnHardwareDigitsChanged(
    Kestrom::IMeasurement& sender, Kestrom::MeasurementNumFmtDigitsCountChangedEventArgs& args)
{
    Q_UNUSED(sender);
    if (m_userChangedOutputFormatMode || m_userChangedDigitsCount)
        return;
    NumberFormatter().SetDigits(args.Digits);
}

void ZSensorMeasurement::RaiseHardwareStateEvent()
{
    const Kestrom::ISensor* sensor = GetSensor();
    auto& event = sensor && sensor->IsConnected() ? HardwareAvailable : HardwareUnavailable;
    if (event.Count() == 0)
        return;
    ZData::ZSensorMeasurementEventArgs args;
    args.measurement = this;
    event.Raise(this, args);
}

Kestrom::ISensor* ZSensorMeasurement::GetSensor() const
{
    return m_hardware ? m_hardware->GetSensor() : nullptr;
}

bool ZSensorMeasurement::HasCustomizableMeasurement() const
{
    const Kestrom::ISensor* sensor = GetSensor();
    return sensor && sensor->GetId() == kCustomizableSensorType &&
           m_hardware->GetMeasurementId() == kCustomizableMeasurementId;
}

Kestrom::ICalibrationInfo* ZSensorMeasurement::Calibration() const
{
    return m_hardware ? m_hardware->AsCalibrationInfo() : nullptr;
}

bool ZSensorMeasurement::IsReadyToCollect() const
{
    const Kestrom::ISensor* sensor = GetSensor();
    return sensor && sensor->IsConnected() && sensor->IsActive() && m_hardware->IsAvailable() &&
           m_hardware->IsDataEnabled();
}

bool ZSensorMeasurement::IsISE() const
{
    return m_hardware && m_hardware->IsISE();
}

double ZSensorMeasurement::GetResolution() const
{
    return m_hardware ? m_hardware->GetResolution() : kUnboundResolution;
}

bool ZSensorMeasurement::QueryHardwareState(bool& state) const
{
    const Kestrom::ISensor* sensor = GetSensor();
    state = sensor && sensor->GetId() == kReportedSensorType;
    return sensor && sensor->GetGroup3Flag();
}

// Names -----------------------------------------------------------------------------------------

QString ZSensorMeasurement::WithChannelName(const QString& name, bool pattern) const
{
    return FormatLabelWithUnits(name, m_channelIdName, pattern);
}

QString ZSensorMeasurement::GetName(qint32 kind, qint32 flags) const
{
    QString name = GetNameOfKind(kind);
    if (flags & 0x1) {
        const Kestrom::ISensor* sensor = GetSensor();
        const QString label = sensor ? sensor->GetChannelLabel() : QString();
        if (!label.isEmpty())
            name = FormatLabelWithUnits(name, label, true);
        else
            name = WithChannelName(name, kind == kSymbolName ||
                                             (m_hardware && m_hardware->IsChannelFlagSet()));
    }
    if (flags & kWithSymbol)
        name = JoinSymbolName(name, GetSymbolName(), kind == kSymbolName);
    return name;
}

QString ZSensorMeasurement::GetDisplayLongName() const
{
    const Kestrom::ISensor* sensor = GetSensor();
    const QString label = sensor ? sensor->GetChannelLabel() : QString();
    if (!label.isEmpty())
        return FormatLabelWithUnits(GetLongName(), label, true);
    if (m_showChannelIdName)
        return WithChannelName(GetLongName(), m_hardware && m_hardware->IsChannelFlagSet());
    return GetLongName();
}

QString ZSensorMeasurement::GetDisplayShortName() const
{
    return m_showChannelIdName ? WithChannelName(GetShortName(), false) : GetShortName();
}

QString ZSensorMeasurement::GetDisplaySymbolName() const
{
    return m_showChannelInSymbol ? WithChannelName(GetSymbolName(), true) : GetSymbolName();
}

void ZSensorMeasurement::SetQualifierText(const QString& text)
{
    if (text == m_channelIdName)
        return;
    m_channelIdName = text;
    RaiseChanged();
}

void ZSensorMeasurement::SetQualifierFlag(bool flag)
{
    if (flag == m_showChannelIdName)
        return;
    m_showChannelIdName = flag;
    RaiseChanged();
}

void ZSensorMeasurement::SetQualifierOption(bool option)
{
    if (option == m_showChannelInSymbol)
        return;
    ZData::ZNameChangedEventArgs args;
    args.oldName = GetDisplaySymbolName();
    m_showChannelInSymbol = option;
    args.newName = GetDisplaySymbolName();
    args.nameKind = ZData::ZNameChangedEventArgs::SymbolName;
    RaiseNameChanged(args);
}

bool ZSensorMeasurement::MatchesLongName(const QString& text) const
{
    return (m_showChannelIdName && text == GetDisplayLongName()) || text == GetLongName();
}

bool ZSensorMeasurement::MatchesShortName(const QString& text) const
{
    return (m_showChannelIdName && text == GetDisplayShortName()) || text == GetShortName();
}

bool ZSensorMeasurement::MatchesSymbolName(const QString& text) const
{
    return (m_showChannelIdName && text == GetDisplaySymbolName()) || text == GetSymbolName();
}

// The customizable measurement, accuracy and number format ------------------------------------

void ZSensorMeasurement::SetCustomGenMeasTypeString(const QString& text)
{
    if (!HasCustomizableMeasurement())
        return;
    ZDataSource::SetCustomGenMeasTypeString(text);
    if (Kestrom::ICalibrationInfo* calibration = Calibration())
        calibration->SetCustomText(kCustomTypeCode, text);
}

void ZSensorMeasurement::SetCustomUnit(const QString& unit, qint32 conversionFlag)
{
    if (!HasCustomizableMeasurement())
        return;
    ZDataSource::SetCustomUnit(unit, conversionFlag);
    if (Kestrom::ICalibrationInfo* calibration = Calibration())
        calibration->SetCustomUnitText(unit);
}

void ZSensorMeasurement::SetGenericTypeAndUnit(qint32 type, qint32 baseUnit, bool alsoDisplayUnit,
                                               qint32 conversionFlag)
{
    if (!HasCustomizableMeasurement())
        return;
    if (Kestrom::ICalibrationInfo* calibration = Calibration()) {
        calibration->SetCustomText(type, QString());
        calibration->SetUnitCode(baseUnit);
    }
    ZDataSource::SetGenericTypeAndUnit(type, baseUnit, alsoDisplayUnit, conversionFlag);
}

void ZSensorMeasurement::SetGenericTypeWithCustomUnit(qint32 type, const QString& unit,
                                                      qint32 conversionFlag)
{
    if (!HasCustomizableMeasurement())
        return;
    ZDataSource::SetGenericTypeWithCustomUnit(type, unit, conversionFlag);
    if (Kestrom::ICalibrationInfo* calibration = Calibration()) {
        calibration->SetCustomText(type, QString());
        calibration->SetCustomUnitText(unit);
    }
}

void ZSensorMeasurement::ResetAccuracyAndRange()
{
    ZDataSource::ResetAccuracyAndRange();
    if (!m_hardware)
        return;
    AssignDefaultAccuracy(m_hardware->GetAccuracy());
    SetDefaultMinimumDisplayValue(m_hardware->GetTypicalMin());
    SetDefaultMaximumDisplayValue(m_hardware->GetTypicalMax());
    NumberFormatter().SetOutputFormatMode(FormatterModeOf(m_hardware->GetOutputFormatMode()));
    NumberFormatter().SetDigits(int(m_hardware->GetPrecision()));
}

void ZSensorMeasurement::SetNumberFormatter(const ZNumberFormatter& formatter)
{
    const ZNumberFormatter current = GetNumberFormatter();
    if (formatter.GetOutputFormatMode() != current.GetOutputFormatMode())
        m_userChangedOutputFormatMode = true;
    else if (formatter.GetDigits() != current.GetDigits())
        m_userChangedDigitsCount = true;
    ZDataSource::SetNumberFormatter(formatter);
}

// Hardware-derived queries ----------------------------------------------------------------------

quint32 ZSensorMeasurement::GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    if (!m_hardware) {
        minimum.Clear();
        maximum.Clear();
        return ZData::NoDataConnection;
    }
    minimum = ZDataValue(m_hardware->GetMinimum());
    maximum = ZDataValue(m_hardware->GetMaximum());
    return ZData::NoError;
}

qint32 ZSensorMeasurement::GetIndependentVariableType() const
{
    return m_hardware ? m_hardware->GetIndependentKind() : 0;
}

bool ZSensorMeasurement::IsFixedRate() const
{
    return m_hardware && GetRecordingMode() != kModeManual && m_hardware->IsPeriodic();
}

double ZSensorMeasurement::GetSamplePeriod() const
{
    if (!m_hardware || GetRecordingMode() == kModeManual)
        return 0.0;
    return m_hardware->GetSamplePeriod();
}

qint32 ZSensorMeasurement::GetDataSetIndependentKind(const QUuid& id) const
{
    const ZDataSet* set = GetDataSet(id);
    if (!set)
        return 0;
    if (set->GetSamplingMode() == kModeManual)
        return 2;
    return set->GetIndependentVariableType();
}

double ZSensorMeasurement::GetCurrentAccuracy() const
{
    return m_hardware ? m_hardware->GetAccuracy() / 100.0 : GetDefaultAccuracy();
}

bool ZSensorMeasurement::GetHardwareFlag() const
{
    return m_hardware && m_hardware->IsInstantaneous();
}

bool ZSensorMeasurement::IsSensorUnflagged() const
{
    const Kestrom::ISensor* sensor = GetSensor();
    return sensor && !sensor->GetGroup3Flag();
}

double ZSensorMeasurement::GetRunSamplePeriod(const QUuid& runId) const
{
    if (!GetDataSet(runId) || !IsSensorUnflagged())
        return 0.0;
    const IRunParameterStore* store = GetRunParameterStore();
    QVariant rates;
    if (!store || store->ReadRunParameter(rates, runId, RunParameterIds::Rates) != ZData::NoError)
        return 0.0;
    return rates.toMap().value(GetSensor()->GetUuid().toString()).toDouble();
}

bool ZSensorMeasurement::GetClearOnFirstData() const
{
    return GetCurrentDataSet() && GetCurrentDataSet()->GetClearOnFirstData();
}

void ZSensorMeasurement::SetClearOnFirstData(bool clear)
{
    if (ZDataSet* set = GetCurrentDataSet())
        set->SetClearOnFirstData(clear);
}

// Run control --------------------------------------------------------------------------------

qint32 ZSensorMeasurement::RunGroupKind(qint32 requested) const
{
    return requested == kCalibrationRunGroup ? kCalibrationRunGroup : GetDataGroupKind();
}

bool ZSensorMeasurement::FixedRateIn(qint32 recordingMode) const
{
    const bool timed = recordingMode == kModeContinuous || recordingMode == kModeFastMonitor ||
                       recordingMode == kModePreStart;
    return timed && m_hardware->IsPeriodic();
}

ZDataSet* ZSensorMeasurement::CreateRunDataSet(const QUuid& runId, qint32 groupKind,
                                               qint32 runNumber)
{
    const qint32 type = m_hardware->GetIndependentKind();
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> values;
    CreateStorages(type, independent, values, m_hardware->GetSamplePeriod(),
                   FixedRateIn(GetRecordingMode()));
    if (!independent || !values)
        return nullptr;
    auto set = std::make_unique<ZDataSet>(runId, runNumber, groupKind, true, type,
                                          std::move(independent), std::move(values), this);
    ZDataSet* created = set.get();
    AddDataSet(std::move(set));
    return created;
}

void ZSensorMeasurement::ApplyStopTime(ZDataSet& set, double stopTime)
{
    SetEndLimitFlag(false);
    SetEndLimitReached(false);
    if (stopTime == 0.0)
        return;
    set.SetEndLimit(stopTime);
    SetEndLimitFlag(true);
}

void ZSensorMeasurement::EnterPreviewModeFor(ZDataSet& set, bool alsoPreStart)
{
    const qint32 mode = GetRecordingMode();
    if ((mode == kModeManual || (alsoPreStart && mode == kModePreStart)) && !GetNeverPreviews())
        set.SetPreviewAppendMode(true);
}

void ZSensorMeasurement::BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                                  qint32 recordingMode, double startTime, bool flag,
                                  double stopTime, bool live)
{
    Q_UNUSED(startTime);
    Q_UNUSED(flag);
    if (!IsReadyToCollect())
        return;
    SetRecordingMode(recordingMode);
    ZDataSet* set = CreateRunDataSet(runId, RunGroupKind(groupKind), runNumber);
    if (!set)
        return;
    SetCurrentDataSet(set);
    set->SetCollectionCount(0);
    set->AttachStreamProvider(m_hardware->AsDataStreamProvider());
    if (live)
        set->SetCollecting(true);
    else
        set->SetUpdating(true);
    ApplyStopTime(*set, stopTime);
    EnterPreviewModeFor(*set, true);
}

void ZSensorMeasurement::BeginRunWithoutStream(const QUuid& runId, qint32 groupKind,
                                               qint32 runNumber, qint32 recordingMode)
{
    SetRecordingMode(recordingMode);
    if (!m_hardware)
        return;
    ZDataSet* set = CreateRunDataSet(runId, RunGroupKind(groupKind), runNumber);
    if (!set)
        return;
    SetCurrentDataSet(set);
    set->SetCollectionCount(0);
    set->SetCollecting(true);
    SetEndLimitFlag(false);
    SetEndLimitReached(false);
    EnterPreviewModeFor(*set, true);
}

void ZSensorMeasurement::ContinueRun(const QUuid& runId, qint32 recordingMode)
{
    if (!IsReadyToCollect())
        return;
    ZDataMeasurement::ContinueRun(runId, recordingMode);
    ZDataSet* set = GetCurrentDataSet();
    if (!set)
        return;
    if (!GetExpectsFramedData() && set->HasData()) {
        std::unique_ptr<IDataStorage> independent;
        std::unique_ptr<IDataStorage> values;
        CreateStorages(set->GetIndependentVariableType(), independent, values,
                       m_hardware->GetSamplePeriod(), FixedRateIn(recordingMode));
        if (independent && values)
            set->AppendSegment(std::move(values), std::move(independent));
    }
    set->SetCollectionCount(0);
    set->AttachStreamProvider(m_hardware->AsDataStreamProvider());
    set->SetCollecting(true);
    EnterPreviewModeFor(*set, false);
}

void ZSensorMeasurement::EndPreStart(double startTime, double preTriggerTime, qint32 recordingMode,
                                     double stopTime)
{
    if (!IsReadyToCollect())
        return;
    SetRecordingMode(recordingMode);
    SetFinishingRun(true);
    if (ZDataSet* set = GetCurrentDataSet()) {
        set->ArmPendingTrim(SnapToSampleGrid(startTime, m_hardware->GetSamplePeriod()),
                            preTriggerTime);
        if (stopTime != std::numeric_limits<double>::max()) {
            set->SetEndLimit(stopTime);
            SetEndLimitFlag(true);
        }
    }
    SetFinishingRun(false);
}

quint32 ZSensorMeasurement::KeepPoint(quint32 index, const ZDataValue& x)
{
    if (GetRecordingMode() != kModeManual)
        return ZData::InvalidOperation;
    ZDataSet* set = GetCurrentDataSet();
    if (!set)
        return ZData::UnitializedStorage;
    return set->KeepPoint(index, x);
}

void ZSensorMeasurement::EndRun(double stopTime)
{
    if (IsReplaying())
        return;
    if (ZDataSet* set = GetCurrentDataSet()) {
        const qint32 mode = GetRecordingMode();
        if (mode == kModeManual || mode == kModePreStart)
            SetFinishingRun(true);
        set->SetCollecting(false);
        set->SetUpdating(false);
        set->DetachStreamProvider();
        set->SetZeroOffset(0.0);
        set->StopUpdateTimer();
        // Closed first: while a finished collection is still held outside the list, the empty
        // segment after it must not be dropped, or closing would take an earlier one instead.
        set->CloseCurrentSegment();
        set->RemoveEmptyTrailingSegments();
        set->SetEndLimit(stopTime);
        SetCurrentDataSet(nullptr);
        SetFinishingRun(false);
    }
    ZDataMeasurement::EndRun(stopTime);
}

// Saved form ---------------------------------------------------------------------------------

void ZSensorMeasurement::Save(QDomElement& element) const
{
    ZDataMeasurement::Save(element);
    element.setAttribute(QStringLiteral("ChannelIDName"), m_channelIdName);
    XmlWriteBool(element, QStringLiteral("ShowChannelIDName"), m_showChannelIdName);
    XmlWriteBool(element, QStringLiteral("UserChangedOutputFormatMode"),
                 m_userChangedOutputFormatMode);
    XmlWriteBool(element, QStringLiteral("UserChangedDigitsCount"), m_userChangedDigitsCount);
    if (m_hardware) {
        const auto markDiffers = [&](const QString& name, const QString& own,
                                     const QString& hardware) {
            if (own != hardware)
                element.setAttribute(name, QStringLiteral("TRUE"));
        };
        markDiffers(QStringLiteral("LongNameDiffers"), GetLongName(), m_hardware->GetName());
        markDiffers(QStringLiteral("ShortNameDiffers"), GetShortName(), m_hardware->GetShortName());
        markDiffers(QStringLiteral("SymbolNameDiffers"), GetSymbolName(), m_hardware->GetSymbol());
    }
    if (!m_realSensorMeasurementId.isNull())
        element.setAttribute(QStringLiteral("RealSensorMeasurementID"),
                             m_realSensorMeasurementId.toString());
    int sensorId = -1;
    int measurementId = -1;
    if (GetHardwareIdentity(sensorId, measurementId)) {
        element.setAttribute(kHardwareSensorIdAttribute, sensorId);
        element.setAttribute(kHardwareMeasurementIdAttribute, measurementId);
    }
}

void ZSensorMeasurement::Load(const QDomElement& element)
{
    const qint32 oldBaseUnit = GetBaseUnit();
    const qint32 oldGenericType = GetGenericType();
    ZDataMeasurement::Load(element);
    SetQualifierText(element.attribute(QStringLiteral("ChannelIDName")));
    XmlReadBool(element, QStringLiteral("ShowChannelIDName"), m_showChannelIdName);
    if (!XmlReadBool(element, QStringLiteral("UserChangedOutputFormatMode"),
                     m_userChangedOutputFormatMode) &&
        m_hardware)
        m_userChangedOutputFormatMode = m_hardware->GetOutputFormatMode() != 1;
    if (!XmlReadBool(element, QStringLiteral("UserChangedDigitsCount"), m_userChangedDigitsCount) &&
        m_hardware)
        m_userChangedDigitsCount =
            int(m_hardware->GetPrecision()) != GetNumberFormatter().GetDigits();
    if (element.hasAttribute(QStringLiteral("RealSensorMeasurementID")))
        m_realSensorMeasurementId =
            QUuid(element.attribute(QStringLiteral("RealSensorMeasurementID")));
    // What the data is (a position's latitude, say) stays known while the device is away.
    bool sensorOk = false;
    bool measurementOk = false;
    const int sensorId = element.attribute(kHardwareSensorIdAttribute).toInt(&sensorOk);
    const int measurementId =
        element.attribute(kHardwareMeasurementIdAttribute).toInt(&measurementOk);
    if (!m_hardware && sensorOk && measurementOk && sensorId >= 0 && measurementId >= 0) {
        m_keptSensorId = sensorId;
        m_keptMeasurementId = measurementId;
    }
    const bool customizable = HasCustomizableMeasurement();
    // A bound measurement keeps its hardware's type; one whose device is away keeps the saved
    // type, which says what its data is.
    if (m_hardware && GetGenericType() != oldGenericType && m_realSensorMeasurementId.isNull() &&
        !customizable)
        SetGenericTypeField(oldGenericType);
    if (!customizable)
        return;
    if (GetBaseUnit() != oldBaseUnit) {
        ZData::ZUnitChangedEventArgs args;
        args.oldUnit = oldBaseUnit;
        args.newUnit = GetBaseUnit();
        RaiseBaseUnitChanged(args);
    }
    if (Kestrom::ICalibrationInfo* calibration = Calibration()) {
        calibration->SetCustomText(GetGenericType(), GetCustomGenMeasTypeString());
        if (GetUnit() == kCustomUnit && HasCustomUnitText())
            calibration->SetCustomUnitText(GetUnitName());
        else
            calibration->SetUnitCode(GetUnit());
    }
}

void ZSensorMeasurement::SetAwaitingSample(qint32 awaiting)
{
    if (ZDataSet* set = GetCurrentDataSet())
        set->SetAwaitingSample(awaiting != 0);
}

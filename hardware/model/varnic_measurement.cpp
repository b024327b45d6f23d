// A measurement's answers about itself, its constants and range settings, its preferred
// colour and the raising of new data.
#include "hardware/model/varnic_measurement.h"

#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "datasheets/sensor_datasheet.h"
#include "foundation/uid_manager.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/polynomial_cal_set.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/model/varnic_trigger_state.h"
#include "hardware/services/hardware_services.h"
#include "hardware/services/model_root.h"

#include <QtEndian>

#include <algorithm>

namespace {

// Measurements kept in the sensor's own memory rather than in the document.
constexpr int kStoredValueSensorId = 2033;
constexpr int kStoredValueMeasurementId = 102;
// Command bytes travel as character codes, so this sends 0x33, not the number 3; the read command
// likewise goes out as 0x36.
constexpr quint8 kWriteConstantCommand = '3';
constexpr quint8 kReadConstantCommand = '6';

// Set from the root's sampling option when a run is prepared.
bool g_dataMuted = false;

// Dereferences the sensor without a check. SetConstant and GetConstant call it only after
// InterfaceWithChannel has returned an interface, which already rules out a null sensor.
bool KeepsConstantInSensor(const VarnicSensor* sensor)
{
    return sensor->GetId() == 236 || sensor->GetId() == 267;
}

// The interface and the first channel's ID of a sensor that has both.
VarnicInterface* InterfaceWithChannel(const VarnicSensor* sensor, int& channelId)
{
    // A null result leaves channelId as the caller set it, so callers test the returned interface
    // before using the ID.
    VarnicInterface* interface = sensor ? sensor->GetInterface() : nullptr;
    if (!interface || sensor->GetChannels().isEmpty() || !sensor->GetChannels().first())
        return nullptr;
    channelId = sensor->GetChannels().first()->GetId();
    return interface;
}

} // namespace

VarnicMeasurement::VarnicMeasurement(VarnicSensor* sensor)
    : m_euid(ZExperimentUIDManager::Instance().CreateUid()), m_sensor(sensor)
{
}

VarnicMeasurement::~VarnicMeasurement()
{
    // The root can already be gone at shutdown, hence the test. While it exists, its trigger state
    // must drop this pointer before the object disappears.
    if (IHardwareModelRoot* root = ModelRoot())
        root->TriggerState().ForgetMeasurement(this);
}

void VarnicMeasurement::SetMacro(VarnicMeasurementMacro* macro)
{
    // Deletes the previous macro. m_outputBuffer may still point into that object, so both paths
    // below must reassign it before anything uses the buffer again.
    m_macro.reset(macro);
    if (!macro) {
        m_outputBuffer = nullptr;
        return;
    }
    macro->measurement = this;
    macro->output.measurement = this;
    IHardwareModelRoot* root = ModelRoot();
    // The trigger state is looked up once, here. A macro set while there is no root keeps a null
    // trigger until it is set again.
    macro->output.trigger = root ? &root->TriggerState() : nullptr;
    m_outputBuffer = &macro->output;
}

bool VarnicMeasurement::IsDataMuted()
{
    return g_dataMuted;
}

bool VarnicMeasurement::PrepareForRun()
{
    IHardwareModelRoot* root = ModelRoot();
    // The flag is shared by all measurements, so preparing any one of them changes it for the
    // whole process. Without a root it becomes false and data flows.
    g_dataMuted = root && root->GetSamplingOption();
    return true;
}

void VarnicMeasurement::RaiseNewData(const Kestrom::DataPoint* points, int count)
{
    // Points that arrive while one of these conditions holds are dropped, not queued; lifting the
    // mute later does not deliver them.
    if (m_internal || !m_available || g_dataMuted || m_suppressed || newData.Count() == 0)
        return;
    Kestrom::ZNewDataEventArgs args(points, count);
    newData.Raise(*this, args);
}

QString VarnicMeasurement::GetChannelLabel() const
{
    return m_sensor ? m_sensor->GetMeasurementChannelLabel(this) : QString();
}

QString VarnicMeasurement::GetDisplayName() const
{
    return m_customName.isEmpty() ? m_name : m_customName;
}

bool VarnicMeasurement::IsChannelFlagSet() const
{
    return m_sensor && m_sensor->IsMeasurementTagFromQualifier(this);
}

QString VarnicMeasurement::GetMeasTypeName() const
{
    if (m_measType == CustomMeasType)
        return m_customTypeName;
    return HardwareStrings().GenericMeasurementNameById(m_measType);
}

void VarnicMeasurement::SetName(const QString& name)
{
    // Setting the same name again is not announced. A real change is stored before the event, so
    // handlers that call GetName see the new one.
    if (name == m_name)
        return;
    m_name = name;
    IHardwareModelRoot* root = ModelRoot();
    if (root && root->MeasurementRenamed.Count() > 0) {
        Kestrom::MeasurementEventArgs args(this);
        root->MeasurementRenamed.Raise(*root, args);
    }
}

bool VarnicMeasurement::GetUnits(QVector<int>& units) const
{
    units = m_units;
    return true;
}

int VarnicMeasurement::GetIndependentKind() const
{
    // Generic measurement 91 is wavelength: its points form a spectrum, not a time series.
    return m_indMeasType == 91 ? 6 : 1;
}

bool VarnicMeasurement::IsPeriodic() const
{
    return m_macro && m_macro->IsPeriodic();
}

double VarnicMeasurement::GetSamplePeriod() const
{
    if (!m_macro || !m_sensor)
        return 0.0;
    // For this sensor the first constant measurement holds the period of measurement 0. The case
    // comes before the IsPeriodic test, so it applies even when the macro is not periodic; without
    // constants the ordinary rule below decides.
    if (m_sensor->GetId() == 23008 && m_measurementId == 0) {
        const QVector<Kestrom::IMeasurement*> constants = m_sensor->GetConstantMeasurements();
        if (!constants.isEmpty())
            return constants.first()->GetConstant();
    }
    return m_macro->IsPeriodic() ? m_sensor->GetPeriod(true) : 0.0;
}

bool VarnicMeasurement::IsInstantaneous() const
{
    // The tests run in order: a sensor with a time offset is never instantaneous, even without a
    // macro. After that a missing macro counts as instantaneous, and values waiting in the
    // averaging buffer rule it out.
    if (m_sensor && m_sensor->GetTimeOffset() != 0.0)
        return false;
    if (!m_macro)
        return true;
    if (!m_macro->avgBuffer.empty())
        return false;
    return m_macro->IsInstantaneous();
}

double VarnicMeasurement::GetPeriodHundredth() const
{
    // A sensor period of 0.5 gives 0.005. Unlike GetSamplePeriod, this does not ask whether the
    // macro is periodic.
    return m_sensor ? m_sensor->GetPeriod(true) / 100.0 : 0.0;
}

void VarnicMeasurement::SetConstant(double value)
{
    if (!m_sensor || !m_macro)
        return;
    // The macro's copy is updated whatever the sensor is. GetConstant falls back on it when the
    // value is neither read from the sensor nor derived from a sibling.
    m_macro->y = value;

    int channelId = 0;
    VarnicInterface* interface = InterfaceWithChannel(m_sensor, channelId);
    if (interface && KeepsConstantInSensor(m_sensor)) {
        // The command byte must go first, in a write of its own, followed by the four bytes of the
        // value.
        interface->WriteSensorData(channelId, 1, &kWriteConstantCommand);
        quint8 bytes[4];
        // The value is narrowed to a 32-bit float with its lowest byte first, whatever the host's
        // byte order: 1.0 becomes 00 00 80 3F. Digits beyond float precision are lost when the
        // constant is read back.
        qToLittleEndian<float>(float(value), bytes);
        interface->WriteSensorData(channelId, 4, bytes);
    }
    if (interface && m_sensor->GetId() == kStoredValueSensorId &&
        m_measurementId == kStoredValueMeasurementId)
        interface->WriteStoredValue(m_macro->y);

    // Zero is left out because the value becomes a divisor below; the sibling then keeps the
    // parameters it had.
    if (m_calibrationId != 0 && value != 0.0) {
        VarnicMeasurement* sibling = m_sensor->FindMeasurementById(m_calibrationId);
        if (!sibling || !sibling->GetMacro())
            return;
        auto& params = sibling->GetMacro()->params;
        // With params[3] = 10 and a value of 4, params[2] becomes 2.5. GetConstant reverses this
        // as 10 / 2.5 = 4, so the two formulas must be changed together.
        params[2] = params[3] / value;
    }
    m_sensor->OnRangeSettingChanged(this);
}

double VarnicMeasurement::GetConstant() const
{
    if (!m_sensor || !m_macro)
        return 0.0;
    int channelId = 0;
    VarnicInterface* interface = InterfaceWithChannel(m_sensor, channelId);
    if (interface && KeepsConstantInSensor(m_sensor)) {
        interface->WriteSensorData(channelId, 1, &kReadConstantCommand);
        // Starting from zeros makes the result 0.0 if the read leaves the buffer untouched.
        quint8 bytes[4] = {0, 0, 0, 0};
        interface->ReadSensorData(channelId, 4, bytes);
        return qFromLittleEndian<float>(bytes);
    }
    // The constant is not taken from this macro's y here but worked out from the sibling's current
    // parameters, so a change made to them elsewhere shows up in the answer.
    if (m_calibrationId != 0) {
        const VarnicMeasurement* sibling = m_sensor->FindMeasurementById(m_calibrationId);
        if (!sibling || !sibling->GetMacro())
            return 0.0;
        const auto& params = sibling->GetMacro()->params;
        // A zero params[2] has no quotient, so 0.0 is returned instead of an infinity.
        return params[2] != 0.0 ? params[3] / params[2] : 0.0;
    }
    return m_macro->y;
}

void VarnicMeasurement::ReloadConstant()
{
    if (!m_sensor)
        return;
    // A DOM element can only be created through a document; this one exists just to supply the
    // element that the catalog fills.
    QDomDocument scratch;
    QDomElement sensorElement = scratch.createElement(QStringLiteral("Sensor"));
    if (m_macro && HardwareCatalog().SensorElement(m_sensor->GetId(), sensorElement)) {
        const QDomElement element =
            DatasheetXml::FindMeasurementElement(sensorElement, m_measurementId);
        m_macro->ReloadConstant(element);
    }
    // This step does not depend on the macro or on the catalog lookup above; it runs even when
    // either of them is missing.
    int channelId = 0;
    VarnicInterface* interface = InterfaceWithChannel(m_sensor, channelId);
    if (interface && m_sensor->GetId() == kStoredValueSensorId &&
        m_measurementId == kStoredValueMeasurementId)
        interface->ClearStoredValue();
}

bool VarnicMeasurement::GetValueList(QStringList& names, QVector<double>& values,
                                     bool& hasCustom) const
{
    names = m_valueNames;
    values = m_values;
    hasCustom = m_hasCustom;
    // The three outputs are filled in either case; false only says that the list of values is
    // empty.
    return !m_values.isEmpty();
}

bool VarnicMeasurement::IsUsable() const
{
    // Only a photogate spacing on a sensor with channels can turn out unusable; everything else is
    // accepted here.
    if (!m_photogateSpacing || !m_sensor || m_sensor->GetChannels().isEmpty())
        return true;
    IHardwareModelRoot* root = ModelRoot();
    auto* ports = root ? dynamic_cast<IDigitalAdapterPorts*>(root->GetPelmorDigitalInterface(false))
                       : nullptr;
    const VarnicSensor* adapter =
        ports ? ports->AdapterOfSensor(m_sensor->GetChannels().first()) : nullptr;
    // The spacing is unusable only when the sensor's first channel sits behind a photogate
    // adapter. With no root, no digital interface or no adapter it stays usable.
    return !adapter || !VarnicSensor::IsPhotogateAdapterId(adapter->GetId());
}

bool VarnicMeasurement::SetAveraging(int count)
{
    if (!m_macro)
        return false;
    m_macro->SetAveraging(count);
    return true;
}

int VarnicMeasurement::GetMacroKind() const
{
    return m_macro ? m_macro->kind : -1;
}

double VarnicMeasurement::GetCurrentValue() const
{
    // During sampling the macro's latest value is returned and the sensor is not asked for a
    // reading. Outside a run the sensor is read on each call, so the getter then costs a real
    // read.
    if (IHardwareModelRoot::InstanceIsSampling())
        return m_macro ? m_macro->y : 0.0;
    return m_sensor ? m_sensor->ReadSingleValue(const_cast<VarnicMeasurement*>(this)) : 0.0;
}

Kestrom::IMeasurement* VarnicMeasurement::GetFirstInputMeasurement() const
{
    if (!m_macro || m_macro->inputs.isEmpty())
        return nullptr;
    return m_macro->inputs.first()->measurement;
}

void VarnicMeasurement::RaisePreferredColorChanged(bool oldUse, bool newUse, quint32 oldColor,
                                                   quint32 newColor)
{
    if (preferredColorChanged.Count() == 0)
        return;
    Kestrom::MeasurementPreferredColorChangedEventArgs args(this, oldUse, newUse, oldColor,
                                                            newColor);
    preferredColorChanged.Raise(*this, args);
}

void VarnicMeasurement::SetUsePreferredColor(bool use)
{
    const bool oldUse = m_usePreferredColor;
    // The new state is stored before the event, so handlers that query the measurement see it. The
    // colour is passed as both old and new because only the use flag changes here.
    m_usePreferredColor = use;
    RaisePreferredColorChanged(oldUse, use, m_preferredColor, m_preferredColor);
}

void VarnicMeasurement::SetPreferredColor(quint32 color)
{
    const quint32 oldColor = m_preferredColor;
    m_preferredColor = color;
    RaisePreferredColorChanged(m_usePreferredColor, m_usePreferredColor, oldColor, color);
}

void VarnicMeasurement::SetPreferredColorAndUse(bool use, quint32 color)
{
    const bool oldUse = m_usePreferredColor;
    const quint32 oldColor = m_preferredColor;
    // Both fields are set before the single event, so no handler sees the new flag with the old
    // colour, as could happen with two separate setter calls.
    m_usePreferredColor = use;
    m_preferredColor = color;
    RaisePreferredColorChanged(oldUse, use, oldColor, color);
}

int VarnicMeasurement::GetRangeSettingIndex() const
{
    if (!m_isRange)
        return -1;
    // The match is exact: with values 5, 10 and 20 a constant of 10 gives 1, while 10.5 gives -1.
    return m_values.indexOf(GetConstant());
}

void VarnicMeasurement::ApplyRangeSetting(const VarnicMeasurement* setting, int index)
{
    // A negative m_rangeSettingId means this measurement follows no setting. The index test also
    // rejects the -1 that GetRangeSettingIndex gives for a value outside its list.
    if (!setting || m_rangeSettingId < 0 || setting->GetMeasurementId() != m_rangeSettingId ||
        index < 0 || index >= m_digitsCounts.size())
        return;
    // With digit counts 2, 3, 4 and index 1 the precision becomes 3. It is stored before the
    // subscriber check, so it holds even when nobody listens.
    m_precision = m_digitsCounts[index];
    if (digitsCountChanged.Count() == 0)
        return;
    Kestrom::MeasurementNumFmtDigitsCountChangedEventArgs args(this, m_outputFormatMode,
                                                               m_precision);
    digitsCountChanged.Raise(*this, args);
}

double VarnicMeasurement::GetOffsetZero() const
{
    if (!m_offsetZero || !m_macro || !m_macro->userCal)
        return 0.0;
    return m_macro->userCal->offset;
}

bool VarnicMeasurement::SetOffsetZero(double offset)
{
    // The scale is passed as 1.0, so an offset set here replaces any other scale in the user
    // calibration.
    if (m_offsetZero && m_macro && m_macro->userCal)
        m_macro->userCal->SetScaleOffset(1.0, offset);
    return false;
}

void VarnicMeasurement::SetMacroEnabled(bool on)
{
    if (m_macro)
        m_macro->SetEnabled(on);
}

int VarnicMeasurement::GetCalibrationKinds() const
{
    // The first match wins, so the order is a priority: the sensor's own calibration, then a
    // constant, then a polynomial set, and last the two-point kinds. A macro with a polynomial set
    // is therefore never reported as two-point.
    if (m_ysiCalibration)
        return CalibrationSensorOwn;
    if (m_constantCalibration)
        return CalibrationConstant;
    if (m_macro && m_macro->polyCal)
        return CalibrationPolynomial;
    if (m_macro && (m_macro->kind == VarnicMeasurementMacro::KindUserCal ||
                    m_macro->kind == VarnicMeasurementMacro::KindFactoryCal))
        return m_macro->kind == VarnicMeasurementMacro::KindFactoryCal ? CalibrationFactoryTwoPoint
                                                                       : CalibrationUserTwoPoint;
    return 0;
}

// ---- the sensor's stored calibrations ----

namespace {

// The sensor whose stored block also carries the two calibration points of its measurement 4.
constexpr int kBlockTwoPointSensorId = 263;
constexpr int kBlockTwoPointMeasurementId = 4;

} // namespace

bool VarnicMeasurement::LoadSensorCalibrations()
{
    PolynomialCalSet* set = m_macro ? m_macro->polyCal.get() : nullptr;
    VarnicInterface* interface = m_sensor ? m_sensor->GetInterface() : nullptr;
    if (!set || !interface || m_sensor->GetChannels().isEmpty() || !m_sensor->GetChannels().first())
        return false;
    quint8 block[SensorCalBlock::Size] = {};
    if (!interface->ReadUserCalibration(m_sensor->GetChannels().first()->GetId(),
                                        SensorCalBlock::Size, block))
        return false;
    std::array<double, 4> twoPoint{};
    // A false answer here means the block held no calibrations, not that the read failed, so the
    // method still reports success and leaves the two-point parameters alone.
    if (!SensorCalBlock::Load(block, *set, twoPoint))
        return true;
    if (m_sensor->GetId() == kBlockTwoPointSensorId) {
        VarnicMeasurement* calibrated = m_sensor->FindMeasurementById(kBlockTwoPointMeasurementId);
        // The four numbers go into the first four parameters of the other measurement's macro, not
        // of this one. For other sensors they are read but not used.
        if (VarnicMeasurementMacro* macro = calibrated ? calibrated->GetMacro() : nullptr)
            std::copy(twoPoint.begin(), twoPoint.end(), macro->params.begin());
    }
    return true;
}

bool VarnicMeasurement::StoreSensorCalibrations()
{
    const PolynomialCalSet* set = m_macro ? m_macro->polyCal.get() : nullptr;
    VarnicInterface* interface = m_sensor ? m_sensor->GetInterface() : nullptr;
    if (!set || !interface || m_sensor->GetChannels().isEmpty() || !m_sensor->GetChannels().first())
        return false;
    // The points stay zero unless this is the sensor that keeps them and its calibrated
    // measurement has a macro; the block is written with them either way.
    std::array<double, 4> twoPoint{};
    if (m_sensor->GetId() == kBlockTwoPointSensorId) {
        VarnicMeasurement* calibrated = m_sensor->FindMeasurementById(kBlockTwoPointMeasurementId);
        // Mirrors the copy in LoadSensorCalibrations: the same four parameters in the same order,
        // so a stored block loads back unchanged in meaning.
        if (VarnicMeasurementMacro* macro = calibrated ? calibrated->GetMacro() : nullptr)
            std::copy(macro->params.begin(), macro->params.begin() + 4, twoPoint.begin());
    }
    quint8 block[SensorCalBlock::Size] = {};
    SensorCalBlock::Store(*set, twoPoint, block);
    return interface->WriteUserCalibration(m_sensor->GetChannels().first()->GetId(),
                                           SensorCalBlock::Size, block);
}

// A sensor's part in a run: its sample period within its limits, whether it is connected, the
// preparation of a run, zeroing, the conversion of raw sample records and digital events, and
// the measurement mask and plug state that switch measurements on and off.
#include "datasheets/datasheet_catalog.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/model/varnic_trigger_state.h"
#include "hardware/services/hardware_services.h"
#include "hardware/services/model_root.h"
#include "transports/usb_driver.h"

#include <QThread>

namespace {

// The longest period asked of an interface for a sensor without a datasheet limit.
constexpr double kUnlimitedPeriod = 1000000.0;
// Replaces both the normal and the burst limit in GetMaxPeriod() for group 6 and two further
// sensors.
constexpr double kGroup6MaxRatePeriod = 1e-7;
// Sensors whose zeroing reads need the sensor to settle between them.
constexpr unsigned long kSettleMs = 100;

bool NeedsSettling(int id)
{
    return id == 1130 || id == 2048 || id == 21130 || id == 23012;
}

// Probes on a digital adapter port that let the adapter follow the asked period.
bool FollowsRequestedPeriod(int id)
{
    return id == 21130 || id == 23012 || id == 21131 || id == 23013;
}

} // namespace

// "Min" refers to the rate, so this is the longest period. A stored 0 means no limit: without an
// interface it is returned as it is, with one it is replaced by 1000000 before the conversion.
double VarnicSensor::GetMinPeriod() const
{
    if (!m_interface)
        return m_minRatePeriod;
    const double period = m_minRatePeriod == 0.0 ? kUnlimitedPeriod : m_minRatePeriod;
    return m_interface->ConvertValue(const_cast<VarnicSensor*>(this), period, false);
}

// The counterpart for the highest rate, thus the shortest period. With adjust set and an interface
// present, the limit is converted to a period of that interface.
double VarnicSensor::GetMaxPeriod(bool adjust, bool burst) const
{
    double period = burst ? m_maxBurstPeriod : m_maxRatePeriod;
    if (IsInGroup6() || m_id == 20300 || m_id == 20302)
        period = kGroup6MaxRatePeriod;
    if (adjust && m_interface)
        return m_interface->ConvertValue(const_cast<VarnicSensor*>(this), period, burst);
    return period;
}

// Answers 0 when the call is accepted and 1 when it is refused because the sensor is sampling. The
// period in force may differ from the one asked for, so callers should read it back.
int VarnicSensor::SetPeriod(double period)
{
    if (m_id == FixedPeriodSensorId) {
        m_requestedPeriod = m_period = 1.0;
        return 0;
    }

    IHardwareModelRoot* root = ModelRoot();
    if (IsDigitalAdapter()) {
        auto* ports =
            root ? dynamic_cast<IDigitalAdapterPorts*>(root->GetPelmorDigitalInterface(true))
                 : nullptr;
        bool follows = false;
        // One probe from the list on any of the four ports is enough to let the adapter follow the
        // asked period.
        for (int port = 0; ports && port < 4 && !follows; ++port) {
            const VarnicInterfaceChannel* channel = ports->ChannelOfAdapter(this, port);
            follows = channel && channel->GetSensor() &&
                      FollowsRequestedPeriod(channel->GetSensor()->GetId());
        }
        // Otherwise the asked period is ignored and the link decides: 0.02 or 0.01 with only a
        // second driver, 0.005 over a tunnelled transport, 0.001 in the remaining cases.
        if (!follows) {
            UsbDriver* driver = m_interface ? m_interface->GetDriver() : nullptr;
            double fixed = 0.001;
            if (m_interface && !driver && m_interface->GetSecondDriver())
                fixed = IsPhotogateAdapterId(m_id) ? 0.02 : 0.01;
            else if (driver && driver->TransportKind() == UsbDriver::TunnelledTransport)
                fixed = 0.005;
            m_requestedPeriod = m_period = fixed;
            return 0;
        }
    }

    // While the output flag is set, a change is allowed in the middle of a run, and the restart at
    // the end puts it into effect.
    const bool outputFlag = root && root->TriggerState().GetOutputFlag();
    if (!outputFlag && IsSampling())
        return 1;

    m_requestedPeriod = period;
    if (IsInGroup3() && !outputFlag && m_maxRatePeriod > period)
        m_period = m_maxRatePeriod;

    if (!m_interface) {
        m_period = period;
    } else {
        m_period = m_interface->ConvertValue(this, m_requestedPeriod, outputFlag);
        // A conversion to 0 is replaced by the default only for a sensor the user turned on; a
        // turned-off sensor keeps 0.
        if (m_period == 0.0 && IsUserTurnedOn())
            m_period = m_defaultPeriod;
        IHardwareModelRoot::AnnounceSensor(&Kestrom::IKestrom::SensorSamplePeriodChanged, this);
        // Linked sensors take over the converted period directly, without a conversion of their
        // own, so the whole group runs at the same one.
        for (Kestrom::ISensor* linked : GetLinkedSensors()) {
            auto* sensor = dynamic_cast<VarnicSensor*>(linked);
            if (!sensor)
                continue;
            sensor->m_requestedPeriod = sensor->m_period = m_period;
            IHardwareModelRoot::AnnounceSensor(&Kestrom::IKestrom::SensorSamplePeriodChanged,
                                               sensor);
        }
    }
    if (outputFlag && root)
        root->TriggerState().RestartSampling();
    return 0;
}

// A sensor may occupy several channels, and each of them must be plugged. Channels now held by
// another sensor are skipped, and holding none at all counts as not connected.
bool VarnicSensor::IsConnected() const
{
    if (m_suspended)
        return false;
    if (!m_interface)
        return m_id == UnattachedSensorId;
    bool any = false;
    for (VarnicInterfaceChannel* channel : m_channels) {
        if (!channel || channel->GetSensor() != this)
            continue;
        if (!m_interface->IsChannelPlugged(channel))
            return false;
        any = true;
    }
    return any;
}

bool VarnicSensor::IsSampling() const
{
    return IsConnected() && IHardwareModelRoot::InstanceIsSampling();
}

// Call before the first data of a run: it resets the macros, the decimation phase and the sample
// count on which ProcessRawData() builds its times.
bool VarnicSensor::PrepareSampling()
{
    for (VarnicMeasurement* measurement : m_measurements)
        measurement->PrepareForRun();
    m_preTriggerDelivered = false;
    m_stopRequested = false;
    // The flag is set before the macros are reset; Zero() uses the same order.
    SetRotaryZeroOnStart(m_macros, m_zeroOnStart);
    ResetMacros(m_macros);
    m_decimationPhase = 0;
    // Counting starts at 1 when the first sample belongs one period after the start: with a period
    // of 0.1 it is stamped 0.1 rather than 0, plus the time offset.
    m_sampleCount = m_firstSampleAtT1 ? 1 : 0;
    return m_firstSampleAtT1;
}

// Turns a block of raw bytes into records and runs the macros on them. Each block's time is the
// offset plus the sample count times the period, so blocks must arrive in order. It fails only
// when no record length is set.
bool VarnicSensor::ProcessRawData(const quint8* data, int length, bool singleRead)
{
    if (m_recordLength <= 0)
        return false;
    // With 4-byte records, 10 bytes hold 2 records; the remaining 2 bytes are dropped, not saved
    // for the next call.
    const int records = length > 0 ? length / m_recordLength : 0;
    if (m_decimation <= 0) {
        // Only whole records reach the macros: a partial tail would be read past its end.
        RunBlock(m_macros, data, records * m_recordLength, m_period,
                 m_timeOffset + m_sampleCount * m_period, singleRead);
        m_sampleCount += records;
        return true;
    }
    for (int record = 0; record < records; ++record) {
        // Keeps one record in m_decimation. The phase lives on between calls: with 3, a block of 4
        // records yields its records 0 and 3, and the next block first yields its record 2. Only
        // kept records are counted, so m_period is the distance between those.
        if (m_decimationPhase == 0) {
            RunBlock(m_macros, data + record * m_recordLength, m_recordLength, m_period,
                     m_timeOffset + m_sampleCount * m_period, singleRead);
            ++m_sampleCount;
        }
        if (++m_decimationPhase >= m_decimation)
            m_decimationPhase = 0;
    }
    return true;
}

bool VarnicSensor::ProcessDigitalEvent(const MacroDigitalEvent& event)
{
    RunEvent(m_macros, event);
    return true;
}

void VarnicSensor::FinishSampling()
{
    DrainMacros(m_macros);
}

// Answers 0.0 without an interface or during a run, which a caller cannot tell from a measured
// zero.
double VarnicSensor::ReadSingleValue(VarnicMeasurement* measurement)
{
    if (!m_interface || IHardwareModelRoot::InstanceIsSampling())
        return 0.0;
    return m_interface->ReadSingleValue(measurement);
}

// Zeroes by up to three means, depending on what the sensor supports: a tare command to its first
// channel, a reset of the rotary macros, and an offset in the user calibrations. True does not
// prove that any of them applied.
bool VarnicSensor::Zero()
{
    if (!m_interface || m_measurements.isEmpty())
        return false;
    if (m_supportsTareCmd && !m_channels.isEmpty() && m_channels.first())
        m_interface->TareSensor(m_channels.first()->GetId());

    VarnicMeasurement* first = m_measurements.first();
    // Zero on start is switched on just for this reset and then returned to its earlier setting,
    // so the user's choice survives.
    if (m_zeroOnRead) {
        ReadSingleValue(first);
        const bool zeroOnStart = GetRotaryZeroOnStart(m_macros);
        SetRotaryZeroOnStart(m_macros, true);
        ResetMacros(m_macros);
        SetRotaryZeroOnStart(m_macros, zeroOnStart);
    }

    if (m_hasOffsetZero) {
        // A single read is not possible during a run, so the tare is done without new reads or a
        // reset of the macros.
        if (IHardwareModelRoot::InstanceIsSampling()) {
            TareUserCalibrations(m_macros);
            return true;
        }
        ResetMacros(m_macros);
        // The marks cover both reads and the tare and must be cleared afterwards. For sensors that
        // need settling, the two pauses block the calling thread for 200 ms in total.
        SetSingleReadMarks(m_macros, true);
        ReadSingleValue(first);
        if (NeedsSettling(m_id))
            QThread::msleep(kSettleMs);
        ReadSingleValue(first);
        if (NeedsSettling(m_id))
            QThread::msleep(kSettleMs);
        TareUserCalibrations(m_macros);
        ResetMacros(m_macros);
        SetSingleReadMarks(m_macros, false);
        // ProcessRawData() counts the records of single reads as well, so the count is put back to
        // 0.
        m_sampleCount = 0;
        return true;
    }
    return true;
}

bool VarnicSensor::ClearZero()
{
    ClearUserCalibrations(m_macros);
    return true;
}

// Internal measurements are left out, so listeners do not hear of them.
void VarnicSensor::RaiseMeasurementEnabled(VarnicMeasurement* measurement, bool enabled)
{
    IHardwareModelRoot* root = ModelRoot();
    if (!root || measurement->IsInternal())
        return;
    Kestrom::MeasurementEventArgs args(measurement);
    if (enabled)
        root->MeasurementEnabled.Raise(*root, args);
    else
        root->MeasurementDisabled.Raise(*root, args);
}

// Switches measurements on and off according to the sensor's status bits, working only on bits
// that changed. From 0110 to 0011, bit 0100 is switched off and bit 0001 on, while 0010 is left
// alone.
void VarnicSensor::ApplyMeasurementMask()
{
    if (!m_interface || m_maskSize == 0 || !IsConnected())
        return;
    const int mask = m_interface->ReadSensorStatus(this);
    if (mask == m_lastMask)
        return;

    QVector<VarnicMeasurement*> switchedOff;
    CollectAffectedMeasurements(m_macros, m_lastMask & ~mask, switchedOff);
    for (VarnicMeasurement* measurement : switchedOff) {
        measurement->SetVisible(false);
        measurement->SetAvailable(false);
        RaiseMeasurementEnabled(measurement, false);
    }
    QVector<VarnicMeasurement*> switchedOn;
    CollectAffectedMeasurements(m_macros, mask & ~m_lastMask, switchedOn);
    for (VarnicMeasurement* measurement : switchedOn) {
        measurement->SetVisible(true);
        measurement->SetAvailable(true);
        RaiseMeasurementEnabled(measurement, true);
    }
    // Stored last, because both differences above need the previous mask.
    m_lastMask = mask;
}

void VarnicSensor::RefreshMeasurementMask()
{
    if (m_maskSize == 0 || !m_interface)
        return;
    // The inverted status makes every bit look changed, so the call below handles set and cleared
    // bits alike instead of returning early.
    m_lastMask = ~m_interface->ReadSensorStatus(this);
    ApplyMeasurementMask();
}

// One channel that reports itself unplugged makes all measurements unavailable; channels without
// plug detection have no say. Events go out even when the availability has not changed.
void VarnicSensor::UpdateMeasurementsEnabled()
{
    bool available = true;
    for (const VarnicInterfaceChannel* channel : m_channels) {
        if (channel && channel->HasPlugDetection() && !channel->GetPlugState())
            available = false;
    }
    for (VarnicMeasurement* measurement : m_measurements) {
        measurement->SetAvailable(available);
        RaiseMeasurementEnabled(measurement, available);
    }
}

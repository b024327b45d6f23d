// A measurement's calibration face: its two-point calibration, the calibration an optical
// dissolved-oxygen sensor performs on command, and its polynomial calibrations with the sensor
// slots they are copied into.
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "hardware/macros/computed_macros.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/polynomial_cal_set.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/services/hardware_services.h"
#include "hardware/services/model_root.h"

#include <algorithm>

namespace {

// Interfaces that keep a user calibration in the sensor.
constexpr int kCalibratingInterfaceGroup = 1;
// The sensor that keeps its two calibration points in its polynomial block.
constexpr int kBlockCalibratedSensor = 263;
// SaveCalibrationToSensor looks up the sensor's measurement with this id when the calibration
// belongs in the polynomial block.
constexpr int kPolynomialMeasurementId = 1;
// Keys 0 to 3 are the sensor's slots and user calibrations start at 4, so this must stay equal to
// kSensorSlots, and the list in GetSensorCalibrationKeys must match both.
constexpr int kFirstUserKey = 4;
constexpr int kSensorSlots = 4;
// Commands of the dissolved-oxygen sensor's own calibration.
constexpr quint8 kOdoZeroPoint = '1';
// A character code, not the number 0: the sensor is sent the one byte '0'.
constexpr quint8 kOdoFullPoint = '0';
constexpr quint8 kOdoSecondPoint = '2';
constexpr quint16 kOdoRestoreCommand = 48;
// The setters compare against this with ==, so a value such as 99.9 is refused rather than rounded
// to full.
constexpr double kOdoFull = 100.0;

} // namespace

// Null without a macro or when the macro has no polynomial calibrations, which the callers take as
// "not supported". The set belongs to the macro and the pointer is not const, so the setters
// change the macro's own set through it.
PolynomialCalSet* VarnicMeasurement::PolynomialSet() const
{
    return m_macro ? m_macro->polyCal.get() : nullptr;
}

// Null when there is no macro or it is of another kind, since dynamic_cast of a null pointer gives
// null. Callers use this as the test for two-point calibration.
VarnicMacroSimpleCal* VarnicMeasurement::TwoPoint() const
{
    return dynamic_cast<VarnicMacroSimpleCal*>(m_macro.get());
}

// Returns the interface only together with the id of the sensor's first channel. On null,
// channelId keeps the caller's value and must not be used.
VarnicInterface* VarnicMeasurement::SensorInterface(int& channelId) const
{
    VarnicInterface* interface = m_sensor ? m_sensor->GetInterface() : nullptr;
    if (!interface || m_sensor->GetChannels().isEmpty() || !m_sensor->GetChannels().first())
        return nullptr;
    channelId = m_sensor->GetChannels().first()->GetId();
    return interface;
}

// Accepts null and answers false for it, so callers can pass an interface lookup straight in.
bool VarnicMeasurement::InCalibrationGroup(const VarnicInterface* interface) const
{
    return interface &&
           HardwareCatalog().IsInterfaceInGroup(interface->GetKind(), kCalibratingInterfaceGroup);
}

// True means that an interface and a channel were found and the byte was handed over; it does not
// say that the sensor carried out the command.
bool VarnicMeasurement::WriteSensorByte(quint8 byte)
{
    int channelId = 0;
    VarnicInterface* interface = SensorInterface(channelId);
    if (!interface)
        return false;
    interface->WriteSensorData(channelId, 1, &byte);
    return true;
}

// The meaning of other depends on kind: the previously active key for Added and Activated, the
// slot for CopiedToSensor, and the key itself again for Renamed and Deleted.
void VarnicMeasurement::AnnouncePolynomialChange(int kind, int key, int other)
{
    Kestrom::PolynomialCalibrationChangedEventArgs args(this, kind, key, other);
    IHardwareModelRoot::Announce(&Kestrom::IKestrom::PolynomialCalibrationChanged, args);
}

// For the user's calibration flags the answer is 1 when calFlags[1] and calFlags[3] are both set,
// 2 when only calFlags[1] is, 3 when only calFlags[3] is, and 0 when neither is. A factory
// calibration counts as 0 whatever its flags, and a sensor that calibrates itself reports 3.
int VarnicMeasurement::GetTwoPointState() const
{
    if (m_ysiCalibration)
        return 3;
    const VarnicMacroSimpleCal* cal = TwoPoint();
    if (!cal || cal->factory)
        return 0;
    if (cal->calFlags[1])
        return cal->calFlags[3] ? 1 : 2;
    return cal->calFlags[3] ? 3 : 0;
}

// The user's points lie in params[0..3] as raw, value, raw, value. A sensor that calibrates itself
// keeps no points here, so its fixed 0 is reported; on false the outputs are untouched.
bool VarnicMeasurement::GetPoint1(double& raw, double& value) const
{
    if (m_ysiCalibration) {
        raw = value = 0.0;
        return true;
    }
    const VarnicMacroSimpleCal* cal = TwoPoint();
    if (!cal)
        return false;
    raw = cal->params[0];
    value = cal->params[1];
    return true;
}

// The second point is params[2] and params[3]. For the self-calibrating sensor both numbers are
// the fixed 100.
bool VarnicMeasurement::GetPoint2(double& raw, double& value) const
{
    if (m_ysiCalibration) {
        raw = value = kOdoFull;
        return true;
    }
    const VarnicMacroSimpleCal* cal = TwoPoint();
    if (!cal)
        return false;
    raw = cal->params[2];
    value = cal->params[3];
    return true;
}

// params[4..7] hold the datasheet's points in the same order as the user's. ReadDefinitionMacro
// fills them and RestoreFactoryCalibration copies them back.
bool VarnicMeasurement::GetFactoryPoints(double& raw1, double& value1, double& raw2,
                                         double& value2) const
{
    const VarnicMacroSimpleCal* cal = TwoPoint();
    if (!cal)
        return false;
    raw1 = cal->params[4];
    value1 = cal->params[5];
    raw2 = cal->params[6];
    value2 = cal->params[7];
    return true;
}

// Needs a two-point macro and an interface. Sensor 263 then qualifies whatever group its interface
// is in, because SaveCalibrationToSensor sends its points to the polynomial block instead of the
// interface's user calibration.
bool VarnicMeasurement::CanCalibrate() const
{
    const VarnicInterface* interface = m_sensor ? m_sensor->GetInterface() : nullptr;
    if (!TwoPoint() || !interface)
        return false;
    return m_sensor->GetId() == kBlockCalibratedSensor || InCalibrationGroup(interface);
}

// With ofFirstInput the unit is that of the measurement behind the macro's first input. A missing
// macro, an empty input list, a null entry or an input without a measurement each give the no-unit
// text.
void VarnicMeasurement::GetUnitName(QString& out, bool ofFirstInput) const
{
    const VarnicMeasurement* owner = this;
    if (ofFirstInput) {
        owner = m_macro && !m_macro->inputs.isEmpty() && m_macro->inputs.first()
                    ? m_macro->inputs.first()->measurement
                    : nullptr;
        if (!owner) {
            out = IHardwareModelRoot::NoUnitText();
            return;
        }
    }
    const int unit = owner->m_unitType;
    if (unit == CustomUnit)
        out = m_customUnitName;
    else if (unit == -1)
        out = IHardwareModelRoot::NoUnitText();
    else
        out = HardwareStrings().UnitName(unit);
}

// Returns 0 without a set, but 0 is also the key of the first sensor slot, so the answer alone
// does not show that a set exists.
int VarnicMeasurement::GetActivePolynomialId() const
{
    const PolynomialCalSet* set = PolynomialSet();
    return set ? set->activeId : 0;
}

bool VarnicMeasurement::GetUseRawValues() const
{
    const PolynomialCalSet* set = PolynomialSet();
    return set && set->useRawValues;
}

// Lists the four slots whether or not they hold a record, so a key from here can still fail in
// GetPolynomialCoefficients. Without a set the list is left as it was and the count is 0.
int VarnicMeasurement::GetSensorCalibrationKeys(QList<int>& out) const
{
    if (!PolynomialSet())
        return 0;
    out = {0, 1, 2, 3};
    return kSensorSlots;
}

int VarnicMeasurement::GetUserCalibrationKeys(QList<int>& out) const
{
    const PolynomialCalSet* set = PolynomialSet();
    if (!set)
        return 0;
    // Cleared only once a set is known to exist, so when 0 is returned for a missing set, out
    // keeps its old content.
    out.clear();
    for (int key : set->Calibrations().keys()) {
        if (key >= kFirstUserKey)
            out.append(key);
    }
    return int(out.size());
}

bool VarnicMeasurement::GetPolynomialName(int key, QString& out) const
{
    const PolynomialCalSet* set = PolynomialSet();
    if (!set)
        return false;
    if (const PolynomialCal* record = set->Find(key)) {
        out = record->name;
        return true;
    }
    if (key >= kFirstUserKey)
        return false;
    out = IHardwareModelRoot::CalibrationPointText();
    out.replace(QStringLiteral("%1"), QString::number(key));
    return true;
}

// Fails without a set or a record and then leaves out unchanged; the unit and date getters below
// follow the same rule.
bool VarnicMeasurement::GetPolynomialCoefficients(int key, QList<double>& out) const
{
    const PolynomialCalSet* set = PolynomialSet();
    const PolynomialCal* record = set ? set->Find(key) : nullptr;
    if (!record)
        return false;
    out = record->coefficients;
    return true;
}

bool VarnicMeasurement::GetPolynomialUnits(int key, int& indUnits, int& depUnits) const
{
    const PolynomialCalSet* set = PolynomialSet();
    const PolynomialCal* record = set ? set->Find(key) : nullptr;
    if (!record)
        return false;
    indUnits = record->indUnits;
    depUnits = record->depUnits;
    return true;
}

bool VarnicMeasurement::GetPolynomialDateTime(int key, QDateTime& out) const
{
    const PolynomialCalSet* set = PolynomialSet();
    const PolynomialCal* record = set ? set->Find(key) : nullptr;
    if (!record)
        return false;
    out = record->dateTime;
    return true;
}

// On a self-calibrating sensor this is a command, not a stored point: raw is ignored, value 0
// sends '1', value 100 sends '0' and other values are refused. Otherwise the point changes only in
// the macro, and reaches the sensor through SaveCalibrationToSensor.
bool VarnicMeasurement::SetPoint1(double raw, double value)
{
    if (m_ysiCalibration) {
        if (value == 0.0)
            return WriteSensorByte(kOdoZeroPoint);
        if (value == kOdoFull)
            return WriteSensorByte(kOdoFullPoint);
        return false;
    }
    VarnicMacroSimpleCal* cal = TwoPoint();
    if (!cal)
        return false;
    cal->params[0] = raw;
    cal->params[1] = value;
    return true;
}

// The self-calibrating sensor accepts only 100 here and is sent '2', which differs from the '0'
// that SetPoint1 sends for the same value.
bool VarnicMeasurement::SetPoint2(double raw, double value)
{
    if (m_ysiCalibration)
        return value == kOdoFull && WriteSensorByte(kOdoSecondPoint);
    VarnicMacroSimpleCal* cal = TwoPoint();
    if (!cal)
        return false;
    cal->params[2] = raw;
    cal->params[3] = value;
    return true;
}

bool VarnicMeasurement::RestoreFactoryCalibration()
{
    if (m_ysiCalibration) {
        // The sensor restores its own calibration; the answer stays false whatever it says.
        if (m_sensor)
            m_sensor->ExecuteODOWriteCmd(kOdoRestoreCommand, nullptr, 0, nullptr);
        return false;
    }
    VarnicMacroSimpleCal* cal = TwoPoint();
    if (!cal)
        return false;
    // Overwrites the user's points with the factory ones. Factory params[4..7] of 0, 1, 10, 20
    // make point 1 (0, 1) and point 2 (10, 20), and the factory copy itself stays intact.
    std::copy(cal->params.begin() + 4, cal->params.begin() + 8, cal->params.begin());
    if (!m_sensor)
        return true;
    // A calibration kept in the sensor has to be erased as well, so the result is then that of the
    // erase. Without a sensor, or outside the group, changing the macro is enough.
    if (InCalibrationGroup(m_sensor->GetInterface()))
        return ClearSensorCalibration();
    return true;
}

bool VarnicMeasurement::SaveCalibrationToSensor()
{
    if (!m_sensor)
        return false;
    // Sensor 263 and sensors whose measurement has no two-point macro keep their calibration in
    // the polynomial block. The measurement with id 1 writes it, which may be a different object
    // from this one; if the sensor has none, the save fails.
    if (m_sensor->GetId() == kBlockCalibratedSensor || !TwoPoint()) {
        VarnicMeasurement* polynomial = m_sensor->FindMeasurementById(kPolynomialMeasurementId);
        return polynomial && polynomial->StoreSensorCalibrations();
    }
    int channelId = 0;
    VarnicInterface* interface = SensorInterface(channelId);
    if (!InCalibrationGroup(interface))
        return false;
    // The interface collects the calibration from the sensor's measurements itself.
    return interface->WriteUserCalibration(channelId, 0, nullptr);
}

// With no usable interface, or one outside the calibrating group, there is nothing to erase, and
// that counts as success.
bool VarnicMeasurement::ClearSensorCalibration()
{
    int channelId = 0;
    VarnicInterface* interface = SensorInterface(channelId);
    if (!InCalibrationGroup(interface))
        return true;
    return interface->ClearChannelRecord(channelId);
}

bool VarnicMeasurement::SetUseRawValues()
{
    PolynomialCalSet* set = PolynomialSet();
    if (!set)
        return false;
    set->useRawValues = true;
    return true;
}

bool VarnicMeasurement::ClearUseRawValues()
{
    PolynomialCalSet* set = PolynomialSet();
    if (!set)
        return false;
    set->useRawValues = false;
    return true;
}

// Returns the key that the set gave the record, which callers should use from then on in place of
// requestedKey. Without a set the answer is 0 and nothing is announced.
int VarnicMeasurement::AddPolynomialCalibration(const QString& name,
                                                const QList<double>& coefficients, int indUnits,
                                                int depUnits, const QDateTime& dateTime,
                                                bool activate, int requestedKey)
{
    PolynomialCalSet* set = PolynomialSet();
    if (!set)
        return 0;
    // Read before the set is changed, because activating the new record replaces activeId and the
    // event has to carry the old one.
    const int previous = set->activeId;
    PolynomialCal record;
    record.name = name;
    record.dateTime = dateTime;
    record.indUnits = indUnits;
    record.depUnits = depUnits;
    record.coefficients = coefficients;
    const int key = set->Add(record, requestedKey);
    if (activate)
        set->Activate(key);
    AnnouncePolynomialChange(Kestrom::PolynomialCalibrationChangedEventArgs::Added, key, previous);
    return key;
}

// The event carries both the requested key and the key that was active before, so previous is
// taken before Activate runs.
bool VarnicMeasurement::ActivatePolynomialCalibration(int key)
{
    PolynomialCalSet* set = PolynomialSet();
    if (!set)
        return false;
    const int previous = set->activeId;
    const bool result = set->Activate(key);
    AnnouncePolynomialChange(Kestrom::PolynomialCalibrationChangedEventArgs::Activated, key,
                             previous);
    return result;
}

bool VarnicMeasurement::RenamePolynomialCalibration(int key, const QString& name)
{
    PolynomialCalSet* set = PolynomialSet();
    const PolynomialCal* found = set ? set->Find(key) : nullptr;
    if (!found)
        return false;
    // Works on a copy because found points into the set. Only the name differs, so coefficients,
    // units and date are stored again as they were.
    PolynomialCal record = *found;
    record.name = name;
    set->Set(key, record);
    AnnouncePolynomialChange(Kestrom::PolynomialCalibrationChangedEventArgs::Renamed, key, key);
    return true;
}

// Sensor slots cannot be deleted here: keys 0 to 3 are refused before the set is touched.
bool VarnicMeasurement::DeletePolynomialCalibration(int key)
{
    PolynomialCalSet* set = PolynomialSet();
    if (!set || key < kFirstUserKey)
        return false;
    set->Remove(key);
    AnnouncePolynomialChange(Kestrom::PolynomialCalibrationChangedEventArgs::Deleted, key, key);
    return true;
}

// The source must be a user calibration or key -1, and the slot 0 to 3. All checks come before the
// first change, so a refused copy leaves both the set and the sensor as they were.
bool VarnicMeasurement::CopyPolynomialToSensorSlot(int sourceKey, int slot)
{
    PolynomialCalSet* set = PolynomialSet();
    if (!set || (sourceKey < kFirstUserKey && sourceKey != -1) || slot < 0 ||
        slot >= kSensorSlots)
        return false;
    if (!m_sensor || !m_sensor->GetInterface())
        return false;
    // Without a record to copy the sensor's slot would only be erased: nothing changes.
    const PolynomialCal* source = set->Find(sourceKey);
    if (!source)
        return false;
    // The set is changed and the event sent before the sensor is written. A false result from the
    // last step therefore means that the write failed, while the slot in memory already holds the
    // copy.
    set->Set(slot, *source);
    AnnouncePolynomialChange(Kestrom::PolynomialCalibrationChangedEventArgs::CopiedToSensor,
                             sourceKey, slot);
    return StoreSensorCalibrations();
}

// The text is kept only for the custom type. With another code it is ignored and an earlier custom
// name stays in place.
void VarnicMeasurement::SetCustomText(int code, const QString& text)
{
    m_measType = code;
    if (code == CustomMeasType)
        m_customTypeName = text;
}

// Replaces the default as well as the current unit, so the default from the datasheet is gone
// afterwards.
void VarnicMeasurement::SetUnitCode(int unit)
{
    m_unitType = m_defaultUnit = unit;
}

void VarnicMeasurement::SetCustomUnitText(const QString& text)
{
    m_unitType = m_defaultUnit = CustomUnit;
    m_customUnitName = text;
}

// A sensor's element in the hardware part of a document, so that an opened experiment brings back
// the sensor under its saved identity and its measurements under theirs.
#include "datasheets/catalog_xml.h"
#include "datasheets/datasheet_catalog.h"
#include "foundation/locale_settings.h"
#include "foundation/xml_helpers.h"
#include "hardware/macros/computed_macros.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/services/hardware_services.h"
#include "hardware/services/model_root.h"

#include <QDomDocument>

#include <algorithm>
#include <limits>

namespace {

// Writes a sensor to its XML element, reads it back, and sets up the gain, encoder, wheel and
// timing features that its ID selects. Load() does not read the ID but depends on it in several
// checks, so m_id has to be right beforehand; LoadState() is the method that takes it from the
// element. What Load() reads passes on through SetResolution(), SetWheelDistance() and
// SetTimingConfiguration(), which carry the values into macros and measurements.
// ConfigureForInterface() lays down defaults for the same members, so running it after Load()
// would overwrite a saved wheel distance.
const QString kSensorIdAttribute = QStringLiteral("ID");
const QString kSensorPeriodAttribute = QStringLiteral("SamplePeriod");
const QString kSensorNameAttribute = QStringLiteral("Name");
const QString kSensorEuidAttribute = QStringLiteral("EUID");
const QString kSensorGainAttribute = QStringLiteral("SensorGain");
const QString kSensorResolutionAttribute = QStringLiteral("SensorResolution");
const QString kSensorWheelAttribute = QStringLiteral("DistanceForFullRotation");
const QString kSensorTimingTypeAttribute = QStringLiteral("UKTimingConfigurationType");
const QString kSensorTimingMaskAttribute = QStringLiteral("UKTimingConfigurationMeasMask");
const QString kSensorZeroOnStartAttribute = QStringLiteral("SensorZeroOnStart");
const QString kSensorTurnedOnAttribute = QStringLiteral("UserTurnedSensorOn");
const QString kSensorIseAttribute = QStringLiteral("ConfiguredISEID");
const QString kSensorMeasurementElement = QStringLiteral("Measurement");
// The timing type that stands for no timing configuration.
constexpr int kNoTimingConfiguration = 32;

// For these sensors Load() drops the saved period and puts m_defaultPeriod in its place.
bool SensorKeepsDefaultPeriod(int id)
{
    return id == 1128 || id == 1129;
}

// Rotary encoders count in steps of a turn; the wheel sensors turn a wheel of known size.
bool IsRotaryEncoderId(int id)
{
    return id == 21131 || id == 23013;
}

// Sensor 2047 has a wheel distance but no list to choose from, so it appears only in
// HasWheelDistance().
bool HasWheelChoices(int id)
{
    return id == 1131 || IsRotaryEncoderId(id);
}

bool HasWheelDistance(int id)
{
    return id == 2047 || HasWheelChoices(id);
}

// This value and the next are measurement IDs used to look up a macro; kWheelConstType is a
// measurement type, used to find the constant of sensor 2047.
constexpr int kDegreesPerCountMeasurement = 11;
constexpr int kWheelMeasurement = 7;
constexpr int kWheelConstType = 3;
// Equals choice 3 of WheelChoices(), so GetWheelIndex() answers 3 while this default is in force.
constexpr double kDefaultWheelDistance = 0.15;
// The universal interfaces of this kind offer one more gain step to the voltage sensors.
constexpr int kExtendedGainInterfaceKind = 13;
// On this legacy interface the gain depends on the channel the sensor sits on.
constexpr int kChannelGainInterfaceKind = 10;
constexpr int kFixedGainChannelId = 2;
constexpr int kTwoInputRangeSensorA = 235;
constexpr int kTwoInputRangeSensorB = 243;

// Pairs of choice index and distance. GetWheelIndex() falls back to the last entry, so the one
// with distance 0.0 has to stay at the end.
const QList<QPair<int, double>>& WheelChoices()
{
    static const QList<QPair<int, double>> wheels{{0, 0.0789}, {1, 0.03}, {2, 0.09},
                                                  {3, 0.15},   {4, 0.175}, {5, 0.0}};
    return wheels;
}

// The part of a raw measurement's name that names its gain step.
QString GainStepName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("10x");
    case 2:
        return QStringLiteral("100x");
    // Code 0 and any unknown code count as the lowest step.
    default:
        return QStringLiteral("1x");
    }
}

// Documents written before the settings carried a version zeroed only these sensors on start.
bool SensorKeptZeroOnStartInOldSettings(int id)
{
    return id == 131 || id == 206 || id == 208 || id == 1131;
}

} // namespace

// The element must already belong to a document, because the measurement elements are created
// through its ownerDocument().
bool VarnicSensor::Save(QDomElement& sensorElement) const
{
    sensorElement.setAttribute(kSensorIdAttribute, m_id);
    sensorElement.setAttribute(kSensorPeriodAttribute, m_period);
    sensorElement.setAttribute(kSensorNameAttribute, m_name);
    sensorElement.setAttribute(kSensorEuidAttribute, m_uuid.toString());
    sensorElement.setAttribute(kSensorGainAttribute, m_gain1);
    sensorElement.setAttribute(kSensorResolutionAttribute, m_resolution);
    sensorElement.setAttribute(kSensorWheelAttribute, m_wheelDistance);
    // With no timing configuration both attributes are left out. Load() tests for the type
    // attribute, so such a sensor comes back with its measurements untouched by
    // SetTimingConfiguration().
    if (m_timingType != kNoTimingConfiguration) {
        sensorElement.setAttribute(kSensorTimingTypeAttribute, m_timingType);
        sensorElement.setAttribute(kSensorTimingMaskAttribute, m_timingMask);
    }
    XmlWriteBool(sensorElement, kSensorZeroOnStartAttribute, m_zeroOnStart);
    XmlWriteBool(sensorElement, kSensorTurnedOnAttribute, m_userTurnedOn);
    // The loop does not stop at a match: if several ISE measurements are enabled and not internal,
    // the last in the list is the one written.
    const VarnicMeasurement* ise = nullptr;
    for (const VarnicMeasurement* measurement : m_measurements) {
        if (measurement->IsISE() && measurement->IsDataEnabled() && !measurement->IsInternal())
            ise = measurement;
    }
    if (ise)
        sensorElement.setAttribute(kSensorIseAttribute, ise->GetMeasurementId());
    QDomDocument document = sensorElement.ownerDocument();
    // Internal measurements are written too, so their elements are there for Load() to match by
    // ID.
    for (const VarnicMeasurement* measurement : m_measurements) {
        QDomElement child = document.createElement(kSensorMeasurementElement);
        measurement->Save(child);
        sensorElement.appendChild(child);
    }
    return true;
}

// Numbers are read without a check, so a missing or malformed attribute becomes 0. The period goes
// straight into m_period, without the conversion by the interface that SetPeriod() makes.
bool VarnicSensor::Load(const QDomElement& sensorElement)
{
    m_period = sensorElement.attribute(kSensorPeriodAttribute).toDouble();
    m_uuid = QUuid(sensorElement.attribute(kSensorEuidAttribute));
    // A name saved under another language is ignored and the sensor keeps the name it has.
    if (ZLocaleSettings::Instance().DocumentLanguageMatches())
        m_name = sensorElement.attribute(kSensorNameAttribute);
    m_gain1 = sensorElement.attribute(kSensorGainAttribute).toInt();
    m_resolution = sensorElement.attribute(kSensorResolutionAttribute).toInt();
    m_wheelDistance = sensorElement.attribute(kSensorWheelAttribute).toDouble();
    XmlReadBool(sensorElement, kSensorZeroOnStartAttribute, m_zeroOnStart);
    XmlReadBool(sensorElement, kSensorTurnedOnAttribute, m_userTurnedOn);
    // Has to follow the reading of the period above, which it overrides.
    if (SensorKeepsDefaultPeriod(m_id))
        m_period = m_defaultPeriod;
    // For settings older than version 1 the saved flag counts only for the listed sensors: sensor
    // 206 keeps what was read, while sensor 1128 gets false. Without a root the flag stays as
    // read.
    const IHardwareModelRoot* root = ModelRoot();
    if (root && root->SettingsVersion() < 1 && !SensorKeptZeroOnStartInOldSettings(m_id))
        m_zeroOnStart = false;
    // The members already hold these values; the calls are needed to bring the macros and the
    // wheel constant into line with them.
    SetResolution(m_resolution);
    SetWheelDistance(m_wheelDistance);

    // Saved measurements are matched by ID, not by position. An element whose ID is not a number
    // or is unknown to this sensor is skipped, and measurements without an element keep their
    // current state.
    for (QDomElement child = sensorElement.firstChildElement(kSensorMeasurementElement);
         !child.isNull(); child = child.nextSiblingElement(kSensorMeasurementElement)) {
        bool ok = false;
        const int measurementId = child.attribute(kSensorIdAttribute).toInt(&ok);
        if (VarnicMeasurement* measurement = ok ? FindMeasurementById(measurementId) : nullptr)
            measurement->Load(child);
    }
    // Comes after the measurements are loaded, so the timing configuration has the last word here
    // on which of them are internal and visible.
    if (sensorElement.hasAttribute(kSensorTimingTypeAttribute)) {
        SetTimingConfiguration(sensorElement.attribute(kSensorTimingTypeAttribute).toInt(),
                               sensorElement.attribute(kSensorTimingMaskAttribute).toInt());
    }
    return true;
}

// Restores only identity and name. Unlike Load() it takes the name whatever the document's
// language.
bool VarnicSensor::LoadState(const QDomElement& sensorElement)
{
    m_id = sensorElement.attribute(kSensorIdAttribute).toInt();
    m_uuid = QUuid(sensorElement.attribute(kSensorEuidAttribute));
    m_name = sensorElement.attribute(kSensorNameAttribute);
    return true;
}

// The ID must be set, and on an interface with channel-dependent gain the sensor must already sit
// on its channel, or SetupGainRanges() finds no ranges.
void VarnicSensor::ConfigureForInterface()
{
    SetupGainRanges();
    if (IsRotaryEncoderId(m_id)) {
        m_isRotaryEncoder = true;
        m_resolution = 360;
    }
    SetWheelDistance(kDefaultWheelDistance);
    if (HasWheelChoices(m_id)) {
        m_hasWheelList = true;
        m_wheels = WheelChoices();
    }
}

// Fills m_gains with the factors on offer. The gain members hold a step, which is an index into
// that list: with {1, 10, 100}, step 2 means 100x.
void VarnicSensor::SetupGainRanges()
{
    m_gains.clear();
    // This interface kind settles the matter alone: the method returns before the group rules
    // below, even when no channel is found and m_gains stays empty.
    if (m_interface && m_interface->GetKind() == kChannelGainInterfaceKind) {
        const VarnicInterfaceChannel* channel = m_interface->FindChannelOfSensor(this);
        if (!channel)
            return;
        if (channel->GetId() == kFixedGainChannelId) {
            m_hasGainRanges = true;
            m_maxGain = 1;
            m_gains = {1};
            m_gain1 = 0;
        } else if (channel->GetType() == VarnicInterfaceChannel::TypeQJAnalog) {
            m_hasGainRanges = true;
            m_maxGain = 10;
            m_gains = {1, 10};
            // Only steps 0 and 1 exist here, so a step of 2 from a wider range is cut to 1, which
            // is 10x.
            m_gain1 = std::min(m_gain1, 1);
        }
        return;
    }
    if (IsInGroup6()) {
        m_hasGainRanges = true;
        m_maxGain = 100;
        m_gains = {1, 10, 100};
        if (m_interface && m_interface->GetKind() == kExtendedGainInterfaceKind) {
            m_maxGain = 1000;
            m_gains.append(1000);
        }
        return;
    }
    // These two sensors have two inputs, each with its own step in m_gain1 and m_gain2;
    // ApplyGainRange() connects them one by one.
    if (IsInGroup3() && (m_id == kTwoInputRangeSensorA || m_id == kTwoInputRangeSensorB)) {
        m_hasGainRanges = true;
        m_rangeKind = 2;
        m_maxGain = 100;
        m_gains = {1, 10, 100};
    }
}

// Makes the calculated voltage read from the raw measurement of the chosen gain step by replacing
// input 0 of its macro. Macros are found by parts of their measurement names, so renaming those
// measurements breaks the link. Sensors without switchable ranges pass through unchanged, and the
// answer is true in every case.
bool VarnicSensor::ApplyGainRange()
{
    const auto nameContains = [](const VarnicMeasurementMacro* macro, const QString& text) {
        return macro->measurement && macro->measurement->GetName().contains(text);
    };
    // Answers the first accepted macro at or after start, or nullptr; empty slots in the list are
    // skipped.
    const auto firstFrom = [this](int start, const auto& accept) -> VarnicMeasurementMacro* {
        for (int i = std::max(start, 0); i < m_macros.size(); ++i) {
            if (m_macros[i] && accept(m_macros[i]))
                return m_macros[i];
        }
        return nullptr;
    };
    // If either macro is missing, or the voltage macro has no inputs, the existing connection
    // stays.
    const auto connect = [](VarnicMeasurementMacro* voltage, VarnicMeasurementMacro* range) {
        if (voltage && range && !voltage->inputs.isEmpty())
            voltage->inputs[0] = range;
    };

    if (IsInGroup6()) {
        const QString rangeName = m_gain1 == 1   ? QStringLiteral("V10X")
                                  : m_gain1 == 2 ? QStringLiteral("V100X")
                                                 : QStringLiteral("V1X");
        connect(firstFrom(0,
                          [&](const VarnicMeasurementMacro* m) {
                              return nameContains(m, QStringLiteral("Voltage"));
                          }),
                firstFrom(0, [&](const VarnicMeasurementMacro* m) {
                    return nameContains(m, rangeName);
                }));
        return true;
    }
    if (!IsInGroup3() || (m_id != kTwoInputRangeSensorA && m_id != kTwoInputRangeSensorB))
        return true;
    for (int input = 1; input <= 2; ++input) {
        const int code = input == 1 ? m_gain1 : m_gain2;
        // The input number stands directly before the step name: input 2 at step 1 looks for
        // "210x", input 1 at step 0 for "11x".
        const QString rangeName = QString::number(input) + GainStepName(code);
        const QString voltageName = QStringLiteral("Voltage %1").arg(input);
        // The search for input 2 begins halfway: with 8 measurements input 1 starts at macro 0 and
        // input 2 at macro 4.
        const int start = (input - 1) * (int(m_measurements.size()) / 2);
        VarnicMeasurementMacro* voltage =
            firstFrom(start, [&](const VarnicMeasurementMacro* m) {
                // The name alone is not enough; the type check keeps other macros whose names
                // contain the same text from being rewired.
                return nameContains(m, voltageName) &&
                       dynamic_cast<const VarnicMacroSimpleCal*>(m) != nullptr;
            });
        VarnicMeasurementMacro* range = firstFrom(
            0, [&](const VarnicMeasurementMacro* m) { return nameContains(m, rangeName); });
        connect(voltage, range);
    }
    return true;
}

// Stores the counts per turn and gives the macro the degrees per count: 360 counts give 1.0, 1440
// give 0.25. Sensors other than rotary encoders are left alone.
void VarnicSensor::SetResolution(int countsPerTurn)
{
    if (!IsRotaryEncoderId(m_id))
        return;
    m_resolution = countsPerTurn;
    if (VarnicMeasurementMacro* macro =
            FindMacroByMeasurementId(m_macros, kDegreesPerCountMeasurement)) {
        // A resolution of 0 gives an infinite step, as an element without one always has.
        macro->params[0] = countsPerTurn != 0
                               ? 360.0 / countsPerTurn
                               : std::numeric_limits<double>::infinity();
    }
}

// Depending on the sensor, the distance goes into a measurement's constant or into a macro
// parameter. Sensors without a wheel ignore the call.
void VarnicSensor::SetWheelDistance(double distance)
{
    if (!HasWheelDistance(m_id))
        return;
    m_wheelDistance = distance;
    if (m_id == 2047) {
        if (VarnicMeasurement* constant = FindMeasurementByType(kWheelConstType))
            constant->SetConstant(distance);
        return;
    }
    // Encoders work in degrees, so their macro gets the distance per degree: 0.15 for a full turn
    // becomes about 0.000417. Sensor 1131 gets the full distance.
    if (VarnicMeasurementMacro* macro = FindMacroByMeasurementId(m_macros, kWheelMeasurement))
        macro->params[0] = IsRotaryEncoderId(m_id) ? distance / 360.0 : distance;
}

int VarnicSensor::GetWheelIndex() const
{
    for (const auto& wheel : WheelChoices()) {
        // The comparison is exact, so a distance that differs even slightly from a listed one ends
        // in the fallback, index 5.
        if (wheel.second == m_wheelDistance)
            return wheel.first;
    }
    return WheelChoices().last().first;
}

// Shows the measurements that the datasheet assigns to this timing type and hides the others.
// Datasheet measurements without a UKTimingMask are not touched. Type and mask are stored first,
// so they are kept even when the catalog has no element for the sensor.
void VarnicSensor::SetTimingConfiguration(int type, int mask)
{
    m_timingType = type;
    m_timingMask = mask;
    QDomElement datasheet;
    if (!HardwareCatalog().SensorElement(m_id, datasheet))
        return;
    const IHardwareModelRoot* root = ModelRoot();
    const bool loading = root && root->IsLoadingSettings();
    // Brings the type into 0 to 31, since shifting a 32-bit value by a negative count or by 32 and
    // more is undefined. Type 3 gives bit 8, type 35 the same, and -1 selects bit 31.
    const quint32 bit = 1u << (((type % 32) + 32) % 32);
    for (QDomElement child = datasheet.firstChildElement(kSensorMeasurementElement);
         !child.isNull(); child = child.nextSiblingElement(kSensorMeasurementElement)) {
        if (!child.hasAttribute(QStringLiteral("UKTimingMask")))
            continue;
        bool ok = false;
        const int position = child.attribute(kSensorIdAttribute).toInt(&ok);
        // These datasheets number measurements by list position; one past the list means nothing.
        if (!ok || position < 0 || position >= m_measurements.size())
            continue;
        VarnicMeasurement* measurement = m_measurements[position];
        const auto usedBy =
            quint32(child.attribute(QStringLiteral("UKTimingMask")).toLongLong(nullptr, 0));
        // The type's bit only makes a measurement eligible; it is shown when the mask also
        // contains its kind. An eligible one outside the mask keeps its present state.
        if (usedBy & bit) {
            const int kind = CatalogXml::TimingKindBit(child.attribute(QStringLiteral("MeasType")));
            if (measurement->IsInternal() && (mask & kind)) {
                measurement->SetInternal(false);
                measurement->SetVisible(true);
                // During loading the measurement is shown without an announcement. Otherwise
                // listeners hear of it once it is already public and visible.
                if (!loading) {
                    Kestrom::MeasurementAddedEventArgs args(measurement, false);
                    IHardwareModelRoot::Announce(&Kestrom::IKestrom::MeasurementAdded, args);
                }
            }
        } else if (!measurement->IsInternal()) {
            // The removal is announced before the measurement turns internal, so listeners still
            // see it in its public state.
            Kestrom::MeasurementRemovedEventArgs args(measurement, false);
            IHardwareModelRoot::Announce(&Kestrom::IKestrom::MeasurementRemoved, args);
            measurement->SetInternal(true);
            measurement->SetVisible(false);
        }
    }
}

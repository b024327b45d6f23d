// A sensor's element in the hardware part of a document, so that an opened experiment brings back
// the sensor under its saved identity and its measurements under theirs.
#include "foundation/locale_settings.h"
#include "foundation/xml_helpers.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/root/varnic_hardware.h"

#include <QDomDocument>

namespace {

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

bool SensorKeepsDefaultPeriod(int id)
{
    return id == 1128 || id == 1129;
}

// Documents written before the settings carried a version zeroed only these sensors on start.
bool SensorKeptZeroOnStartInOldSettings(int id)
{
    return id == 131 || id == 206 || id == 208 || id == 1131;
}

} // namespace

bool VarnicSensor::Save(QDomElement& sensorElement) const
{
    sensorElement.setAttribute(kSensorIdAttribute, m_id);
    sensorElement.setAttribute(kSensorPeriodAttribute, m_period);
    sensorElement.setAttribute(kSensorNameAttribute, m_name);
    sensorElement.setAttribute(kSensorEuidAttribute, m_uuid.toString());
    sensorElement.setAttribute(kSensorGainAttribute, m_gain1);
    sensorElement.setAttribute(kSensorResolutionAttribute, m_resolution);
    sensorElement.setAttribute(kSensorWheelAttribute, m_wheelDistance);
    if (m_timingType != kNoTimingConfiguration) {
        sensorElement.setAttribute(kSensorTimingTypeAttribute, m_timingType);
        sensorElement.setAttribute(kSensorTimingMaskAttribute, m_timingMask);
    }
    XmlWriteBool(sensorElement, kSensorZeroOnStartAttribute, m_zeroOnStart);
    XmlWriteBool(sensorElement, kSensorTurnedOnAttribute, m_userTurnedOn);
    const VarnicMeasurement* ise = nullptr;
    for (const VarnicMeasurement* measurement : m_measurements) {
        if (measurement->IsISE() && measurement->IsDataEnabled() && !measurement->IsInternal())
            ise = measurement;
    }
    if (ise)
        sensorElement.setAttribute(kSensorIseAttribute, ise->GetMeasurementId());
    QDomDocument document = sensorElement.ownerDocument();
    for (const VarnicMeasurement* measurement : m_measurements) {
        QDomElement child = document.createElement(kSensorMeasurementElement);
        measurement->Save(child);
        sensorElement.appendChild(child);
    }
    return true;
}

bool VarnicSensor::Load(const QDomElement& sensorElement)
{
    m_period = sensorElement.attribute(kSensorPeriodAttribute).toDouble();
    m_uuid = QUuid(sensorElement.attribute(kSensorEuidAttribute));
    if (ZLocaleSettings::Instance().DocumentLanguageMatches())
        m_name = sensorElement.attribute(kSensorNameAttribute);
    m_gain1 = sensorElement.attribute(kSensorGainAttribute).toInt();
    m_resolution = sensorElement.attribute(kSensorResolutionAttribute).toInt();
    m_wheelDistance = sensorElement.attribute(kSensorWheelAttribute).toDouble();
    XmlReadBool(sensorElement, kSensorZeroOnStartAttribute, m_zeroOnStart);
    XmlReadBool(sensorElement, kSensorTurnedOnAttribute, m_userTurnedOn);
    if (SensorKeepsDefaultPeriod(m_id))
        m_period = m_defaultPeriod;
    const VarnicHardware* root = VarnicHardware::GetInstance();
    if (root && root->SettingsVersion() < 1 && !SensorKeptZeroOnStartInOldSettings(m_id))
        m_zeroOnStart = false;

    for (QDomElement child = sensorElement.firstChildElement(kSensorMeasurementElement);
         !child.isNull(); child = child.nextSiblingElement(kSensorMeasurementElement)) {
        bool ok = false;
        const int measurementId = child.attribute(kSensorIdAttribute).toInt(&ok);
        if (VarnicMeasurement* measurement = ok ? FindMeasurementById(measurementId) : nullptr)
            measurement->Load(child);
    }
    if (sensorElement.hasAttribute(kSensorTimingTypeAttribute)) {
        m_timingType = sensorElement.attribute(kSensorTimingTypeAttribute).toInt();
        m_timingMask = sensorElement.attribute(kSensorTimingMaskAttribute).toInt();
    }
    return true;
}

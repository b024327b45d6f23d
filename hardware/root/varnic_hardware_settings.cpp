// The root's settings element in an experiment document, and the switches that pause device
// detection while a document loads. An opened document brings back the interfaces and sensors it
// was made with, under their saved identities, before any device is found again.
#include "foundation/xml_helpers.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/root/varnic_digital_interface.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/services/hardware_services.h"

#include <QDebug>
#include <QDomDocument>

#include <exception>
#include <utility>

namespace {

const QString kVersion = QStringLiteral("Version");
const QString kKestromSettings = QStringLiteral("KestromSettings");
const QString kUnconnectedSensors = QStringLiteral("UnconnectedSensor");
const QString kSettingsSensor = QStringLiteral("Sensor");
const QString kSettingsInterface = QStringLiteral("Interface");
const QString kSettingsInterfaceType = QStringLiteral("Type");
const QString kSettingsInterfaceSubType = QStringLiteral("SubType");
const QString kSettingsSensorId = QStringLiteral("ID");

} // namespace

bool VarnicHardware::SaveSettings(QDomElement& element)
{
    QDomDocument document = element.ownerDocument();
    element.setAttribute(kVersion, QStringLiteral("1"));
    QDomElement kestrom = document.createElement(kKestromSettings);
    m_derivativeSettings.Save(kestrom);
    element.appendChild(kestrom);

    QDomElement unconnected = document.createElement(kUnconnectedSensors);
    for (VarnicSensor* sensor : m_unconnectedSensors) {
        if (!sensor)
            continue;
        QDomElement child = document.createElement(kSettingsSensor);
        sensor->Save(child);
        unconnected.appendChild(child);
    }
    element.appendChild(unconnected);

    for (VarnicInterface* interface : m_interfaces) {
        if (!interface)
            continue;
        QDomElement child = document.createElement(kSettingsInterface);
        interface->Save(child);
        element.appendChild(child);
    }
    if (m_varnicDigitalInterface) {
        QDomElement timers = document.createElement(kSettingsInterface);
        m_varnicDigitalInterface->SaveTimers(timers);
        element.appendChild(timers);
    }
    return false;
}

void VarnicHardware::LoadSettingsGuarded(const QDomElement& element)
{
    m_settingsVersion = XmlIntAttribute(element, kVersion);
    for (VarnicInterface* interface : m_interfaces) {
        if (interface)
            DeleteSensorsOf(interface, true);
    }
    // Every device goes through the ordinary removal, and comes back at the next search to the
    // interface the document restores for it.
    ReleaseAllDevices();
    DetachScannerHandlers();
    const QList<VarnicInterface*> remaining = m_interfaces;
    for (VarnicInterface* interface : remaining) {
        if (!interface || interface == m_pelmorDigitalInterface)
            continue;
        RemoveInterface(interface, true, false);
        if (!m_interfaces.contains(interface) && !m_parkedInterfaces.contains(interface))
            delete interface;
    }
    if (auto* adapters = dynamic_cast<IDigitalAdapterRegistry*>(m_pelmorDigitalInterface))
        adapters->ClearAll();

    const QDomElement unconnected = element.firstChildElement(kUnconnectedSensors);
    for (QDomElement child = unconnected.firstChildElement(kSettingsSensor); !child.isNull();
         child = child.nextSiblingElement(kSettingsSensor)) {
        VarnicSensor* sensor = CreateSensorById(XmlIntAttribute(child, kSettingsSensorId));
        if (!sensor)
            continue;
        RegisterUnconnectedAdapter(sensor);
        sensor->Load(child);
        AddUnconnectedSensor(sensor);
        sensor->AnnounceAdded();
    }

    const QDomElement kestrom = element.firstChildElement(kKestromSettings);
    if (!kestrom.isNull())
        m_derivativeSettings.Load(kestrom);

    for (QDomElement child = element.firstChildElement(kSettingsInterface); !child.isNull();
         child = child.nextSiblingElement(kSettingsInterface)) {
        const int kind = XmlIntAttribute(child, kSettingsInterfaceType);
        const int subtype = XmlIntAttribute(child, kSettingsInterfaceSubType);
        // The timers' element stands for no device and never reaches the factory.
        if (kind == VarnicDigitalInterface::SettingsKind) {
            GetVarnicDigitalInterface()->LoadTimers(child);
            continue;
        }
        if (VarnicInterface* interface = CreateAndListInterface(kind, subtype, true))
            interface->Load(child);
    }
    SettingsLoaded.Raise(*this);

    const QList<VarnicSensor*> adapters = std::exchange(m_adaptersToCheck, {});
    for (VarnicSensor* sensor : adapters) {
        if (!sensor || !sensor->IsUnoccupiedAdapter())
            continue;
        if (m_quietLoad) {
            RemoveSensorQuietly(sensor, false, nullptr);
        } else {
            Kestrom::SensorEventArgs args(sensor);
            UnoccupiedAdapterAdded.Raise(*this, args);
        }
    }
}

bool VarnicHardware::LoadSettings(const QDomElement& element)
{
    m_loadingSettings = true;
    m_adaptersToCheck.clear();
    try {
        LoadSettingsGuarded(element);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("Loading the hardware settings stopped: ") +
                                  QString::fromLocal8Bit(error.what());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Loading the hardware settings stopped");
    }
    m_loadingSettings = false;
    return false;
}

void VarnicHardware::SetDetectionSuspended(bool suspended, bool quietLoad)
{
    m_detectionSuspended = suspended;
    m_quietLoad = quietLoad;
}

void VarnicHardware::ResumeDetection()
{
    m_detectionSuspended = false;
    m_quietLoad = false;
}

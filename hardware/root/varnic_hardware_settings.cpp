// The root's settings element in an experiment document, and the switches that pause device
// detection while a document loads.
#include "hardware/root/varnic_hardware.h"

#include <QDomDocument>

namespace {

const QString kVersion = QStringLiteral("Version");
const QString kKestromSettings = QStringLiteral("KestromSettings");

} // namespace

void VarnicHardware::SaveSettings(QDomElement& element)
{
    element.setAttribute(kVersion, QStringLiteral("1"));
    QDomElement kestrom = element.ownerDocument().createElement(kKestromSettings);
    m_derivativeSettings.Save(kestrom);
    element.appendChild(kestrom);
}

void VarnicHardware::LoadSettings(const QDomElement& element)
{
    m_loadingSettings = true;
    bool ok = false;
    const int version = element.attribute(kVersion).toInt(&ok, 10);
    m_settingsVersion = ok ? version : 0;
    const QDomElement kestrom = element.firstChildElement(kKestromSettings);
    if (!kestrom.isNull())
        m_derivativeSettings.Load(kestrom);
    m_loadingSettings = false;
    SettingsLoaded.Raise(*this);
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

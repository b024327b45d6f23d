// A measurement's identity, flags and preferred colour.
#include "hardware/model/varnic_measurement.h"

#include "foundation/uid_manager.h"

VarnicMeasurement::VarnicMeasurement(VarnicSensor* sensor)
    : m_sensor(sensor), m_euid(ZExperimentUIDManager::Instance().CreateUid())
{
}

VarnicMeasurement::~VarnicMeasurement() = default;

void VarnicMeasurement::SetPreferredColor(quint32 color)
{
    if (color == m_preferredColor)
        return;
    const quint32 oldColor = m_preferredColor;
    m_preferredColor = color;
    RaisePreferredColorChanged(m_usePreferredColor, oldColor);
}

void VarnicMeasurement::SetUsePreferredColor(bool use)
{
    if (use == m_usePreferredColor)
        return;
    const bool oldUse = m_usePreferredColor;
    m_usePreferredColor = use;
    RaisePreferredColorChanged(oldUse, m_preferredColor);
}

void VarnicMeasurement::RaisePreferredColorChanged(bool oldUse, quint32 oldColor)
{
    Kestrom::MeasurementPreferredColorChangedEventArgs args(this, oldUse, m_usePreferredColor,
                                                            oldColor, m_preferredColor);
    preferredColorChanged.Raise(*this, args);
}

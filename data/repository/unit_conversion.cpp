// Unit conversion through the unit table's scales and offsets.
#include "data/repository/unit_conversion.h"

#include "datasheets/unit_table.h"
#include "foundation/data_value.h"

int ZUnitConversion::SetFromUnit(qint32 unit)
{
    return SetOneUnit(m_fromUnit, m_toUnit, unit);
}

int ZUnitConversion::SetToUnit(qint32 unit)
{
    return SetOneUnit(m_toUnit, m_fromUnit, unit);
}

int ZUnitConversion::SetOneUnit(qint32& unit, qint32& other, qint32 value)
{
    if (value == unit)
        return Ready;
    unit = value;
    if (other == -1)
        other = value;
    return Recompute();
}

int ZUnitConversion::Recompute()
{
    m_active = 0;
    m_fromOffset = m_toOffset = 0.0;
    m_fromScale = m_toScale = 1.0;
    if (m_fromUnit == -1 || m_toUnit == -1)
        return UnitMissing;
    // The table refuses units of two groups and units whose scale is zero or not finite, so no
    // conversion ever divides by such a scale.
    ZUnitFactors from;
    ZUnitFactors to;
    if (!GetConversionFactors(m_fromUnit, m_toUnit, from, to))
        return DifferentGroups;
    if (m_fromUnit == m_toUnit)
        return Ready;
    m_active = 1;
    m_fromScale = from.scale;
    m_fromOffset = from.offset;
    m_toScale = to.scale;
    m_toOffset = to.offset;
    return Ready;
}

void ZUnitConversion::Convert(ZDataValue& value) const
{
    if (value.IsEmpty() || m_fromUnit == m_toUnit || m_active != 1)
        return;
    FromUnitToBase(value);
    BaseToToUnit(value);
}

void ZUnitConversion::ConvertBack(ZDataValue& value) const
{
    if (value.IsEmpty() || m_fromUnit == m_toUnit || m_active != 1)
        return;
    ToUnitToBase(value);
    BaseToFromUnit(value);
}

void ZUnitConversion::FromUnitToBase(ZDataValue& value) const
{
    value -= m_fromOffset;
    value /= m_fromScale;
}

void ZUnitConversion::ToUnitToBase(ZDataValue& value) const
{
    value -= m_toOffset;
    value /= m_toScale;
}

void ZUnitConversion::BaseToFromUnit(ZDataValue& value) const
{
    value *= m_fromScale;
    value += m_fromOffset;
}

void ZUnitConversion::BaseToToUnit(ZDataValue& value) const
{
    value *= m_toScale;
    value += m_toOffset;
}

// Conversion of values between two units of one unit group, by the scales and offsets of the
// unit table. Made on the stack wherever values change unit: set the source unit, set the
// target unit, convert values in place.
#pragma once

#include <QtGlobal>

class ZDataValue;

class ZUnitConversion {
public:
    // Answers of the unit setters and Recompute.
    enum Result : int { Ready = 0, UnitMissing = 1, DifferentGroups = 2 };

    ZUnitConversion() = default;

    // 0 when the pair is usable or the unit is unchanged, 1 while a unit is unset, 2 when the
    // units cannot be converted into each other. Setting one unit while the other is unset sets
    // both.
    int SetFromUnit(qint32 unit);
    int SetToUnit(qint32 unit);
    int Recompute();

    qint32 GetFromUnit() const { return m_fromUnit; }
    qint32 GetToUnit() const { return m_toUnit; }
    bool IsActive() const { return m_active != 0; }

    // From-unit value to to-unit value and back, in place; only real values change, and only
    // while the two units differ and convert.
    void Convert(ZDataValue& value) const;
    void ConvertBack(ZDataValue& value) const;
    // The half steps through the group's base unit, whatever the state.
    void FromUnitToBase(ZDataValue& value) const;
    void ToUnitToBase(ZDataValue& value) const;
    void BaseToFromUnit(ZDataValue& value) const;
    void BaseToToUnit(ZDataValue& value) const;

private:
    // Sets one unit; the other takes it too while unset.
    int SetOneUnit(qint32& unit, qint32& other, qint32 value);

    qint32 m_active = 0;
    qint32 m_fromUnit = -1;
    qint32 m_toUnit = -1;
    double m_fromScale = 1.0;
    double m_fromOffset = 0.0;
    double m_toScale = 1.0;
    double m_toOffset = 0.0;
};

// A data value with a unit code and a valid flag, and its two converting kinds: sampling rates
// (a period or a frequency) and durations.
#pragma once

#include "foundation/data_value.h"
#include "foundation/savable.h"

#include <QString>

#include <cstdint>

class ZPhysicalQuantity : public ZDataValue, public ISavable {
public:
    // An empty value of unit 0; every constructor sets the valid flag.
    ZPhysicalQuantity() = default;
    ZPhysicalQuantity(const ZDataValue& value, std::int32_t unit) : ZDataValue(value), m_unit(unit)
    {
    }
    ZPhysicalQuantity(std::int32_t n, std::int32_t unit)
        : ZDataValue(static_cast<double>(n)), m_unit(unit)
    {
    }
    ZPhysicalQuantity(double x, std::int32_t unit) : ZDataValue(x), m_unit(unit) {}
    ZPhysicalQuantity(const ZPhysicalQuantity&) = default;
    ZPhysicalQuantity& operator=(const ZPhysicalQuantity&) = default;
    ~ZPhysicalQuantity() override = default;

    std::int32_t Units() const { return m_unit; }
    void SetUnits(std::int32_t unit) { m_unit = unit; }

    // The valid flag says whether the holder has anything to report (statistics not computed
    // yet clear it); it is never saved.
    bool ValidFlag() const { return m_valid; }
    void SetValidFlag(bool valid) { m_valid = valid; }
    bool IsValid() const { return ZDataValue::IsValid() && m_valid; }

    // The value's "Value" and "Attribute", then "Units". Loading leaves the valid flag alone.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // "1.500000 Seconds": six decimals, a blank and the English unit name.
    virtual QString ToText() const;
    // "{Value: 1.5, Units: 256}" with six significant digits.
    virtual QString DebugText() const;

private:
    std::int32_t m_unit = 0;
    bool m_valid = true;
};

class SamplingRate : public ZPhysicalQuantity {
public:
    using ZPhysicalQuantity::ZPhysicalQuantity;
    SamplingRate() = default;
    explicit SamplingRate(const ZPhysicalQuantity& quantity) : ZPhysicalQuantity(quantity) {}

    // Between the time units and the frequency units, periods and frequencies through the
    // reciprocal; minutes, hours and days only to and from seconds.
    bool ConvertToUnit(std::int32_t target);
    bool CanConvertTo(std::int32_t target) const;

    // Copies in seconds / hertz; a copy keeps its unit when the conversion does not exist.
    SamplingRate AsPeriod() const;
    SamplingRate AsFrequency() const;

    // Equal when the two periods in seconds agree to within the double epsilon (absolute).
    static bool IsEqual(const SamplingRate& a, const SamplingRate& b);

    // "{Value: 2.5, UnitType: 7936}".
    QString DebugText() const override;
};

class ZDuration : public ZPhysicalQuantity {
public:
    using ZPhysicalQuantity::ZPhysicalQuantity;
    ZDuration() = default;

    // Hours, minutes, milliseconds and microseconds to and from seconds.
    bool ConvertToUnit(std::int32_t target);
    bool CanConvertTo(std::int32_t target) const;
};

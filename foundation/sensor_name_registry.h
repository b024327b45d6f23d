// The sensor names in use in the process, so that two sensors of one kind are never shown with
// the same name, and numbered variants of a base name (Force, Force 2, Force 3 ...).
#pragma once

#include <QString>

#include <cstdint>

class QDomElement;

class SensorNameRegistry {
public:
    static SensorNameRegistry& Instance();

    // Adds name to the names in use unless it is there already.
    void AddSensorName(const QString& name);
    // Exact, case-sensitive membership.
    bool IsSensorNameUsed(const QString& name) const;

    // Hands out the smallest free number of the trimmed base name, records the full name as used
    // and returns the number.
    std::int32_t RegisterSensorName(const QString& name);
    // The smallest number k >= 1 whose place in the sorted list of base's numbers does not hold k.
    std::int32_t NextFreeIndex(const QString& base);
    // Gives a number of base back (0 counts as 1); false when base never had that number or its
    // full name is no longer in use.
    bool ReleaseSensorName(const QString& base, std::int32_t number);
    void Clear();

    // "SensorName" elements with "value" = base name, each holding a "sensor" element per
    // number. Loading replaces the numbers, not the names in use.
    void Save(QDomElement& parent) const;
    void Load(const QDomElement& parent);

private:
    SensorNameRegistry() = default;
};

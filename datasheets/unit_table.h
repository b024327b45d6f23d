// The process-wide unit table: each unit's scale and offset relative to its group's base unit
// and each group's default units, filled from the "Units" section of the datasheet catalogue.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

class ZDatasheetCatalog;
class ZDatasheetStrings;

// A value in the unit equals scale × (the value in the group's base unit) + offset. The table
// keeps units whose scale is missing or 0 (offered but never converted) as the catalogue gives
// them: convert through GetConversionFactors, which refuses them, never by dividing by a scale.
struct ZUnitDefinition {
    int code = -1;
    double scale = 1.0;
    double offset = 0.0;

    // A unit whose scale is missing, zero or not finite cannot be converted to or from.
    bool HasUsableScale() const;
};

// A unit's scale and offset relative to its group's base unit, as a conversion applies them.
struct ZUnitFactors {
    double scale = 1.0;
    double offset = 0.0;
};

struct ZUnitChoice {
    int code = -1;
    QString name;
};

// Unit systems of the unit choices.
enum ZUnitSystem { MetricUnits = 0, USCustomaryUnits = 1 };

class ZUnitTable {
public:
    // The process-wide table, filled from the process-wide catalogue.
    static ZUnitTable& Instance();

    // Reads from the given catalogue and names units through the given strings (null: the
    // process-wide objects).
    explicit ZUnitTable(ZDatasheetCatalog* catalog = nullptr, ZDatasheetStrings* strings = nullptr);

    // Adds the catalogue's units to the table; a second load adds to and overrides the first.
    void LoadUnitDefinitions();

    ZUnitDefinition GetUnitDefinition(int unitCode) const;
    void ListGroupUnits(int unitCode, QList<ZUnitChoice>& units) const;
    int DefaultUnitOfGroup(int unitCode) const;
    int USDefaultUnitOfGroup(int unitCode) const;
    int DefaultUnitForMeasurement(int sensorId, int measurementId, int fallbackUnit) const;
    int USDefaultUnitForMeasurement(int sensorId, int measurementId, int fallbackUnit) const;
    void ChooseUnit(int unitCode, int unitSystem, ZUnitChoice& choice) const;
    void ChooseMeasurementUnit(int sensorId, int measurementId, int fallbackUnit, int unitSystem,
                               ZUnitChoice& choice) const;

    // True when a value can be converted between the two units by their scales and offsets:
    // both of one group, and neither of them nor the group's base unit known without a usable
    // scale. Converters must ask this before dividing by a scale.
    bool CanConvertUnits(int fromCode, int toCode) const;
    // The factors of both units relative to their group's base unit, so that a value converts as
    // value(to) = (value(from) - from.offset) / from.scale × to.scale + to.offset; equal units
    // give 1 and 0. False, with the factors left as they were, when CanConvertUnits is false.
    bool GetConversionFactors(int fromCode, int toCode, ZUnitFactors& from, ZUnitFactors& to) const;

private:
    ZDatasheetCatalog& Catalog() const;
    ZDatasheetStrings& Strings() const;

    ZDatasheetCatalog* m_catalog = nullptr;
    ZDatasheetStrings* m_strings = nullptr;
    QMap<int, ZUnitDefinition> m_definitions;
    QMap<int, int> m_groupDefaults;
    QMap<int, int> m_usGroupDefaults;
};

// The operations of the process-wide table.
void LoadUnitDefinitions();
ZUnitDefinition GetUnitDefinition(int unitCode);
void ListGroupUnits(int unitCode, QList<ZUnitChoice>& units);
int DefaultUnitOfGroup(int unitCode);
int USDefaultUnitOfGroup(int unitCode);
int DefaultUnitForMeasurement(int sensorId, int measurementId, int fallbackUnit);
int USDefaultUnitForMeasurement(int sensorId, int measurementId, int fallbackUnit);
void ChooseUnit(int unitCode, int unitSystem, ZUnitChoice& choice);
void ChooseMeasurementUnit(int sensorId, int measurementId, int fallbackUnit, int unitSystem,
                           ZUnitChoice& choice);
bool GetConversionFactors(int fromCode, int toCode, ZUnitFactors& from, ZUnitFactors& to);

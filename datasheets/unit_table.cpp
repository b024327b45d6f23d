// The unit table filled from the catalogue's "Units" section, its queries and the operations
// of the process-wide table.
#include "datasheets/unit_table.h"

#include "datasheets/catalog_xml.h"
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/unit_codes.h"
#include "foundation/xml_helpers.h"

#include <QDebug>

#include <cmath>

namespace {

// Listings of a group stop after this many units.
constexpr int kMaxListedUnits = 20;

} // namespace

// Rejects 0, NaN and infinities, while a negative scale passes. A default-constructed definition
// has scale 1.0 and so counts as usable, which is how a code missing from the table still
// converts.
bool ZUnitDefinition::HasUsableScale() const
{
    return scale != 0.0 && std::isfinite(scale);
}

// The table is built on the first call and starts empty. Nothing here fills it, so
// LoadUnitDefinitions has to run before the queries can give catalogue values.
ZUnitTable& ZUnitTable::Instance()
{
    static ZUnitTable instance;
    return instance;
}

// The pointers are kept but not owned, so objects passed in must outlive the table. A null stays
// null and is resolved at each use by Catalog() and Strings(), so constructing a table does not
// touch the process-wide objects.
ZUnitTable::ZUnitTable(ZDatasheetCatalog* catalog, ZDatasheetStrings* strings)
    : m_catalog(catalog), m_strings(strings)
{
}

ZDatasheetCatalog& ZUnitTable::Catalog() const
{
    return m_catalog ? *m_catalog : ZDatasheetCatalog::Instance();
}

ZDatasheetStrings& ZUnitTable::Strings() const
{
    return m_strings ? *m_strings : ZDatasheetStrings::Instance();
}

// Walks the groups in document order, storing a group's units before its defaults so that a
// default can name a unit of its own group. The member maps are not cleared first: entries from an
// earlier load stay unless the same key is written again.
void ZUnitTable::LoadUnitDefinitions()
{
    using CatalogXml::Children;
    const QString id = QStringLiteral("ID");
    const QString tagAttribute = QStringLiteral("Tag");

    // One tag map for the whole load: a group's default may name a unit of an earlier group.
    QMap<QString, int> codesByTag;
    for (const QDomElement& group : CatalogXml::UnitGroupElements(Catalog().Document())) {
        const int groupId = XmlIntAttribute(group, id);
        for (const QDomElement& unit : Children(group, QStringLiteral("Unit"))) {
            ZUnitDefinition definition;
            definition.code = CatalogXml::UnitCode(groupId, XmlIntAttribute(unit, id));
            definition.scale = XmlDoubleAttribute(unit, QStringLiteral("Scale"));
            definition.offset = XmlDoubleAttribute(unit, QStringLiteral("Offset"));
            // A unit without a scale is offered but never converted (mass concentrations beside
            // amounts of substance); only a scale that is there and unusable is a fault.
            if (unit.hasAttribute(QStringLiteral("Scale")) && !definition.HasUsableScale())
                qDebug().noquote() << QStringLiteral("Unit %1 (%2) has no usable scale and "
                                                     "cannot be converted")
                                          .arg(definition.code)
                                          .arg(unit.attribute(tagAttribute));
            // Tags are shared across groups, so if two units carry the same tag, the later one is
            // what a following default resolves to.
            codesByTag[unit.attribute(tagAttribute)] = definition.code;
            m_definitions[definition.code] = definition;
        }

        // Resolves a default's tag to a unit code and files it under that unit's own group, which
        // need not be the group element being read. A missing attribute or a tag not met so far
        // stores nothing.
        const auto storeDefault = [&](const QString& attribute, QMap<int, int>& defaults) {
            if (!group.hasAttribute(attribute))
                return;
            const auto found = codesByTag.constFind(group.attribute(attribute));
            if (found == codesByTag.constEnd())
                return;
            const int unit = found.value();
            const int unitGroup = UnitGroupOf(unit);
            // A default equal to the group code needs no entry, because the lookups return the
            // group code when they find none.
            if (unit != unitGroup)
                defaults[unitGroup] = unit;
        };
        storeDefault(QStringLiteral("Default"), m_groupDefaults);
        storeDefault(QStringLiteral("USDefault"), m_usGroupDefaults);
    }
    // Written after the loop so that this identity definition replaces whatever the catalogue gave
    // for the same code.
    m_definitions[UnitCode::Custom] = ZUnitDefinition{UnitCode::Custom, 1.0, 0.0};
}

// An unknown code yields code -1, scale 1 and offset 0, so check the returned code to tell it from
// a stored unit.
ZUnitDefinition ZUnitTable::GetUnitDefinition(int unitCode) const
{
    return m_definitions.value(unitCode, ZUnitDefinition{});
}

// Any code of the group selects it: 0x0203 is masked to 0x0200 and listing starts there. Codes
// must be consecutive, as the first gap ends the list: with 0x0200, 0x0201 and 0x0203 stored, only
// the first two are listed. The limit counts codes from the base, so 0x0213 is the last that can
// appear.
void ZUnitTable::ListGroupUnits(int unitCode, QList<ZUnitChoice>& units) const
{
    units.clear();
    const int group = unitCode & 0xFF00;
    for (int code = group; code - group < kMaxListedUnits; ++code) {
        if (!m_definitions.contains(code))
            break;
        units.append(ZUnitChoice{code, Strings().UnitName(code)});
    }
}

// Without a stored default the result is the group code itself, whether or not the table holds a
// unit of that code.
int ZUnitTable::DefaultUnitOfGroup(int unitCode) const
{
    const int group = UnitGroupOf(unitCode);
    return m_groupDefaults.value(group, group);
}

int ZUnitTable::USDefaultUnitOfGroup(int unitCode) const
{
    const int group = UnitGroupOf(unitCode);
    return m_usGroupDefaults.value(group, group);
}

// The catalogue's entry for this sensor and measurement takes precedence. Otherwise the result is
// the default of fallbackUnit's group, not fallbackUnit itself.
int ZUnitTable::DefaultUnitForMeasurement(int sensorId, int measurementId, int fallbackUnit) const
{
    int defaultCode = -1;
    int usDefaultCode = -1;
    if (Catalog().DefaultUnitOfMeasurement(sensorId, measurementId, defaultCode, usDefaultCode))
        return defaultCode;
    return DefaultUnitOfGroup(fallbackUnit);
}

// Makes the same catalogue lookup as the metric variant but returns its second result, and falls
// back to the US default of the group.
int ZUnitTable::USDefaultUnitForMeasurement(int sensorId, int measurementId, int fallbackUnit) const
{
    int defaultCode = -1;
    int usDefaultCode = -1;
    if (Catalog().DefaultUnitOfMeasurement(sensorId, measurementId, defaultCode, usDefaultCode))
        return usDefaultCode;
    return USDefaultUnitOfGroup(fallbackUnit);
}

// A unitSystem other than the two enum values keeps unitCode unchanged. The name is looked up last
// because it must match the code finally chosen.
void ZUnitTable::ChooseUnit(int unitCode, int unitSystem, ZUnitChoice& choice) const
{
    if (unitSystem == MetricUnits)
        choice.code = DefaultUnitOfGroup(unitCode);
    else if (unitSystem == USCustomaryUnits)
        choice.code = USDefaultUnitOfGroup(unitCode);
    else
        choice.code = unitCode;
    choice.name = Strings().UnitName(choice.code);
}

// For any other unitSystem, fallbackUnit is used as given and the catalogue is not asked.
void ZUnitTable::ChooseMeasurementUnit(int sensorId, int measurementId, int fallbackUnit,
                                       int unitSystem, ZUnitChoice& choice) const
{
    if (unitSystem == MetricUnits)
        choice.code = DefaultUnitForMeasurement(sensorId, measurementId, fallbackUnit);
    else if (unitSystem == USCustomaryUnits)
        choice.code = USDefaultUnitForMeasurement(sensorId, measurementId, fallbackUnit);
    else
        choice.code = fallbackUnit;
    choice.name = Strings().UnitName(choice.code);
}

bool ZUnitTable::CanConvertUnits(int fromCode, int toCode) const
{
    if (!UnitsInSameGroup(fromCode, toCode))
        return false;
    // Equal codes pass before the scale test, so a unit without a usable scale still converts to
    // itself.
    if (fromCode == toCode)
        return true;
    // A unit the table does not hold converts with scale 1; one it holds needs its scale.
    for (const int code : {fromCode, toCode, fromCode & 0xFF00}) {
        const auto found = m_definitions.constFind(code);
        if (found != m_definitions.constEnd() && !found.value().HasUsableScale())
            return false;
    }
    return true;
}

bool ZUnitTable::GetConversionFactors(int fromCode, int toCode, ZUnitFactors& from,
                                      ZUnitFactors& to) const
{
    // Must precede the division below: for differing codes it rules out a stored base whose scale
    // is 0.
    if (!CanConvertUnits(fromCode, toCode))
        return false;
    // Handled apart because equal codes were accepted without a look at the base's scale.
    if (fromCode == toCode) {
        from = to = ZUnitFactors();
        return true;
    }
    const ZUnitDefinition base = GetUnitDefinition(fromCode & 0xFF00);
    // With a base of scale 2 and offset 0, a unit of scale 6 and offset 5 becomes {3, 5}, and the
    // base itself {1, 0}. From a base {1, 0} to a unit {1.8, 32}, 100 converts to 100 / 1 × 1.8 +
    // 32 = 212.
    const auto relative = [&base](const ZUnitDefinition& unit) {
        return ZUnitFactors{unit.scale / base.scale, unit.offset - base.offset};
    };
    from = relative(GetUnitDefinition(fromCode));
    to = relative(GetUnitDefinition(toCode));
    return true;
}

// This and the functions below forward to the one shared instance. Call this one first; a
// separately constructed ZUnitTable is not affected by it.
void LoadUnitDefinitions()
{
    ZUnitTable::Instance().LoadUnitDefinitions();
}

ZUnitDefinition GetUnitDefinition(int unitCode)
{
    return ZUnitTable::Instance().GetUnitDefinition(unitCode);
}

void ListGroupUnits(int unitCode, QList<ZUnitChoice>& units)
{
    ZUnitTable::Instance().ListGroupUnits(unitCode, units);
}

int DefaultUnitOfGroup(int unitCode)
{
    return ZUnitTable::Instance().DefaultUnitOfGroup(unitCode);
}

int USDefaultUnitOfGroup(int unitCode)
{
    return ZUnitTable::Instance().USDefaultUnitOfGroup(unitCode);
}

int DefaultUnitForMeasurement(int sensorId, int measurementId, int fallbackUnit)
{
    return ZUnitTable::Instance().DefaultUnitForMeasurement(sensorId, measurementId, fallbackUnit);
}

int USDefaultUnitForMeasurement(int sensorId, int measurementId, int fallbackUnit)
{
    return ZUnitTable::Instance().USDefaultUnitForMeasurement(sensorId, measurementId,
                                                              fallbackUnit);
}

void ChooseUnit(int unitCode, int unitSystem, ZUnitChoice& choice)
{
    ZUnitTable::Instance().ChooseUnit(unitCode, unitSystem, choice);
}

void ChooseMeasurementUnit(int sensorId, int measurementId, int fallbackUnit, int unitSystem,
                           ZUnitChoice& choice)
{
    ZUnitTable::Instance().ChooseMeasurementUnit(sensorId, measurementId, fallbackUnit, unitSystem,
                                                 choice);
}

// Before the table is loaded, two units of one group both get factors 1 and 0, so values would
// pass through unchanged.
bool GetConversionFactors(int fromCode, int toCode, ZUnitFactors& from, ZUnitFactors& to)
{
    return ZUnitTable::Instance().GetConversionFactors(fromCode, toCode, from, to);
}

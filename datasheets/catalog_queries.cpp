// Read-only questions about the catalogue's content: tags of sensors and measurements, units
// with their choices, defaults and conversions, and generic measurements.
#include "datasheets/catalog_xml.h"
#include "datasheets/datasheet_catalog.h"
#include "foundation/xml_helpers.h"

#include <cmath>

using CatalogXml::Children;
using CatalogXml::GenericMeasurementElements;
using CatalogXml::SensorElements;
using CatalogXml::UnitGroupElements;

namespace {

const QString kId = QStringLiteral("ID");

bool HasUnitTagged(const QDomElement& group, const QString& unitTag)
{
    for (const QDomElement& unit : Children(group, QStringLiteral("Unit"))) {
        if (unit.attribute(CatalogXml::TagAttribute) == unitTag)
            return true;
    }
    return false;
}

int CodeOf(const QDomElement& group, const QDomElement& unit)
{
    return CatalogXml::UnitCode(XmlIntAttribute(group, kId), XmlIntAttribute(unit, kId));
}

} // namespace

QString ZDatasheetCatalog::SensorTag(int sensorId) const
{
    return Index().sensorTags.value(sensorId);
}

QString ZDatasheetCatalog::SensorListNameTag(int sensorId) const
{
    return Index().sensorListNameTags.value(sensorId);
}

QString ZDatasheetCatalog::MeasurementNameTag(int sensorId, int measurementId) const
{
    return Index().measurementNameTags.value(qMakePair(sensorId, measurementId));
}

QString ZDatasheetCatalog::MeasurementUnitType(int sensorId, int measurementId) const
{
    return Index().measurementUnitTypes.value(qMakePair(sensorId, measurementId));
}

int ZDatasheetCatalog::UnitCodeOfTag(const QString& unitTag) const
{
    return Index().unitCodes.value(unitTag, -1);
}

QString ZDatasheetCatalog::UnitTagOfCode(int unitCode) const
{
    return Index().unitTags.value(qMakePair(unitCode >> 8, unitCode & 0xFF));
}

int ZDatasheetCatalog::UnitGroupIdOfTag(const QString& groupTag) const
{
    for (const QDomElement& group : UnitGroupElements(m_document)) {
        if (group.attribute(CatalogXml::TagAttribute) == groupTag)
            return XmlIntAttribute(group, kId);
    }
    return -1;
}

int ZDatasheetCatalog::UnitGroupIdOfUnitTag(const QString& unitTag) const
{
    for (const QDomElement& group : UnitGroupElements(m_document)) {
        if (HasUnitTagged(group, unitTag))
            return XmlIntAttribute(group, kId);
    }
    return -1;
}

bool ZDatasheetCatalog::UnitsOfGroup(const QString& groupTag, QStringList& unitTags,
                                     QVector<int>& unitCodes) const
{
    unitTags.clear();
    unitCodes.clear();
    for (const QDomElement& group : UnitGroupElements(m_document)) {
        if (group.attribute(CatalogXml::TagAttribute) != groupTag)
            continue;
        for (const QDomElement& unit : Children(group, QStringLiteral("Unit"))) {
            unitTags.append(unit.attribute(CatalogXml::TagAttribute));
            unitCodes.append(CodeOf(group, unit));
        }
        break;
    }
    return !unitTags.isEmpty();
}

bool ZDatasheetCatalog::UnitChoices(const QString& unitTag, const QString& subGroupTag,
                                    QVector<int>& unitCodes, int& defaultCode) const
{
    defaultCode = -1;
    unitCodes.clear();

    QDomElement group;
    for (const QDomElement& candidate : UnitGroupElements(m_document)) {
        if (HasUnitTagged(candidate, unitTag)) {
            group = candidate;
            break;
        }
    }
    if (group.isNull())
        return false;

    QString defaultTag = group.attribute(QStringLiteral("Default"));
    QDomElement chosen;
    if (!subGroupTag.isEmpty()) {
        for (const QDomElement& subGroup : Children(group, QStringLiteral("Group"))) {
            if (subGroup.attribute(CatalogXml::TagAttribute) != subGroupTag)
                continue;
            const QStringList locales = subGroup.attribute(QStringLiteral("Locale"))
                                            .split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (locales.contains(m_localeCode))
                chosen = subGroup;
            else if (locales.isEmpty() && chosen.isNull())
                chosen = subGroup;
        }
    }

    QStringList allowed;
    if (!chosen.isNull()) {
        allowed =
            chosen.attribute(QStringLiteral("Units")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QString subGroupDefault = chosen.attribute(QStringLiteral("Default"));
        if (!subGroupDefault.isEmpty())
            defaultTag = subGroupDefault;
    }
    if (defaultTag.isEmpty())
        defaultTag = unitTag;

    for (const QDomElement& unit : Children(group, QStringLiteral("Unit"))) {
        const QString tag = unit.attribute(CatalogXml::TagAttribute);
        const int code = CodeOf(group, unit);
        if (tag == defaultTag)
            defaultCode = code;
        if (allowed.isEmpty() || allowed.contains(tag))
            unitCodes.append(code);
    }
    return true;
}

bool ZDatasheetCatalog::DefaultUnitOfMeasurement(int sensorId, int measurementId, int& defaultCode,
                                                 int& usDefaultCode) const
{
    const QString defaultAttribute = QStringLiteral("Default");
    const QString usDefaultAttribute = QStringLiteral("USDefault");
    const QString localeAttribute = QStringLiteral("Locale");
    QString defaultTag;
    QString usTag;
    bool haveDefault = false;
    bool haveUs = false;

    const QVector<QDomElement> groups = UnitGroupElements(m_document);
    for (const QDomElement& sensor : SensorElements(m_document)) {
        if (XmlIntAttribute(sensor, kId) != sensorId)
            continue;
        for (const QDomElement& measurement : Children(sensor, QStringLiteral("Measurement"))) {
            if (XmlIntAttribute(measurement, kId) != measurementId)
                continue;
            const QString unitTag = measurement.attribute(QStringLiteral("UnitType"));
            const QString subGroupTag = measurement.attribute(QStringLiteral("UnitGroup"));
            for (const QDomElement& group : groups) {
                int counter = 0;
                const QVector<QDomElement> units = Children(group, QStringLiteral("Unit"));
                for (const QDomElement& unit : units) {
                    if (unit.attribute(CatalogXml::TagAttribute) != unitTag)
                        continue;
                    if (!subGroupTag.isEmpty()) {
                        for (const QDomElement& subGroup :
                             Children(group, QStringLiteral("Group"))) {
                            if (subGroup.attribute(CatalogXml::TagAttribute) != subGroupTag)
                                continue;
                            if (!subGroup.hasAttribute(localeAttribute)) {
                                defaultTag = subGroup.attribute(defaultAttribute);
                                haveDefault = true;
                                if (!haveUs) {
                                    usTag = defaultTag;
                                    haveUs = true;
                                }
                            } else if (subGroup.attribute(localeAttribute) ==
                                       QLatin1String("usc")) {
                                usTag = subGroup.attribute(defaultAttribute);
                                haveUs = true;
                            }
                        }
                    }
                    if (!haveUs && group.hasAttribute(usDefaultAttribute)) {
                        usTag = group.attribute(usDefaultAttribute);
                        haveUs = true;
                    }
                    if (!haveDefault && group.hasAttribute(defaultAttribute)) {
                        defaultTag = group.attribute(defaultAttribute);
                        haveDefault = true;
                    }

                    const QDomElement& first = units.first();
                    if (!haveUs) {
                        usDefaultCode = CodeOf(group, first);
                        if (++counter == 2)
                            return true;
                    }
                    if (!haveDefault) {
                        defaultCode = CodeOf(group, first);
                        if (++counter == 2)
                            return true;
                    }
                    for (const QDomElement& candidate : units) {
                        const QString tag = candidate.attribute(CatalogXml::TagAttribute);
                        if (haveUs && tag == usTag) {
                            usDefaultCode = CodeOf(group, candidate);
                            if (++counter == 2)
                                return true;
                        }
                        if (haveDefault && tag == defaultTag) {
                            defaultCode = CodeOf(group, candidate);
                            if (++counter == 2)
                                return true;
                        }
                    }
                }
            }
        }
    }
    return false;
}

bool ZDatasheetCatalog::UnitConversion(int fromCode, int toCode, double& scale,
                                       double& offset) const
{
    if ((fromCode >> 8) != (toCode >> 8))
        return false;
    if ((fromCode & 0xFF) == (toCode & 0xFF)) {
        scale = 1.0;
        offset = 0.0;
        return true;
    }

    double toScale = 0.0;
    double toOffset = 0.0;
    double fromScale = 0.0;
    double fromOffset = 0.0;
    for (const QDomElement& group : UnitGroupElements(m_document)) {
        if (XmlIntAttribute(group, kId) != (fromCode >> 8))
            continue;
        for (const QDomElement& unit : Children(group, QStringLiteral("Unit"))) {
            const int unitId = XmlIntAttribute(unit, kId);
            if (unitId == (toCode & 0xFF)) {
                toScale = XmlDoubleAttribute(unit, QStringLiteral("Scale"));
                toOffset = XmlDoubleAttribute(unit, QStringLiteral("Offset"));
            }
            if (unitId == (fromCode & 0xFF)) {
                fromScale = XmlDoubleAttribute(unit, QStringLiteral("Scale"));
                fromOffset = XmlDoubleAttribute(unit, QStringLiteral("Offset"));
            }
        }
        break;
    }
    // Without a usable scale on both sides there is no conversion, never a division by zero.
    if (toScale == 0.0 || fromScale == 0.0 || !std::isfinite(toScale) || !std::isfinite(fromScale))
        return false;
    scale = toScale / fromScale;
    offset = toOffset - scale * fromOffset;
    return true;
}

int ZDatasheetCatalog::GenericMeasurementIdOfTag(const QString& tag) const
{
    return Index().genericIds.value(tag, -1);
}

QString ZDatasheetCatalog::GenericMeasurementTagOfId(int id) const
{
    return Index().genericTags.value(id);
}

bool ZDatasheetCatalog::AllGenericMeasurements(QStringList& tags, QVector<int>& ids) const
{
    tags.clear();
    ids.clear();
    for (const QDomElement& generic : GenericMeasurementElements(m_document)) {
        tags.append(generic.attribute(CatalogXml::TagAttribute));
        ids.append(XmlIntAttribute(generic, kId));
    }
    return !tags.isEmpty();
}

bool ZDatasheetCatalog::GenericMeasurementsByUnitGroup(QVector<int>& ids,
                                                       QStringList& unitGroupTags, bool all) const
{
    ids.clear();
    unitGroupTags.clear();
    for (const QDomElement& generic : GenericMeasurementElements(m_document)) {
        const QString groupTag = generic.attribute(QStringLiteral("UnitGroup"));
        const int position = unitGroupTags.indexOf(groupTag);
        if (all || position < 0) {
            unitGroupTags.append(groupTag);
            ids.append(XmlIntAttribute(generic, kId));
        } else if (generic.hasAttribute(QStringLiteral("Default")) &&
                   XmlIntAttribute(generic, QStringLiteral("Default")) != 0) {
            ids[position] = XmlIntAttribute(generic, kId);
        }
    }
    return !unitGroupTags.isEmpty();
}

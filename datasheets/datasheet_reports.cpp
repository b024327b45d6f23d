// Developer reports over the catalogue: tags without texts or definitions, texts nobody uses,
// and a tab-separated table of the listed measurements.
#include "datasheets/catalog_xml.h"
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/xml_helpers.h"

#include <QDebug>

#include <functional>

using CatalogXml::Children;

namespace {

// Writes two developer reports about the catalogue as lines of text. ValidateDatasheets first
// walks the sensors and gathers the tags they use in one CatalogueTags, then adds the defined
// units, and only then compares those lists with the string tables and the definitions. The
// comparisons need complete lists, so the collecting loops must come first. DumpMeasurements
// collects nothing and writes one row at a time. Both pick measurements through IsListed, with the
// dump applying the stricter test, and both return false when no document is loaded.
void WriteHeader(const QString& title)
{
    // The length depends on the exact title text, so rewording the title passed by
    // ValidateDatasheets also changes the length of its banner.
    const int trailing = title == QLatin1String("Validating Datasheets") ? 64 : 60;
    CatalogXml::WriteReportLine(QString(15, QLatin1Char('*')) + QLatin1Char(' ') + title + QLatin1Char(' ') +
              QString(trailing, QLatin1Char('*')));
}

void WriteItem(const QString& item)
{
    CatalogXml::WriteReportLine(QStringLiteral("   ") + item);
}

// A list without repetitions, in order of first addition.
void AddOnce(QStringList& list, const QString& tag)
{
    if (!list.contains(tag))
        list.append(tag);
}

// Works on its own copy, so the caller's list keeps its order of first use. The comparison is
// case-sensitive, which puts "Zero" before "alpha".
QStringList Sorted(QStringList list)
{
    list.sort(Qt::CaseSensitive);
    return list;
}

// Decides whether a measurement belongs in a report. A nonzero Internal hides it from both
// reports, while a nonzero InternalUnit hides it only when forDump is true.
bool IsListed(const QDomElement& measurement, bool forDump)
{
    // Tested before the Internal flags, so a constant is listed even when it is marked internal.
    if (measurement.attribute(QStringLiteral("Type")) == QLatin1String("Constant"))
        return true;
    if (XmlIntAttribute(measurement, QStringLiteral("Internal")) != 0)
        return false;
    return !forDump || XmlIntAttribute(measurement, QStringLiteral("InternalUnit")) == 0;
}

// An absent tag gives an empty name here, because SensorNameForTag returns a marked placeholder
// even for an empty tag. CheckSensor relies on this to keep its missing-string line for sensors
// that do have a tag.
QString DisplayName(const ZDatasheetStrings& strings, const QDomElement& sensor)
{
    const QString tag = sensor.attribute(CatalogXml::TagAttribute);
    return tag.isEmpty() ? QString() : strings.SensorNameForTag(tag);
}

// The format must take a string, an integer, a string and an integer, in that order, since
// asprintf cannot check it against the arguments. The UTF-8 temporaries live until the end of the
// full expression, so their pointers stay valid during the call.
QString MissingMeasurementLine(const char* format, const QString& sensorName, int sensorId,
                               const QDomElement& measurement)
{
    return QString::asprintf(format, sensorName.toUtf8().constData(), sensorId,
                             measurement.attribute(QStringLiteral("NameTag")).toUtf8().constData(),
                             XmlIntAttribute(measurement, QStringLiteral("ID")));
}

// Lists, in sorted order, the tags whose lookup result begins with a question mark, which is how a
// missing text is recognised. An empty result is not reported, because the lookups also give it
// for tags that need no text, such as "Unitless" for units.
void WriteTagsWithoutText(const QString& title, const QStringList& tags,
                          const std::function<QString(const QString&)>& lookup)
{
    WriteHeader(title);
    for (const QString& tag : Sorted(tags)) {
        const QString text = lookup(tag);
        if (!text.isEmpty() && text.startsWith(QLatin1Char('?')))
            WriteItem(tag);
    }
}

void WriteUnusedStrings(const QString& title, const QMap<QString, QString>& table,
                        const QStringList& used)
{
    WriteHeader(title);
    // The map iterates in ascending key order, so this list comes out sorted without a call to
    // Sorted.
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (!used.contains(it.key()))
            WriteItem(it.key());
    }
}

// The tags the sensors use, each list without repetitions in order of first use.
struct CatalogueTags {
    // Holds both the sensors' own tags and their list name tags, since both are looked up among
    // the sensor strings.
    QStringList sensors;
    // Holds name tags, short name tags and the tags found in Values, which share the measurement
    // strings.
    QStringList measurements;
    // Starts with the measurements' unit types; ValidateDatasheets later adds the units defined in
    // the catalogue's groups.
    QStringList units;
    QStringList generics;
    QStringList symbols;
};

// Writes the sensor's test line and a line for each listed measurement without units, name or
// measurement type, and collects the tags the sensor and those measurements use.
void CheckSensor(const ZDatasheetStrings& strings, const QDomElement& sensor, CatalogueTags& used)
{
    AddOnce(used.sensors, sensor.attribute(CatalogXml::TagAttribute));
    AddOnce(used.sensors, sensor.attribute(QStringLiteral("ListNameTag")));
    const QString name = DisplayName(strings, sensor);
    const int sensorId = XmlIntAttribute(sensor, QStringLiteral("ID"));
    // One-pass substitution: a missing name carries a "%1" of its own.
    CatalogXml::WriteReportLine(
        QStringLiteral("Testing Sensor '%1'(%2)...").arg(name, QString::number(sensorId)));
    if (!name.isEmpty() && name.startsWith(QLatin1Char('?')))
        CatalogXml::WriteReportLine(QStringLiteral("**** No string found for sensor name tag '%1'")
                                        .arg(sensor.attribute(CatalogXml::TagAttribute)));

    for (const QDomElement& measurement : Children(sensor, QStringLiteral("Measurement"))) {
        // Skipped measurements contribute no tags either, so a text used only by an internal
        // measurement is reported as unused.
        if (!IsListed(measurement, false))
            continue;
        const QString nameTag = measurement.attribute(QStringLiteral("NameTag"));
        const QString unitType = measurement.attribute(QStringLiteral("UnitType"));
        const QString measType = measurement.attribute(QStringLiteral("MeasType"));
        AddOnce(used.measurements, nameTag);
        AddOnce(used.measurements, measurement.attribute(QStringLiteral("ShortNameTag")));
        AddOnce(used.units, unitType);
        AddOnce(used.generics, measType);
        AddOnce(used.symbols, measurement.attribute(QStringLiteral("SymbolTag")));

        const QString values = measurement.attribute(QStringLiteral("Values"));
        if (!values.isEmpty()) {
            const QStringList parts = values.split(QLatin1Char(':'));
            // Values alternates tags with other parts, separated by colons, and only the even
            // positions are tags. For example "On:1:Off:0" splits into four parts, of which parts
            // 0 and 2, "On" and "Off", are recorded.
            for (int i = 0; i < parts.size(); i += 2)
                AddOnce(used.measurements, parts[i]);
        }
        // The three checks are independent, so one measurement can produce up to three lines.
        if (unitType.isEmpty())
            CatalogXml::WriteReportLine(MissingMeasurementLine(
                "**** No units found for measurement %s(%d):%s(%d)", name, sensorId, measurement));
        // The name tag is empty in this case, so the ID is what identifies the measurement. Sensor
        // "Force" with ID 12 and measurement ID 5 end the line with "Force(12):(5)".
        if (nameTag.isEmpty())
            CatalogXml::WriteReportLine(MissingMeasurementLine(
                "**** No name found for measurement %s(%d):%s(%d)", name, sensorId, measurement));
        if (measType.isEmpty())
            CatalogXml::WriteReportLine(MissingMeasurementLine(
                "**** No measurement type found for measurement %s(%d):%s(%d)", name, sensorId,
                measurement));
    }
}

// Each list must go with the lookup for its own string table, as the same tag may have a text in
// one table and none in another.
void WriteTagsWithoutTexts(const ZDatasheetStrings& strings, const CatalogueTags& used)
{
    WriteTagsWithoutText(QStringLiteral("All Sensor name tags without string table entries"),
                         used.sensors,
                         [&](const QString& t) { return strings.SensorNameForTag(t); });
    WriteTagsWithoutText(QStringLiteral("All Measurement name tags without string table entries"),
                         used.measurements,
                         [&](const QString& t) { return strings.MeasurementNameForTag(t); });
    WriteTagsWithoutText(QStringLiteral("All Unit tags without string table entries"), used.units,
                         [&](const QString& t) { return strings.UnitNameForTag(t); });
    WriteTagsWithoutText(QStringLiteral("All Generic name tags without string table entries"),
                         used.generics,
                         [&](const QString& t) { return strings.GenericMeasurementNameForTag(t); });
    WriteTagsWithoutText(QStringLiteral("All Symbol tags without string table entries"),
                         used.symbols, [&](const QString& t) { return strings.SymbolName(t); });
}

// Compares used and defined tags: generics in both directions, units only from used to defined.
// Unused generics appear in the order they were passed in, the other two lists sorted.
void WriteDefinitionMismatches(const CatalogueTags& used, const QStringList& definedGenericTags,
                               const QStringList& definedUnitTags)
{
    WriteHeader(QStringLiteral("All Unused Generic definition entries"));
    for (const QString& tag : definedGenericTags) {
        if (!used.generics.contains(tag))
            WriteItem(tag);
    }
    WriteHeader(QStringLiteral("All Generic name tags without definition entries"));
    for (const QString& tag : Sorted(used.generics)) {
        if (!definedGenericTags.contains(tag))
            WriteItem(tag);
    }
    WriteHeader(QStringLiteral("All unit tags without definition entries"));
    for (const QString& tag : Sorted(used.units)) {
        // The used units already include every defined one, so what passes this test can only come
        // from a measurement's UnitType.
        if (!definedUnitTags.contains(tag))
            WriteItem(tag);
    }
}

// The reverse of WriteTagsWithoutTexts: it starts from the table keys and lists those that no
// collected tag matches.
void WriteUnusedTexts(const ZDatasheetStrings& strings, const CatalogueTags& used)
{
    WriteUnusedStrings(
        QStringLiteral("Check for unused sensor name strings in the translation table"),
        strings.SensorStrings(), used.sensors);
    WriteUnusedStrings(
        QStringLiteral("Check for unused measurement name strings in the translation table"),
        strings.MeasurementStrings(), used.measurements);
    WriteUnusedStrings(
        QStringLiteral("Check for unused generic name strings in the translation table"),
        strings.GenericMeasurementStrings(), used.generics);
    WriteUnusedStrings(
        QStringLiteral("Check for unused unit name strings in the translation table"),
        strings.UnitStrings(), used.units);
    WriteUnusedStrings(
        QStringLiteral("Check for unused symbol name strings in the translation table"),
        strings.SymbolStrings(), used.symbols);
}

} // namespace

// A true result means that the report was written, not that the catalogue passed the checks.
// Problems appear only as report lines.
bool ZDatasheetCatalog::ValidateDatasheets() const
{
    if (!HasDocument()) {
        CatalogXml::WriteReportLine(QStringLiteral("Failed to load datasheet"));
        return false;
    }
    const ZDatasheetStrings& strings = Strings();
    CatalogueTags used;

    WriteHeader(QStringLiteral("Validating Datasheets"));
    for (const QDomElement& sensor : CatalogXml::SensorElements(m_document))
        CheckSensor(strings, sensor, used);

    // Defined unit tags join the used ones: their texts are checked too, and never reported as
    // unused.
    QStringList definedUnitTags;
    for (const QDomElement& group : CatalogXml::UnitGroupElements(m_document)) {
        for (const QDomElement& unit : Children(group, QStringLiteral("Unit"))) {
            AddOnce(used.units, unit.attribute(CatalogXml::TagAttribute));
            // Kept apart from the used units, because WriteDefinitionMismatches must tell defined
            // units from those that are merely used.
            definedUnitTags.append(unit.attribute(CatalogXml::TagAttribute));
        }
    }
    QStringList definedGenericTags;
    // Repeated definitions are kept, so a generic tag defined twice and never used is listed
    // twice.
    for (const QDomElement& generic : CatalogXml::GenericMeasurementElements(m_document))
        definedGenericTags.append(generic.attribute(CatalogXml::TagAttribute));

    WriteTagsWithoutTexts(strings, used);
    WriteDefinitionMismatches(used, definedGenericTags, definedUnitTags);
    WriteUnusedTexts(strings, used);
    return true;
}

// Writes a header line, an empty line and then tab-separated rows, one for each run of listed
// measurements with the same name tag within a sensor.
bool ZDatasheetCatalog::DumpMeasurements() const
{
    if (!HasDocument()) {
        CatalogXml::WriteReportLine(QStringLiteral("Failed to load datasheet"));
        return false;
    }
    const ZDatasheetStrings& strings = Strings();
    // The column titles must stay in the same order as the fields list below. Header and rows both
    // begin with a tab, so the first column is empty in both.
    CatalogXml::WriteReportLine(QStringLiteral("\tModel\tSensor ID\tMeas ID\tSensor Name\tMeas Name Tag\tMeas "
                             "Name\tShort Tag\tShort Name\tUnit Tag\tUnit Name\tSymbol "
                             "Tag\tSymbol Name\tGeneric Tag\tGeneric Name"));
    CatalogXml::WriteReportLine(QString());

    for (const QDomElement& sensor : CatalogXml::SensorElements(m_document)) {
        const QString name = DisplayName(strings, sensor);
        const QString sensorId = QString::number(XmlIntAttribute(sensor, QStringLiteral("ID")));
        const QString model = sensor.attribute(QStringLiteral("Model"));
        // Reset for each sensor, so a name tag that ends one sensor still gets a row at the start
        // of the next.
        QString previousNameTag;
        for (const QDomElement& measurement : Children(sensor, QStringLiteral("Measurement"))) {
            if (!IsListed(measurement, true))
                continue;
            const QString nameTag = measurement.attribute(QStringLiteral("NameTag"));
            // Only neighbouring repeats are dropped: name tags A, A, B, A give rows for A, B and
            // A. Measurements that are not listed do not interrupt a run, as the previous tag
            // changes only when a row is written.
            if (nameTag == previousNameTag)
                continue;
            const QString shortTag = measurement.attribute(QStringLiteral("ShortNameTag"));
            const QString unitTag = measurement.attribute(QStringLiteral("UnitType"));
            const QString symbolTag = measurement.attribute(QStringLiteral("SymbolTag"));
            const QString genericTag = measurement.attribute(QStringLiteral("MeasType"));
            const QStringList fields = {
                model,
                sensorId,
                QString::number(XmlIntAttribute(measurement, QStringLiteral("ID"))),
                name,
                nameTag,
                strings.MeasurementNameForTag(nameTag),
                shortTag,
                strings.MeasurementNameForTag(shortTag),
                unitTag,
                strings.UnitNameForTag(unitTag),
                symbolTag,
                strings.SymbolName(symbolTag),
                genericTag,
                strings.GenericMeasurementNameForTag(genericTag),
            };
            CatalogXml::WriteReportLine(QLatin1Char('\t') + fields.join(QLatin1Char('\t')));
            previousNameTag = nameTag;
        }
    }
    return true;
}

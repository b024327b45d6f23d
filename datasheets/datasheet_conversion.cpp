// Conversion of compact datasheets into the catalogue's vocabulary, and the ordered XML writer
// used for converted datasheets and for the whole catalogue.
#include "datasheets/datasheet_conversion.h"

#include "datasheets/datasheet_catalog.h"
#include "datasheets/sensor_datasheet.h"
#include "foundation/xml_helpers.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <utility>

namespace DatasheetConversion {
namespace {

// U+FFFD is how a Latin-1 degree or micro sign of a compact datasheet reads back, so several
// rows share a text and only the first of them can match by text; the others match by tag.
struct UnitTypeRow {
    const char16_t* text;
    const char16_t* tag;
};

const UnitTypeRow kUnitTypes[] = {
    {u"", u"Unitless"},
    {u"A", u"A"},
    {u"Beats/Min", u"BeatsPerMin"},
    {u"bpm", u"BeatsPerMin"},
    {u"Breath/Min", u"BreathPerMin"},
    {u"C", u"C"},
    {u"Counts/Sample", u"CountsPerSample"},
    {u"\uFFFD", u"Deg"},
    {u"\uFFFDC", u"DegC"},
    {u"\uFFFDF", u"DegF"},
    {u"Deg C", u"DegC"},
    {u"Deg F", u"DegF"},
    {u"F", u"F"},
    {u"Hz", u"Hz"},
    {u"J", u"J"},
    {u"J*s", u"Js"},
    {u"K", u"K"},
    {u"liters", u"L"},
    {u"liters/sec", u"Lps"},
    {u"\uFFFDC", u"MicroC"},
    {u"N", u"N"},
    {u"NTU", u"NTU"},
    {u"Nm", u"Nm"},
    {u"N/m^2", u"Nm2"},
    {u"N/m\u00B2", u"Nm\u00B2"},
    {u"% max", u"Percentmax"},
    {u"% of scale max", u"Percentofscalemax"},
    {u"V", u"V"},
    {u"Volts", u"V"},
    {u"W", u"W"},
    {u"Ws", u"Ws"},
    {u"atm", u"atm"},
    {u"cfm", u"cfm"},
    {u"cm", u"cm"},
    {u"counts", u"counts"},
    {u"dBA", u"dBA"},
    {u"dBC", u"dBC"},
    {u"days", u"days"},
    {u"deg", u"deg"},
    {u"deg/s", u"degps"},
    {u"deg/s/s", u"degps2"},
    {u"deg/s^2", u"degps2"},
    {u"drops", u"drops"},
    {u"eV", u"eV"},
    {u"eV*s", u"eVs"},
    {u"feet", u"feet"},
    {u"ft/s", u"fps"},
    {u"ft", u"ft"},
    {u"cubic feet", u"ft3"},
    {u"ft^3", u"ft3"},
    {u"gauss", u"gauss"},
    {u"g/m^3", u"gpm3"},
    {u"g", u"grav"},
    {u"hPa", u"hPa"},
    {u"hr", u"hours"},
    {u"in", u"in"},
    {u"in Hg", u"inHg"},
    {u"kPa", u"kPa"},
    {u"kWh", u"kWh"},
    {u"kg", u"kg"},
    {u"knots", u"knots"},
    {u"km/hr", u"kph"},
    {u"k/hr", u"kph"},
    {u"lb", u"lbs"},
    {u"lux", u"lux"},
    {u"m", u"m"},
    {u"mA", u"mA"},
    {u"mBar", u"mBar"},
    {u"mF", u"mF"},
    {u"mL", u"mL"},
    {u"mV", u"mV"},
    {u"mg/L", u"mgpL"},
    {u"mil", u"mil"},
    {u"mils", u"mil"},
    {u"min", u"minutes"},
    {u"mm", u"mm"},
    {u"mmHg", u"mmHg"},
    {u"mm Hg", u"mmHg"},
    {u"mph", u"mph"},
    {u"m/s", u"mps"},
    {u"ms", u"ms"},
    {u"m/s/s", u"ms2"},
    {u"m/s^2", u"ms2"},
    {u"mT", u"mtesla"},
    {u"nC", u"nC"},
    {u"nF", u"nF"},
    {u"o.d.", u"od"},
    {u"pF", u"pF"},
    {u"%", u"percent"},
    {u"pounds", u"lbs"},
    {u"ppm", u"ppm"},
    {u"ppt", u"ppt"},
    {u"psi", u"psi"},
    {u"Pulses", u"pulses"},
    {u"rad", u"rad"},
    {u"rad/s", u"radps"},
    {u"rad/s/s", u"radps2"},
    {u"rad/s^2", u"radps2"},
    {u"respirations/min", u"respirationsmin"},
    {u"s", u"s"},
    {u"T", u"tesla"},
    {u"torr", u"torr"},
    {u"\uFFFDC", u"uC"},
    {u"\uFFFDF", u"uF"},
    {u"\uFFFDS/cm", u"uSpcm"},
    {u"\uFFFDW/m^2", u"uWpm2"},
    {u"us", u"us"},
    {u"W/m^2", u"wpm2"},
};
static_assert(std::size(kUnitTypes) == 108, "one row per known units text");

const std::pair<char16_t, const char*> kNameReplacements[] = {
    {u'\u0394', "deltaU"}, {u'\u03C9', "omegaL"}, {u'\u03A9', "omegaU"}, {u'\u03B8', "thetaL"},
    {u'\u03B1', "alphaL"}, {u'\u03C3', "sigmaL"}, {u'\u03BB', "lamdaL"}, {u'%', "percent"},
};

const QString kCrLf = QStringLiteral("\r\n");

QString FromUtf16(const char16_t* text)
{
    return QString::fromUtf16(text);
}

QString NumberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The last path component, for either separator.
QString FileNamePart(const QString& path)
{
    const int cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

void Write(QIODevice& out, const QString& text)
{
    out.write(text.toUtf8());
}

QString Indent(int depth)
{
    return QString(2 * depth, QLatin1Char(' '));
}

void WriteAttribute(QIODevice& out, const QString& name, const QString& value)
{
    Write(out, QLatin1Char(' ') + name + QStringLiteral("=\"") + EscapeAttributeValue(value) +
                   QLatin1Char('"'));
}

const QStringList* OrderFor(const QString& path, const AttributeOrderTable& table)
{
    for (const QStringList& list : table) {
        if (!list.isEmpty() && path.endsWith(QLatin1Char('/') + list.first()))
            return &list;
    }
    return nullptr;
}

} // namespace

const AttributeOrderTable& CatalogueAttributeOrder()
{
    static const AttributeOrderTable table = {
        {"Sensor", "ID", "Tag", "Version"},
        {"Sensor/Measurement", "ID", "NameTag", "UnitType", "Type", "Inputs", "Params", "CalFlags",
         "DataSize", "TimerTest", "Equation"},
        {"GenericMeasurements/Measurement", "ID", "Tag", "UnitGroup"},
        {"Unit", "ID", "Tag", "Scale", "Offset"},
        {"UnitGroup", "ID", "Tag"},
        {"Macro", "MeasID", "Tag"},
    };
    return table;
}

QString TagFromName(const QString& name)
{
    if (name == QLatin1String("pH"))
        return name;
    QString tag;
    for (const QChar c : name) {
        const auto replacement =
            std::find_if(std::begin(kNameReplacements), std::end(kNameReplacements),
                         [c](const auto& entry) { return entry.first == c.unicode(); });
        if (replacement != std::end(kNameReplacements))
            tag += QLatin1String(replacement->second);
        else if (c.isLetter() || c.isDigit())
            tag += c;
    }
    return tag;
}

QString UnitTypeOfUnits(const QString& units)
{
    for (const UnitTypeRow& row : kUnitTypes) {
        const QString text = FromUtf16(row.text);
        const QString tag = FromUtf16(row.tag);
        if (units.compare(text, Qt::CaseInsensitive) == 0 ||
            units.compare(tag, Qt::CaseInsensitive) == 0)
            return tag;
    }
    return QStringLiteral("?? ") + units + QStringLiteral(" ??");
}

double TidyDatasheetNumber(const QString& text)
{
    // Five decimals hide the last bits of a 16.16 value; a rounded text still ending in 99 or
    // 01 is moved to the round number it stands for.
    QString rounded = QString::asprintf("%.05f", text.toDouble());
    const double value = rounded.toDouble();
    const bool negative = rounded.startsWith(QLatin1Char('-'));
    double step = 0.0;
    if (rounded.endsWith(QLatin1String("99")))
        step = 0.00001;
    else if (rounded.endsWith(QLatin1String("01")))
        step = -0.00001;
    if (step != 0.0)
        rounded = QString::asprintf("%f", negative ? value - step : value + step);
    return rounded.toDouble();
}

QString EscapeAttributeValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            continue;
        case '<':
            escaped += QLatin1String("&lt;");
            continue;
        case '>':
            escaped += QLatin1String("&gt;");
            continue;
        case '"':
            escaped += QLatin1String("&quot;");
            continue;
        case '\'':
            escaped += QLatin1String("&apos;");
            continue;
        case '\t':
            escaped += QLatin1String("&#9;");
            continue;
        case '\n':
            escaped += QLatin1String("&#10;");
            continue;
        case '\r':
            escaped += QLatin1String("&#13;");
            continue;
        default:
            break;
        }
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            escaped += c;
            escaped += value.at(++i);
            continue;
        }
        const bool unrepresentable =
            c.unicode() < 0x20 || c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF;
        escaped += unrepresentable ? QChar(QChar::ReplacementCharacter) : c;
    }
    return escaped;
}

bool WriteXmlElement(const QDomElement& element, QIODevice& out, const AttributeOrderTable& table)
{
    int depth = 0;
    QStringList names;
    for (QDomNode node = element; node.isElement(); node = node.parentNode()) {
        ++depth;
        names.prepend(node.toElement().tagName());
    }
    const QString path = QLatin1Char('/') + names.join(QLatin1Char('/'));

    Write(out, Indent(depth) + QLatin1Char('<') + element.tagName());

    QVector<std::pair<QString, QString>> attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        attributes.append({attribute.name(), attribute.value()});
    }
    if (const QStringList* order = OrderFor(path, table)) {
        for (int i = 1; i < order->size(); ++i) {
            const auto found =
                std::find_if(attributes.begin(), attributes.end(),
                             [&](const auto& pair) { return pair.first == order->at(i); });
            if (found == attributes.end())
                continue;
            WriteAttribute(out, found->first, found->second);
            attributes.erase(found);
        }
    }
    std::sort(attributes.begin(), attributes.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& attribute : attributes)
        WriteAttribute(out, attribute.first, attribute.second);

    if (!element.hasChildNodes()) {
        Write(out, QStringLiteral("/>") + kCrLf);
        return true;
    }
    Write(out, QLatin1Char('>') + kCrLf);
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            WriteXmlElement(child.toElement(), out, table);
        else if (child.isComment())
            Write(out, Indent(depth + 1) + QStringLiteral("<!--") + child.toComment().data() +
                           QStringLiteral("-->") + kCrLf);
    }
    Write(out, Indent(depth) + QStringLiteral("</") + element.tagName() + QLatin1Char('>') + kCrLf);
    return true;
}

bool WriteOrderedXmlFile(const QString& path, const QDomElement& element)
{
    if (element.isNull())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    Write(file, QStringLiteral("<!DOCTYPE Datasheets>") + kCrLf);
    WriteXmlElement(element, file, CatalogueAttributeOrder());
    // A full disk must not pass for a written file.
    return file.flush() && file.error() == QFileDevice::NoError;
}

bool ConvertSdsFile(const QString& path)
{
    QDomDocument document;
    QDomElement sensor = document.createElement(QStringLiteral("Sensor"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << QStringLiteral("Failed to open .sds file '%1'").arg(path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (!ZDatasheetCatalog::RawDatasheetToDom(path, bytes, sensor)) {
        qDebug().noquote() << QStringLiteral("Failed to convert .sds file '%1'").arg(path);
        return false;
    }
    const QString xmlPath = path + QStringLiteral(".xml");
    if (!WriteOrderedXmlFile(xmlPath, sensor)) {
        qDebug().noquote() << QStringLiteral("Failed to save .xml file '%1'").arg(xmlPath);
        return false;
    }
    return true;
}

} // namespace DatasheetConversion

bool ZDatasheetCatalog::RawDatasheetToDom(const QString& path, const QByteArray& bytes,
                                          QDomElement& sensor)
{
    using namespace DatasheetConversion;

    SensorDatasheet datasheet;
    if (!datasheet.ReadBinary(bytes)) {
        qDebug().noquote() << QStringLiteral("***** Failed to parse raw datasheet data ***");
        return false;
    }
    if (sensor.isNull() || !datasheet.SaveXml(sensor)) {
        qDebug().noquote() << QStringLiteral("***** Failed to save datasheet to DOM ***");
        return false;
    }

    const QString nameAttribute = QStringLiteral("Name");
    sensor.setAttribute(QStringLiteral("FileName"), FileNamePart(path));
    sensor.setAttribute(QStringLiteral("Tag"), TagFromName(sensor.attribute(nameAttribute)));
    sensor.setAttribute(QStringLiteral("IconID"), 0);
    sensor.removeAttribute(nameAttribute);

    static const QStringList kFlagAttributes = {
        QStringLiteral("Visible"),       QStringLiteral("VisibleSds"),
        QStringLiteral("Internal"),      QStringLiteral("InternalUnit"),
        QStringLiteral("TrovixDisplay"), QStringLiteral("TrovixDefault"),
        QStringLiteral("OffsetZero"),    QStringLiteral("ZeroOnRead")};
    static const QStringList kNumberAttributes = {
        QStringLiteral("Accuracy"), QStringLiteral("Minimum"), QStringLiteral("Maximum"),
        QStringLiteral("TypicalMin"), QStringLiteral("TypicalMax")};

    QStringList seenNames;
    bool anyZeroOnRead = false;
    for (QDomElement measurement = sensor.firstChildElement(QStringLiteral("Measurement"));
         !measurement.isNull();
         measurement = measurement.nextSiblingElement(QStringLiteral("Measurement"))) {
        const QString name = measurement.attribute(nameAttribute);
        bool hidden = XmlIntAttribute(measurement, QStringLiteral("Internal")) != 0;
        if (!hidden) {
            // Only the first of several measurements with one name is offered to the user.
            if (seenNames.contains(name)) {
                measurement.setAttribute(QStringLiteral("InternalUnit"), 1);
                hidden = true;
            } else {
                measurement.setAttribute(QStringLiteral("Visible"), 1);
                seenNames.append(name);
            }
        }
        measurement.setAttribute(QStringLiteral("NameTag"), TagFromName(name));
        if (!hidden)
            measurement.setAttribute(QStringLiteral("SymbolTag"), QString());
        measurement.removeAttribute(nameAttribute);

        for (const QString& flag : kFlagAttributes) {
            if (XmlIntAttribute(measurement, flag) == 0)
                measurement.removeAttribute(flag);
            else if (flag == QLatin1String("ZeroOnRead"))
                anyZeroOnRead = true;
        }
        if (hidden || measurement.attribute(QStringLiteral("Display")) == QLatin1String("None"))
            measurement.removeAttribute(QStringLiteral("Display"));

        for (const QString& number : kNumberAttributes)
            measurement.setAttribute(
                number, NumberText(TidyDatasheetNumber(measurement.attribute(number))));

        QStringList params;
        for (const QString& part : measurement.attribute(QStringLiteral("Params"))
                                       .split(QLatin1Char(','), Qt::SkipEmptyParts))
            params << QString::number(TidyDatasheetNumber(part), 'g', 6);
        const QString paramsText = params.join(QLatin1Char(','));
        if (!paramsText.isEmpty())
            measurement.setAttribute(QStringLiteral("Params"), paramsText);

        measurement.setAttribute(QStringLiteral("UnitType"),
                                 UnitTypeOfUnits(measurement.attribute(QStringLiteral("Units"))));
        measurement.removeAttribute(QStringLiteral("Units"));
    }
    if (anyZeroOnRead)
        sensor.setAttribute(QStringLiteral("ZeroOnRead"), 1);
    return true;
}

// The datasheet model, its queries and its XML form: the "Sensor" element with "Measurement"
// children that the hardware model reads.
#include "datasheets/sensor_datasheet.h"

#include "datasheets/catalog_xml.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/xml_helpers.h"

#include <QDomDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The constructor of DatasheetMeasurement puts this into its text fields, so a measurement that
// was never loaded shows "@" instead of an empty text.
const QString kPlaceholderText = QStringLiteral("@");

// Ties a calculation type and subtype to the text of the "Type" attribute.
struct SubtypeEntry {
    int calcType;
    int subtype;
    const char* name;
};

// Read in both directions: saving looks up the name by type and subtype, loading finds both
// numbers by the name alone. Each name must therefore stay unique across the two calculation
// types.
const SubtypeEntry kSubtypes[] = {
    {CalcFunction, 1, "Smooth"},
    {CalcFunction, 2, "Rate"},
    {CalcFunction, 3, "USoundPos"},
    {CalcFunction, 4, "RotaryPos"},
    {CalcFunction, 5, "Derivative"},
    {CalcFunction, 6, "Absorbance"},
    {CalcFunction, 7, "LinearConv"},
    {CalcFunction, 13, "Temperature"},
    {CalcFunction, 14, "CITemperature"},
    {CalcFunction, 15, "Period"},
    {CalcMultiInput, 8, "TwoInputCombo"},
    {CalcMultiInput, 9, "TwoInputVector"},
    {CalcMultiInput, 10, "ThreeInputVector"},
};

// Indexed by the display kind, so the order must match the Display constants; saving and loading
// both rely on it.
const char* const kDisplayNames[] = {"None", "Digits", "Graph", "Table", "Meter"};

bool FlagAttribute(const QDomElement& element, const QString& name)
{
    return XmlInt64Attribute(element, name) != 0;
}

// The shortest text that reads back as the same double.
void SetNumber(QDomElement& element, const QString& name, double value)
{
    element.setAttribute(name, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

QString ParamText(double value)
{
    return QString::number(value, 'g', 6);
}

// Drops the fraction toward zero, so 7.9 gives 7 and -7.9 gives -7. Converting a double outside
// the range of int is undefined in C++, so NaN becomes 0 and larger magnitudes, infinities
// included, stop at the int limits: 3e9 gives 2147483647.
int TruncatedInput(double value)
{
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    if (truncated >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (truncated <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(truncated);
}

// Reads a rate as a plain number for "Hz" and as a number with the kRateCodeSeconds bit set for
// "s": "100Hz" gives 100, "10s" gives 10 with that bit. Text with another ending, or without a
// valid unsigned number before the unit, gives 0.
std::uint32_t RateFromText(const QString& text)
{
    bool ok = false;
    if (text.size() >= 2 && text.endsWith(QLatin1String("Hz"))) {
        const uint value = text.left(text.size() - 2).toUInt(&ok, 10);
        return ok ? value : 0;
    }
    if (text.endsWith(QLatin1Char('s'))) {
        const uint value = text.left(text.size() - 1).toUInt(&ok, 10);
        return ok ? (value | kRateCodeSeconds) : 0;
    }
    return 0;
}

// Counterpart of RateFromText: the flag bit selects the unit and is masked out of the printed
// number. A rate of 0 is written as "0Hz", which reads back as 0.
QString RateText(std::uint32_t rate)
{
    if (rate & kRateCodeSeconds)
        return QString::number(rate & ~kRateCodeSeconds) + QLatin1Char('s');
    return QString::number(rate) + QLatin1String("Hz");
}

// Value of one hexadecimal digit in either case, or -1 for any other character.
int HexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Needs at least 64 characters, because two are read for each of the 32 bytes without a length
// check; LoadXml tests this before the call. Further characters are ignored.
QByteArray IconFromHex(const QString& text)
{
    QByteArray icon(32, '\0');
    for (int i = 0; i < 32; ++i) {
        const int high = HexDigit(text.at(2 * i));
        const int low = HexDigit(text.at(2 * i + 1));
        // A pair with an invalid digit leaves its byte at zero and the rest keep their positions.
        // "1F" gives 1 * 16 + 15 = 31.
        if (high >= 0 && low >= 0)
            icon[i] = static_cast<char>(high * 16 + low);
    }
    return icon;
}

} // namespace

// Bitwise complement of the byte sum modulo 2^32. The bytes 1, 2, 3 add up to 6 and give
// 0xFFFFFFF9; an empty block gives 0xFFFFFFFF.
std::uint32_t DatasheetChecksum(const char* bytes, std::size_t n)
{
    std::uint32_t sum = 0;
    // The cast matters where char is signed: without it a byte of 0xFF would count as -1 instead
    // of 255.
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<std::uint8_t>(bytes[i]);
    return ~sum;
}

// ---------------------------------------------------------------------------------------------
// DatasheetCalc

QString DatasheetCalc::SubtypeName(int calcType, int subtype)
{
    // Both numbers have to match, so subtype 8 has a name under CalcMultiInput but is "Unknown"
    // under CalcFunction.
    for (const SubtypeEntry& entry : kSubtypes) {
        if (entry.calcType == calcType && entry.subtype == subtype)
            return QLatin1String(entry.name);
    }
    return QStringLiteral("Unknown");
}

// Writes the attributes that belong to the calculation type, then the parameters and inputs
// whatever the type is. The result is true in every case; callers pass it on.
bool DatasheetCalc::SaveXml(QDomElement& element) const
{
    const QString typeName = QStringLiteral("Type");
    switch (type) {
    case CalcDirect:
        element.setAttribute(typeName, QStringLiteral("Direct"));
        // A direct value has a fixed size of 4, which LoadXml also assumes without reading the
        // attribute.
        element.setAttribute(QStringLiteral("DataSize"), 4);
        break;
    case CalcRawAnalog:
    case CalcRawDigital:
        element.setAttribute(typeName, type == CalcRawAnalog ? QStringLiteral("RawAnalog")
                                                             : QStringLiteral("RawDigital"));
        element.setAttribute(QStringLiteral("DataSize"), dataSize);
        break;
    case CalcFactoryCal:
        element.setAttribute(typeName, QStringLiteral("FactoryCal"));
        break;
    case CalcFunction:
    case CalcMultiInput:
        element.setAttribute(typeName, SubtypeName(type, subtype));
        break;
    case CalcUserCal: {
        element.setAttribute(typeName, QStringLiteral("UserCal"));
        QStringList flags;
        for (const bool flag : calFlags)
            flags << QString::number(flag ? 1 : 0);
        element.setAttribute(QStringLiteral("CalFlags"), flags.join(QLatin1Char(',')));
        break;
    }
    default:
        // Polynomial and text calculations have no XML name.
        break;
    }
    // Empty lists leave the attribute out, and LoadXml turns a missing attribute back into an
    // empty list. Parameters go through ParamText and keep six significant digits: 0.123456789 is
    // written as 0.123457.
    if (!params.isEmpty()) {
        QStringList parts;
        for (const double param : params)
            parts << ParamText(param);
        element.setAttribute(QStringLiteral("Params"), parts.join(QLatin1Char(',')));
    }
    if (!inputs.isEmpty()) {
        QStringList parts;
        for (const int input : inputs)
            parts << QString::number(input);
        element.setAttribute(QStringLiteral("Inputs"), parts.join(QLatin1Char(',')));
    }
    return true;
}

// Replaces the inputs and parameters and sets the type with the fields that go with it; fields of
// other types keep their former values. An unlisted or missing "Type" returns false, with both
// lists already emptied but the type unchanged.
bool DatasheetCalc::LoadXml(const QDomElement& element)
{
    inputs.clear();
    params.clear();
    const QString typeName = element.attribute(QStringLiteral("Type"));
    if (typeName == QLatin1String("Direct")) {
        type = CalcDirect;
        dataSize = 4;
    } else if (typeName == QLatin1String("RawAnalog") || typeName == QLatin1String("RawDigital")) {
        type = typeName == QLatin1String("RawAnalog") ? CalcRawAnalog : CalcRawDigital;
        dataSize = static_cast<int>(XmlInt64Attribute(element, QStringLiteral("DataSize")));
    } else if (typeName == QLatin1String("UserCal")) {
        type = CalcUserCal;
        const QStringList parts = element.attribute(QStringLiteral("CalFlags"))
                                      .split(QLatin1Char(','), Qt::SkipEmptyParts);
        // The flags are taken only as a complete set of four; with another count the previous
        // flags stay.
        if (parts.size() == 4) {
            for (int i = 0; i < 4; ++i)
                calFlags[i] = parts[i].toInt() != 0;
        }
    } else if (typeName == QLatin1String("FactoryCal")) {
        type = CalcFactoryCal;
    } else {
        // The remaining names are the function and multi-input subtypes, where one name yields
        // both the type and the subtype: "Rate" sets CalcFunction and 2.
        const auto found = std::find_if(
            std::begin(kSubtypes), std::end(kSubtypes),
            [&](const SubtypeEntry& entry) { return typeName == QLatin1String(entry.name); });
        if (found == std::end(kSubtypes))
            return false;
        type = found->calcType;
        subtype = found->subtype;
    }

    // A part that is not a number becomes 0 and holds its place, but an empty part is skipped and
    // moves later ones forward: "1,,3" gives two parameters.
    for (const QString& part :
         element.attribute(QStringLiteral("Params")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        params.append(part.toDouble());
    const QStringList inputParts =
        element.attribute(QStringLiteral("Inputs")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Takes at most 16 inputs. Each is read as a double first, so that a measurement ID written as
    // "7.0" is accepted as 7.
    for (int i = 0; i < inputParts.size() && i < 16; ++i)
        inputs.append(TruncatedInput(inputParts[i].toDouble()));
    return true;
}

// Fixed point is the answer whenever the link to the measurement or its datasheet is missing;
// otherwise the datasheet's setting decides.
bool DatasheetCalc::FixedPoint() const
{
    return !measurement || !measurement->owner || measurement->owner->fixedPointParams;
}

// ---------------------------------------------------------------------------------------------
// DatasheetMeasurement

DatasheetMeasurement::DatasheetMeasurement(SensorDatasheet* ownerDatasheet)
    : owner(ownerDatasheet), name(kPlaceholderText), units(kPlaceholderText),
      shortName(kPlaceholderText), localizedName(kPlaceholderText),
      localizedUnits(kPlaceholderText), localizedShortName(kPlaceholderText)
{
}

// Legacy means a version above 0 and below 2.0. Version 1.25 is 0x10019 and qualifies, 2.0 is
// 0x20000 and does not. Without an owner, or with a version that parses to 0, the answer is false.
bool DatasheetMeasurement::UsesLegacyFlags() const
{
    const std::uint32_t version = owner ? owner->VersionNumber() : 0;
    return version > 0 && version < 0x20000;
}

bool DatasheetMeasurement::FixedPoint() const
{
    return !owner || owner->fixedPointParams;
}

// Writes the calculation and the measurement's own fields onto the same element, so their
// attribute names must not collide. Texts are the English ones.
bool DatasheetMeasurement::SaveXml(QDomElement& element) const
{
    const bool result = calc.SaveXml(element);
    element.setAttribute(QStringLiteral("ID"), id);
    element.setAttribute(QStringLiteral("Name"), name);
    element.setAttribute(QStringLiteral("Units"), units);
    element.setAttribute(QStringLiteral("VisibleSds"), visibleSds ? 1 : 0);
    element.setAttribute(QStringLiteral("Internal"), internal ? 1 : 0);
    element.setAttribute(QStringLiteral("TrovixDefault"), trovixDefault ? 1 : 0);
    element.setAttribute(QStringLiteral("TrovixDisplay"), trovixDisplay ? 1 : 0);
    element.setAttribute(QStringLiteral("ZeroOnRead"), zeroOnRead ? 1 : 0);
    element.setAttribute(QStringLiteral("OffsetZero"), offsetZero ? 1 : 0);
    SetNumber(element, QStringLiteral("Accuracy"), accuracy);
    element.setAttribute(QStringLiteral("Precision"), precision);
    // The bounds check keeps a display value beyond the table from indexing past its end; it is
    // written as "Unknown", which LoadXml reads as DisplayNone.
    element.setAttribute(QStringLiteral("Display"), display < std::size(kDisplayNames)
                                                        ? QLatin1String(kDisplayNames[display])
                                                        : QLatin1String("Unknown"));
    SetNumber(element, QStringLiteral("Minimum"), minimum);
    SetNumber(element, QStringLiteral("Maximum"), maximum);
    SetNumber(element, QStringLiteral("TypicalMin"), typicalMin);
    SetNumber(element, QStringLiteral("TypicalMax"), typicalMax);
    return result;
}

bool DatasheetMeasurement::LoadXml(const QDomElement& element)
{
    return LoadXml(element, ZDatasheetStrings::Instance());
}

// Fills the measurement from tags, which `strings` turns into English and localized texts. When
// the calculation cannot be read it returns false with the ID and texts already replaced and the
// flags, limits and display still at their old values.
bool DatasheetMeasurement::LoadXml(const QDomElement& element, const ZDatasheetStrings& strings)
{
    id = static_cast<std::uint16_t>(XmlInt64Attribute(element, QStringLiteral("ID")));

    const QString nameTag = element.attribute(QStringLiteral("NameTag"));
    name = strings.EnglishMeasurementNameForTag(nameTag);
    // The localized name comes from the generic measurement table, while the English name and both
    // short names come from the measurement tables, so one tag can need an entry in each.
    localizedName = strings.GenericMeasurementNameForTag(nameTag);
    const QString unitTag = element.attribute(QStringLiteral("UnitType"));
    units = strings.EnglishUnitNameForTag(unitTag);
    localizedUnits = strings.UnitNameForTag(unitTag);
    const QString shortTag = element.attribute(QStringLiteral("ShortNameTag"));
    shortName = strings.EnglishMeasurementNameForTag(shortTag);
    localizedShortName = strings.MeasurementNameForTag(shortTag);

    // Tells apart measurements that share a name tag. Zero, meaning no ordinal, leaves the texts
    // as they are; units are never numbered.
    const auto ordinal = static_cast<int>(XmlInt64Attribute(element, QStringLiteral("Ordinal")));
    if (ordinal != 0) {
        for (QString* text : {&name, &localizedName, &shortName, &localizedShortName})
            *text = CatalogXml::FillPlaceMarker(*text, ordinal);
    }

    if (!calc.LoadXml(element))
        return false;

    visibleSds = FlagAttribute(element, QStringLiteral("VisibleSds"));
    internal = FlagAttribute(element, QStringLiteral("Internal"));
    trovixDefault = FlagAttribute(element, QStringLiteral("TrovixDefault"));
    trovixDisplay = FlagAttribute(element, QStringLiteral("TrovixDisplay"));
    zeroOnRead = FlagAttribute(element, QStringLiteral("ZeroOnRead"));
    offsetZero = FlagAttribute(element, QStringLiteral("OffsetZero"));
    accuracy = XmlDoubleAttribute(element, QStringLiteral("Accuracy"));
    precision = static_cast<std::uint8_t>(XmlInt64Attribute(element, QStringLiteral("Precision")));
    minimum = XmlDoubleAttribute(element, QStringLiteral("Minimum"));
    maximum = XmlDoubleAttribute(element, QStringLiteral("Maximum"));
    typicalMin = XmlDoubleAttribute(element, QStringLiteral("TypicalMin"));
    typicalMax = XmlDoubleAttribute(element, QStringLiteral("TypicalMax"));

    const QString displayText = element.attribute(QStringLiteral("Display"));
    // Starting from DisplayNone covers "None" as well as a missing or unlisted text.
    display = DisplayNone;
    for (std::uint8_t kind = DisplayDigits; kind <= DisplayMeter; ++kind) {
        if (displayText == QLatin1String(kDisplayNames[kind]))
            display = kind;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// SensorDatasheet

bool SensorDatasheet::Clear()
{
    model.clear();
    icon.clear();
    name.clear();
    localizedName.clear();
    measurements.clear();
    supportedCommands.clear();
    return true;
}

// IDs 20000 to 20999 and 30000 to 30999, both ends included, use floating-point parameters: 20999
// gives false, 21000 gives true.
bool SensorDatasheet::UsesFixedPoint(int sensorId)
{
    const bool floatRange =
        (sensorId >= 20000 && sensorId <= 20999) || (sensorId >= 30000 && sensorId <= 30999);
    return !floatRange;
}

// Packs the major number into the high 16 bits and the minor into the low ones: "1.25" gives
// 0x10019. The minor part is a whole number, not a fraction, so "1.5" is lower than "1.25".
std::uint32_t SensorDatasheet::ParseVersionNumber(const QString& text)
{
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    bool afterPoint = false;
    // Only the first four characters count, as many as LoadXml stores. Anything but digits and the
    // first point is passed over, including the NUL padding of a shorter version.
    for (int i = 0; i < text.size() && i < 4; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('.') && !afterPoint) {
            afterPoint = true;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            std::uint32_t& part = afterPoint ? minor : major;
            part = part * 10 + static_cast<std::uint32_t>(c.unicode() - '0');
        }
    }
    return (major << 16) + minor;
}

std::uint32_t SensorDatasheet::VersionNumber() const
{
    QString text;
    for (const char c : version)
        text.append(QChar::fromLatin1(c));
    return ParseVersionNumber(text);
}

// The measurement keeps a plain pointer back to this datasheet, so it must not be used after the
// datasheet is gone. It is held through its own pointer, so the returned reference survives later
// additions.
DatasheetMeasurement& SensorDatasheet::AddMeasurement()
{
    measurements.push_back(std::make_unique<DatasheetMeasurement>(this));
    return *measurements.back();
}

// Returns the first match when IDs repeat, or null when there is none. The datasheet keeps
// ownership.
DatasheetMeasurement* SensorDatasheet::FindMeasurement(int measurementId) const
{
    for (const auto& measurement : measurements) {
        if (measurement && measurement->id == measurementId)
            return measurement.get();
    }
    return nullptr;
}

// Looks up by position, not by ID. The result is null outside the range and also for an empty
// entry.
DatasheetMeasurement* SensorDatasheet::MeasurementAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(measurements.size()))
        return nullptr;
    return measurements[static_cast<std::size_t>(index)].get();
}

bool SensorDatasheet::IsCalibrationStage(int measurementId) const
{
    // An ID without a measurement is not a calibration stage.
    const DatasheetMeasurement* measurement = FindMeasurement(measurementId);
    if (!measurement)
        return false;
    const DatasheetCalc& calc = measurement->calc;
    // This sensor's factory and conversion stages are part of its raw reading.
    if (id == 207 && (calc.subtype == 4 || calc.type == CalcFactoryCal))
        return false;
    // Subtype 7 is the linear conversion and counts only together with CalcFunction.
    return calc.type == CalcFactoryCal || calc.type == CalcUserCal ||
           (calc.type == CalcFunction && calc.subtype == 7);
}

// Walks from a measurement back through the first input of each calibration stage to the reading
// it starts from. If 3 is a user calibration of 2, and 2 a factory calibration of raw measurement
// 1, then 3 leads to 1. An unknown starting ID gives null.
DatasheetMeasurement* SensorDatasheet::CalibrationSource(int measurementId) const
{
    DatasheetMeasurement* current = FindMeasurement(measurementId);
    // The step limit ends the walk when stages refer to each other in a circle; the result is then
    // whichever stage was reached last.
    for (int step = 0; current && step < 100; ++step) {
        if (!IsCalibrationStage(current->id) || current->calc.inputs.isEmpty())
            break;
        DatasheetMeasurement* next = FindMeasurement(current->calc.inputs.first());
        // An input that names no measurement ends the walk at the last one found, so a valid start
        // never gives null.
        if (!next)
            break;
        current = next;
    }
    return current;
}

DatasheetCalc* SensorDatasheet::FirstFactoryCal() const
{
    // An empty entry ends the search, so a factory calibration behind it is not found; FactoryCals
    // stops in the same way.
    for (const auto& measurement : measurements) {
        if (!measurement)
            return nullptr;
        if (measurement->calc.type == CalcFactoryCal)
            return &measurement->calc;
    }
    return nullptr;
}

// Appends to `calcs` without clearing it and returns the number added by this call. The pointers
// lead into the measurements of this datasheet and live as long as they do.
int SensorDatasheet::FactoryCals(QVector<DatasheetCalc*>& calcs) const
{
    int count = 0;
    for (const auto& measurement : measurements) {
        if (!measurement)
            break;
        if (measurement->calc.type == CalcFactoryCal) {
            calcs.append(&measurement->calc);
            ++count;
        }
    }
    return count;
}

// Pairs measurements by position, not by ID, so both datasheets should list them in the same
// order. Pairs where either side is not a factory calibration are left alone, as are surplus
// measurements.
void SensorDatasheet::CopyFactoryCals(const SensorDatasheet& other)
{
    const std::size_t common = std::min(measurements.size(), other.measurements.size());
    for (std::size_t i = 0; i < common; ++i) {
        DatasheetMeasurement* mine = measurements[i].get();
        const DatasheetMeasurement* theirs = other.measurements[i].get();
        if (!mine || !theirs || mine->calc.type != CalcFactoryCal ||
            theirs->calc.type != CalcFactoryCal)
            continue;
        // Copies at most four parameters. The target list grows when it is too short but never
        // shrinks: with 6 own values and 3 from the other side, the first 3 are replaced and the
        // last 3 stay.
        const int count = std::min(4, theirs->calc.params.size());
        if (mine->calc.params.size() < count)
            mine->calc.params.resize(count);
        for (int p = 0; p < count; ++p)
            mine->calc.params[p] = theirs->calc.params[p];
    }
}

// `commandSize` may be null when only support matters, and it is left untouched when the command
// is not listed.
bool SensorDatasheet::SupportedCommandSize(std::uint8_t commandId, std::uint8_t* commandSize) const
{
    for (const SupportedCommand& command : supportedCommands) {
        if (command.commandId == commandId) {
            if (commandSize)
                *commandSize = command.size;
            return true;
        }
    }
    return false;
}

// Resets the language ID together with the texts, so the datasheet no longer claims a language it
// has no texts for. The English texts remain.
void SensorDatasheet::ClearLocalizedTexts()
{
    languageId = 0;
    localizedName.clear();
    for (const auto& measurement : measurements) {
        if (!measurement)
            continue;
        measurement->localizedName.clear();
        measurement->localizedUnits.clear();
        measurement->localizedShortName.clear();
        measurement->reserved4 = false;
        measurement->reserved5 = false;
    }
}

// Fills the given element, which must belong to a document because that document creates the
// children. An empty measurement entry stops it with false, leaving what was written so far in the
// element.
bool SensorDatasheet::SaveXml(QDomElement& sensor) const
{
    sensor.setAttribute(QStringLiteral("ID"), id);
    sensor.setAttribute(QStringLiteral("MaxDatasheet"), maxDatasheetSize);
    sensor.setAttribute(QStringLiteral("FloatParams"), UsesFixedPoint(id) ? 0 : 1);
    sensor.setAttribute(QStringLiteral("Class"), sensorClass);
    // The version is rebuilt from its two numbers, not copied: "1.05" is written as "1.5", which
    // parses to the same value.
    const std::uint32_t versionNumber = VersionNumber();
    sensor.setAttribute(
        QStringLiteral("Version"),
        QStringLiteral("%1.%2").arg(versionNumber >> 16).arg(versionNumber & 0xFFFF));
    sensor.setAttribute(QStringLiteral("Model"), model);
    sensor.setAttribute(QStringLiteral("Name"), name);
    sensor.setAttribute(QStringLiteral("Latency"), latency);
    sensor.setAttribute(QStringLiteral("Warmup"), warmup);
    // An icon read from XML without one is written as zero bytes, as in the compact form.
    QByteArray iconBytes = icon.left(32);
    // The icon was cut to 32 bytes before, so the padding length cannot be negative. The result is
    // always 64 hex digits, the length LoadXml requires.
    iconBytes.append(QByteArray(32 - iconBytes.size(), '\0'));
    sensor.setAttribute(QStringLiteral("Icon"), QString::fromLatin1(iconBytes.toHex()));
    sensor.setAttribute(QStringLiteral("MinRate"), RateText(minRate));
    sensor.setAttribute(QStringLiteral("MaxRate"), RateText(maxRate));
    sensor.setAttribute(QStringLiteral("DefaultRate"), RateText(defaultRate));

    QDomDocument document = sensor.ownerDocument();
    for (const auto& measurement : measurements) {
        if (!measurement)
            return false;
        QDomElement child = document.createElement(CatalogXml::MeasurementElement);
        // QDomElement is a handle to a shared node, so attributes set after the append still reach
        // the tree.
        sensor.appendChild(child);
        if (!measurement->SaveXml(child))
            return false;
    }
    for (const SupportedCommand& command : supportedCommands) {
        QDomElement child = document.createElement(QStringLiteral("SupportedCmd"));
        child.setAttribute(QStringLiteral("ID"), command.commandId);
        child.setAttribute(QStringLiteral("Size"), command.size);
        sensor.appendChild(child);
    }
    return true;
}

bool SensorDatasheet::LoadXml(const QDomElement& sensor)
{
    return LoadXml(sensor, ZDatasheetStrings::Instance());
}

// Clears first, then reads the sensor's own attributes and finally its measurements. A measurement
// that fails to load ends it with false; that one is discarded, while the fields and measurements
// read before it stay.
bool SensorDatasheet::LoadXml(const QDomElement& sensor, const ZDatasheetStrings& strings)
{
    Clear();
    id = static_cast<std::uint16_t>(XmlInt64Attribute(sensor, QStringLiteral("ID")));
    // Derived from the ID just read, not from a "FloatParams" attribute, so the ID has to come
    // first.
    fixedPointParams = UsesFixedPoint(id);
    maxDatasheetSize =
        static_cast<std::uint16_t>(XmlInt64Attribute(sensor, QStringLiteral("MaxDatasheet")));
    sensorClass = static_cast<std::uint16_t>(XmlInt64Attribute(sensor, QStringLiteral("Class")));
    model = sensor.attribute(QStringLiteral("Model")).trimmed();

    const QString tag = sensor.attribute(QStringLiteral("Tag"));
    name = strings.EnglishSensorNameForTag(tag);
    localizedName = strings.SensorNameForTag(tag);

    latency = static_cast<std::uint32_t>(XmlInt64Attribute(sensor, QStringLiteral("Latency")));
    warmup = static_cast<std::uint32_t>(XmlInt64Attribute(sensor, QStringLiteral("Warmup")));
    languageId = static_cast<std::uint16_t>(XmlInt64Attribute(sensor, QStringLiteral("LanguageID")));

    // Zeroing first removes the tail of a longer earlier version, since only the characters
    // present are copied, four at most.
    version.fill('\0');
    const QByteArray versionText = sensor.attribute(QStringLiteral("Version")).left(4).toLatin1();
    std::copy(versionText.begin(), versionText.end(), version.begin());

    const QString iconText = sensor.attribute(QStringLiteral("Icon"));
    // A shorter text is not decoded, and the icon stays empty as Clear left it.
    if (iconText.size() >= 64)
        icon = IconFromHex(iconText);

    minRate = RateFromText(sensor.attribute(QStringLiteral("MinRate")));
    maxRate = RateFromText(sensor.attribute(QStringLiteral("MaxRate")));
    defaultRate = RateFromText(sensor.attribute(QStringLiteral("DefaultRate")));

    for (QDomElement child = sensor.firstChildElement(CatalogXml::MeasurementElement); !child.isNull();
         child = child.nextSiblingElement(CatalogXml::MeasurementElement)) {
        auto measurement = std::make_unique<DatasheetMeasurement>(this);
        if (!measurement->LoadXml(child, strings))
            return false;
        measurements.push_back(std::move(measurement));
    }
    return true;
}

namespace DatasheetXml {

// Searches only the direct "Measurement" children and returns the first match, or a null element.
// Testing `ok` keeps a missing or unreadable ID, which converts to 0, from matching a search for
// 0.
QDomElement FindMeasurementElement(const QDomNode& sensor, int id)
{
    for (QDomElement child = sensor.firstChildElement(CatalogXml::MeasurementElement); !child.isNull();
         child = child.nextSiblingElement(CatalogXml::MeasurementElement)) {
        bool ok = false;
        const int childId = child.attribute(QStringLiteral("ID")).toInt(&ok, 10);
        if (ok && childId == id)
            return child;
    }
    return QDomElement();
}

} // namespace DatasheetXml

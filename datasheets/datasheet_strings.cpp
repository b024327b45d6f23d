// Reading the datasheet strings files and answering tag lookups and folder questions.
#include "datasheets/datasheet_strings.h"

#include "datasheets/datasheet_catalog.h"
#include "foundation/locale_settings.h"
#include "foundation/settings.h"
#include "foundation/unit_codes.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextCodec>

namespace {

// Reads tagged texts from a sectioned strings file into one table per section and answers lookups
// from them. Reload empties everything and loads again: the requested language fills the main
// tables, English fills a smaller set beside them, and the catalogue supplies the generic
// measurement tags. Lookups by number first ask the catalogue for a tag, then find its text, and
// fall back to a marked tag or number. Unit names are cached under a mutex and dropped when the
// catalogue document changes, while the two name indexes are built on first use.
enum Section {
    NoSection = -1,
    // From here the values count up from 0 and serve as indexes into the table array in
    // StoreEntry, so the two orders must match.
    UnitSection,
    SensorSection,
    MeasurementSection,
    GenericMeasurementSection,
    SymbolSection,
    InterfaceSection,
    DescriptionSection,
};

// Longer lines are read in pieces of this many characters, each parsed as a line of its own.
constexpr int kLinePieceLength = 256;

// Serves both as the language compared against in Load and as the suffix of the English file's
// name.
const QString kEnglish = QStringLiteral("enu");

Section SectionOfMarker(const QString& line)
{
    static const QHash<QString, Section> markers = {
        {QStringLiteral("[UnitStrings]"), UnitSection},
        {QStringLiteral("[SensorStrings]"), SensorSection},
        {QStringLiteral("[MeasurementStrings]"), MeasurementSection},
        {QStringLiteral("[GenericMeasurementStrings]"), GenericMeasurementSection},
        {QStringLiteral("[SymbolStrings]"), SymbolSection},
        {QStringLiteral("[InterfaceStrings]"), InterfaceSection},
        {QStringLiteral("[DescriptionStrings]"), DescriptionSection},
    };
    return markers.value(line, NoSection);
}

// UTF-8 unless a byte-order mark names UTF-8, UTF-16 or UTF-32 in either byte order.
QString DecodeText(const QByteArray& bytes)
{
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, utf8);
    QString text = codec->toUnicode(bytes);
    // A mark left at the front would become part of the first line, and a section marker there
    // would no longer match.
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    return text;
}

struct InterfaceKindRow {
    int id;
    const char* tag;
};

// The interface kinds that have a name in the interface strings, in the order they are filled.
const InterfaceKindRow kInterfaceKinds[] = {
    {0, "NoInterface"},
    {2, "AnalogAdapter"},
    {1, "DigitalAdapter"},
    {3, "Tavrel"},
    {4, "Gemmat"},
    {5, "Trovix"},
    {6, "KVT"},
    {7, "TindraLink"},
    {16, "TindraLinkAir"},
    {25, "Tindra Pemba"},
    {26, "Tindra Pemba"},
    {8, "TindraMivo"},
    {9, "Brevo"},
    {10, "Corvi"},
    {11, "DigitalFunctionGenerator"},
    {12, "OceanOptics"},
    {13, "Dalen"},
    {22, "Enmor"},
    {17, "Wisplet2"},
    {18, "OhausBalance"},
    {19, "ForceAccel"},
    {20, "VarnicSpectrometer"},
    {21, "Polarimeter"},
    {24, "HeartRateBelt"},
    {27, "UVVisSpectrometer"},
    {1024, "Wisplet3"},
    {1025, "Vintal"},
    {1026, "WirelesspH"},
    {1027, "WirelessPressure"},
    {1028, "WirelessForceAccel"},
    {1029, "Rolvex"},
    {1030, "WirelessLight"},
    {1031, "WirelessVoltage"},
    {1032, "WirelessCurrent"},
    {1033, "WirelessConductivity"},
    {1034, "WirelessCO2"},
    {1035, "CurrentModule"},
    {1037, "WirelessLightSource"},
    {1038, "WirelessColorimeter"},
    {1036, "WirelessWeather"},
    {1039, "WirelessLoadCell"},
    {1040, "WirelessBloodPressure"},
    {1041, "WirelessRotaryMotion"},
    {1042, "WirelessMotion"},
    {1043, "WirelessDropCounter"},
    {1044, "WirelessMagneticField"},
    {1046, "WirelessFastTemperature"},
};

// Absent, malformed or out-of-range numbers become 0, so a caller cannot tell them from a real 0.
// "12" gives 12, while "1.5" and an empty text give 0.
int DecimalOrZero(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

// The shared object is built on the first call, and the language guarantees that this happens once
// even with several threads. It starts without texts until Reload is called.
ZDatasheetStrings& ZDatasheetStrings::Instance()
{
    static ZDatasheetStrings instance;
    return instance;
}

ZDatasheetStrings::ZDatasheetStrings() = default;

// With a nonempty override, Load reads this one file for whichever language is asked for, and does
// not build a path from the datasheet folder.
ZDatasheetStrings::ZDatasheetStrings(const QString& stringsFileOverride)
    : m_stringsFileOverride(stringsFileOverride)
{
}

// Keeps the pointer, so the catalogue must outlive its use here; null switches back to the shared
// catalogue. Cached unit names are dropped because they were derived from the previous catalogue's
// tags.
void ZDatasheetStrings::SetCatalog(ZDatasheetCatalog* catalog)
{
    m_catalog = catalog;
    std::lock_guard<std::mutex> lock(m_unitNameMutex);
    m_unitNameCache.clear();
}

ZDatasheetCatalog& ZDatasheetStrings::Catalog() const
{
    return m_catalog ? *m_catalog : ZDatasheetCatalog::Instance();
}

// Gives the id and tag pairs in table order, not in order of id. A tag can occur twice, as ids 25
// and 26 share one.
QVector<QPair<int, QString>> ZDatasheetStrings::InterfaceKindTags()
{
    QVector<QPair<int, QString>> rows;
    for (const InterfaceKindRow& row : kInterfaceKinds)
        rows.append({row.id, QString::fromLatin1(row.tag)});
    return rows;
}

void ZDatasheetStrings::Reload()
{
    Reload(ZLocaleSettings::Instance().GetLanguageAbbreviation());
}

// Clearing comes first because Load only inserts: a tag missing from the new language would
// otherwise keep its text from the old one.
void ZDatasheetStrings::Reload(const QString& languageAbbreviation)
{
    Clear();
    Load(languageAbbreviation);
}

// Empties what Load fills and also what is derived from it later, namely the two name indexes and
// the unit name cache. The mutex is taken just for the cache, so the other tables are changed
// without a lock.
void ZDatasheetStrings::Clear()
{
    m_interfaceKindNames.clear();
    m_genericMeasurementTags.clear();
    m_englishUnitStrings.clear();
    m_englishSensorStrings.clear();
    m_englishMeasurementStrings.clear();
    m_unitStrings.clear();
    m_sensorStrings.clear();
    m_measurementStrings.clear();
    m_genericMeasurementStrings.clear();
    m_symbolStrings.clear();
    m_interfaceStrings.clear();
    m_descriptionStrings.clear();
    m_unitNameIndex.clear();
    m_genericNameIndex.clear();
    std::lock_guard<std::mutex> lock(m_unitNameMutex);
    m_unitNameCache.clear();
}

// The first pass reads the requested language into the main tables, and the second reads English
// into the English tables only. For "enu" the first pass does both jobs and the second is skipped;
// for "deu" two files are read.
void ZDatasheetStrings::Load(const QString& languageAbbreviation)
{
    QString abbreviation = languageAbbreviation;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            abbreviation = kEnglish;
        // Decides whether this pass also fills the English tables, which are kept apart so that
        // English names stay available beside the current language.
        const bool english = abbreviation == kEnglish;
        const QString path = m_stringsFileOverride.isEmpty()
                                 ? DatasheetFolder() + QStringLiteral("DatasheetStrings_") +
                                       abbreviation + QStringLiteral(".txt")
                                 : m_stringsFileOverride;
        if (!ReadStringsFile(path, pass == 0, english))
            continue;
        if (english)
            break;
    }

    QStringList tags;
    QVector<int> ids;
    // Tags and ids are parallel lists. They come from the catalogue, so its document should be
    // available before the strings are loaded.
    if (Catalog().AllGenericMeasurements(tags, ids)) {
        for (int i = 0; i < ids.size(); ++i)
            m_genericMeasurementTags[ids[i]] = tags[i];
    }

    // Must follow the file reading, as it copies texts out of the interface strings. A kind
    // without a text gets an empty name, which InterfaceName replaces with a numbered one.
    for (const InterfaceKindRow& row : kInterfaceKinds)
        m_interfaceKindNames[row.id] = m_interfaceStrings[QString::fromLatin1(row.tag)];
}

// Returns false only when the file cannot be opened; lines that fit no rule are skipped silently.
// The two flags are passed on to StoreEntry and choose which tables are filled.
bool ZDatasheetStrings::ReadStringsFile(const QString& path, bool fillSections, bool fillEnglish)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = DecodeText(file.readAll());
    file.close();

    int section = NoSection;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Removes the carriage return of Windows line ends, which would otherwise spoil the marker
        // comparison and end up in the stored texts.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A line of 600 characters is read as pieces starting at 0, 256 and 512. The section
        // carries over from piece to piece and from line to line until another marker appears.
        for (int start = 0; start == 0 || start < line.size(); start += kLinePieceLength) {
            const QString piece = line.mid(start, kLinePieceLength);
            const Section marker = SectionOfMarker(piece);
            if (marker != NoSection) {
                section = marker;
                continue;
            }
            const int equals = piece.indexOf(QLatin1Char('='));
            // Skips pieces without an equals sign, with an empty tag, or before the first marker.
            // The last test also keeps -1 from reaching StoreEntry as an array index.
            if (equals <= 0 || section == NoSection)
                continue;
            // Splits at the first equals sign only, so "A=b=c" stores the text "b=c" under the tag
            // "A". Spaces around the sign are kept.
            StoreEntry(section, piece.left(equals), piece.mid(equals + 1), fillSections,
                       fillEnglish);
        }
    }
    return true;
}

// The section must be one of the values from UnitSection to DescriptionSection, since it indexes
// the array unchecked. A tag that occurs again in the same section replaces the earlier text.
void ZDatasheetStrings::StoreEntry(int section, const QString& tag, const QString& text,
                                   bool fillSections, bool fillEnglish)
{
    QMap<QString, QString>* sections[] = {
        &m_unitStrings,   &m_sensorStrings,    &m_measurementStrings, &m_genericMeasurementStrings,
        &m_symbolStrings, &m_interfaceStrings, &m_descriptionStrings,
    };
    if (fillSections)
        sections[section]->insert(tag, text);
    if (!fillEnglish)
        return;
    // Only units, sensors and measurements have English tables; entries of other sections are
    // ignored here.
    if (section == UnitSection)
        m_englishUnitStrings.insert(tag, text);
    else if (section == SensorSection)
        m_englishSensorStrings.insert(tag, text);
    else if (section == MeasurementSection)
        m_englishMeasurementStrings.insert(tag, text);
}

// Returns the text if there is one, nothing for an empty tag or the given blank tag, and otherwise
// the marked tag. An entry with an empty text counts as missing, and a text stored for the blank
// tag itself still wins.
QString ZDatasheetStrings::TextOrMarkedTag(const QMap<QString, QString>& table, const QString& tag,
                                           QLatin1String blankTag) const
{
    const QString text = table.value(tag);
    if (!text.isEmpty())
        return text;
    if (tag.isEmpty() || tag == blankTag)
        return QString();
    return Wrap(tag);
}

QString ZDatasheetStrings::UnitNameForTag(const QString& tag) const
{
    return TextOrMarkedTag(m_unitStrings, tag, QLatin1String("Unitless"));
}

QString ZDatasheetStrings::EnglishUnitNameForTag(const QString& tag) const
{
    return TextOrMarkedTag(m_englishUnitStrings, tag, QLatin1String("Unitless"));
}

QString ZDatasheetStrings::SensorNameForTag(const QString& tag) const
{
    const QString text = m_sensorStrings.value(tag);
    if (!text.isEmpty())
        return text;
    // The place marker stays inside, so an ordinal can still be filled in.
    return m_missingMarker + tag + QStringLiteral("%1") + m_missingMarker;
}

QString ZDatasheetStrings::EnglishSensorNameForTag(const QString& tag) const
{
    const QString text = m_englishSensorStrings.value(tag);
    return text.isEmpty() ? Wrap(tag) : text;
}

QString ZDatasheetStrings::MeasurementNameForTag(const QString& tag) const
{
    return TextOrMarkedTag(m_measurementStrings, tag);
}

QString ZDatasheetStrings::EnglishMeasurementNameForTag(const QString& tag) const
{
    return TextOrMarkedTag(m_englishMeasurementStrings, tag);
}

QString ZDatasheetStrings::SymbolName(const QString& tag) const
{
    return TextOrMarkedTag(m_symbolStrings, tag);
}

QString ZDatasheetStrings::GenericMeasurementNameForTag(const QString& tag) const
{
    return TextOrMarkedTag(m_genericMeasurementStrings, tag, QLatin1String("None"));
}

QString ZDatasheetStrings::DescriptionForTag(const QString& tag) const
{
    return TextOrMarkedTag(m_descriptionStrings, tag);
}

// Unlike the other tag lookups, this returns a missing tag as it stands, without marking it.
QString ZDatasheetStrings::InterfaceStringForTag(const QString& tag) const
{
    const QString text = m_interfaceStrings.value(tag);
    return text.isEmpty() ? tag : text;
}

// Kinds without a text are shown by number, so 99 gives "IFace #99".
QString ZDatasheetStrings::InterfaceName(int interfaceKind) const
{
    const QString text = m_interfaceKindNames.value(interfaceKind);
    return text.isEmpty() ? QStringLiteral("IFace #") + QString::number(interfaceKind) : text;
}

// The result ends with a slash, which lets Load append the file name directly.
QString ZDatasheetStrings::DatasheetFolder() const
{
    const QString folder = GetCommonResourcePath();
    qDebug().noquote() << QStringLiteral("commonResourceDir = ") + folder;
    qDebug().noquote() << QStringLiteral("mDatasheetFolderName = ") + m_datasheetFolderName;
    return folder + QLatin1Char('/') + m_datasheetFolderName + QLatin1Char('/');
}

QString ZDatasheetStrings::FirmwareFolder() const
{
    // Cleaning removes a trailing slash, so the part added below, which begins with one, does not
    // double it.
    const QString folder = QDir::cleanPath(QDir(GetCommonResourcePath()).absolutePath());
    return folder + QStringLiteral("/Firmware/");
}

QString ZDatasheetStrings::CommonResourceFolderNormalised() const
{
    return QDir::cleanPath(GetCommonResourcePath());
}

QString ZDatasheetStrings::HardwareImagesFolder() const
{
    return CommonResourceFolderNormalised() + QStringLiteral("/Images/Hardware/");
}

QString ZDatasheetStrings::InterfaceOdtIconPath(int number) const
{
    if (number != 7)
        return QString();
    return HardwareImagesFolder() + QStringLiteral("IconODT7.ico");
}

// The caller must already hold m_unitNameMutex. It clears the cache when the catalogue's document
// generation differs from the one the cached names belong to, so no notification from the
// catalogue is needed.
void ZDatasheetStrings::DropStaleNamesLocked() const
{
    const quint64 generation = Catalog().DocumentGeneration();
    if (generation == m_cachedDocumentGeneration)
        return;
    m_unitNameCache.clear();
    m_cachedDocumentGeneration = generation;
}

// The codes 0 and -1 and user-defined units have no catalogue name and give an empty text. Other
// names come from the cache or are worked out and stored, marked placeholders included.
QString ZDatasheetStrings::UnitName(int unitCode) const
{
    if (unitCode == 0 || unitCode == -1 || IsUserDefinedUnit(unitCode))
        return QString();
    {
        // The inner block ends this lock before the second one below is taken; std::mutex is not
        // recursive, so overlapping them on one thread would be an error.
        std::lock_guard<std::mutex> lock(m_unitNameMutex);
        DropStaleNamesLocked();
        const auto cached = m_unitNameCache.constFind(unitCode);
        if (cached != m_unitNameCache.constEnd())
            return cached.value();
    }

    // The catalogue lookup runs without the mutex, so two threads may work out the same name at
    // once; the later insert simply replaces the earlier.
    const QString tag = Catalog().UnitTagOfCode(unitCode);
    QString name = m_unitStrings.value(tag);
    if (name.isEmpty()) {
        // Without a tag, the code is shown as its upper part and its low byte. Code 773 is 3 * 256
        // + 5 and gives "unit3:5" inside the marking.
        name = tag.isEmpty() ? Wrap(QStringLiteral("unit") + QString::number(unitCode >> 8) +
                                    QLatin1Char(':') + QString::number(unitCode & 0xFF))
                             : Wrap(tag);
    }
    std::lock_guard<std::mutex> lock(m_unitNameMutex);
    m_unitNameCache.insert(unitCode, name);
    return name;
}

// Falls back in steps: the text, then the marked tag, then the marked sensor number, such as
// "sensor12". Unlike SensorNameForTag, the result for a missing text has no place marker for an
// ordinal.
QString ZDatasheetStrings::SensorTextOrMarked(const QString& tag, int sensorId) const
{
    const QString text = m_sensorStrings.value(tag);
    if (!text.isEmpty())
        return text;
    return tag.isEmpty() ? Wrap(QStringLiteral("sensor") + QString::number(sensorId)) : Wrap(tag);
}

QString ZDatasheetStrings::SensorName(int sensorId) const
{
    return SensorTextOrMarked(Catalog().SensorTag(sensorId), sensorId);
}

QString ZDatasheetStrings::SensorListName(int sensorId) const
{
    return SensorTextOrMarked(Catalog().SensorListNameTag(sensorId), sensorId);
}

// Uses the same steps as SensorTextOrMarked, but the last one names both ids, as in
// "sensor12:measurement3", because a measurement id is looked up within its sensor.
QString ZDatasheetStrings::MeasurementName(int sensorId, int measurementId) const
{
    const QString tag = Catalog().MeasurementNameTag(sensorId, measurementId);
    const QString text = m_measurementStrings.value(tag);
    if (!text.isEmpty())
        return text;
    if (!tag.isEmpty())
        return Wrap(tag);
    return Wrap(QStringLiteral("sensor") + QString::number(sensorId) +
                QStringLiteral(":measurement") + QString::number(measurementId));
}

QString ZDatasheetStrings::GenericMeasurementNameById(int id) const
{
    return GenericMeasurementNameForTag(Catalog().GenericMeasurementTagOfId(id));
}

// Icon 0 means that there is none and gives an empty path. Whether the file exists is not checked.
QString ZDatasheetStrings::SensorIconPath(int sensorId) const
{
    const int icon = Catalog().IconId(sensorId);
    if (icon == 0)
        return QString();
    return HardwareImagesFolder() + QStringLiteral("Icon") + QString::number(icon) +
           QStringLiteral(".ico");
}

QString ZDatasheetStrings::SensorAltIconPath(int sensorId) const
{
    const int icon = Catalog().SecondIconId(sensorId);
    if (icon == 0)
        return QString();
    // Second icons are numbered 1000 higher in their file names, so icon 12 becomes "Icon1012.ico"
    // and does not collide with the main "Icon12.ico".
    return HardwareImagesFolder() + QStringLiteral("Icon") + QString::number(icon + 1000) +
           QStringLiteral(".ico");
}

// Sets the interface id even when it returns false; the rest is filled only when the catalogue has
// the element. Hit areas are appended, so the caller should pass a picture without any.
bool ZDatasheetStrings::GetInterfacePicture(int interfaceId, InterfacePicture& picture) const
{
    picture.interfaceId = interfaceId;
    QDomElement element;
    if (!Catalog().InterfaceElement(interfaceId, element))
        return false;
    picture.picturePath = HardwareImagesFolder() + element.attribute(QStringLiteral("Image"));
    for (QDomElement channel = element.firstChildElement(QStringLiteral("Channel"));
         !channel.isNull(); channel = channel.nextSiblingElement(QStringLiteral("Channel"))) {
        const QStringList parts =
            channel.attribute(QStringLiteral("HitRect")).split(QLatin1Char(','));
        // A channel needs exactly four numbers to get an area: "10,20,30,40" gives left 10, top
        // 20, width 30 and height 40. A channel with an absent or incomplete HitRect is left out,
        // and the others are still read.
        if (parts.size() != 4)
            continue;
        ChannelHitArea area;
        area.left = DecimalOrZero(parts[0]);
        area.top = DecimalOrZero(parts[1]);
        area.width = DecimalOrZero(parts[2]);
        area.height = DecimalOrZero(parts[3]);
        area.channelId = DecimalOrZero(channel.attribute(QStringLiteral("ID")));
        picture.hitAreas.append(area);
    }
    return true;
}

// Searches the id-to-tag table by value, so the cost grows with its size. Id 0 stands for not
// found, and id is set to 0 on failure.
bool ZDatasheetStrings::GenericMeasurementIdForTag(const QString& tag, int& id) const
{
    id = 0;
    for (auto it = m_genericMeasurementTags.constBegin(); it != m_genericMeasurementTags.constEnd();
         ++it) {
        if (it.value() == tag) {
            id = it.key();
            break;
        }
    }
    return id != 0;
}

// Goes from id to tag, from tag to text, and from text to the index entry, whose first value is
// the unit code. On failure unitCode is left untouched, so it should be read only after true.
bool ZDatasheetStrings::DefaultUnitOfGenericMeasurement(int genericId, int& unitCode)
{
    const auto tag = m_genericMeasurementTags.constFind(genericId);
    if (tag == m_genericMeasurementTags.constEnd())
        return false;
    const QString name = m_genericMeasurementStrings[tag.value()];
    const NameIndex& index = GenericNameIndex();
    const auto found = index.constFind(name);
    if (found == index.constEnd())
        return false;
    unitCode = found.value().first;
    return true;
}

// Finds the sensor's first measurement with this ID and turns its unit type into a code by way of
// the unit's name. False means that the sensor or measurement was not found.
bool ZDatasheetStrings::UnitCodeOfMeasurement(int sensorId, int measurementId, int& unitCode)
{
    QDomElement sensor;
    if (!Catalog().SensorElement(sensorId, sensor))
        return false;
    for (QDomElement measurement = sensor.firstChildElement(QStringLiteral("Measurement"));
         !measurement.isNull();
         measurement = measurement.nextSiblingElement(QStringLiteral("Measurement"))) {
        if (DecimalOrZero(measurement.attribute(QStringLiteral("ID"))) != measurementId)
            continue;
        const QString name = UnitNameForTag(measurement.attribute(QStringLiteral("UnitType")));
        // A unit name that is not in the index gives code 0, and the method still returns true, so
        // a caller has to check for 0 separately.
        unitCode = UnitNameIndex().value(name, qMakePair(0, 0)).first;
        return true;
    }
    return false;
}

// Maps a unit's name in the current language to its code and a generic measurement id. It is built
// on first use and kept until Clear, so it needs the strings loaded beforehand. An empty result is
// not remembered, and the next call builds again.
const ZDatasheetStrings::NameIndex& ZDatasheetStrings::UnitNameIndex()
{
    if (!m_unitNameIndex.isEmpty())
        return m_unitNameIndex;
    QVector<int> genericIds;
    QStringList groupTags;
    Catalog().GenericMeasurementsByUnitGroup(genericIds, groupTags, false);
    // Group tags and generic ids are parallel lists, so one index serves both.
    for (int i = 0; i < groupTags.size(); ++i) {
        QStringList unitTags;
        QVector<int> unitCodes;
        Catalog().UnitsOfGroup(groupTags[i], unitTags, unitCodes);
        for (int u = 0; u < unitTags.size(); ++u) {
            const QString name = m_unitStrings[unitTags[u]];
            // Units without a text are left out. When two units share a name, the later one
            // replaces the earlier.
            if (!name.isEmpty())
                m_unitNameIndex.insert(name, qMakePair(unitCodes[u], genericIds[i]));
        }
    }
    return m_unitNameIndex;
}

// Maps a generic measurement's name to the first unit code of its group and to its id;
// DefaultUnitOfGenericMeasurement takes that first unit as the default.
const ZDatasheetStrings::NameIndex& ZDatasheetStrings::GenericNameIndex()
{
    // Without generic tags no names could be found, so the empty index is returned and the
    // catalogue is not asked.
    if (!m_genericNameIndex.isEmpty() || m_genericMeasurementTags.isEmpty())
        return m_genericNameIndex;
    QVector<int> genericIds;
    QStringList groupTags;
    Catalog().GenericMeasurementsByUnitGroup(genericIds, groupTags, true);
    for (int i = 0; i < groupTags.size(); ++i) {
        const QString tag = m_genericMeasurementTags.value(genericIds[i]);
        QStringList unitTags;
        QVector<int> unitCodes;
        Catalog().UnitsOfGroup(groupTags[i], unitTags, unitCodes);
        // A group without units has no first code to offer, and calling first on an empty list is
        // not allowed.
        if (unitCodes.isEmpty())
            continue;
        const QString name = m_genericMeasurementStrings[tag];
        if (!name.isEmpty())
            m_genericNameIndex.insert(name, qMakePair(unitCodes.first(), genericIds[i]));
    }
    return m_genericNameIndex;
}

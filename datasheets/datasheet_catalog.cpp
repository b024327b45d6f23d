// Reading "datasheets.xml", the sensor table, group memberships and their orders, and the
// element lookups that the hardware model builds its objects from.
#include "datasheets/datasheet_catalog.h"

#include "datasheets/catalog_xml.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/bounded_xml.h"
#include "foundation/xml_helpers.h"
#include "platform/key_state.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <climits>

namespace {

// While Shift is held, questions about this sensor group are answered for the next one.
constexpr int kShiftedGroup = 8;
constexpr int kShiftedGroupTarget = 9;
// Members of this group come first in the default sensor order.
constexpr int kFirstInOrderGroup = 16;

const int kGroup19Order[] = {23015, 23005, 23001, 23002, 23003, 23006, 23011, 23004, 23019,
                             23007, 23018, 23010, 23008, 23050, 23052, 23051, 23053};
const int kGroup20Order[] = {23050, 23052, 23051, 23053};

// The catalogue of every sensor is some fifty kilobytes nested a few levels; a file far past
// either is no catalogue and is not read.
const XmlBounds kCatalogueBounds{std::int64_t(16) << 20, 64};

enum class IdListResult { Ok, Empty, BadFormat, BadNumber };

// Splits an ID list such as "1,2,5-9" into (low, high) pairs appended to the ranges.
IdListResult ParseIdList(const QString& text, QVector<int>& ranges, int& failedItem)
{
    const QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (items.isEmpty())
        return IdListResult::Empty;
    for (int i = 0; i < items.size(); ++i) {
        const QStringList pieces = items[i].split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (pieces.isEmpty() || pieces.size() > 2) {
            failedItem = i;
            return IdListResult::BadFormat;
        }
        bool lowOk = false;
        bool highOk = true;
        const int low = pieces[0].toInt(&lowOk, 10);
        const int high = pieces.size() == 2 ? pieces[1].toInt(&highOk, 10) : low;
        if (!lowOk || !highOk) {
            failedItem = i;
            return IdListResult::BadNumber;
        }
        ranges << low << high;
    }
    return IdListResult::Ok;
}

bool RangesContain(const QVector<int>& ranges, int id)
{
    for (int i = 1; i + 1 < ranges.size(); i += 2) {
        if (ranges[i] <= id && id <= ranges[i + 1])
            return true;
    }
    return false;
}

template <std::size_t N>
int PositionIn(const int (&order)[N], int id)
{
    const auto found = std::find(std::begin(order), std::end(order), id);
    return found == std::end(order) ? INT_MAX : int(found - std::begin(order));
}

QString WithoutMissingMark(const QString& name)
{
    return name.startsWith(QLatin1Char('?')) ? name.mid(1) : name;
}

} // namespace

ZDatasheetCatalog& ZDatasheetCatalog::Instance()
{
    static ZDatasheetCatalog instance;
    return instance;
}

ZDatasheetCatalog::ZDatasheetCatalog(ZDatasheetStrings* strings) : m_strings(strings) {}

ZDatasheetStrings& ZDatasheetCatalog::Strings() const
{
    return m_strings ? *m_strings : ZDatasheetStrings::Instance();
}

int ZDatasheetCatalog::Load()
{
    m_sensors.clear();
    if (!HasDocument())
        ReadDocument();

    for (const QDomElement& sensor : CatalogXml::SensorElements(m_document)) {
        DatasheetSensorEntry entry;
        entry.FileName = sensor.attribute(QStringLiteral("FileName"));
        entry.Id = XmlIntAttribute(sensor, QStringLiteral("ID"));
        entry.IconId = XmlIntAttribute(sensor, QStringLiteral("IconID"));
        entry.SecondIconId =
            XmlIntAttribute(sensor, QStringLiteral("IconID"));
        entry.Name = Strings().SensorNameForTag(sensor.attribute(QStringLiteral("Tag")));
        entry.NumInputs = XmlIntAttribute(sensor, QStringLiteral("NumInputs"), 1);
        entry.Element = sensor;
        if (entry.Id != 0 && !entry.Name.isEmpty())
            m_sensors.append(entry);
    }
    return m_sensors.size();
}

void ZDatasheetCatalog::ReadDocument()
{
    m_datasheetPath = Strings().DatasheetFolder();
    qDebug().noquote() << QStringLiteral("mDatasheetPath = ") + m_datasheetPath;

    QFile file(m_datasheetPath + QStringLiteral("datasheets.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << QStringLiteral("datasheets.xml file not found");
        return;
    }
    QDomDocument document;
    const XmlJudgement read = ReadBoundedXml(file, kCatalogueBounds, document);
    if (read.Ok()) {
        m_document = document;
        ++m_documentGeneration;
        m_index = BuildIndex(m_document);
    } else {
        // A half-read catalogue would hand out partial datasheets; keep none at all.
        qDebug().noquote() << QStringLiteral(
                                  "datasheets.xml could not be read: %1 (line %2, column %3)")
                                  .arg(read.error)
                                  .arg(read.line)
                                  .arg(read.column);
    }
    file.close();
    Strings().Reload();
}

const DatasheetSensorEntry* ZDatasheetCatalog::FindSensorEntry(int sensorId) const
{
    for (const DatasheetSensorEntry& entry : m_sensors) {
        if (entry.Id == sensorId)
            return &entry;
    }
    return nullptr;
}

int ZDatasheetCatalog::IconId(int sensorId) const
{
    const DatasheetSensorEntry* entry = FindSensorEntry(sensorId);
    return entry ? entry->IconId : 0;
}

int ZDatasheetCatalog::SecondIconId(int sensorId) const
{
    const DatasheetSensorEntry* entry = FindSensorEntry(sensorId);
    return entry ? entry->SecondIconId : 0;
}

bool ZDatasheetCatalog::SensorElement(int sensorId, QDomElement& element) const
{
    const DatasheetSensorEntry* entry = FindSensorEntry(sensorId);
    if (!entry)
        return false;
    element = entry->Element;
    return true;
}

bool ZDatasheetCatalog::InterfaceElement(int interfaceKind, QDomElement& element) const
{
    if (interfaceKind == 0)
        return false;
    const auto found = Index().interfaces.constFind(interfaceKind);
    if (found == Index().interfaces.constEnd())
        return false;
    element = found.value();
    return true;
}

bool ZDatasheetCatalog::OutputElement(int outputId, QDomElement& element) const
{
    if (outputId == 0)
        return false;
    const auto found = Index().outputs.constFind(outputId);
    if (found == Index().outputs.constEnd())
        return false;
    element = found.value();
    return true;
}

const ZDatasheetCatalog::GroupRanges* ZDatasheetCatalog::ResolveGroup(QList<GroupRanges>& cache,
                                                                      const QString& sectionName,
                                                                      const QString& listAttribute,
                                                                      int group, bool report) const
{
    for (const GroupRanges& ranges : cache) {
        if (ranges.first() == group)
            return &ranges;
    }

    const QDomElement section = m_document.documentElement().firstChildElement(sectionName);
    for (QDomElement element = section.firstChildElement(QStringLiteral("Group"));
         !element.isNull(); element = element.nextSiblingElement(QStringLiteral("Group"))) {
        if (XmlIntAttribute(element, QStringLiteral("ID")) != group)
            continue;
        GroupRanges ranges{group};
        int item = 0;
        switch (ParseIdList(element.attribute(listAttribute), ranges, item)) {
        case IdListResult::Ok:
            cache.append(ranges);
            return &cache.last();
        case IdListResult::Empty:
            if (report)
                qDebug().noquote() << QString::asprintf("Sensor Group ID %d was empty", group);
            return nullptr;
        case IdListResult::BadFormat:
            if (report)
                qDebug().noquote() << QString::asprintf(
                    "Sensor Group ID %d, item %d format was invalid", group, item);
            return nullptr;
        case IdListResult::BadNumber:
            if (report)
                qDebug().noquote() << QString::asprintf(
                    "Sensor Group ID %d, item %d number was invalid", group, item);
            return nullptr;
        }
    }
    if (m_missingGroupsGeneration != m_documentGeneration) {
        m_missingGroupsReported.clear();
        m_missingGroupsGeneration = m_documentGeneration;
    }
    if (report && !m_missingGroupsReported.contains(group)) {
        m_missingGroupsReported.append(group);
        qDebug().noquote() << QString::asprintf("Could not find sensor Group ID %d", group);
    }
    return nullptr;
}

bool ZDatasheetCatalog::IsSensorInGroup(int sensorId, int group) const
{
    if (group == kShiftedGroup && Platform::IsKeyHeld(Qt::Key_Shift))
        group = kShiftedGroupTarget;
    const GroupRanges* ranges = ResolveGroup(m_sensorGroupCache, QStringLiteral("SensorGroups"),
                                             QStringLiteral("SensorIDs"), group, true);
    return ranges && RangesContain(*ranges, sensorId);
}

bool ZDatasheetCatalog::IsEntryInGroup(const DatasheetSensorEntry* entry, int group) const
{
    return entry && IsSensorInGroup(entry->Id, group);
}

bool ZDatasheetCatalog::IsInterfaceInGroup(int interfaceKind, int group) const
{
    const GroupRanges* ranges =
        ResolveGroup(m_interfaceGroupCache, QStringLiteral("InterfaceGroups"),
                     QStringLiteral("InterfaceIDs"), group, false);
    return ranges && RangesContain(*ranges, interfaceKind);
}

void ZDatasheetCatalog::SensorsOfGroup(int group, QVector<DatasheetSensorEntry>& entries) const
{
    for (const DatasheetSensorEntry& entry : m_sensors) {
        if (IsSensorInGroup(entry.Id, group))
            entries.append(entry);
    }
    SortGroup(group, entries);
}

void ZDatasheetCatalog::SortGroup(int group, QVector<DatasheetSensorEntry>& entries) const
{
    struct Keyed {
        int fixedPosition = INT_MAX;
        int rank = 0;
        QString name;
        DatasheetSensorEntry entry;
    };
    QVector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (const DatasheetSensorEntry& entry : entries) {
        Keyed item;
        item.entry = entry;
        if (group == 19) {
            item.fixedPosition = PositionIn(kGroup19Order, entry.Id);
        } else {
            if (group == 20)
                item.fixedPosition = PositionIn(kGroup20Order, entry.Id);
            // The rank is asked once per entry rather than once per comparison.
            item.rank = IsSensorInGroup(entry.Id, kFirstInOrderGroup) ? 1 : entry.NumInputs + 1;
            item.name = WithoutMissingMark(entry.Name);
        }
        keyed.append(item);
    }

    std::sort(keyed.begin(), keyed.end(), [group](const Keyed& a, const Keyed& b) {
        if (a.fixedPosition != b.fixedPosition)
            return a.fixedPosition < b.fixedPosition;
        if (group == 19)
            return false;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.name < b.name;
    });

    for (int i = 0; i < keyed.size(); ++i)
        entries[i] = keyed[i].entry;
}

void ZDatasheetCatalog::SensorNamesOfGroup(int group, NameIdList& names) const
{
    QVector<DatasheetSensorEntry> entries;
    SensorsOfGroup(group, entries);
    for (const DatasheetSensorEntry& entry : entries)
        names.append({entry.Name, entry.Id});
}

void ZDatasheetCatalog::InterfacesOfGroup(int group, NameIdList& interfaces) const
{
    for (const QDomElement& element : CatalogXml::InterfaceElements(m_document)) {
        const int kind = XmlIntAttribute(element, QStringLiteral("ID"), -1);
        if (IsInterfaceInGroup(kind, group))
            interfaces.append({element.attribute(QStringLiteral("NameTag")), kind});
    }
}

ZDatasheetCatalog::LookupIndex ZDatasheetCatalog::BuildIndex(const QDomDocument& document)
{
    LookupIndex index;
    using CatalogXml::Children;
    const QString id = QStringLiteral("ID");
    for (const QDomElement& sensor : CatalogXml::SensorElements(document)) {
        const int sensorId = XmlIntAttribute(sensor, id);
        if (!index.sensorTags.contains(sensorId)) {
            const QString tag = sensor.attribute(QStringLiteral("Tag"));
            const QString listName = sensor.attribute(QStringLiteral("ListNameTag"));
            index.sensorTags.insert(sensorId, tag);
            index.sensorListNameTags.insert(sensorId, listName.isEmpty() ? tag : listName);
        }
        for (const QDomElement& measurement : Children(sensor, QStringLiteral("Measurement"))) {
            const QPair<int, int> key(sensorId, XmlIntAttribute(measurement, id));
            if (index.measurementNameTags.contains(key))
                continue;
            index.measurementNameTags.insert(key, measurement.attribute(QStringLiteral("NameTag")));
            index.measurementUnitTypes.insert(key,
                                              measurement.attribute(QStringLiteral("UnitType")));
        }
    }

    for (const QDomElement& group : CatalogXml::UnitGroupElements(document)) {
        const int groupId = XmlIntAttribute(group, id);
        for (const QDomElement& unit : Children(group, QStringLiteral("Unit"))) {
            const int unitId = XmlIntAttribute(unit, id);
            const QString tag = unit.attribute(QStringLiteral("Tag"));
            const QPair<int, int> key(groupId, unitId);
            if (!index.unitTags.contains(key))
                index.unitTags.insert(key, tag);
            if (!index.unitCodes.contains(tag))
                index.unitCodes.insert(tag, CatalogXml::UnitCode(groupId, unitId));
        }
    }

    for (const QDomElement& generic : CatalogXml::GenericMeasurementElements(document)) {
        const int genericId = XmlIntAttribute(generic, id);
        const QString tag = generic.attribute(QStringLiteral("Tag"));
        if (!index.genericTags.contains(genericId))
            index.genericTags.insert(genericId, tag);
        if (!index.genericIds.contains(tag))
            index.genericIds.insert(tag, genericId);
    }

    for (const QDomElement& element : CatalogXml::InterfaceElements(document)) {
        const int kind = XmlIntAttribute(element, id);
        if (!index.interfaces.contains(kind))
            index.interfaces.insert(kind, element);
    }
    for (const QDomElement& element : CatalogXml::OutputElements(document)) {
        const int outputId = XmlIntAttribute(element, id);
        if (!index.outputs.contains(outputId))
            index.outputs.insert(outputId, element);
    }

    return index;
}

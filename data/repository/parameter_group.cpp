// The run parameter table and its saved form.
#include "data/repository/parameter_group.h"

#include "data/repository/run_parameters.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QLocale>
#include <QStringList>
#include <QVariantMap>

#include <limits>

namespace {

// Save writes these names and Load looks them up, so changing one makes documents already saved
// load without that part. kRunIdAttribute carries the parameter's identifier on a definition
// element and the run's identifier on a parameter set.
const QString kDefinitionElement = QStringLiteral("RunParameterDefinition");
const QString kParameterSetElement = QStringLiteral("RunParameterSet");
const QString kValueElement = QStringLiteral("ParameterValue");
const QString kRatesElement = QStringLiteral("SampleRates");
const QString kRunIdAttribute = QStringLiteral("RunParameterID");
const QString kValueAttribute = QStringLiteral("Value");

// Dates are saved as 32-bit seconds since 1970; all bits set stand for none.
constexpr quint32 kNoSavedTime = std::numeric_limits<quint32>::max();

// Converts through milliseconds and drops the fraction, so 1999 ms gives 1. An invalid date gives
// kNoSavedTime, as does a second count outside the range.
quint32 ParameterSecondsOf(const QVariant& value)
{
    const QDateTime time = value.toDateTime();
    if (!time.isValid())
        return kNoSavedTime;
    const qint64 seconds = time.toMSecsSinceEpoch() / 1000;
    // The upper bound excludes kNoSavedTime itself: 4294967294 is the largest real time, and
    // 4294967295 keeps its one meaning.
    if (seconds < 0 || seconds >= qint64(kNoSavedTime))
        return kNoSavedTime;
    return quint32(seconds);
}

QString ParameterIdText(const QUuid& id)
{
    return id.toString(QUuid::WithBraces);
}

// A saved "Value" is the bytes QDataStream writes for a QVariant. Documents come from outside,
// so the bytes are read here rather than by QVariant itself: only plain values are accepted
// (numbers, booleans, texts, date-times and lists and maps of these), every count is checked
// against the bytes left, and anything else reads as an empty value.
class ParameterValueReader {
public:
    explicit ParameterValueReader(const QByteArray& bytes) : m_bytes(bytes.size()), m_stream(bytes)
    {
    }

    // Reads one variant at depth 0. A failure anywhere inside, even in a nested item, discards the
    // whole value, so the caller never gets half a list or map. Bytes after the variant are not
    // looked at.
    QVariant Read()
    {
        QVariant value;
        if (!ReadVariant(value, 0) || m_stream.status() != QDataStream::Ok)
            return QVariant();
        return value;
    }

private:
    // Deep enough for any list a parameter holds, shallow enough for the stack.
    static constexpr int kMaximumDepth = 32;
    // The smallest saved variant: its type and null flag.
    static constexpr qint64 kSmallestVariant = 5;

    // The stream position counts from the start of the array, so the difference is what remains.
    // Claimed lengths and counts are compared with it before any text or list is read.
    qint64 BytesLeft() const { return m_bytes - m_stream.device()->pos(); }

    // The value is assigned even when the bytes run out; only the false result tells the caller to
    // drop it.
    template <typename T>
    bool ReadPlain(QVariant& value)
    {
        T plain{};
        m_stream >> plain;
        value = QVariant::fromValue(plain);
        return m_stream.status() == QDataStream::Ok;
    }

    // A count of items of at least itemSize bytes each that the bytes left can hold.
    bool ReadCount(quint32& count, qint64 itemSize)
    {
        m_stream >> count;
        // Widening before the multiplication keeps a count near 4294967295 from wrapping. With 14
        // bytes left, a list count of 3 needs 3 * 5 = 15 bytes and is refused before its loop
        // starts.
        return m_stream.status() == QDataStream::Ok && qint64(count) * itemSize <= BytesLeft();
    }

    // Dispatches on the stored type number and recurses through ReadList and ReadMap, which pass
    // depth + 1. A type outside the switch fails the whole read, because its length is not known
    // here and nothing after it could be located.
    bool ReadVariant(QVariant& value, int depth)
    {
        // Depths 0 to 32 are read, so 33 nested levels pass and the next one fails. A nested list
        // costs only 9 bytes (type, null flag, count), so the byte checks alone would not bound
        // the recursion.
        if (depth > kMaximumDepth)
            return false;
        quint32 type = 0;
        qint8 isNull = 0;
        m_stream >> type >> isNull;
        if (m_stream.status() != QDataStream::Ok)
            return false;
        switch (type) {
        case QMetaType::UnknownType:
            value = QVariant();
            return true;
        case QMetaType::Bool:
            return ReadPlain<bool>(value);
        case QMetaType::Int:
            return ReadPlain<qint32>(value);
        case QMetaType::UInt:
            return ReadPlain<quint32>(value);
        case QMetaType::LongLong:
            return ReadPlain<qint64>(value);
        case QMetaType::ULongLong:
            return ReadPlain<quint64>(value);
        case QMetaType::Double:
            return ReadPlain<double>(value);
        case QMetaType::Float:
            return ReadPlain<float>(value);
        case QMetaType::QString:
            return ReadText(value);
        case QMetaType::QDate:
            return ReadPlain<QDate>(value);
        case QMetaType::QTime:
            return ReadPlain<QTime>(value);
        case QMetaType::QDateTime:
            return ReadDateTime(value);
        case QMetaType::QStringList:
            return ReadTexts(value);
        case QMetaType::QVariantList:
            return ReadList(value, depth);
        case QMetaType::QVariantMap:
            return ReadMap(value, depth);
        default:
            return false;
        }
    }

    // The date, the time and how they are meant; a named time zone is not accepted, so a
    // document never chooses which zone file is read.
    bool ReadDateTime(QVariant& value)
    {
        QDate date;
        QTime time;
        qint8 timeSpec = 0;
        m_stream >> date >> time >> timeSpec;
        if (m_stream.status() != QDataStream::Ok)
            return false;
        switch (timeSpec) {
        case Qt::LocalTime:
        case Qt::UTC:
            value = QDateTime(date, time, Qt::TimeSpec(timeSpec));
            return true;
        // This form alone has a further field, the offset in seconds (3600 is one hour ahead of
        // UTC). Leaving it unread would shift every later read inside a list or map.
        case Qt::OffsetFromUTC: {
            qint32 offset = 0;
            m_stream >> offset;
            value = QDateTime(date, time, Qt::OffsetFromUTC, offset);
            return m_stream.status() == QDataStream::Ok;
        }
        default:
            return false;
        }
    }

    bool ReadText(QVariant& value)
    {
        QString text;
        if (!ReadString(text))
            return false;
        value = text;
        return true;
    }

    // Looks at the length, checks it, then goes back and lets QDataStream read the text as a
    // whole, since its operator expects the length in front of the characters.
    bool ReadString(QString& text)
    {
        // The length in bytes precedes the characters; all bits set is the null text.
        const qint64 start = m_stream.device()->pos();
        quint32 length = 0;
        m_stream >> length;
        if (m_stream.status() != QDataStream::Ok)
            return false;
        // Characters are two-byte UTF-16 units, so a length of 6 is three units and 7 is
        // malformed. The null marker has to bypass both tests: it is odd and stands for no
        // characters at all.
        if (length != 0xFFFFFFFFu && (length % 2 != 0 || qint64(length) > BytesLeft()))
            return false;
        m_stream.device()->seek(start);
        m_stream >> text;
        return m_stream.status() == QDataStream::Ok;
    }

    bool ReadTexts(QVariant& value)
    {
        quint32 count = 0;
        // Each text takes at least the 4 bytes of its length field, so with 10 bytes left a count
        // of 2 passes and 3 is refused.
        if (!ReadCount(count, 4))
            return false;
        QStringList texts;
        for (quint32 i = 0; i < count; ++i) {
            QString text;
            if (!ReadString(text))
                return false;
            texts.append(text);
        }
        value = texts;
        return true;
    }

    bool ReadList(QVariant& value, int depth)
    {
        quint32 count = 0;
        if (!ReadCount(count, kSmallestVariant))
            return false;
        QVariantList items;
        for (quint32 i = 0; i < count; ++i) {
            QVariant item;
            if (!ReadVariant(item, depth + 1))
                return false;
            items.append(item);
        }
        value = items;
        return true;
    }

    bool ReadMap(QVariant& value, int depth)
    {
        quint32 count = 0;
        // The smallest entry is an empty key (4 bytes) and the smallest variant (5 bytes), 9
        // together: 20 bytes left allow a count of 2 but not 3.
        if (!ReadCount(count, 4 + kSmallestVariant))
            return false;
        QVariantMap items;
        for (quint32 i = 0; i < count; ++i) {
            QString key;
            QVariant item;
            if (!ReadString(key) || !ReadVariant(item, depth + 1))
                return false;
            // When a key is repeated, the value read last stays.
            items.insert(key, item);
        }
        value = items;
        return true;
    }

    qint64 m_bytes;
    QDataStream m_stream;
};

} // namespace

ZParameterGroup::ZParameterGroup(qint32 groupId, IGroupParameterOwner* owner)
    : m_groupId(groupId), m_owner(owner)
{
}

ZParameterGroup::~ZParameterGroup() = default;

const QUuid& ZParameterGroup::NumberId()
{
    return RunParameterIds::Number;
}

// Definitions -------------------------------------------------------------------------------------

quint32 ZParameterGroup::AddParameter(const QUuid& id, const QString& name, quint32 attributes)
{
    if (m_definitions.contains(id))
        return AlreadyDefined;
    m_definitions.insert(id, Definition{id, attributes, name});
    // Each live run gets an empty Number just below, so the index has to start without entries.
    if (id == NumberId())
        m_numberIndex.clear();
    // Only live runs get the entry. A parked run restored later lacks it, which reads the same,
    // because value() answers an empty QVariant for a missing key.
    for (Values& values : m_runs)
        values.insert(id, QVariant());
    // Notified last, so an owner that calls back finds the parameter defined and the live runs
    // filled.
    if (m_owner) {
        ZData::ZDataGroupParameterEventArgs args;
        args.groupId = m_groupId;
        args.parameterId = id;
        m_owner->OnParameterAdded(args);
    }
    return Done;
}

bool ZParameterGroup::IsSavedAsValue(const QUuid& id) const
{
    const auto found = m_definitions.constFind(id);
    return found != m_definitions.constEnd() && (found->attributes & kSavedAsValue);
}

// Counting an undefined identifier as protected makes the manager refuse an unforced write to it
// before SetValue is reached.
bool ZParameterGroup::IsProtected(const QUuid& id) const
{
    const auto found = m_definitions.constFind(id);
    return found == m_definitions.constEnd() || (found->attributes & kProtected);
}

// Answers true for an undefined identifier, like IsProtected and unlike IsSavedAsValue.
bool ZParameterGroup::HasFurtherFlag(const QUuid& id) const
{
    const auto found = m_definitions.constFind(id);
    return found == m_definitions.constEnd() || (found->attributes & kFurtherFlag);
}

QString ZParameterGroup::GetParameterName(const QUuid& id) const
{
    return m_definitions.value(id).name;
}

// The values stay in m_runs, but GetValue and SetValue answer NotDefined for them until the
// parameter is added again, which empties them. The index goes too, since it may exist only while
// Number is defined.
void ZParameterGroup::RemoveAllParameters()
{
    m_definitions.clear();
    m_numberIndex.clear();
}

// Runs --------------------------------------------------------------------------------------------

void ZParameterGroup::AddRun(const QUuid& runId)
{
    if (m_runs.contains(runId))
        return;
    Values values;
    for (const QUuid& id : m_definitions.keys())
        values.insert(id, QVariant());
    m_runs.insert(runId, values);
}

void ZParameterGroup::UnmapNumber(const QVariant& number, const QUuid& runId)
{
    if (number.isNull() || !number.isValid())
        return;
    const auto found = m_numberIndex.find(number.toUInt());
    // After a document listed two runs under one number, the index holds only the later one.
    if (found != m_numberIndex.end() && found.value() == runId)
        m_numberIndex.erase(found);
}

void ZParameterGroup::MapNumber(const QVariant& number, const QUuid& runId)
{
    m_numberIndex.insert(number.toUInt(), runId);
}

void ZParameterGroup::RemoveRun(const QUuid& runId, bool keep)
{
    const auto live = m_runs.find(runId);
    if (live == m_runs.end()) {
        // Asking to keep a run that is already parked changes nothing, so deleting twice does not
        // lose the parked values.
        if (!keep)
            m_deletedRuns.remove(runId);
        return;
    }
    // The index entry goes first, while the run's values still tell its number. The values are
    // then copied out, because erasing the run ends the iterator.
    if (HasNumberIndex())
        UnmapNumber(live->value(NumberId()), runId);
    Values values = live.value();
    m_runs.erase(live);
    if (keep)
        m_deletedRuns.insert(runId, values);
}

// Moves parked values back among the live runs; an identifier that is not parked is ignored. The
// copy is taken before the erase, which ends the iterator.
void ZParameterGroup::RestoreRun(const QUuid& runId)
{
    const auto parked = m_deletedRuns.find(runId);
    if (parked == m_deletedRuns.end())
        return;
    const Values values = parked.value();
    m_deletedRuns.erase(parked);
    // A live run under the same identifier is replaced. Going through RemoveRun also drops its
    // index entry; otherwise its number would lead to the restored run, whose own number may
    // differ.
    if (m_runs.contains(runId))
        RemoveRun(runId, false);
    m_runs.insert(runId, values);
    if (HasNumberIndex())
        MapNumber(values.value(NumberId()), runId);
}

// Index and live runs are cleared together, so no number is left leading to a run that is gone.
// Parked runs are not touched.
void ZParameterGroup::RemoveAllRuns()
{
    m_numberIndex.clear();
    m_runs.clear();
}

// Values ------------------------------------------------------------------------------------------

quint32 ZParameterGroup::SetValue(const QUuid& runId, const QUuid& parameterId,
                                  const QVariant& value)
{
    // All checks come before the first change, so a refused write leaves the values and the index
    // as they were and sends no notice.
    const auto run = m_runs.find(runId);
    if (run == m_runs.end())
        return RunNotLive;
    if (!m_definitions.contains(parameterId))
        return NotDefined;
    const QVariant old = run->value(parameterId);
    // Tested before the number rules, so writing a run's present number again answers Done without
    // the search below.
    if (old == value)
        return Done;
    if (parameterId == NumberId()) {
        if (value.isNull() || !value.isValid())
            return EmptyRunNumber;
        // Searches the runs and not the index, because the index holds one run per number and
        // would hide the second of two runs loaded with the same number. If another live run has
        // number 4, setting 4 here answers RunNumberUsed.
        for (auto other = m_runs.cbegin(); other != m_runs.cend(); ++other) {
            const QVariant number = other->value(NumberId());
            if (other.key() != runId && number.isValid() && !number.isNull() && number == value)
                return RunNumberUsed;
        }
    }
    run->insert(parameterId, value);
    if (parameterId == NumberId()) {
        // The old entry goes before the new one is made. If both values convert to the same
        // unsigned key, the reverse order would erase the entry just inserted.
        UnmapNumber(old, runId);
        MapNumber(value, runId);
    }
    // Sent once value and index are in place, so a handler that looks the run up finds the new
    // state. The run number is not set here; the manager fills it in.
    if (m_owner) {
        ZData::ZDataParameterValueChangedEventArgs args;
        args.groupId = m_groupId;
        args.parameterId = parameterId;
        args.runId = runId;
        args.oldValue = old;
        args.newValue = value;
        m_owner->OnParameterValueChanged(args);
    }
    return Done;
}

quint32 ZParameterGroup::GetValue(QVariant& value, const QUuid& runId,
                                  const QUuid& parameterId) const
{
    // On either error the caller's value is left untouched, so the code has to be checked before
    // the value is used.
    const auto run = m_runs.constFind(runId);
    if (run == m_runs.constEnd())
        return RunNotLive;
    if (!m_definitions.contains(parameterId))
        return NotDefined;
    value = run->value(parameterId);
    return Done;
}

// Searches ----------------------------------------------------------------------------------------

QList<quint32> ZParameterGroup::IndexKeys(const QUuid& parameterId) const
{
    if (parameterId != NumberId() || !HasNumberIndex())
        return {};
    return m_numberIndex.keys();
}

// A number without an entry gives the null identifier. The key goes through toUInt, so a value
// that does not convert is looked up as 0.
QUuid ZParameterGroup::FindRunByKey(const QUuid& parameterId, const QVariant& value) const
{
    if (parameterId != NumberId() || !HasNumberIndex())
        return QUuid();
    return m_numberIndex.value(value.toUInt());
}

const ZParameterGroup::Values* ZParameterGroup::RunValuesByKey(const QUuid& parameterId,
                                                               const QVariant& value) const
{
    const auto run = m_runs.constFind(FindRunByKey(parameterId, value));
    return run == m_runs.constEnd() ? nullptr : &run.value();
}

QList<quint32> ZParameterGroup::FindRuns(const Criteria& criteria) const
{
    QList<quint32> numbers;
    // Without this check an undefined parameter would read as empty in each run, and a criterion
    // with an empty value would match them all.
    for (const auto& criterion : criteria) {
        if (!m_definitions.contains(criterion.first))
            return numbers;
    }
    // The index is ordered by number, which gives the result its ascending order; a run without an
    // entry is not found. With no criteria all_of is true, so each indexed live run is listed.
    for (const QUuid& runId : m_numberIndex) {
        const auto run = m_runs.constFind(runId);
        if (run == m_runs.constEnd())
            continue;
        const bool matches = std::all_of(criteria.begin(), criteria.end(), [&](const auto& c) {
            return run->value(c.first) == c.second;
        });
        if (matches)
            numbers.append(run->value(NumberId()).toUInt());
    }
    return numbers;
}

void ZParameterGroup::DumpRun(quint32 runNumber) const
{
    const Values* values = RunValuesByKey(NumberId(), runNumber);
    if (!values) {
        qDebug().noquote() << QStringLiteral("Altkey type or value not found for "
                                             "RunParameterGroup, altkey type RunNumber, "
                                             "value = %1")
                                  .arg(runNumber);
        return;
    }
    qDebug().noquote() << QStringLiteral("RunParameters for Run #%1:").arg(runNumber);
    for (const Definition& definition : m_definitions) {
        const QVariant value = values->value(definition.id);
        const QString text =
            value.isValid() && !value.isNull() ? value.toString() : QStringLiteral("NULL");
        qDebug().noquote() << QStringLiteral("    %1: %2").arg(definition.name, text);
        // Rates gets further lines below its own, one for each sensor in its map; the other
        // parameters are finished here.
        if (definition.id != RunParameterIds::Rates)
            continue;
        if (value.type() != QVariant::Map) {
            qDebug().noquote() << QStringLiteral("        ERROR: Run Parameter is wrong type.");
            continue;
        }
        const QVariantMap rates = value.toMap();
        for (auto rate = rates.cbegin(); rate != rates.cend(); ++rate)
            qDebug().noquote() << QStringLiteral("        SensorID: %1, SamplePeriod: %2")
                                      .arg(rate.key(), rate.value().toString());
    }
}

// Saved form --------------------------------------------------------------------------------------

void ZParameterGroup::Save(QDomElement& element) const
{
    QDomDocument document = element.ownerDocument();
    for (const Definition& definition : m_definitions) {
        QDomElement child = document.createElement(kDefinitionElement);
        child.setAttribute(kRunIdAttribute, ParameterIdText(definition.id));
        child.setAttribute(QStringLiteral("RunParameterAttributes"),
                           QString::number(definition.attributes));
        child.setAttribute(QStringLiteral("RunParameterName"), definition.name);
        element.appendChild(child);
    }
    // Only live runs are written; parked ones do not reach the document.
    for (auto run = m_runs.cbegin(); run != m_runs.cend(); ++run) {
        QDomElement set = document.createElement(kParameterSetElement);
        set.setAttribute(kRunIdAttribute, ParameterIdText(run.key()));
        // Walks the definitions and not the run's own keys, so each set lists the same parameters
        // and a value whose parameter is not defined is left out.
        for (const QUuid& parameterId : m_definitions.keys()) {
            QDomElement child = document.createElement(kValueElement);
            child.setAttribute(QStringLiteral("ID"), ParameterIdText(parameterId));
            SaveValue(child, parameterId, run->value(parameterId));
            set.appendChild(child);
        }
        element.appendChild(set);
    }
}

// A parameter with the saved-as-value bit becomes Base64 of its QDataStream bytes, while built-in
// ones get a readable attribute or, for Rates, child elements. A parameter that is neither gets no
// value here, and LoadValue then reads it as empty.
void ZParameterGroup::SaveValue(QDomElement& element, const QUuid& parameterId,
                                const QVariant& value) const
{
    if (IsSavedAsValue(parameterId)) {
        QByteArray bytes;
        // Neither this stream nor ParameterValueReader sets a version, so both use Qt's default.
        // Setting one on a single side could change the byte layout the other expects.
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << value;
        element.setAttribute(kValueAttribute, QString::fromLatin1(bytes.toBase64()));
    } else if (parameterId == RunParameterIds::Number) {
        element.setAttribute(QStringLiteral("RunNumber"), QString::number(value.toUInt()));
    } else if (parameterId == RunParameterIds::Name) {
        element.setAttribute(QStringLiteral("RunName"), value.toString());
    } else if (parameterId == RunParameterIds::StartTime) {
        element.setAttribute(QStringLiteral("RunStartTime"),
                             QString::number(ParameterSecondsOf(value)));
    } else if (parameterId == RunParameterIds::StopTime) {
        element.setAttribute(QStringLiteral("RunStopTime"),
                             QString::number(ParameterSecondsOf(value)));
    } else if (parameterId == RunParameterIds::RecordingStart) {
        element.setAttribute(QStringLiteral("RecordingStartTime"),
                             QString::number(ParameterSecondsOf(value)));
    } else if (parameterId == RunParameterIds::Rates) {
        const QVariantMap rates = value.toMap();
        QDomDocument document = element.ownerDocument();
        for (auto rate = rates.cbegin(); rate != rates.cend(); ++rate) {
            QDomElement child = document.createElement(kRatesElement);
            child.setAttribute(QStringLiteral("SensorID"), rate.key());
            // The shortest form that still reads back as the same double: 0.1 is written as 0.1,
            // without a tail of rounding digits.
            child.setAttribute(
                QStringLiteral("Period"),
                QString::number(rate.value().toDouble(), 'g', QLocale::FloatingPointShortest));
            element.appendChild(child);
        }
    } else if (parameterId == RunParameterIds::Mode) {
        element.setAttribute(QStringLiteral("SamplingMode"), QString::number(value.toInt()));
    }
}

// Chooses the form by identifier. Number, Mode and the sample periods go through Qt's text
// conversions, which answer 0 for missing or malformed text and report no error.
QVariant ZParameterGroup::LoadValue(const QDomElement& element, const QUuid& parameterId)
{
    const auto seconds = [&element](const QString& attribute) {
        return QVariant(
            QDateTime::fromSecsSinceEpoch(qint64(element.attribute(attribute).toUInt())));
    };
    if (parameterId == RunParameterIds::Number)
        return element.attribute(QStringLiteral("RunNumber")).toUInt();
    if (parameterId == RunParameterIds::Name)
        return element.attribute(QStringLiteral("RunName"));
    if (parameterId == RunParameterIds::StartTime)
        return seconds(QStringLiteral("RunStartTime"));
    if (parameterId == RunParameterIds::StopTime)
        return seconds(QStringLiteral("RunStopTime"));
    if (parameterId == RunParameterIds::RecordingStart)
        return seconds(QStringLiteral("RecordingStartTime"));
    if (parameterId == RunParameterIds::Rates) {
        QVariantMap rates;
        // Children that repeat a SensorID collapse into one entry holding the last period.
        for (QDomElement rate = element.firstChildElement(kRatesElement); !rate.isNull();
             rate = rate.nextSiblingElement(kRatesElement))
            rates.insert(rate.attribute(QStringLiteral("SensorID")),
                         rate.attribute(QStringLiteral("Period")).toDouble());
        return rates;
    }
    if (parameterId == RunParameterIds::Mode)
        return element.attribute(QStringLiteral("SamplingMode")).toInt();
    if (!element.hasAttribute(kValueAttribute))
        return QVariant();
    // fromBase64 skips characters outside its alphabet and does not fail, so damaged text can
    // reach the reader as wrong bytes; its checks decide whether a value comes out.
    return ParameterValueReader(
               QByteArray::fromBase64(element.attribute(kValueAttribute).toLatin1()))
        .Read();
}

void ZParameterGroup::Load(const QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(kDefinitionElement); !child.isNull();
         child = child.nextSiblingElement(kDefinitionElement)) {
        const QUuid id(child.attribute(kRunIdAttribute));
        // Overwrites a definition already held or creates a new one. Unlike AddParameter it sends
        // no notice and adds no entry to runs already live; their missing value reads as empty.
        Definition& definition = m_definitions[id];
        definition.id = id;
        definition.attributes = child.attribute(QStringLiteral("RunParameterAttributes")).toUInt();
        definition.name = child.attribute(QStringLiteral("RunParameterName"));
    }
    // Definitions held before the call count as well, so a document that brings none can still
    // load its runs into a table that has them.
    if (m_definitions.isEmpty())
        return;
    for (QDomElement set = element.firstChildElement(kParameterSetElement); !set.isNull();
         set = set.nextSiblingElement(kParameterSetElement)) {
        const QUuid runId(set.attribute(kRunIdAttribute));
        Values values;
        for (QDomElement child = set.firstChildElement(kValueElement); !child.isNull();
             child = child.nextSiblingElement(kValueElement)) {
            const QUuid parameterId(child.attribute(QStringLiteral("ID")));
            // An identifier without a definition keeps its place with an empty value; its saved
            // content is not interpreted.
            values.insert(parameterId, m_definitions.contains(parameterId)
                                           ? LoadValue(child, parameterId)
                                           : QVariant());
        }
        // The document's set replaces a live run as a whole instead of merging with it. If the run
        // is not live, its parked copy is dropped, so a later RestoreRun cannot put old values
        // over the loaded ones.
        RemoveRun(runId, false);
        m_runs.insert(runId, values);
    }
    // The sets went straight into m_runs without touching the index, so it is rebuilt once when
    // all are in.
    RebuildNumberIndex();
}

void ZParameterGroup::RebuildNumberIndex()
{
    m_numberIndex.clear();
    if (!HasNumberIndex())
        return;
    // Runs come in identifier order, so when two share a number the one with the greater
    // identifier keeps the entry.
    for (auto run = m_runs.cbegin(); run != m_runs.cend(); ++run)
        MapNumber(run->value(NumberId()), run.key());
}

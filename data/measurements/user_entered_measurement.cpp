// The user-entered column: making, numbering, deleting and restoring its sets (with aliases for
// run sets), judging its entries as numbers or texts, and its saved form with the conversion of
// decimal separators between languages.
#include "data/measurements/user_entered_measurement.h"

#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/storage_factory.h"
#include "foundation/number_formatter.h"
#include "foundation/text_value.h"
#include "foundation/xml_helpers.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <optional>

namespace {

// Holds what a user types into a column and decides whether the entries are numbers or texts. New
// sets come from CreateUserDataSet; when creation follows runs, callers may get an alias instead
// of the set's identifier, and GetDataSet translates it back. In an automatic column a set's
// DataChanged leads to OnDataSetChanged, which remembers the place of one text entry: while that
// place is set, the column is text. Load makes the same judgement, converts decimal separators,
// and starts listening to the sets last. Deletion and undo keep the alias records and the next
// number in step with the sets.
const QString kUserDataTypeAttribute = QStringLiteral("UserDataType2");
const QString kBufferTypeAttribute = QStringLiteral("UserBuffStorageType");
const QString kCreationFollowsAttribute = QStringLiteral("DataSetCreationFollowsRuns");
const QString kDeletionFollowsAttribute = QStringLiteral("DataSetDeletionFollowsRuns");
const QString kCopiesPriorAttribute = QStringLiteral("NewDataSetCopiesPriorDataSet");
const QString kAutoDetectAttribute = QStringLiteral("AutoDetectNumberFormat");
const QString kEvaluatedTypeAttribute = QStringLiteral("UserDataEvaluatedType");
const QString kSeparatorAttribute = QStringLiteral("UEDDecimalSeparator");
const QString kOlderTracksRunsAttribute = QStringLiteral("DataSetsTrackRuns");
constexpr double kUserEntryTolerance = 1e-9;
constexpr qint32 kUserRunGroup = 1;

// A saved separator worth converting from: one character that cannot be part of a number's
// digits or sign, nor blank. Anything else would rewrite digits or every entry.
bool IsConvertibleSeparator(const QString& separator)
{
    // A comma or a point passes. "12", "0", a blank or "-" does not, and Load then works the
    // separator out from the entries.
    if (separator.size() != 1)
        return false;
    const QChar c = separator.front();
    return !c.isDigit() && !c.isSpace() && c != QLatin1Char('+') && c != QLatin1Char('-');
}

bool ParsesAsNumber(const QString& text, const QString& decimalPoint, int& fraction)
{
    bool invalid = true;
    int digits = 0;
    ZNumberFormatter::ParseNumber(text, decimalPoint, &invalid, &digits);
    if (invalid)
        return false;
    fraction = digits;
    return true;
}

} // namespace

// Buffer type 1 fixes the column to numbers and -1 to texts; any other leaves it automatic, to be
// judged from its entries.
ZUserEnteredDataMeasurement::ZUserEnteredDataMeasurement(const QUuid& euid, qint32 bufferType,
                                                         qint32 independentVariableType,
                                                         bool tracksRuns, bool saved)
    : ZMeasurementWithFace(euid), m_independentType(independentVariableType),
      m_bufferType(bufferType), m_userDataType(bufferType == 1    ? kNumbers
                                               : bufferType == -1 ? kTexts
                                                                  : kAutomatic)
{
    SetSavedWithDocument(saved);
    SetDataGroup(DataGroup::UserEnteredData);
    ZNumberFormatter formatter = GetNumberFormatter();
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetFixedDecimals(0);
    // AssignNumberFormatter is used because this class's SetNumberFormatter would switch the
    // automatic decimals off. The column starts at 0 decimals, and OnDataSetChanged raises that
    // when an entry has more.
    AssignNumberFormatter(formatter);
    // Comes last because it can make sets for runs already known, and these need the type settled
    // above.
    if (tracksRuns)
        SetDataSetsTrackRuns(true);
}

ZUserEnteredDataMeasurement::ZUserEnteredDataMeasurement(const QUuid& euid, qint32 declaredType,
                                                         qint32 independentVariableType,
                                                         bool tracksRuns)
    : ZMeasurementWithFace(euid), m_independentType(independentVariableType),
      m_userDataType(declaredType)
{
    SetDataGroup(DataGroup::UserEnteredData);
    ZNumberFormatter formatter = GetNumberFormatter();
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetFixedDecimals(0);
    AssignNumberFormatter(formatter);
    if (tracksRuns)
        SetDataSetsTrackRuns(true);
}

ZUserEnteredDataMeasurement::ZUserEnteredDataMeasurement()
    : ZMeasurementWithFace(QUuid()), m_userDataType(0)
{
    SetDataGroup(DataGroup::UserEnteredData);
}

ZUserEnteredDataMeasurement::~ZUserEnteredDataMeasurement()
{
    DeleteDataSetsOnDestruction();
    m_aliases.clear();
    AnnounceDestruction();
}

// Identity and answers -------------------------------------------------------------------------

QUuid ZUserEnteredDataMeasurement::ResolveAlias(const QUuid& id) const
{
    // Deleted records are passed over, so a deleted alias comes back unchanged and, being a
    // made-up identifier, finds no set. An identifier without a record is returned as it is, which
    // lets callers use a set's own identifier too.
    for (const Alias& alias : m_aliases) {
        if (!alias.deleted && alias.aliasId == id)
            return alias.dataSetId;
    }
    return id;
}

ZDataSet* ZUserEnteredDataMeasurement::GetDataSet(const QUuid& id) const
{
    return ZDataMeasurement::GetDataSet(ResolveAlias(id));
}

ZDataSet* ZUserEnteredDataMeasurement::FindKeptDataSet(const QUuid& id) const
{
    return ZDataMeasurement::FindKeptDataSet(ResolveAlias(id));
}

ZData::IDataEdit* ZUserEnteredDataMeasurement::GetDataSetEdit(const QUuid& id)
{
    return GetDataSet(id);
}

qint32 ZUserEnteredDataMeasurement::GetDataType() const
{
    // The order decides: a declared type beats the entries, one text entry beats any number of
    // numbers, and an empty column keeps the type it was last judged to have. With "4" and "abc"
    // the answer is texts; once "abc" goes it is numbers, and it stays numbers when "4" goes as
    // well.
    if (m_userDataType != kAutomatic)
        return m_userDataType;
    if (!m_textEntrySetId.isNull())
        return kTexts;
    if (HasData())
        return kNumbers;
    return m_evaluatedType;
}

qint32 ZUserEnteredDataMeasurement::GetDataGroupKind() const
{
    // Taken from the flag and not from the base's field, because LoadSettings changes the flag
    // without calling SetDataGroup.
    return m_creationFollowsRuns ? kUserRunGroup : DataGroup::UserEnteredData;
}

void ZUserEnteredDataMeasurement::SetNumberFormatter(const ZNumberFormatter& formatter)
{
    // A format chosen from outside ends the automatic decimals. Internal changes must therefore go
    // to ZDataSource::SetNumberFormatter or AssignNumberFormatter.
    m_autoDetectNumberFormat = false;
    ZDataSource::SetNumberFormatter(formatter);
}

// Making sets ----------------------------------------------------------------------------------

ZDataSet* ZUserEnteredDataMeasurement::CreateUserDataSet(qint32 kind, qint32 number,
                                                         const QString& pattern,
                                                         const QUuid& copyFrom, QUuid& id)
{
    // With number 3, "Run %1" becomes "Run 3"; a name without the marker is used as it stands.
    const QString name = pattern.contains(QLatin1String("%1")) ? pattern.arg(number) : pattern;
    // A set that follows runs shares its run's identifier. If the number has no run yet, one is
    // registered under the new identifier, so that set and run can still be matched.
    if (m_creationFollowsRuns && id.isNull()) {
        ZDataParameterManager* parameters = ZDataParameterManager::Instance();
        if (parameters && parameters->HasRunNumber(quint32(number))) {
            id = parameters->GetRunId(quint32(number));
        } else {
            id = QUuid::createUuid();
            if (ZDataRepository* repository = ZDataRepository::Instance())
                repository->RegisterRunForDataSet(id, quint32(number), name);
        }
    } else if (id.isNull()) {
        id = QUuid::createUuid();
    }
    std::unique_ptr<IDataStorage> independent =
        m_independentType == 2
            ? ZStorageFactory::CreateIndexCache()
            : ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 0, kUserEntryTolerance);
    std::unique_ptr<IDataStorage> values =
        ZStorageFactory::CreateValueCache(m_bufferType, 0, kUserEntryTolerance);
    // The factory may have no store for m_bufferType; the column then falls back on a store for
    // texts.
    if (!values)
        values = ZStorageFactory::CreateValueCache(ZStorageFactory::kTexts, 0, kUserEntryTolerance);
    if (!independent || !values)
        return nullptr;
    auto made = std::make_unique<ZDataSet>(id, number, kind, false, m_independentType,
                                           std::move(independent), std::move(values), this);
    ZDataSet* set = made.get();
    // A set that follows runs is not named here; its name goes to the repository if a run has to
    // be registered for it.
    if (!m_creationFollowsRuns)
        set->SetName(name);
    AddDataSet(std::move(made));
    // The column owns the set from here on and may not have kept it. Only the pointer's value is
    // compared, so a set that is already gone is not touched.
    if (ZDataMeasurement::GetDataSet(id) != set)
        return nullptr;
    if (m_userDataType == kAutomatic)
        Follow(set);
    if (!copyFrom.isNull()) {
        // Looked up only now, because adding the new set can delete the one whose place it takes.
        // GetDataSet also accepts an alias here.
        const ZDataSet* source = GetDataSet(copyFrom);
        if (source && source != set)
            set->CopyFrom(*source, id, false, false, false);
    }
    return set;
}

ZDataSet* ZUserEnteredDataMeasurement::CreateAliasedDataSet(qint32 kind, qint32 number,
                                                            const QString& name,
                                                            const QUuid& copyFrom, QUuid& id)
{
    // id is both input, the wanted set identifier or null, and output, the new alias. Working on a
    // copy leaves it unchanged if no set is made.
    QUuid setId = id;
    ZDataSet* set = CreateUserDataSet(kind, number, name, copyFrom, setId);
    if (!set)
        return nullptr;
    Alias alias;
    alias.aliasId = QUuid::createUuid();
    alias.dataSetId = set->GetDataSetID();
    alias.name = set->GetName();
    m_aliases.push_back(alias);
    id = alias.aliasId;
    return set;
}

ZDataSet* ZUserEnteredDataMeasurement::LatestRunSet() const
{
    ZDataSet* latest = nullptr;
    QList<QUuid> ids;
    GetDataSetIds(ids, ZData::IDataMeasurement::kOrdinarySets);
    for (const QUuid& id : ids) {
        ZDataSet* set = ZDataMeasurement::GetDataSet(id);
        if (!set || set->GetDataGroupKind() != kUserRunGroup ||
            set->GetDataGroupNumber() == kMonitoringRun)
            continue;
        // The latest set is the one with the highest number, not the one made last. Numbers are
        // compared unsigned, so -1 would count as 4294967295 and rank above ordinary runs.
        if (!latest || quint32(set->GetDataGroupNumber()) > quint32(latest->GetDataGroupNumber()))
            latest = set;
    }
    return latest;
}

void ZUserEnteredDataMeasurement::CreateNextDataSet(QUuid& id, const QString& name)
{
    id = QUuid();
    if (m_creationFollowsRuns) {
        ZDataSet* prior = LatestRunSet();
        // A run numbered at the largest leaves no number for a next one; taking its number
        // would put the new set in place of its set.
        if (prior && prior->GetDataGroupNumber() == kLargestGroupNumber) {
            qDebug().noquote() << QStringLiteral(
                "ZUserEnteredDataMeasurement: no run number is left after %1; no set was made.")
                                      .arg(kLargestGroupNumber);
            return;
        }
        // If the highest run set is 7 the next is 8, whatever gaps lie below; a column without run
        // sets starts at 1.
        const qint32 number = prior ? prior->GetDataGroupNumber() + 1 : 1;
        const QUuid copyFrom = prior && m_copiesPrior ? prior->GetDataSetID() : QUuid();
        CreateAliasedDataSet(ZDataMeasurement::GetDataGroupKind(), number, name, copyFrom, id);
        return;
    }
    const qint32 number = m_nextGroupNumber;
    if (LargestGroupNumberTaken(ZDataMeasurement::GetDataGroupKind(), number)) {
        qDebug().noquote()
            << QStringLiteral(
                   "ZUserEnteredDataMeasurement: no set number is left after %1; no set was made.")
                   .arg(number);
        return;
    }
    // The number is used up before the set is made, so a failed attempt leaves a gap.
    m_nextGroupNumber = GroupNumberAfter(m_nextGroupNumber);
    if (ZDataSet* set =
            CreateUserDataSet(ZDataMeasurement::GetDataGroupKind(), number, name, QUuid(), id))
        id = set->GetDataSetID();
}

void ZUserEnteredDataMeasurement::CreateRunDataSet(QUuid& id, const QString& name, qint32 runNumber)
{
    id = QUuid();
    const qint32 group = ZDataMeasurement::GetDataGroupKind();
    if (group == kUserRunGroup || m_creationFollowsRuns) {
        // Group and flag must both say that runs are followed, and a run that has a set gets no
        // second one. Otherwise id stays null.
        if (group != kUserRunGroup || !m_creationFollowsRuns ||
            FindDataSet(kUserRunGroup, runNumber))
            return;
        QUuid prior;
        // The source is the highest-numbered set, not the one just before: with sets for 1 and 5,
        // making run 3 copies from 5. Run 1 starts without a copy.
        if (m_copiesPrior && runNumber > 1) {
            if (ZDataSet* latest = LatestRunSet())
                prior = latest->GetDataSetID();
        }
        CreateAliasedDataSet(kUserRunGroup, runNumber, name, prior, id);
        return;
    }
    if (FindDataSet(group, runNumber))
        return;
    id = QUuid::createUuid();
    CreateUserDataSet(group, runNumber, name, QUuid(), id);
}

// Runs -------------------------------------------------------------------------------------------

void ZUserEnteredDataMeasurement::BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                                           qint32 recordingMode, double startTime, bool flag,
                                           double stopTime, bool live)
{
    if (!m_creationFollowsRuns)
        return;
    ZDataMeasurement::BeginRun(runId, groupKind, runNumber, recordingMode, startTime, flag,
                               stopTime, live);
    // The run's set may exist already, for instance from the moment the column began to track
    // runs; it is then used as it is.
    if (ZDataSet* existing = GetDataSet(runId)) {
        SetCurrentDataSet(existing);
        return;
    }
    ZDataSet* old = FindDataSet(groupKind, runNumber);
    // Only the identifier is kept, since making the new set can delete the old one. An old set
    // that has the same number under another identifier is deleted below with reason 1, so that
    // DeleteDataSet makes no replacement for it.
    const QUuid oldId = old ? old->GetDataSetID() : QUuid();
    QUuid copyFrom;
    // Chosen before the new set is made, which could otherwise be the latest itself.
    if (m_copiesPrior) {
        if (ZData::IDataRead* latest = GetLatestDataSetRead(groupKind))
            copyFrom = latest->GetObject() ? latest->GetObject()->GetDataSetID() : QUuid();
    }
    QUuid id = runId;
    ZDataSet* made = CreateUserDataSet(groupKind, runNumber, QString(), copyFrom, id);
    if (!oldId.isNull() && oldId != id)
        DeleteDataSet(oldId, false, 1);
    SetCurrentDataSet(made);
}

void ZUserEnteredDataMeasurement::BeginRunWithoutStream(const QUuid& runId, qint32 groupKind,
                                                        qint32 runNumber, qint32 recordingMode)
{
    BeginRun(runId, groupKind, runNumber, recordingMode, 0.0, false, 0.0, true);
}

void ZUserEnteredDataMeasurement::EndRun(double stopTime)
{
    SetCurrentDataSet(nullptr);
    ZDataMeasurement::EndRun(stopTime);
}

// Deleting and restoring ----------------------------------------------------------------------

void ZUserEnteredDataMeasurement::DeleteDataSet(const QUuid& id, bool keep, qint32 reason)
{
    // Works on the set's own identifier: aliases are not resolved here, DeleteUserDataSet does
    // that. With keep the set can come back through undo; without it the deletion is final.
    ZDataSet* set = ZDataMeasurement::GetDataSet(id);
    // The last number is handed out again only once its set is gone for good: a set kept for
    // undo comes back with its number, which a set made meanwhile would otherwise share.
    if (!keep && set && set->GetDataGroupNumber() == m_nextGroupNumber - 1)
        --m_nextGroupNumber;
    // A set on its way out must not be judged any more; UndeleteUserDataSet follows it again.
    if (m_userDataType == kAutomatic && set)
        Unfollow(set);
    if (m_deletionFollowsRuns) {
        const auto record = std::find_if(m_aliases.begin(), m_aliases.end(),
                                         [&](const Alias& a) { return a.dataSetId == id; });
        if (record != m_aliases.end()) {
            record->deleted = true;
            // Copied because erasing the record, or adding another below, invalidates the
            // iterator. With keep the record stays, marked as deleted, as the way back from the
            // alias to the set.
            const Alias taken = *record;
            if (!keep)
                m_aliases.erase(record);
            // Reasons 1 and 2 ask for no replacement. For other reasons an automatic column makes
            // a new set with the old one's group, number and symbol, and with the old set as the
            // source of its entries, so the alias goes on leading to data.
            if (m_userDataType == kAutomatic && set && reason != 1 && reason != 2) {
                QUuid replacementId;
                const qint32 groupKind = set->GetDataGroupKind();
                const qint32 groupNumber = set->GetDataGroupNumber();
                std::optional<ZDataSymbol> symbol;
                if (const ZDataSymbol* own = set->GetDataSymbol())
                    symbol = *own;
                // The replacement may take the old set's place, which deletes the old set.
                set = nullptr;
                ZDataSet* replacement =
                    CreateUserDataSet(groupKind, groupNumber, taken.name, id, replacementId);
                if (replacement) {
                    if (symbol)
                        replacement->SetDataSymbol(*symbol);
                    Alias alias;
                    // The replacement answers to the old alias. If the old set was kept, two
                    // records now share that alias, one deleted and one live; ResolveAlias uses
                    // the live one.
                    alias.aliasId = taken.aliasId;
                    alias.dataSetId = replacement->GetDataSetID();
                    alias.name = replacement->GetName();
                    m_aliases.push_back(alias);
                }
            }
        }
    }
    ZDataMeasurement::DeleteDataSet(id, keep);
}

void ZUserEnteredDataMeasurement::DeleteUserDataSet(const QUuid& id, bool keep)
{
    QUuid target = id;
    if (m_deletionFollowsRuns) {
        // Three lookups in turn: a live alias; for a final deletion also a deleted alias, whose
        // kept set is then given up; last the set's own identifier. If none fits, nothing is
        // deleted.
        target = QUuid();
        for (const Alias& alias : m_aliases) {
            if (!alias.deleted && alias.aliasId == id) {
                target = alias.dataSetId;
                break;
            }
        }
        if (target.isNull() && !keep) {
            for (const Alias& alias : m_aliases) {
                if (alias.deleted && alias.aliasId == id) {
                    target = alias.dataSetId;
                    break;
                }
            }
        }
        // A plain set of this column is still deleted by its own identifier.
        if (target.isNull() && ZDataMeasurement::GetDataSet(id))
            target = id;
    }
    if (!target.isNull())
        DeleteDataSet(target, keep, 1);
}

void ZUserEnteredDataMeasurement::UndeleteDataSet(const QUuid& id)
{
    QUuid aliasId = id;
    const auto record = std::find_if(m_aliases.begin(), m_aliases.end(),
                                     [&](const Alias& a) { return a.dataSetId == id; });
    if (record != m_aliases.end()) {
        // id names a set here, not an alias. If its deletion led to a replacement, that one shares
        // the alias and has to go, or two live records would answer to one alias. The alias is
        // copied because the erasing below invalidates record.
        aliasId = record->aliasId;
        std::vector<QUuid> replaced;
        for (auto it = m_aliases.begin(); it != m_aliases.end();) {
            if (it->aliasId == aliasId && it->dataSetId != id && !it->deleted) {
                replaced.push_back(it->dataSetId);
                it = m_aliases.erase(it);
            } else {
                ++it;
            }
        }
        // The sets are deleted only after the walk, so that nothing the deletion sets off meets
        // the list half changed. The base version is called because this class's own could make
        // yet another replacement.
        for (const QUuid& doomed : replaced)
            ZDataMeasurement::DeleteDataSet(doomed, false);
    }
    UndeleteUserDataSet(aliasId);
}

void ZUserEnteredDataMeasurement::UndeleteUserDataSet(const QUuid& id)
{
    Alias* record = nullptr;
    // Searched from the end, because an alias can have several deleted records, one for each set
    // it has led to, and the newest is the one to bring back.
    for (auto it = m_aliases.rbegin(); it != m_aliases.rend(); ++it) {
        if (it->deleted && it->aliasId == id) {
            record = &*it;
            break;
        }
    }
    const QUuid target = record ? record->dataSetId : id;
    // The base is asked directly, since this class's FindKeptDataSet passes over deleted records.
    // If no set was kept, the record stays deleted and nothing changes.
    ZDataSet* kept = ZDataMeasurement::FindKeptDataSet(target);
    if (!kept)
        return;
    // The restored set's number must not be handed out again: if a set numbered 5 returns while 5
    // is next in line, the next number moves on.
    if (kept->GetDataGroupNumber() == m_nextGroupNumber)
        m_nextGroupNumber = GroupNumberAfter(m_nextGroupNumber);
    ZDataMeasurement::UndeleteDataSet(target);
    if (record)
        record->deleted = false;
    if (m_userDataType == kAutomatic) {
        if (ZDataSet* restored = ZDataMeasurement::GetDataSet(target))
            Follow(restored);
    }
}

// Type and run following --------------------------------------------------------------------

void ZUserEnteredDataMeasurement::SetUserDataType(qint32 type)
{
    // Type 0 is refused as a new type. Sets are followed only in an automatic column, so a change
    // from one declared type to another leaves the subscriptions alone.
    if (type == m_userDataType || type == 0)
        return;
    if (m_userDataType == kAutomatic)
        FollowAll(false);
    else if (type == kAutomatic)
        FollowAll(true);
    m_userDataType = type;
}

void ZUserEnteredDataMeasurement::SetDataSetsTrackRuns(bool track)
{
    if (track == m_creationFollowsRuns)
        return;
    m_creationFollowsRuns = m_deletionFollowsRuns = m_copiesPrior = track;
    if (track) {
        SetDataGroup(kUserRunGroup);
        std::vector<quint32> runs;
        if (ZDataParameterManager* parameters = ZDataParameterManager::Instance())
            runs = parameters->GetRunNumbers();
        QVector<qint32> withSensorData;
        if (ZDataRepository* repository = ZDataRepository::Instance())
            repository->CollectSensorRunNumbers(withSensorData);
        ZDataParameterManager* parameters = ZDataParameterManager::Instance();
        QList<QUuid> ids;
        GetDataSetIds(ids, ZData::IDataMeasurement::kOrdinarySets);
        // An empty column gets a set for each run but the automatic one. Runs with sensor data get
        // a set reached by the run's identifier; the others get an alias, as a set from
        // CreateNextDataSet would.
        if (ids.isEmpty()) {
            for (const quint32 run : runs) {
                QUuid id = parameters ? parameters->GetRunId(run) : QUuid();
                if (id == kAutomaticDataSetId)
                    continue;
                if (withSensorData.contains(qint32(run)))
                    CreateUserDataSet(kUserRunGroup, qint32(run), QString(), QUuid(), id);
                else
                    CreateAliasedDataSet(kUserRunGroup, qint32(run), QString(), QUuid(), id);
            }
        } else {
            // Runs without a set get a copy of the last existing set met on the way. With runs
            // listed as 1, 2, 3 and no set for 2, it is filled from 1. Until a run with a set is
            // met, the column's first set is the source.
            QUuid prior = ids.first();
            for (const quint32 run : runs) {
                QUuid id = parameters ? parameters->GetRunId(run) : QUuid();
                if (!id.isNull() && ZDataMeasurement::GetDataSet(id)) {
                    prior = id;
                    continue;
                }
                QVariant name;
                if (parameters)
                    parameters->GetValueByRunNumber(name, run, RunParameterIds::Name);
                CreateUserDataSet(kUserRunGroup, qint32(run), name.toString(), prior, id);
            }
        }
    } else {
        // Existing sets and aliases stay; the change matters for what is made or deleted from now
        // on.
        SetDataGroup(DataGroup::UserEnteredData);
    }
    ZData::ZDataSetsTrackRunsChangedEventArgs args;
    args.tracksRuns = track;
    RaiseDataSetsTrackRunsChanged(args);
}

void ZUserEnteredDataMeasurement::AddRunAliases(const QVector<qint32>& runNumbers)
{
    QList<QUuid> ids;
    GetDataSetIds(ids, ZData::IDataMeasurement::kAllSets);
    for (const QUuid& id : ids) {
        const ZDataSet* set = ZDataMeasurement::GetDataSet(id);
        // Sets whose number is listed go without an alias. Existing records are not looked at, so
        // this is meant for sets that have no alias yet.
        if (!set || runNumbers.contains(set->GetDataGroupNumber()))
            continue;
        Alias alias;
        alias.aliasId = QUuid::createUuid();
        alias.dataSetId = id;
        alias.name = set->GetName();
        m_aliases.push_back(alias);
    }
}

void ZUserEnteredDataMeasurement::RegisterRunNames()
{
    if (!m_creationFollowsRuns)
        return;
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!parameters || !repository)
        return;
    QList<QUuid> ids;
    GetDataSetIds(ids, ZData::IDataMeasurement::kAllSets);
    for (const QUuid& id : ids) {
        const ZDataSet* set = ZDataMeasurement::GetDataSet(id);
        // Run number 0 stands for an identifier the parameter manager does not know. Such a set is
        // registered as a run under its own number, so that the two can be matched.
        if (set && parameters->GetRunNumber(id) == 0)
            repository->RegisterRunForDataSet(id, quint32(set->GetDataGroupNumber()), QString());
    }
}

void ZUserEnteredDataMeasurement::FinishLoadingRunDataSets()
{
    RegisterRunNames();
}

// Judging the entries ------------------------------------------------------------------------

void ZUserEnteredDataMeasurement::Follow(ZDataSet* set)
{
    // Only the set's own DataChanged: its IDataRead twin carries the same change.
    set->DataChanged.RemoveDelegate(this, &ZUserEnteredDataMeasurement::OnDataSetChanged);
    // Taken off and put on again, so that following a set twice, as CreateUserDataSet and
    // FollowAll may do, still leads to one call per change.
    set->DataChanged.AddDelegate(this, &ZUserEnteredDataMeasurement::OnDataSetChanged);
}

void ZUserEnteredDataMeasurement::Unfollow(ZDataSet* set)
{
    set->DataChanged.RemoveDelegate(this, &ZUserEnteredDataMeasurement::OnDataSetChanged);
}

void ZUserEnteredDataMeasurement::FollowAll(bool follow)
{
    QList<QUuid> ids;
    GetDataSetIds(ids, ZData::IDataMeasurement::kOrdinarySets);
    for (const QUuid& id : ids) {
        if (ZDataSet* set = ZDataMeasurement::GetDataSet(id))
            follow ? Follow(set) : Unfollow(set);
    }
}

qint32 ZUserEnteredDataMeasurement::FindTextEntry(const ZDataSet& set, qint32 first, qint32 last,
                                                  int& fraction) const
{
    // Returns the index of the first entry between first and last that is not a number, or -1.
    // Blank and unreadable entries are skipped. fraction is raised but not reset, so it can gather
    // the longest over several calls: "1.5", a blank, "2.25" and "abc" give index 3, with fraction
    // 2.
    const QString point = ZNumberFormatter::GetDecimalPoint();
    // Both ends are clamped to the set, so an empty set or a last of -1 searches nothing.
    const qint32 end = std::min(last, qint32(set.GetCount()) - 1);
    for (qint32 i = std::max(first, 0); i <= end; ++i) {
        ZTextValue text;
        if (set.GetValueText(quint32(i), text) != ZData::NoError || text.text.trimmed().isEmpty())
            continue;
        int digits = 0;
        if (!ParsesAsNumber(text.text, point, digits))
            return i;
        fraction = std::max(fraction, digits);
    }
    return -1;
}

qint32 ZUserEnteredDataMeasurement::FindTextEntryDetectingSeparator(const ZDataSet& set,
                                                                    int& fraction,
                                                                    QString& separator) const
{
    static const QString candidates[] = {QStringLiteral("."), QStringLiteral(","),
                                         QString(QChar(0x066B))};
    const qint32 count = qint32(set.GetCount());
    for (qint32 i = 0; i < count; ++i) {
        ZTextValue text;
        if (set.GetValueText(quint32(i), text) != ZData::NoError || text.text.trimmed().isEmpty())
            continue;
        int digits = 0;
        // Load passes the same separator for one set after another, so one settled in an earlier
        // set holds here too.
        if (!separator.isEmpty()) {
            if (!ParsesAsNumber(text.text, separator, digits))
                return i;
        } else {
            bool number = false;
            for (const QString& candidate : candidates) {
                // An entry that parses without containing the candidate settles nothing. "12"
                // leaves the separator open; "3,5", if it does not parse with a point, settles on
                // the comma, and a later "4.25" must then parse with the comma or it counts as
                // text.
                if (ParsesAsNumber(text.text, candidate, digits)) {
                    number = true;
                    if (text.text.contains(candidate))
                        separator = candidate;
                    break;
                }
            }
            if (!number)
                return i;
        }
        fraction = std::max(fraction, digits);
    }
    return -1;
}

bool ZUserEnteredDataMeasurement::FindTextEntryInOtherSets(const QUuid& skipped, int& fraction)
{
    QList<QUuid> ids;
    GetDataSetIds(ids, ZData::IDataMeasurement::kOrdinarySets);
    for (const QUuid& id : ids) {
        const ZDataSet* set = ZDataMeasurement::GetDataSet(id);
        if (!set || id == skipped)
            continue;
        // The caller has already searched the skipped set. The search ends at the first text, and
        // fraction then covers just the entries before it.
        const qint32 found = FindTextEntry(*set, 0, qint32(set->GetCount()) - 1, fraction);
        if (found >= 0) {
            m_textEntrySetId = id;
            m_textEntryIndex = found;
            return true;
        }
    }
    return false;
}

void ZUserEnteredDataMeasurement::RaiseTypeChanged(qint32 oldType, qint32 newType)
{
    ZData::ZUserEnteredDataTypeChangedEventArgs args;
    args.oldType = oldType;
    args.newType = newType;
    RaiseOnFace(UserDataTypeChanged, args);
}

void ZUserEnteredDataMeasurement::AnnounceFixedDecimals(int decimals)
{
    ZNumberFormatter formatter = GetNumberFormatter();
    formatter.SetFixedDecimals(decimals);
    ZDataSource::SetNumberFormatter(formatter);
}

// One remembered text entry is proof enough that the column is text, so few changes need a wide
// search. With none remembered, only the changed range is read. A change that covers the
// remembered entry looks for another one. After a change elsewhere the column still has its text,
// so the type stands.
void ZUserEnteredDataMeasurement::OnDataSetChanged(ZDataSet* set,
                                                   ZData::ZDataChangedEventArgs& change)
{
    if (m_userDataType != kAutomatic || !set)
        return;
    const qint32 old = m_evaluatedType;
    const qint32 kind = change.kind;
    const bool edit = kind == ZData::Appended || kind == ZData::Inserted || kind == ZData::Modified;
    int fraction = 0;
    bool judgeFormat = true;
    if (edit && m_textEntrySetId.isNull()) {
        const qint32 found = FindTextEntry(*set, change.first, change.last, fraction);
        if (found >= 0) {
            // Remembered before the event goes out, so that a listener asking GetDataType already
            // gets texts.
            m_textEntrySetId = set->GetDataSetID();
            m_textEntryIndex = found;
            if (old != kTexts)
                RaiseTypeChanged(old, kTexts);
            judgeFormat = false;
        } else if (kind != ZData::Modified && old != kNumbers) {
            RaiseTypeChanged(old, kNumbers);
        }
    } else if ((kind == ZData::Modified || kind == ZData::Deleted) &&
               m_textEntrySetId == set->GetDataSetID() && m_textEntryIndex >= change.first &&
               m_textEntryIndex <= change.last) {
        bool gone = true;
        if (kind == ZData::Modified) {
            const qint32 found = FindTextEntry(*set, change.first, change.last, fraction);
            if (found >= 0) {
                m_textEntryIndex = found;
                gone = false;
            }
        }
        if (gone) {
            // After a deletion the points behind the range have moved up to its first index.
            const qint32 after = kind == ZData::Deleted ? change.first : change.last + 1;
            // After deleting 3 to 5 the searches cover 0 to 2 and 3 to the end. After modifying 3
            // to 5 they cover 0 to 2 and 6 to the end, as the range itself has been read above.
            qint32 found = FindTextEntry(*set, 0, change.first - 1, fraction);
            if (found < 0)
                found = FindTextEntry(*set, after, qint32(set->GetCount()) - 1, fraction);
            if (found >= 0) {
                m_textEntryIndex = found;
                judgeFormat = false;
            } else if (FindTextEntryInOtherSets(set->GetDataSetID(), fraction)) {
                judgeFormat = false;
            } else {
                m_textEntrySetId = QUuid();
                m_textEntryIndex = -1;
                // An emptied column is not announced as numbers: GetDataType falls back on
                // m_evaluatedType, which is still texts. The next appended "5" then announces the
                // change.
                if (HasData())
                    RaiseTypeChanged(kTexts, kNumbers);
            }
        } else {
            judgeFormat = false;
        }
    }
    // fraction now holds the longest fraction read for this change. More digits than are shown can
    // be taken over at once. Fewer may mean that the longest entry has gone, so the whole column
    // is measured: with 2 decimals, "1.25" and "3.5", changing "1.25" to "1.2" finds 1 and shows
    // 1.
    if (judgeFormat && m_autoDetectNumberFormat && GetDataType() == kNumbers) {
        const int current = GetNumberFormatter().GetFixedDecimals();
        if (fraction > current) {
            AnnounceFixedDecimals(fraction);
        } else if (fraction < current) {
            int longest = 0;
            bool text = false;
            // The first text ends the measuring, and longest is then incomplete, hence the test
            // below.
            for (const ZDataSet* each : SetsInIdOrder())
                text = text || FindTextEntry(*each, 0, qint32(each->GetCount()) - 1, longest) >= 0;
            if (!text && longest != current)
                AnnounceFixedDecimals(longest);
        }
    }
    // Stored last: old had to be the earlier judgement, and a column that is emptied later falls
    // back on this one.
    m_evaluatedType = GetDataType();
}

std::vector<ZDataSet*> ZUserEnteredDataMeasurement::SetsInIdOrder() const
{
    QList<QUuid> ids;
    GetDataSetIds(ids, ZData::IDataMeasurement::kAllSets);
    // A fixed order, so that a load settles on the same separator and the same text entry each
    // time.
    std::sort(ids.begin(), ids.end());
    std::vector<ZDataSet*> sets;
    for (const QUuid& id : ids) {
        if (ZDataSet* set = ZDataMeasurement::GetDataSet(id))
            sets.push_back(set);
    }
    return sets;
}

// Saved form ---------------------------------------------------------------------------------

void ZUserEnteredDataMeasurement::Save(QDomElement& element) const
{
    ZDataMeasurement::Save(element);
    element.setAttribute(kUserDataTypeAttribute, m_userDataType);
    element.setAttribute(kBufferTypeAttribute, GetValueKind());
    XmlWriteBool(element, kCreationFollowsAttribute, m_creationFollowsRuns);
    XmlWriteBool(element, kDeletionFollowsAttribute, m_deletionFollowsRuns);
    XmlWriteBool(element, kCopiesPriorAttribute, m_copiesPrior);
    XmlWriteBool(element, kAutoDetectAttribute, m_autoDetectNumberFormat);
    // Judged afresh, so that the file states what the entries are now. Load uses the separator
    // only together with the numbers type, so it is written just for that type.
    const qint32 type = GetDataType();
    element.setAttribute(kEvaluatedTypeAttribute, type);
    if (type == kNumbers)
        element.setAttribute(kSeparatorAttribute, ZNumberFormatter::GetDecimalPoint());
}

void ZUserEnteredDataMeasurement::LoadSettings(const QDomElement& element)
{
    bool readable = false;
    const qint32 declared = element.attribute(kUserDataTypeAttribute).toInt(&readable);
    m_userDataType = readable ? declared : kAutomatic;
    m_textEntrySetId = QUuid();
    m_textEntryIndex = -1;
    m_aliases.clear();

    bool older = false;
    // When this older attribute can be read it rules all three flags, and the separate attributes
    // are ignored.
    if (XmlReadBool(element, kOlderTracksRunsAttribute, older)) {
        m_creationFollowsRuns = m_deletionFollowsRuns = m_copiesPrior = older;
    } else {
        m_creationFollowsRuns = m_deletionFollowsRuns = m_copiesPrior = false;
        XmlReadBool(element, kCreationFollowsAttribute, m_creationFollowsRuns);
        XmlReadBool(element, kDeletionFollowsAttribute, m_deletionFollowsRuns);
        XmlReadBool(element, kCopiesPriorAttribute, m_copiesPrior);
    }
    m_autoDetectNumberFormat = true;
    XmlReadBool(element, kAutoDetectAttribute, m_autoDetectNumberFormat);
}

void ZUserEnteredDataMeasurement::ResumeGroupNumbers(const std::vector<ZDataSet*>& sets)
{
    // Sets numbered 1, 2 and 7 make the number after 7 the next one; the gap is not filled.
    // Starting at 0 leaves negative numbers out of account.
    qint32 largestGroup = 0;
    for (const ZDataSet* set : sets)
        largestGroup = std::max(largestGroup, set->GetDataGroupNumber());
    m_nextGroupNumber = GroupNumberAfter(largestGroup);
    if (largestGroup == kLargestGroupNumber)
        qDebug().noquote() << QStringLiteral("ZUserEnteredDataMeasurement::Load: a set numbered "
                                             "%1 leaves no larger number; no new set is made.")
                                  .arg(largestGroup);
}

void ZUserEnteredDataMeasurement::RewriteSeparator(ZDataSet& set, qint32 count,
                                                   const QString& saved, const QString& current,
                                                   int& fraction)
{
    for (qint32 i = 0; i < count; ++i) {
        ZTextValue text;
        if (set.GetValueText(quint32(i), text) != ZData::NoError)
            continue;
        const int at = text.text.indexOf(saved);
        if (at < 0)
            continue;
        // Counts the characters behind the first separator: "3,25" has 4, with the comma at index
        // 1, which gives 4 - 1 - 1 = 2.
        fraction = std::max(fraction, int(text.text.size() - at - saved.size()));
        ZDataValue x;
        // The text is written back together with its x value, so a point whose x cannot be read
        // keeps its old text.
        if (set.GetIndependentValue(quint32(i), x) != ZData::NoError)
            continue;
        QString rewritten = text.text;
        rewritten.replace(saved, current);
        set.SetValueText(quint32(i), x, ZTextValue(rewritten));
    }
}

void ZUserEnteredDataMeasurement::Load(const QDomElement& element)
{
    ZDataMeasurement::Load(element);
    LoadSettings(element);

    const QString current = ZNumberFormatter::GetDecimalPoint();
    const bool knownNumbers =
        element.attribute(kEvaluatedTypeAttribute).trimmed() == QLatin1String("1");
    QString saved;
    bool convert = false;
    bool detecting = true;
    // If the file says that the column held numbers and names a usable separator, the entries need
    // no detection; they are rewritten if that separator differs from the current one. In other
    // cases the separator is worked out from the entries.
    if (knownNumbers) {
        saved = element.attribute(kSeparatorAttribute);
        if (IsConvertibleSeparator(saved)) {
            detecting = false;
            convert = saved != current;
        }
    }

    const std::vector<ZDataSet*> sets = SetsInIdOrder();
    ResumeGroupNumbers(sets);

    int fraction = 0;
    bool formatSettled = false;
    QString detected;
    for (ZDataSet* set : sets) {
        const qint32 count = qint32(set->GetCount());
        if (count == 0)
            continue;
        if (detecting) {
            // One text makes the whole column text, so its place is remembered and the remaining
            // sets are left unread.
            const qint32 found = FindTextEntryDetectingSeparator(*set, fraction, detected);
            if (found >= 0) {
                m_textEntrySetId = set->GetDataSetID();
                m_textEntryIndex = found;
                formatSettled = true;
                break;
            }
            if (!detected.isEmpty()) {
                saved = detected;
                convert = saved != current;
            }
        }
        if (convert) {
            // With "," saved and "." current, "3,5" becomes "3.5" and fraction is at least 1.
            RewriteSeparator(*set, count, saved, current, fraction);
        } else if (knownNumbers && !detecting) {
            // There is nothing to rewrite, but the entries still have to be read for their longest
            // fraction.
            int ignored = 0;
            formatSettled = FindTextEntry(*set, 0, count - 1, ignored) >= 0;
            fraction = std::max(fraction, ignored);
        }
    }
    if (!formatSettled && m_autoDetectNumberFormat) {
        ZNumberFormatter formatter = GetNumberFormatter();
        formatter.SetFixedDecimals(fraction);
        AssignNumberFormatter(formatter);
    }
    m_evaluatedType = GetDataType();
    // Following starts only now, so that the rewriting above is not judged as if the user had
    // typed it.
    if (m_userDataType == kAutomatic)
        FollowAll(true);
}

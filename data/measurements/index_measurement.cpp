// The index axis: its associations and single-value sources, the count they give it, and the
// reads and queries of its pseudo data set.
#include "data/measurements/index_measurement.h"

#include "data/bundles/index_source_adapters.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/data_storage.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "data/repository/repository_services.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/text_value.h"

#include <algorithm>
#include <cmath>

namespace {

// Lookups by data group kind answer only for this kind; the rest get null or a null id.
constexpr qint32 kNaturalIndependentKind = DataGroup::NaturalIndependent;

// Shared failure path of GetValue and GetLastValue: the output is cleared, so a caller that
// ignores the code doesn't read a stale number.
quint32 NoIndexValue(ZDataValue& value)
{
    value.Clear();
    return ZData::InvalidIndex;
}

// A time run parameter as the date-time it stands for: stored as a date-time or as seconds
// since 1970 (UTC).
QDateTime RunZeroTime(const QUuid& parameterId)
{
    // The parameter is read for run number 0. A missing parameter control, a failed read and an
    // invalid variant all end in an invalid QDateTime, which GetStartTime and GetStopTime pass on
    // unchanged.
    ZData::IDataParameterControl* parameters = ZDataRepository::ParameterControl();
    QVariant value;
    if (!parameters || parameters->GetValueByRunNumber(value, 0, parameterId) != ZData::NoError ||
        !value.isValid())
        return QDateTime();
    return RunParameterDateTime(value);
}

} // namespace

const QUuid
    ZIndexMeasurement::kIndexDataSetId(QStringLiteral("{af301ef8-d96e-4f20-91b8-e0de8a42b7a4}"));

// Delegates to the protected constructor with the fixed pseudo set id and single-value sources
// switched on, then sets up the fields and names that are particular to this axis.
ZIndexMeasurement::ZIndexMeasurement(const QUuid& euid)
    : ZIndexMeasurement(euid, kIndexDataSetId, true)
{
    SetGenericTypeField(2);
    SetBaseUnitField(0);
    SetDisplayUnitField(0);
    const QString name =
        ZDatasheetStrings::Instance().MeasurementNameForTag(QStringLiteral("Index"));
    AssignNames(name, name, name, name);
    NumberFormatter().SetFixedDecimals(0);
}

// Fixes the two things that vary between axes. A null dataSetId yields an axis that lists no sets,
// answers null to set lookups and counts zero points.
ZIndexMeasurement::ZIndexMeasurement(const QUuid& euid, const QUuid& dataSetId,
                                     bool keepsSingleValueSources)
    : ZDataSourceWithFace(euid), m_dataSetId(dataSetId),
      m_keepsSingleValueSources(keepsSingleValueSources)
{
}

ZIndexMeasurement::~ZIndexMeasurement()
{
    // The associations are released before the announcement, so a listener that still looks at
    // this axis finds no associations on it.
    m_associations.clear();
    ZData::ZDataSourceDeletedEventArgs args;
    args.source = this;
    args.undoable = false;
    RaiseDataSourceDeleted(args);
}

void ZIndexMeasurement::SetHidden(bool hidden)
{
    ZDataSource::SetHidden(hidden);
    // The two flags move together: showing the axis again also turns the saved flag back on,
    // whatever it was set to before.
    SetSavedWithDocument(!hidden);
}

// The axis keeps ownership. The pointer dies when the association is removed or its source is
// deleted, so callers should not hold on to it.
ZDataAssociation* ZIndexMeasurement::GetAssociation(int index) const
{
    return index >= 0 && index < CountAssociations() ? m_associations[size_t(index)].get()
                                                     : nullptr;
}

// Associations ------------------------------------------------------------------------------------

int ZIndexMeasurement::IndexOfSource(const QUuid& euid) const
{
    // Returns the first match. One source can have several associations, because AddAssociation
    // does not check measurements for duplicates.
    for (int i = 0; i < CountAssociations(); ++i) {
        if (m_associations[size_t(i)]->GetSourceId() == euid)
            return i;
    }
    return -1;
}

void ZIndexMeasurement::AddAssociation(const ZDataToken& token)
{
    IRepositoryServices* services = GetRepositoryServices();
    ZData::IDataSource* source = services ? services->FindSource(token.EUID()) : nullptr;
    // This branch depends on the type of the source found, not on the type in the token. A token
    // whose source isn't found falls through to the single-value test below.
    if (source && IsMeasurementSourceType(source->GetSourceType())) {
        auto association = std::make_unique<ZDataAssociation>(this);
        association->SetForwardAllChanges(true);
        association->Attach(source);
        association->SetTrackedDataSet(token.DataSetID());
        m_associations.push_back(std::move(association));
        return;
    }
    // Judged by the token's type alone, without needing the source itself. A repeated id is
    // ignored, so each id is in the list at most once and one removeOne call is enough to drop it.
    if (m_keepsSingleValueSources && IsSingleValueSourceType(token.SourceType()) &&
        !m_singleValueSources.contains(token.EUID()))
        m_singleValueSources.append(token.EUID());
}

void ZIndexMeasurement::RemoveAssociation(const ZDataToken& token)
{
    // Single-value ids never enter m_associations, so the token's type decides which list to
    // change. An id that isn't listed is simply ignored.
    if (IsSingleValueSourceType(token.SourceType())) {
        m_singleValueSources.removeOne(token.EUID());
        return;
    }
    // Only the source id is compared here, not the token's data set; the first association of that
    // source is erased and thereby destroyed.
    const int index = IndexOfSource(token.EUID());
    if (index >= 0)
        m_associations.erase(m_associations.begin() + index);
}

void ZIndexMeasurement::SetAssociationTrackedDataSet(const ZDataToken& token, const QUuid& id)
{
    for (const auto& association : m_associations) {
        // The token names the set followed so far, and id the new one. Both source and set must
        // match, so if two associations follow sets A and B of one source, a token for A moves
        // only the first.
        if (association->GetSourceId() == token.EUID() &&
            association->GetTrackedDataSetId() == token.DataSetID()) {
            association->SetTrackedDataSet(id);
            return;
        }
    }
}

void ZIndexMeasurement::OnAssociatedSourceDeleted(ZDataAssociation& association,
                                                  ZData::IDataSource*,
                                                  ZData::ZDataSourceDeletedEventArgs&)
{
    // Matched by address, since the source id could also fit another association of the same
    // source.
    const auto found = std::find_if(m_associations.begin(), m_associations.end(),
                                    [&](const auto& a) { return a.get() == &association; });
    // Erasing destroys the association, so the reference passed in must not be used after this.
    if (found != m_associations.end())
        m_associations.erase(found);
}

// The axis is as long as the longest set followed: sets of 5, 12 and 8 points give 12. Every read
// checks its index against this count, which is worked out afresh on each call.
quint32 ZIndexMeasurement::CountPoints(bool committed) const
{
    if (m_dataSetId.isNull())
        return 0;
    quint32 largest = 0;
    for (const auto& association : m_associations) {
        // An association may have no set to follow at the moment; it then adds nothing to the
        // count.
        const ZDataSet* set = association->GetTrackedDataSet();
        if (!set)
            continue;
        largest = std::max(largest, committed ? set->GetCommittedCount() : set->GetCount());
    }
    // Single values matter only when no followed set has points: two constants alone give 1, and
    // with a 12-point set the count stays 12.
    if (largest == 0 && !m_singleValueSources.isEmpty())
        return 1;
    return largest;
}

// The pseudo data set as the measurement's one set
// ---------------------------------------------------

ZData::IDataRead* ZIndexMeasurement::GetDataSetRead(const QUuid& id) const
{
    // The axis is its own read face, so the result must not be deleted. The null test keeps a null
    // id from matching an axis whose own set id is null.
    return !id.isNull() && id == m_dataSetId
               ? static_cast<ZData::IDataRead*>(const_cast<ZIndexMeasurement*>(this))
               : nullptr;
}

ZData::IDataRead* ZIndexMeasurement::GetLatestDataSetRead(qint32 kind) const
{
    return kind == kNaturalIndependentKind ? GetDataSetRead(m_dataSetId) : nullptr;
}

QUuid ZIndexMeasurement::GetLatestDataSetId(qint32 kind) const
{
    return kind == kNaturalIndependentKind ? m_dataSetId : QUuid();
}

ZData::IDataInfo* ZIndexMeasurement::GetDataSetInfo(const QUuid& id) const
{
    return !id.isNull() && id == m_dataSetId
               ? static_cast<ZData::IDataInfo*>(const_cast<ZIndexMeasurement*>(this))
               : nullptr;
}

ZData::IDataInfo* ZIndexMeasurement::FindDataSetInfo(qint32 kind, qint32 number) const
{
    // Set numbers start at 1, and the pseudo data set is the only one.
    return kind == kNaturalIndependentKind && number == 1 ? GetDataSetInfo(m_dataSetId) : nullptr;
}

void ZIndexMeasurement::GetDataSets(QList<ZData::IDataInfo*>& sets, qint32) const
{
    // The caller's list is replaced, not extended, and the flags have no effect.
    sets.clear();
    if (!m_dataSetId.isNull())
        sets.append(GetDataSetInfo(m_dataSetId));
}

void ZIndexMeasurement::GetDataSetIds(QList<QUuid>& ids, qint32) const
{
    ids.clear();
    if (!m_dataSetId.isNull())
        ids.append(m_dataSetId);
}

// Each call makes a new adapter that points back to this axis; the axis keeps no record of it.
ZDataAdapter* ZIndexMeasurement::CreateDataSetAdapter(const QUuid& id)
{
    if (id.isNull() || id != m_dataSetId)
        return nullptr;
    return new ZIndexDataSetAdapter(this);
}

quint32 ZIndexMeasurement::GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    // A fixed range, independent of how many points the axis has.
    minimum = ZDataValue(0.0);
    maximum = ZDataValue(10.0);
    return ZData::NoError;
}

// The pseudo data set's description
// -------------------------------------------------------------------

ZData::IDataMeasurement* ZIndexMeasurement::GetDataMeasurement() const
{
    return const_cast<ZIndexMeasurement*>(this);
}

bool ZIndexMeasurement::MatchesToken(const ZDataToken& token) const
{
    return token.EUID() == GetEUID() && token.DataSetID() == m_dataSetId;
}

QDateTime ZIndexMeasurement::GetStartTime() const
{
    return RunZeroTime(RunParameterIds::StartTime);
}

QDateTime ZIndexMeasurement::GetStopTime() const
{
    return RunZeroTime(RunParameterIds::StopTime);
}

bool ZIndexMeasurement::IsCollectingManually(qint32) const
{
    const ZDataRepository* repository = ZDataRepository::Instance();
    // Without a repository the state counts as 0, which is not one of the manual states.
    const qint32 mode = repository ? repository->GetRecordingState() : 0;
    return mode == 2 || mode == 4;
}

// The pseudo data set's reads
// ---------------------------------------------------------------------------

ZData::IDataInfo* ZIndexMeasurement::GetObject() const
{
    return const_cast<ZIndexMeasurement*>(this);
}

void ZIndexMeasurement::GetCounts(quint32& count, quint32& committed) const
{
    count = committed = GetCount();
}

// With 3 points, indices 0 to 2 give 1 to 3, and index 3 is refused. The number comes from the
// virtual PointValue, so a derived axis can supply its own.
quint32 ZIndexMeasurement::GetValue(quint32 index, ZDataValue& value) const
{
    if (index >= GetCount())
        return NoIndexValue(value);
    value = ZDataValue(PointValue(index));
    return ZData::NoError;
}

quint32 ZIndexMeasurement::GetValueText(quint32 index, ZTextValue& text) const
{
    text.Clear();
    if (index >= GetCount())
        return ZData::InvalidIndex;
    ZNumberFormatter formatter = ValueFormatter();
    text = ZTextValue(formatter.FormatValue(PointValue(index)));
    return ZData::NoError;
}

// count is both input and output: the number asked for, then the number delivered. With 5 points,
// first = 2 and a resulting count of 3, the values are 3, 4 and 5.
quint32 ZIndexMeasurement::GetValues(quint32 first, quint32& count,
                                     QVector<ZDataValue>& values) const
{
    values.resize(0);
    const quint32 points = GetCount();
    if (first >= points) {
        count = 0;
        return ZData::InvalidIndex;
    }
    count = BlockReadCount(first, count, points);
    values.reserve(int(count));
    // first is widened to double before the addition, so the sum can't wrap around as quint32
    // arithmetic could.
    for (quint32 k = 0; k < count; ++k)
        values.append(ZDataValue(double(first) + k + 1.0));
    return ZData::NoError;
}

quint32 ZIndexMeasurement::GetValueTexts(quint32 first, quint32& count,
                                         QVector<ZTextValue>& texts) const
{
    texts.resize(0);
    const quint32 points = GetCount();
    // A start at or past the end is an error with count set to 0, which also covers an axis
    // without points.
    if (first >= points) {
        count = 0;
        return ZData::InvalidIndex;
    }
    count = BlockReadCount(first, count, points);
    texts.reserve(int(count));
    for (quint32 k = 0; k < count; ++k)
        texts.append(
            ZTextValue(ZNumberFormatter::FormatInteger(qint32(first + k + 1), false, false)));
    return ZData::NoError;
}

quint32 ZIndexMeasurement::GetLastValue(ZDataValue& value) const
{
    const quint32 points = GetCount();
    // Without this guard, points - 1 would wrap around to the largest quint32 on an empty axis.
    if (points == 0)
        return NoIndexValue(value);
    value = ZDataValue(double(points - 1));
    return ZData::NoError;
}

quint32 ZIndexMeasurement::GetLastValueText(ZTextValue& text) const
{
    text.Clear();
    ZDataValue value;
    // A failure code is handed on as it is, with the text already cleared.
    const quint32 code = GetLastValue(value);
    if (code != ZData::NoError)
        return code;
    ZNumberFormatter formatter = ValueFormatter();
    text = ZTextValue(formatter.FormatValue(value.number));
    return ZData::NoError;
}

quint32 ZIndexMeasurement::GetLastValidValue(ZDataValue& value) const
{
    // The pseudo data set has no invalid points to skip, so the last valid value is the last
    // value.
    return GetLastValue(value);
}

quint32 ZIndexMeasurement::GetLastValidValueText(ZTextValue& text) const
{
    return GetLastValueText(text);
}

// The pseudo data set has no independent values of its own, so lookups through them reset their
// outputs and report UndefinedResult whatever the argument.
quint32 ZIndexMeasurement::GetValueTextAtIndependent(ZDataValue, quint32& index,
                                                     ZTextValue& text) const
{
    index = ZData::NoIndex;
    text.Clear();
    return ZData::UndefinedResult;
}

quint32 ZIndexMeasurement::GetValueAtIndependent(ZDataValue, quint32& index,
                                                 ZDataValue& value) const
{
    index = ZData::NoIndex;
    value.Clear();
    return ZData::UndefinedResult;
}

quint32 ZIndexMeasurement::MapValue(const ZDataValue&, ZDataValue& out, bool) const
{
    out.Clear();
    return ZData::UndefinedResult;
}

quint32 ZIndexMeasurement::GetIndependentValue(quint32, ZDataValue& value) const
{
    value.Clear();
    return ZData::UndefinedResult;
}

quint32 ZIndexMeasurement::GetIndependentValues(quint32, quint32& count,
                                                QVector<ZDataValue>& values) const
{
    // Zeroed so that a caller looping up to count doesn't run past the emptied list.
    count = 0;
    values.resize(0);
    return ZData::UndefinedResult;
}

// Turns a position into an index by dropping the fraction; roundUp then adds one. With 5 points,
// 4.6 gives 4; with roundUp it gives 5, which bounded turns into NoIndex.
quint32 ZIndexMeasurement::FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const
{
    const double truncated = x.IsImaginary() ? 0.0 : std::trunc(x.ToDouble());
    // Must come before the cast, since converting NaN or an out-of-range double to quint32 is
    // undefined. A value such as -0.5 truncates to zero and passes.
    if (!std::isfinite(truncated) || truncated < 0.0 || truncated >= double(ZData::NoIndex))
        return ZData::NoIndex;
    const quint32 r = quint32(truncated) + (roundUp ? 1 : 0);
    if (bounded && r >= GetCount())
        return ZData::NoIndex;
    return r;
}

quint32 ZIndexMeasurement::FindIndexOfValue(const ZDataValue&) const
{
    return ZData::UndefinedResult;
}

quint32 ZIndexMeasurement::GetIndependentTime(quint32, ZDataValue& value, bool) const
{
    value.Clear();
    // Unlike the other independent-value reads, this one reports InvalidOperation, so callers
    // can't test for UndefinedResult alone.
    return ZData::InvalidOperation;
}

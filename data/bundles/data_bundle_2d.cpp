// The x/y bundle: point reads, the choice of an x column, manual entry, point search and
// interpolation.
#include "data/bundles/data_bundle_2d.h"

#include "data/bundles/data_bundle_owner.h"
#include "data/bundles/data_input.h"
#include "data/bundles/data_stats.h"
#include "data/bundles/interpolation.h"
#include "data/bundles/nearest_data_point.h"
#include "data/bundles/offset_adapter.h"
#include "data/measurements/data_measurement.h"
#include "data/measurements/index_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/repository_run_control.h"
#include "foundation/data_source_types.h"
#include "foundation/text_value.h"
#include "foundation/uid_manager.h"

#include <algorithm>

namespace {

// Joins an x input and a y input into points. Reads ask both columns and combine the two codes
// into one, and point counts follow the shorter column. When one side is bound, a fitting source
// can be chosen for the other, and snapshots may get an offset adapter on their time axis. Manual
// entry appends to one column or both, depending on whether x is an independent axis, and records
// each entry as a group so that it can be undone as one step. The offset of a time input is kept
// with the data set of its partner column.
constexpr qint32 kSnapshotOffsetAdapterType = 1012;

// For these types manual entry stores x as the independent value of the y column; any other x
// source is treated as a column with data sets of its own.
bool IsXYIndependentType(qint32 type)
{
    return type == DataSourceType::TimeMeasurement || type == DataSourceType::IndexMeasurement ||
           type == DataSourceType::FrequencyMeasurement ||
           type == DataSourceType::WavelengthMeasurement;
}

// Gives 0 when there is no input or no source, so callers can compare types without checking for
// null first.
qint32 SourceTypeOf(const ZDataInput* input)
{
    return input && input->GetSource() ? input->GetSource()->GetSourceType() : 0;
}

// Gives a null id when the input is missing or has no data set.
QUuid DataSetIdOf(const ZDataInput* input)
{
    return input && input->GetDataSet() ? input->GetDataSet()->GetDataSetID() : QUuid();
}

// A pair read succeeds when either half does; with both failing the y read's code stands.
int PairResult(int xCode, int yCode)
{
    return xCode == ZData::NoError || yCode == ZData::NoError ? int(ZData::NoError) : yCode;
}

} // namespace

ZDataBundle2D::ZDataBundle2D(ZData::IDataBundleOwner* owner) : ZDataBundle(owner)
{
    SetAlignmentMode(3);
    ZDataBundle::AddInput(ZDataToken());
    ZDataBundle::AddInput(ZDataToken());
    // The pair is all or nothing: if the base class did not end up with exactly two inputs,
    // whatever was added is taken out again.
    if (GetInputCount() == 2) {
        m_xInput = GetInputAt(kXInput);
        m_yInput = GetInputAt(kYInput);
    } else {
        RemoveAllInputs();
    }
    for (ZDataInput* input : {m_xInput, m_yInput}) {
        if (!input || input->IsFrozen())
            continue;
        // Each column's statistics get the opposite column as partner, x with y and y with x.
        ZDataInput* partner = input == m_xInput ? m_yInput : m_xInput;
        input->AttachStatistics(partner);
        input->AttachStatisticsToBundle(this);
        input->SetStatisticsIncludeFlagged(true);
    }
    SetGenericTokenMode(3);
    SetPreviewEnabled(true);
    SetPreviewLength(25);
}

ZDataBundle2D::~ZDataBundle2D()
{
    // The registrations with the run control stay; the repository drops them with the run.
    m_manualTargets.clear();
    // The entry items refer to the inputs, so they are cleared before the inputs are removed
    // below.
    m_entryGroups.clear();
    Dispose();
    AnnounceDeletion();
    if (m_nearest) {
        // The helper calls back into this bundle, so the delegate comes off before the helper is
        // destroyed.
        m_nearest->NearestPointFound.RemoveDelegate(this, &ZDataBundle2D::OnNearestPointFound);
        m_nearest.reset();
    }
    RemoveAllInputs();
    m_xInput = nullptr;
    m_yInput = nullptr;
}

// Reads -----------------------------------------------------------------------------------------

int ZDataBundle2D::GetCommittedPointCount() const
{
    if (!m_xInput || !m_yInput)
        return 0;
    // A point counts only when both columns have committed it: 12 x values and 10 y values make 10
    // points.
    return int(std::min(m_xInput->GetCommittedCount(), m_yInput->GetCommittedCount()));
}

// Both halves are read even if the first fails, so one usable coordinate still reaches the caller
// and counts as success.
int ZDataBundle2D::GetPointText(int index, ZTextValue& x, ZTextValue& y) const
{
    const int xCode = GetInputValueText(kXInput, index, x);
    const int yCode = GetInputValueText(kYInput, index, y);
    return PairResult(xCode, yCode);
}

int ZDataBundle2D::GetPoint(int index, ZDataValue& x, ZDataValue& y) const
{
    const int xCode = GetInputValue(kXInput, index, x);
    const int yCode = GetInputValue(kYInput, index, y);
    return PairResult(xCode, yCode);
}

int ZDataBundle2D::GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                             std::vector<ZDataValue>& y)
{
    // Only rows present in both columns can be asked for. With 10 such rows, first 8 and count 5
    // leave a count of 2; a negative count becomes 0.
    const int n = std::min(GetInputPointCount(kYInput), GetInputPointCount(kXInput));
    if (first < 0 || first >= n) {
        count = 0;
        x.clear();
        y.clear();
        return ZData::InvalidIndex;
    }
    count = std::max(0, std::min(count, n - first));
    // Each block read gets its own count, so a short read of x does not narrow the request for y.
    int xCount = count;
    int yCount = count;
    const int xCode = GetInputValuesBlock(kXInput, first, xCount, x);
    const int yCode = GetInputValuesBlock(kYInput, first, yCount, y);
    // The vectors are brought to the shorter count so that x and y stay paired by index: 5 x
    // values and 3 y values are returned as 3 points.
    count = std::min(xCount, yCount);
    if (int(y.size()) != count)
        y.resize(size_t(count));
    if (int(x.size()) != count)
        x.resize(size_t(count));
    return PairResult(xCode, yCode);
}

int ZDataBundle2D::LookupDependentValue(const ZDataValue& x, ZDataValue& y)
{
    if (!m_yInput) {
        y.Clear();
        return ZData::NoDataConnection;
    }
    // The lookup is left to the y input, which maps the given x to its own value; the x input
    // takes no part.
    return int(m_yInput->MapValue(x, y, false));
}

int ZDataBundle2D::GetLastPoint(ZDataValue& x, ZDataValue& y) const
{
    // On an empty bundle this asks for index -1 and leaves the answer to the point read.
    return GetPoint(GetCount() - 1, x, y);
}

int ZDataBundle2D::GetLastValidPoint(ZDataValue& x, ZDataValue& y) const
{
    // Cleared first, so the early return below does not leave values from an earlier call in the
    // caller's variables.
    x.Clear();
    y.Clear();
    const ZDataRepository* repository = ZDataRepository::Instance();
    const qint32 mode = repository ? repository->GetRecordingState() : 0;
    // The last valid point is offered only in the manual and pre-start recording states; in other
    // states the caller gets ValueNotFound and two cleared values.
    if (mode != ZData::IRepositoryRunControl::kManual &&
        mode != ZData::IRepositoryRunControl::kPreStart)
        return ZData::ValueNotFound;
    const int xCode = m_xInput ? int(m_xInput->GetLastValidValue(x)) : int(ZData::NoDataConnection);
    const int yCode = m_yInput ? int(m_yInput->GetLastValidValue(y)) : int(ZData::NoDataConnection);
    return PairResult(xCode, yCode);
}

// Interpolation and point search --------------------------------------------------------------

void ZDataBundle2D::RequestInterpolation(qint32 method, const ZDataValue& x, int input)
{
    // The input number is only checked. The base call receives both columns whichever one was
    // named.
    if (input != kXInput && input != kYInput)
        return;
    ZDataBundle::RequestInterpolation(method, m_yInput, m_xInput, x);
}

void ZDataBundle2D::CancelInterpolation()
{
    ZDataBundle::CancelInterpolation();
}

void ZDataBundle2D::HoldPointSearch(bool hold)
{
    if (m_nearest)
        m_nearest->HoldSearch(hold);
}

// Creates the helper and connects its event once; later calls return at once, so the delegate is
// not added twice. The bundle is set separately when a search starts.
void ZDataBundle2D::EnsureNearestPointSearch()
{
    if (m_nearest)
        return;
    m_nearest = std::make_unique<ZNearestDataPoint>();
    m_nearest->NearestPointFound.AddDelegate(this, &ZDataBundle2D::OnNearestPointFound);
}

void ZDataBundle2D::StartNearestPointSearch(double x, double y, double xScale, double yScale,
                                            bool flag)
{
    EnsureNearestPointSearch();
    m_nearest->SetBundle(this);
    m_nearest->FindNearestPoint(x, y, xScale, yScale, flag);
}

void ZDataBundle2D::CancelNearestPoint()
{
    // Makes sure m_nearest exists before it is used, so cancelling is possible even when no search
    // has been started.
    EnsureNearestPointSearch();
    m_nearest->StopSearch();
}

void ZDataBundle2D::OnNearestPointFound(ZData::IDataBundle*,
                                        ZData::ZFindNearestPointEventArgs& args)
{
    // Passes the result on with this bundle as the sender, so listeners need not know of the
    // helper.
    if (FindNearestPoint.Count() > 0)
        FindNearestPoint.Raise(*this, args);
}

// The x axis ----------------------------------------------------------------------------------

bool ZDataBundle2D::IsXEvenlySpaced() const
{
    return m_xInput && m_xInput->IsUniformlySpaced();
}

double ZDataBundle2D::GetXInterval() const
{
    return m_xInput ? m_xInput->GetUniformInterval() : 0.0;
}

// Fills the one unbound side from what the bound side reports about its independent variable. With
// y bound to time-based data and x free, x is bound to the master time source under y's data set
// id and the index of x is returned. The result is -1 if both sides or neither are bound, or if
// the kind is not handled.
int ZDataBundle2D::ChooseXSource()
{
    if (!m_xInput || !m_yInput)
        return -1;
    const bool xBound = m_xInput->GetSource() != nullptr;
    const bool yBound = m_yInput->GetSource() != nullptr;
    if (xBound == yBound)
        return -1;
    ZDataInput* target = xBound ? m_yInput : m_xInput;
    const ZDataInput* from = xBound ? m_xInput : m_yInput;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return -1;
    QUuid sourceId;
    const qint32 kind = from->GetIndependentKind(sourceId);
    const QUuid fromSet = DataSetIdOf(from);
    ZData::IDataSource* source = nullptr;
    QUuid setId;
    switch (kind) {
    case 1:
        source = repository->FindDataSource(repository->GetMasterTimeToken(0).EUID());
        setId = fromSet;
        break;
    case 2:
        source = repository->FindDataSource(repository->GetMasterIndexToken(0).EUID());
        // The index source is bound under one fixed data set id, unlike the time and wavelength
        // cases, which take over the id of the bound side.
        setId = ZIndexMeasurement::kIndexDataSetId;
        break;
    case 4: {
        source = repository->FindDataSource(sourceId);
        ZDataMeasurement* measurement = ZDataRepository::ToDataMeasurement(source);
        QList<QUuid> ids;
        if (measurement)
            measurement->GetDataSetIds(ids, 0);
        // A measurement without data sets offers nothing to bind to, so the target stays unbound,
        // yet its index is still returned as the chosen side.
        if (ids.isEmpty())
            return target->GetInputIndex();
        setId = ids.front();
        break;
    }
    case 5:
        source = sourceId.isNull() ? nullptr : repository->FindDataSource(sourceId);
        setId = fromSet;
        break;
    case 6:
        source = repository->FindDataSource(repository->GetMasterWavelengthToken(0).EUID());
        setId = fromSet;
        break;
    default:
        return -1;
    }
    // The target is bound to exactly the set picked above, and no events are raised for it.
    BindInput(target, source, setId, true, false);
    if (kind == 1 || kind == 6)
        ApplySnapshotTimeOffset();
    return target->GetInputIndex();
}

// A snapshot keeps the time its x axis started at; the owner decides whether the axis shows it.
void ZDataBundle2D::ApplySnapshotTimeOffset()
{
    const ZData::IDataBundleOwner* owner = GetOwner();
    // Both inputs are needed: the adapter goes on x, but the data group and the offset are read
    // from the data set of y.
    if (!owner || !owner->AppliesSnapshotTimeOffset() || !m_xInput || !m_yInput)
        return;
    if (SourceTypeOf(m_xInput) != DataSourceType::TimeMeasurement || !m_yInput->GetDataSet())
        return;
    const qint32 group = m_yInput->GetDataSet()->GetDataGroupKind();
    if (group != DataGroup::FFTSnapshot && group != DataGroup::ScopeSnapshot &&
        group != DataGroup::HistogramSnapshot)
        return;
    ZDataMeasurement* measurement = ZDataRepository::ToDataMeasurement(m_yInput->GetSource());
    const ZDataSet* set = measurement ? measurement->GetDataSet(DataSetIdOf(m_yInput)) : nullptr;
    // The adapter search keeps this step repeatable. It runs after token changes, burst mode
    // changes and x source choices, and without the check each run would add another offset. A
    // zero offset needs no adapter.
    if (!set || set->GetZeroOffsetValue() == 0.0 ||
        m_xInput->FindAdapterOfType(kSnapshotOffsetAdapterType, true))
        return;
    // The sign is reversed: a stored zero offset of 2.5 gives an adapter with -2.5.
    auto* adapter = new ZAdapterOffset(kSnapshotOffsetAdapterType, -set->GetZeroOffsetValue());
    m_xInput->AddUpstreamAdapter(adapter);
    // Without a downstream the adapter was not taken into the chain, so it is still owned here and
    // must be deleted.
    if (!adapter->GetDownstream()) {
        delete adapter;
        return;
    }
}

int ZDataBundle2D::TakeScopeSnapshot(QUuid& id, qint32 runIndex, const QString& namePattern)
{
    // The id starts out null. The first column copied sets it, and the second is created with that
    // same id, which ties the two snapshot columns together.
    id = QUuid();
    // The snapshot is named after the y data set if there is one, otherwise after that of x.
    const ZDataInput* named = m_yInput && m_yInput->GetDataSet() ? m_yInput : m_xInput;
    QString name = namePattern;
    if (named && named->GetDataSet()) {
        ZData::IDataInfo* set = named->GetDataSet();
        ZDataMeasurement* measurement = ZDataRepository::ToDataMeasurement(named->GetSource());
        const qint32 number =
            measurement ? measurement->NextSnapshotNumber(set->GetDataGroupKind(),
                                                          quint32(set->GetDataGroupNumber()),
                                                          DataGroup::ScopeSnapshot)
                        : 0;
        // The lower placeholder takes the data set name and the next one the number: "%1 #%2" with
        // "Run 1" and 3 gives "Run 1 #3".
        name = namePattern.arg(set->GetName()).arg(number);
    }
    int code = ZData::InvalidOperation;
    for (const int index : {kXInput, kYInput}) {
        const qint32 type = SourceTypeOf(GetInputAt(index));
        // An x axis of time, index or frequency is not copied as a column of its own; only y is,
        // and its set carries the independent values along.
        if (index == kXInput &&
            (type == DataSourceType::TimeMeasurement || type == DataSourceType::IndexMeasurement ||
             type == DataSourceType::FrequencyMeasurement))
            continue;
        code = SnapshotInput(index, name, runIndex, id);
    }
    return code;
}

int ZDataBundle2D::SnapshotInput(int index, const QString& name, qint32 runIndex, QUuid& id)
{
    const ZDataInput* input = GetInputAt(index);
    if (GetCount() == 0 || !input)
        return ZData::NoDataConnection;
    if (SourceTypeOf(input) == DataSourceType::TimeMeasurement)
        return ZData::InvalidOperation;
    ZDataMeasurement* measurement =
        ZDataRepository::ToDataMeasurement(input->GetMeasurementSource());
    const ZDataSet* set = measurement ? measurement->GetDataSet(DataSetIdOf(input)) : nullptr;
    if (!set)
        return ZData::NoDataConnection;
    // In read mode 1 only the current segment has to hold values; in other modes the whole data
    // set is counted.
    const quint32 held = ReadMode() == 1 ? set->GetCurrentSegmentCount() : set->GetCount();
    if (held == 0)
        return ZData::NoDataConnection;
    // The whole bundle is copied unless a frame adapter is present, which then supplies the first
    // index and the count.
    qint32 first = 0;
    qint32 count = GetCount();
    if (input->HasFrameAdapter())
        input->GetFrameRange(first, count);
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> values;
    const quint32 code =
        set->CopySegmentRange(quint32(first), quint32(count), independent, values, false);
    if (code != ZData::NoError)
        return int(code);
    // Both storages are moved into the new data set, which keeps the independent variable type of
    // its origin. The local pointers are not to be used after this call.
    const QUuid made = measurement->CreateDataSetWithStorages(
        DataGroup::ScopeSnapshot, runIndex, id, name, set->GetIndependentVariableType(), true,
        std::move(independent), std::move(values), 0.0);
    if (made.isNull())
        return ZData::StorageBufferError;
    // Written only on success, so a failed copy of the second column leaves the id of the first
    // one in place.
    id = made;
    return ZData::NoError;
}

void ZDataBundle2D::SetInputToken(int input, const ZDataToken& token)
{
    ZDataBundle::SetInputToken(input, token);
    // A new token can bring in a snapshot or a time axis, so the offset conditions are checked
    // again once the base class has applied it.
    ApplySnapshotTimeOffset();
}

void ZDataBundle2D::SetBurstMode(int mode)
{
    ZDataBundle::SetBurstMode(mode);
    ApplySnapshotTimeOffset();
}

// Offsets of time inputs --------------------------------------------------------------------

ZDataInput* ZDataBundle2D::TimePartner(int index) const
{
    // Yields the opposite column only when the indexed one shows time; null tells the offset
    // methods to fall back on the base class. The opposite column matters because its data set
    // holds the time offset.
    const ZDataInput* input = GetInputAt(index);
    if (!input || SourceTypeOf(input) != DataSourceType::TimeMeasurement)
        return nullptr;
    return index == kXInput ? m_yInput : m_xInput;
}

int ZDataBundle2D::SetIndependentOffsetOf(ZDataInput* input, ZDataInput* other, double offset)
{
    // The offset is addressed by the partner's source and data set, so both must exist before the
    // repository can be asked.
    if (!other->IsConnected() || !other->GetSource() || !other->GetDataSet())
        return ZData::NoDataConnection;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return ZData::NoDataConnection;
    // The offset arrives in the unit the time input shows and is converted to the base unit before
    // it is stored. A value that turns out imaginary is passed on as NaN.
    const ZDataValue base = input->FromInputUnit(ZDataValue(offset));
    return int(repository->SetIndependentOffset(other->GetSource()->GetEUID(),
                                                other->GetDataSet()->GetDataToken(),
                                                base.IsImaginary() ? qQNaN() : base.ToDouble()));
}

int ZDataBundle2D::SetInputOffset(int index, double offset)
{
    ZDataInput* other = TimePartner(index);
    if (!other)
        return ZDataBundle::SetInputOffset(index, offset);
    return SetIndependentOffsetOf(GetInputAt(index), other, offset);
}

int ZDataBundle2D::AddInputOffset(int index, double offset)
{
    ZDataInput* other = TimePartner(index);
    if (!other)
        return ZDataBundle::AddInputOffset(index, offset);
    // Works on the offset as displayed, so both parts are in the same unit: 1.5 shown plus 0.5
    // stores the equivalent of 2.0.
    return SetIndependentOffsetOf(GetInputAt(index), other, GetInputOffset(index) + offset);
}

double ZDataBundle2D::GetInputOffset(int index) const
{
    const ZDataInput* other = TimePartner(index);
    if (!other)
        return ZDataBundle::GetInputOffset(index);
    if (!other->GetDataSet())
        return 0.0;
    // The reverse of the conversion made when setting: the stored base value is turned into the
    // unit of the time input, so a caller reads back the unit it wrote.
    const ZDataValue shown =
        GetInputAt(index)->ToInputUnit(ZDataValue(other->GetDataSet()->GetIndependentOffset()));
    return shown.IsImaginary() ? qQNaN() : shown.ToDouble();
}

bool ZDataBundle2D::IsInputPlain(int index) const
{
    const ZDataInput* input = GetInputAt(index);
    if (!input)
        return false;
    // Only a time input shows offsettable values of its own column's partner.
    const ZDataInput* other = TimePartner(index);
    if (!other || !other->GetDataSet() || !other->GetDataSet()->IndependentSupportsOffset())
        return false;
    // One adapter of these types on the partner is enough to make the answer false.
    for (const qint32 type : {ZDataAdapter::QuickCalcAdapterType, ZDataAdapter::SmoothAdapterType,
                              ZDataAdapter::OffsetAdapterType}) {
        if (other->FindAdapterOfType(type, true))
            return false;
    }
    return true;
}

// Manual entry --------------------------------------------------------------------------------

bool ZDataBundle2D::BothConnected() const
{
    return m_xInput && m_yInput && m_xInput->IsConnected() && m_yInput->IsConnected();
}

bool ZDataBundle2D::IsManualDataSet(const ZDataInput* input) const
{
    return input && input->GetDataSet() &&
           input->GetDataSet()->GetDataGroupKind() == kManualDataGroup;
}

// Decides the shape of manual entry. When true, one append to y carries both values; when false, x
// and y are separate columns that have to grow together.
bool ZDataBundle2D::XSourceIsIndependent() const
{
    return IsXYIndependentType(SourceTypeOf(m_xInput));
}

void ZDataBundle2D::StartManualDataSet()
{
    ZDataMeasurement* yMeasurement =
        m_yInput ? ZDataRepository::ToDataMeasurement(m_yInput->GetSource()) : nullptr;
    if (!yMeasurement || !m_xInput)
        return;
    ZDataMeasurement* xMeasurement = nullptr;
    // Stays at 2 unless x is an independent axis backed by a measurement, whose own type is then
    // used for the new set.
    qint32 independentType = 2;
    if (XSourceIsIndependent()) {
        if (ZDataMeasurement* axis = ZDataRepository::ToDataMeasurement(m_xInput->GetSource()))
            independentType = axis->GetIndependentVariableType();
    } else {
        xMeasurement = ZDataRepository::ToDataMeasurement(m_xInput->GetSource());
        if (!xMeasurement)
            return;
    }
    // The entry run takes the number after the highest the y column holds.
    QVector<qint32> numbers;
    yMeasurement->GetDataGroupNumbers(numbers, 0);
    // Run numbers 1, 2 and 5 give 6, so gaps are not filled; a column without runs starts at 1.
    const qint32 runNumber =
        numbers.isEmpty() ? 1 : *std::max_element(numbers.cbegin(), numbers.cend()) + 1;
    QUuid id;
    // Events of both columns are held back until both sets have been created, so a listener told
    // about the new y set does not find x without its counterpart.
    yMeasurement->DeferDataSetEvents();
    yMeasurement->CreateDataSet(id, QString(), runNumber, independentType);
    if (xMeasurement) {
        xMeasurement->DeferDataSetEvents();
        // Uses the same id and run number as the y set, which is what makes the two columns one
        // run.
        xMeasurement->CreateDataSet(id, QString(), runNumber, independentType);
    }
    yMeasurement->DeliverDeferredEvents();
    if (xMeasurement)
        xMeasurement->DeliverDeferredEvents();
    BindInput(m_yInput, m_yInput->GetSource(), id, false, true);
    // An index axis keeps its binding, since it is not tied to the data set of a particular run.
    if (SourceTypeOf(m_xInput) != DataSourceType::IndexMeasurement)
        BindInput(m_xInput, m_xInput->GetSource(), id, false, true);
}

// Appends one value and notes the range it took, so that the entry can be undone. With 4 values
// held, countBefore is 4 and the last index is 4 passed through MapIndex. The item is added to the
// group only after success, so a failed append leaves nothing to undo.
int ZDataBundle2D::AppendTo(ZDataInput* input, const ZDataValue& x, const ZDataValue& y,
                            EntryGroup& group) const
{
    EntryItem item;
    item.input = input;
    item.countBefore = qint32(input->GetCount());
    const int code = int(input->AppendValue(x, y));
    if (code != ZData::NoError)
        return code;
    item.lastIndex = qint32(input->MapIndex(input->GetCount() - 1, false));
    group.items.push_back(item);
    return code;
}

int ZDataBundle2D::AppendPoint(const ZDataValue& x, const ZDataValue& y)
{
    if (!BothConnected())
        return ZData::NoDataConnection;
    // Values may be typed only into a manual data set; other data groups are refused before
    // anything is changed.
    if (!IsManualDataSet(m_yInput))
        return ZData::InvalidOperation;
    auto group = std::make_unique<EntryGroup>();
    group->id = ZExperimentUIDManager::Instance().CreateUid();
    if (XSourceIsIndependent()) {
        const int code = AppendTo(m_yInput, x, y, *group);
        if (code != ZData::NoError)
            return code;
    } else {
        if (!IsManualDataSet(m_xInput))
            return ZData::InvalidOperation;
        // A column of its own has no real independent value, so the row number stands in: with 4
        // values held, the new one is stored under 4.
        const ZDataValue xIndex(double(m_xInput->GetCount()));
        int code = AppendTo(m_xInput, xIndex, x, *group);
        if (code != ZData::NoError)
            return code;
        const ZDataValue yIndex(double(m_yInput->GetCount()));
        code = AppendTo(m_yInput, yIndex, y, *group);
        if (code != ZData::NoError) {
            // The x value alone would leave the two columns out of step for good.
            const EntryItem& appended = group->items.front();
            QUuid transaction;
            m_xInput->DeleteRange(transaction, quint32(appended.countBefore),
                                  quint32(appended.lastIndex), false);
            return code;
        }
    }
    // The group is kept only once every append has succeeded, so one undo removes x and y
    // together.
    m_entryGroups.push_back(std::move(group));
    return ZData::NoError;
}

int ZDataBundle2D::AppendPoints(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys)
{
    // Lists of different lengths are refused before anything is written. Two empty lists count as
    // success even without a connection.
    if (xs.size() != ys.size())
        return ZData::InvalidValue;
    if (xs.isEmpty())
        return ZData::NoError;
    if (!BothConnected())
        return ZData::NoDataConnection;
    if (!IsManualDataSet(m_yInput))
        return ZData::InvalidOperation;
    auto group = std::make_unique<EntryGroup>();
    group->id = ZExperimentUIDManager::Instance().CreateUid();
    // Does for a block what AppendTo does for one value: a single item spans the whole block, so
    // one undo takes all of it back.
    const auto append = [&group](ZDataInput* input, const QVector<ZDataValue>& independents,
                                 const QVector<ZDataValue>& values) {
        EntryItem item;
        item.input = input;
        item.countBefore = qint32(input->GetCount());
        const int code = int(input->AppendValues(independents, values));
        if (code == ZData::NoError) {
            item.lastIndex = qint32(input->MapIndex(input->GetCount() - 1, false));
            group->items.push_back(item);
        }
        return code;
    };
    if (XSourceIsIndependent()) {
        const int code = append(m_yInput, xs, ys);
        if (code != ZData::NoError)
            return code;
    } else {
        if (!IsManualDataSet(m_xInput))
            return ZData::InvalidOperation;
        QVector<ZDataValue> independents;
        // Both columns share row numbers counted from the length of x: 4 values held and 3 new
        // ones give 4, 5 and 6.
        const double start = double(m_xInput->GetCount());
        for (int k = 0; k < xs.size(); ++k)
            independents.append(ZDataValue(start + k));
        for (auto [input, values] : {std::pair{m_xInput, &xs}, std::pair{m_yInput, &ys}}) {
            const int code = append(input, independents, *values);
            if (code != ZData::NoError)
                return code;
        }
    }
    m_entryGroups.push_back(std::move(group));
    return ZData::NoError;
}

int ZDataBundle2D::UndoLastEntry()
{
    if (m_entryGroups.empty())
        return ZData::NoError;
    // Checked before the group is taken off, so an entry is not lost from the undo list just
    // because the inputs are disconnected.
    if (!BothConnected())
        return ZData::NoDataConnection;
    // The group leaves the list before the deletions run, so a failed undo is not offered again
    // and the next call goes to the entry before it.
    std::unique_ptr<EntryGroup> group = std::move(m_entryGroups.back());
    m_entryGroups.pop_back();
    int code = ZData::NoDataConnection;
    for (const EntryItem& item : group->items) {
        if (!item.input)
            continue;
        QUuid transaction;
        // Deletes from the count noted before the append up to the last index noted after it,
        // which is the range that entry added.
        code = int(item.input->DeleteRange(transaction, quint32(item.countBefore),
                                           quint32(item.lastIndex), false));
        if (code != ZData::NoError)
            break;
    }
    return code;
}

int ZDataBundle2D::AddManualSamplingTarget()
{
    if (!BothConnected())
        return ZData::NoDataConnection;
    if (!IsManualDataSet(m_yInput))
        return ZData::InvalidOperation;
    if (SourceTypeOf(m_yInput) != DataSourceType::SensorMeasurement)
        return ZData::UnitializedStorage;
    const QUuid id = DataSetIdOf(m_yInput);
    // The id is remembered even when there is no run control, so each successful add has an entry
    // for a later remove to take back.
    m_manualTargets.push_back(id);
    if (ZData::IRepositoryRunControl* control = ZDataRepository::RunControl()) {
        // The run control hands out its list of targets, so the list is read, extended and set
        // again as a whole, which keeps targets registered by others.
        QVector<ZData::SamplingTarget> targets = control->GetManualSamplingTargets();
        ZData::SamplingTarget target;
        m_yInput->GetDataToken(target.token);
        targets.append(target);
        control->SetManualSamplingTargets(targets);
    }
    return ZData::NoError;
}

// Takes back the most recently added target of this bundle, last in, first out. With nothing added
// it does nothing.
void ZDataBundle2D::RemoveManualSamplingTarget()
{
    if (m_manualTargets.empty())
        return;
    const QUuid id = m_manualTargets.back();
    m_manualTargets.pop_back();
    ZData::IRepositoryRunControl* control = ZDataRepository::RunControl();
    if (!control)
        return;
    QVector<ZData::SamplingTarget> targets = control->GetManualSamplingTargets();
    // Searches from the back, so when the same data set was registered more than once, the latest
    // registration goes and the earlier ones stay.
    const auto last = std::find_if(targets.rbegin(), targets.rend(),
                                   [&id](const auto& t) { return t.token.DataSetID() == id; });
    if (last == targets.rend())
        return;
    // A reverse iterator's base lies one place after its element, hence the step. In A, B, A the
    // match is at index 2, its base is 3, and the base of the next reverse iterator is 2.
    targets.erase(std::next(last).base());
    control->SetManualSamplingTargets(targets);
}

void ZDataBundle2D::OnDataSetDeletedFinally(ZRecoverableDataListener& listener,
                                            ZData::ZDataSetDeletedEventArgs& args)
{
    // Read before the base handler runs, so the comparison below does not depend on the state of
    // the data set afterwards.
    const QUuid id = args.dataSet ? args.dataSet->GetDataSetID() : QUuid();
    ZDataBundle::OnDataSetDeletedFinally(listener, args);
    // Walks from the back because erase returns the position after the removed element, and the
    // decrement then moves on to the one before it. All matches go, as a data set can have been
    // added more than once.
    for (auto it = m_manualTargets.end(); it != m_manualTargets.begin();) {
        --it;
        if (*it == id)
            it = m_manualTargets.erase(it);
    }
}

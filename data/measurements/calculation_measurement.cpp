// The calculated measurement: construction and the answers of the source. Binding, the model
// calculations, the input analysis, the data sets that must exist and the associations each
// have a file of their own (calculation_binding.cpp ... calculation_associations.cpp).
#include "data/measurements/calculation_measurement_detail.h"

#include "data/measurements/data_association.h"
#include "data/measurements/time_measurement.h"
#include "data/repository/computed_storages.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_source_types.h"

#include <algorithm>

// Answers questions about a calculated measurement from its expression, its list of inputs and the
// compute state kept per data set. Rate and period questions go through the inputs: each is
// resolved to its source and, where the input is bound to a data set, to that set. Creation and
// deletion overrides wrap the base class so that the per-set records (calculation type, compute
// state, followed edits) stay in step with the sets. Run starts and returning input sets arrive as
// deferred events, which are compared for duplicates here and later delivered to the run and input
// handlers.
ZDataRepository* CalcRepository()
{
    return ZDataRepository::Instance();
}

// Gives null for a null source or one of another type. The type is tested first, so the conversion
// and the dynamic cast run only for sources that report themselves as calculations.
ZCalculationMeasurement* AsCalcMeasurement(ZData::IDataSource* source)
{
    if (!source || source->GetSourceType() != DataSourceType::DataCalculation)
        return nullptr;
    return dynamic_cast<ZCalculationMeasurement*>(ZDataRepository::ToDataSource(source));
}

ZCalculationMeasurement::ZCalculationMeasurement(const QUuid& euid) : ZMeasurementWithFace(euid)
{
    SetDataGroup(kMixedGroup);
    NumberFormatter().SetFixedDecimals(2);
}

ZCalculationMeasurement::~ZCalculationMeasurement()
{
    // Following and inputs are released before the sets are deleted. All of this runs in the
    // destructor body, where the members still exist and virtual calls still reach this class's
    // overrides; in a base destructor neither would hold.
    FollowManualSampling(false);
    ReleaseInputs(true, false);
    // The expression is not deleted here, only unsubscribed from, so that it cannot call back into
    // a destroyed object.
    if (m_expression)
        m_expression->changedEvent.RemoveDelegate(this,
                                                  &ZCalculationMeasurement::OnExpressionChanged);
    m_expression = nullptr;
    DeleteDataSetsOnDestruction();
    AnnounceDestruction();
}

// Answers of the source ---------------------------------------------------------------------------

bool ZCalculationMeasurement::IsModelDefinition(bool& first, bool& second) const
{
    // Both flags are reset first, so callers get false for each when there is no expression. The
    // expression's own model range wins; a referenced one is asked for only when it has none.
    first = second = false;
    if (!m_expression)
        return false;
    if (m_expression->GetModelRangeFlags(first, second))
        return true;
    return m_expression->GetReferencedModelRangeFlags(first, second);
}

bool ZCalculationMeasurement::IsUsable() const
{
    bool first = false;
    bool second = false;
    // Only a model definition whose first flag is set is unusable. A calculation without an
    // expression therefore counts as usable.
    return !(IsModelDefinition(first, second) && first);
}

bool ZCalculationMeasurement::QueryHardwareState(bool& out) const
{
    // The state travels in the return value; out is false in every case.
    out = false;
    return m_inputHardwareState;
}

void ZCalculationMeasurement::SetHidden(bool hidden)
{
    ZDataSource::SetHidden(hidden);
    SetSavedWithDocument(!hidden);
}

qint32 ZCalculationMeasurement::GetIndependentVariableType() const
{
    return m_forceIndexIndependent ? 2 : m_independentVariableType;
}

bool ZCalculationMeasurement::GetHardwareFlag() const
{
    if (!m_expression)
        return false;
    bool a = false;
    bool b = false;
    // Only the return value matters here; the two flags are required by the call and then ignored.
    if (m_expression->GetSeriesFunctionFlags(a, b))
        return false;
    // An existing current set decides alone, whatever the inputs say. The inputs are consulted
    // only when there is no current set.
    if (const ZDataSet* current = GetCurrentDataSet())
        return current->HasUniformIndependentInterval();
    return IsFixedRate();
}

bool ZCalculationMeasurement::IsFixedRate() const
{
    if (!m_expression)
        return false;
    bool a = false;
    bool b = false;
    if (m_expression->GetSeriesFunctionFlags(a, b))
        return false;
    // One failing input settles the answer as false. With an expression but no inputs the loop
    // never runs and the answer is true.
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        if (!source)
            return false;
        // A bound input has to pass twice: its set must be evenly spaced, and its source must also
        // report a fixed rate below.
        if (!m_inputs[i].dataSetId.isNull()) {
            ZDataMeasurement* measurement = InputMeasurement(i);
            ZDataSet* set = measurement ? measurement->GetDataSet(m_inputs[i].dataSetId) : nullptr;
            if (!set || !set->HasUniformIndependentInterval())
                return false;
        }
        auto* face = dynamic_cast<ZData::IDataMeasurement*>(source);
        if (!face || !face->IsFixedRate())
            return false;
    }
    return true;
}

double ZCalculationMeasurement::GetSamplePeriod() const
{
    // The slowest input sets the period: inputs at 0.01 and 0.5 give 0.5. No inputs give 0.
    double largest = 0.0;
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        if (!source)
            return 0.0;
        double period = 0.0;
        if (!m_inputs[i].dataSetId.isNull()) {
            ZDataMeasurement* measurement = InputMeasurement(i);
            ZDataSet* set = measurement ? measurement->GetDataSet(m_inputs[i].dataSetId) : nullptr;
            // A missing source or bound set makes the whole answer 0, whereas an unevenly spaced
            // set merely contributes 0: beside an input at 0.1 the result is still 0.1.
            if (!set)
                return 0.0;
            period =
                set->HasUniformIndependentInterval() ? set->GetUniformIndependentInterval() : 0.0;
        } else if (auto* face = dynamic_cast<ZData::IDataMeasurement*>(source)) {
            period = face->GetSamplePeriod();
        }
        largest = std::max(largest, period);
    }
    return largest;
}

qint32 ZCalculationMeasurement::GetDataSetIndependentKind(const QUuid& id) const
{
    if (m_forceIndexIndependent)
        return 2;
    const auto found = m_computeStates.find(id);
    // A set without a compute state answers 0, unless index values are forced, which is checked
    // first.
    return found == m_computeStates.end() ? 0 : found->second->independentKind;
}

double ZCalculationMeasurement::GetRunSamplePeriod(const QUuid& id) const
{
    const auto found = m_computeStates.find(id);
    return found == m_computeStates.end() ? 0.0 : found->second->samplePeriod;
}

void ZCalculationMeasurement::CreateDataSet(QUuid& id, const QString& name, qint32 runNumber,
                                            qint32 independentVariableType)
{
    ZDataMeasurement::CreateDataSet(id, name, runNumber, independentVariableType);
    // The identifier is read after the base call, since it is passed by reference and the base may
    // change it. If it is null, no type is recorded.
    if (!id.isNull())
        m_calcDataTypes[id] = kNamedCopy;
}

QUuid ZCalculationMeasurement::CreateDataSetWithStorages(
    qint32 groupKind, qint32 runNumber, const QUuid& id, const QString& name,
    qint32 independentVariableType, bool readOnly, std::unique_ptr<IDataStorage> independent,
    std::unique_ptr<IDataStorage> values, double zeroOffset)
{
    const QUuid used = ZDataMeasurement::CreateDataSetWithStorages(
        groupKind, runNumber, id, name, independentVariableType, readOnly, std::move(independent),
        std::move(values), zeroOffset);
    // The type is filed under the identifier the base returned, not the one requested. Sets of
    // other groups get no entry here, and GetCalcDataType reads a missing entry as kComputed.
    if (!used.isNull() && (groupKind == kFftSnapshotGroup || groupKind == kScopeSnapshotGroup ||
                           groupKind == kHistogramSnapshotGroup))
        m_calcDataTypes[used] = kStored;
    return used;
}

void ZCalculationMeasurement::DeleteDataSet(const QUuid& id, bool keep)
{
    if (ZDataSet* set = GetDataSet(id)) {
        // Values are cleared and the raw pointer is dropped from the followed sets while the set
        // still exists. An unknown identifier does nothing.
        ClearValues(*set);
        m_trackedSets.removeAll(set);
        ZDataMeasurement::DeleteDataSet(id, keep);
    }
}

void ZCalculationMeasurement::RaiseDataSetDeleted(ZData::ZDataSetDeletedEventArgs& args)
{
    // The compute state goes before the base raises the event, so listeners already find none for
    // this set. The removal below finds nothing if DeleteDataSet has already done it.
    ReleaseComputeState(args.dataSetId);
    if (args.dataSet)
        m_trackedSets.removeAll(args.dataSet);
    ZMeasurementWithFace::RaiseDataSetDeleted(args);
}

bool ZCalculationMeasurement::IsSameDeferredEvent(const DeferredEvent& queued,
                                                  const DeferredEvent& fresh) const
{
    // The casts below rely on these two kinds carrying this argument type, so the kind is tested
    // first. Two events match on identifier and isInputDataSet alone; group, number, needsRebuild
    // and live are not compared.
    if ((queued.kind == kInputDataSetUndeleted || queued.kind == kRunBegan) &&
        queued.kind == fresh.kind) {
        const auto* a =
            static_cast<const ZPendingCreateAndComputeDataSetAction*>(queued.args.get());
        const auto* b = static_cast<const ZPendingCreateAndComputeDataSetAction*>(fresh.args.get());
        return a && b && a->id == b->id && a->isInputDataSet == b->isInputDataSet;
    }
    return ZDataMeasurement::IsSameDeferredEvent(queued, fresh);
}

void ZCalculationMeasurement::DeliverOtherDeferredEvent(DeferredEvent& record)
{
    const auto* action =
        static_cast<const ZPendingCreateAndComputeDataSetAction*>(record.args.get());
    if (!action)
        return;
    if (record.kind == kInputDataSetUndeleted) {
        // A rebuild re-evaluates the whole calculation, so the identifier and numbers carried by
        // the action are then not used.
        if (action->needsRebuild)
            ReevaluateFromCalculator();
        else
            OnInputDataSetAdded(action->id, action->dataGroup, action->groupNumber);
    } else if (record.kind == kRunBegan) {
        BeginRunDataSet(action->id, action->dataGroup, action->groupNumber, action->live);
    }
}

void ZCalculationMeasurement::BeginShutdown()
{
    ZDataSource::BeginShutdown();
    DeleteAllAssociations();
}

ZData::IDataSource* ZCalculationMeasurement::AnnounceTypeChange(const QUuid& replacementId,
                                                                qint32 newType)
{
    return AnnounceReplacementTypeChange(*this, replacementId, newType);
}

void ZCalculationMeasurement::RaiseExpressionChanged()
{
    if (ExpressionChanged.Count() > 0)
        ExpressionChanged.Raise(this);
}

void ZCalculationMeasurement::CollectInputTokens(bool throughCalculations, bool sensorsOnly,
                                                 QList<ZDataToken>& tokens)
{
    // Tokens are added to the caller's list, which the recursion shares, so duplicates are dropped
    // across all nested calculations too. Inputs whose source is gone are skipped.
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        if (!source)
            continue;
        if (throughCalculations) {
            // A calculated input is replaced by its own inputs and adds no token itself. An input
            // that is this very calculation is passed over, as recursing into it would not end.
            if (ZCalculationMeasurement* inner = AsCalcMeasurement(source)) {
                if (inner != this)
                    inner->CollectInputTokens(throughCalculations, sensorsOnly, tokens);
                continue;
            }
        }
        if (sensorsOnly && source->GetSourceType() != DataSourceType::SensorMeasurement)
            continue;
        ZDataToken token = source->GetDataToken();
        const QUuid& bound = m_inputs[i].dataSetId;
        ZDataMeasurement* measurement = InputMeasurement(i);
        // The bound set replaces the token's set only while the source still has it; otherwise the
        // source's own token stands. Tokens left without a data set are dropped below.
        if (!bound.isNull() && measurement && measurement->GetDataSet(bound))
            token.SetDataSetID(bound);
        if (token.DataSetID().isNull())
            continue;
        if (!tokens.contains(token))
            tokens.append(token);
    }
}

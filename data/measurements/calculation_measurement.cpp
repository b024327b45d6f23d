// The calculated measurement: binding an expression, the model calculations, the input analysis
// and the list of data sets that must exist, kept in step with the inputs.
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

namespace {

constexpr qint32 kCalcOrdinarySets = 0x1;
constexpr qint32 kCalcAllSets = 13;
constexpr double kCalcValueTolerance = 1e-9;
constexpr double kCalcModelTolerance = 1.0;

ZDataRepository* CalcRepository()
{
    return ZDataRepository::Instance();
}

ZCalculationMeasurement* AsCalcMeasurement(ZData::IDataSource* source)
{
    if (!source || source->GetSourceType() != DataSourceType::DataCalculation)
        return nullptr;
    return dynamic_cast<ZCalculationMeasurement*>(ZDataRepository::ToDataSource(source));
}

bool CalcTargetBefore(const ZCalculationMeasurement::TargetDataSet& a,
                      const ZCalculationMeasurement::TargetDataSet& b)
{
    if (a.dataGroup != b.dataGroup)
        return a.dataGroup < b.dataGroup;
    return quint32(a.groupNumber) < quint32(b.groupNumber);
}

} // namespace

ZCalculationMeasurement::ZCalculationMeasurement(const QUuid& euid) : ZMeasurementWithFace(euid)
{
    SetDataGroup(kMixedGroup);
    NumberFormatter().SetFixedDecimals(2);
}

ZCalculationMeasurement::~ZCalculationMeasurement()
{
    FollowManualSampling(false);
    ReleaseInputs(true, false);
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
    return !(IsModelDefinition(first, second) && first);
}

bool ZCalculationMeasurement::QueryHardwareState(bool& out) const
{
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
    if (m_expression->GetSeriesFunctionFlags(a, b))
        return false;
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
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        if (!source)
            return false;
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
    double largest = 0.0;
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        if (!source)
            return 0.0;
        double period = 0.0;
        if (!m_inputs[i].dataSetId.isNull()) {
            ZDataMeasurement* measurement = InputMeasurement(i);
            ZDataSet* set = measurement ? measurement->GetDataSet(m_inputs[i].dataSetId) : nullptr;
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
    if (!used.isNull() && (groupKind == kFftSnapshotGroup || groupKind == kScopeSnapshotGroup ||
                           groupKind == kHistogramSnapshotGroup))
        m_calcDataTypes[used] = kStored;
    return used;
}

void ZCalculationMeasurement::DeleteDataSet(const QUuid& id, bool keep)
{
    if (ZDataSet* set = GetDataSet(id)) {
        ClearValues(*set);
        m_trackedSets.removeAll(set);
        ZDataMeasurement::DeleteDataSet(id, keep);
    }
}

void ZCalculationMeasurement::RaiseDataSetDeleted(ZData::ZDataSetDeletedEventArgs& args)
{
    ReleaseComputeState(args.dataSetId);
    if (args.dataSet)
        m_trackedSets.removeAll(args.dataSet);
    ZMeasurementWithFace::RaiseDataSetDeleted(args);
}

bool ZCalculationMeasurement::IsSameDeferredEvent(const DeferredEvent& queued,
                                                  const DeferredEvent& fresh) const
{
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
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        if (!source)
            continue;
        if (throughCalculations) {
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
        if (!bound.isNull() && measurement && measurement->GetDataSet(bound))
            token.SetDataSetID(bound);
        if (token.DataSetID().isNull())
            continue;
        const bool known = std::any_of(tokens.begin(), tokens.end(), [&](const ZDataToken& t) {
            return t.DataSetID() == token.DataSetID() && t.EUID() == token.EUID() &&
                   t.UnitType() == token.UnitType();
        });
        if (!known)
            tokens.append(token);
    }
}

// Binding an expression ---------------------------------------------------------------------------

void ZCalculationMeasurement::SetExpression(ZCalculationSupport::ICalculationExpression* expression,
                                            bool rebuildNow, bool keepEditTracking)
{
    const qint32 oldType = m_independentVariableType;
    ReleaseInputs(true, keepEditTracking);
    if (expression != m_expression) {
        if (m_expression)
            m_expression->changedEvent.RemoveDelegate(
                this, &ZCalculationMeasurement::OnExpressionChanged);
        m_expression = expression;
        if (m_expression)
            m_expression->changedEvent.AddDelegate(this,
                                                   &ZCalculationMeasurement::OnExpressionChanged);
        m_runInputCount = 0;
    }
    if (m_expression) {
        bool first = false;
        bool second = false;
        const bool model = IsModelDefinition(first, second);
        if (model && (first || second)) {
            SetDataGroup(kModelGroup);
            if (m_tracksRuns) {
                m_tracksRuns = false;
                RaiseTracksRunsChanged();
            }
            RefillInputs();
            if (m_inputs.size() == 1) {
                SetUpEvaluatedModel(0);
                m_independentSourceKind = 4;
                m_independentSourceId = ResolveIndependentSource(m_inputs[0].sourceId);
            } else {
                DeleteAllOwnDataSets();
            }
        } else if (m_expression->IsValid(true)) {
            SetDataGroup(m_expression->ResultClass());
            if (model) {
                SetDataGroup(kModelGroup);
                m_independentSourceKind = 4;
            }
            if (rebuildNow) {
                Rebuild(false);
            } else if (model) {
                RefillInputs();
            }
            if (model && !m_inputs.isEmpty())
                m_independentSourceId = ResolveIndependentSource(m_inputs[0].sourceId);
        } else {
            DeleteAllOwnDataSets();
        }
    }
    if (ExpressionAssigned.Count() > 0)
        ExpressionAssigned.Raise(this);
    if (CalculationAssigned.Count() > 0)
        CalculationAssigned.Raise(this);
    RaiseIndependentTypeChanged(oldType);
}

void ZCalculationMeasurement::RaiseIndependentTypeChanged(qint32 oldType)
{
    if (oldType == m_independentVariableType || IndependentVariableTypeChanged.Count() == 0)
        return;
    ZData::ZIndependentVariableTypeChangedEventArgs args;
    args.oldType = oldType;
    args.newType = m_independentVariableType;
    IndependentVariableTypeChanged.Raise(this, args);
}

void ZCalculationMeasurement::RaiseTracksRunsChanged()
{
    ZData::ZDataSetsTrackRunsChangedEventArgs args;
    args.tracksRuns = m_tracksRuns;
    RaiseDataSetsTrackRunsChanged(args);
}

void ZCalculationMeasurement::RefillInputs()
{
    m_inputs.clear();
    if (!m_expression)
        return;
    std::vector<ZCalculationSupport::ZCalculationInput> list;
    m_expression->CopyInputs(list);
    for (const ZCalculationSupport::ZCalculationInput& input : list) {
        InputRef ref;
        ref.sourceId = input.sourceId;
        ref.unit = input.unitId;
        ref.dataSetId = input.dataSetId;
        ref.bundleInput = input.column;
        ref.isCommonIndependent = input.independent != 0;
        m_inputs.append(ref);
    }
}

void ZCalculationMeasurement::ReleaseInputs(bool dropAssociations, bool keepEditTracking)
{
    ReleaseAllComputeStates();
    if (!keepEditTracking)
        StopTrackingEdits();
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        if (source && source->GetSourceType() == DataSourceType::SensorMeasurement && m_liveInputs)
            source->RemoveUse();
    }
    ZDataRepository* repository = CalcRepository();
    if (m_commonIndependentSlot != -1 && m_expression && repository && repository->GetMasterTime())
        m_expression->RemoveIndependentInput(m_commonIndependentSlot,
                                             repository->GetMasterTime()->GetEUID(),
                                             m_commonIndependentInput);
    m_inputs.clear();
    m_inputDataSetsBySet.clear();
    m_fixedInputDataSets.clear();
    m_targets.clear();
    m_lastMatchedDataSet.clear();
    m_commonIndependentSlot = -1;
    if (dropAssociations)
        DeleteAllAssociations();
}

void ZCalculationMeasurement::Rebuild(bool keepExisting)
{
    const bool tracked = m_tracksRuns;
    ReleaseInputs(true, keepExisting);
    bool first = false;
    bool second = false;
    const bool model = IsModelDefinition(first, second);
    if (!m_expression || !model) {
        ZDataRepository* repository = CalcRepository();
        ZCalculationSupport::ICalculationServices* services =
            repository ? repository->GetCalculationServices() : nullptr;
        const bool handled = services && services->IsClaimedByOwner(GetEUID());
        AnalyseInputs();
        if (!handled) {
            BuildTargets(keepExisting);
            SynchronizeDataSets(true, keepExisting);
        }
    } else if (!first && !second) {
        SetUpModelCalculation();
    }
    if (tracked != m_tracksRuns)
        RaiseTracksRunsChanged();
}

void ZCalculationMeasurement::ReevaluateFromCalculator()
{
    ZDataRepository* repository = CalcRepository();
    if (!repository || !repository->GetCalculationServices() || !m_expression)
        return;
    if (m_expression->Recheck() && !m_expression->IsValid(true)) {
        ReleaseAllComputeStates();
        DeleteAllOwnDataSets();
        return;
    }
    Rebuild(false);
}

void ZCalculationMeasurement::DeleteAllOwnDataSets()
{
    ReleaseAllComputeStates();
    StopTrackingEdits();
    DeleteAllDataSets();
}

// Model calculations ------------------------------------------------------------------------------

QUuid ZCalculationMeasurement::ResolveModelInputDataSet(int input) const
{
    if (input < 0 || input >= m_inputs.size())
        return QUuid();
    ZDataMeasurement* measurement = InputMeasurement(input);
    if (!measurement)
        return QUuid();
    const QUuid& bound = m_inputs[input].dataSetId;
    if (!bound.isNull())
        return measurement->GetDataSet(bound) ? bound : QUuid();
    QList<QUuid> ids;
    measurement->GetDataSetIds(ids, kCalcOrdinarySets);
    return ids.size() == 1 ? ids.first() : QUuid();
}

void ZCalculationMeasurement::SetUpModelCalculation()
{
    SetDataGroup(kModelGroup);
    RefillInputs();
    if (m_inputs.size() != 1)
        return;
    const QUuid inputSet = ResolveModelInputDataSet(0);
    if (inputSet.isNull())
        return;
    EnsureModelDataSet(
        inputSet, ZStorageFactory::CreateIntervalCache(1.0),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, kCalcModelTolerance));
    m_fixedInputDataSets = {inputSet};
    AddAssociation(m_inputs[0].sourceId, inputSet);
    m_associationCount = qint32(m_associations.size());
    m_inputs[0].bundleInput = 0;
    m_tracksRuns = false;
    std::vector<ZCalculationSupport::ZCalculationInput> list;
    m_expression->CopyInputs(list);
    if (!list.empty()) {
        list[0].column = 0;
        m_expression->SetInputColumns(list);
    }
    CreateComputeState(inputSet, m_matchByNumber ? NumberOfDataSet(inputSet) : 0, true,
                       m_liveCalculation);
}

void ZCalculationMeasurement::SetUpEvaluatedModel(int input)
{
    ZData::IDataSource* source = InputSource(input);
    if (!source)
        return;
    ZCalculationSupport::ICalculationExpression* rangeExpression = nullptr;
    if (source->GetSourceType() == DataSourceType::ModelRange ||
        source->GetSourceType() == DataSourceType::DataCalculation) {
        if (auto* face = dynamic_cast<ZData::ICommonCalculationSource*>(
                static_cast<ZData::IDataMeasurement*>(
                    InputMeasurement(input) ? InputMeasurement(input)->GetMeasurementInterface()
                                            : nullptr)))
            rangeExpression = face->GetExpression();
    }
    if (!rangeExpression)
        return;
    bool a = false;
    bool b = false;
    if (!rangeExpression->GetModelRangeFlags(a, b) &&
        !rangeExpression->GetReferencedModelRangeFlags(a, b))
        return;
    bool byIncrement = false;
    double begin = 0.0;
    double end = 0.0;
    double increment = 0.0;
    int steps = 0;
    if (!rangeExpression->GetModelRange(byIncrement, begin, end, increment, steps))
        return;
    SetDataGroup(kModelGroup);
    const QUuid inputSet = ResolveModelInputDataSet(input);
    if (inputSet.isNull())
        return;
    std::unique_ptr<IDataStorage> grid =
        byIncrement ? ZStorageFactory::CreateModelRangeCacheByIncrement(begin, end, increment)
                    : ZStorageFactory::CreateModelRangeCache(begin, end, steps);
    EnsureModelDataSet(inputSet, std::move(grid), std::make_unique<ZEvaluationCache>(m_expression));
}

void ZCalculationMeasurement::EnsureModelDataSet(const QUuid& id,
                                                 std::unique_ptr<IDataStorage> independent,
                                                 std::unique_ptr<IDataStorage> values)
{
    QList<QUuid> ids;
    GetDataSetIds(ids, kCalcAllSets);
    for (const QUuid& other : ids) {
        if (id.isNull() || other != id)
            DeleteDataSet(other, false);
    }
    if (id.isNull())
        return;
    if (ZDataSet* existing = GetDataSet(id)) {
        ClearValues(*existing);
        existing->ReplaceLastSegment(std::move(values), std::move(independent));
        existing->SetUpdating(false);
        SetCurrentDataSet(existing);
        return;
    }
    auto set =
        std::make_unique<ZDataSet>(id, 1, GetDataGroupKind(), true, m_independentVariableType,
                                   std::move(independent), std::move(values), this);
    if (GetDataGroupKind() == kModelGroup)
        set->SetName(ZDataDefaultTexts::Text(ZDataDefaultTexts::Model));
    ZDataSet* added = set.get();
    AddDataSet(std::move(set));
    SetCurrentDataSet(added);
}

QUuid ZCalculationMeasurement::ResolveIndependentSource(const QUuid& sourceId) const
{
    ZDataRepository* repository = CalcRepository();
    QUuid current = sourceId;
    // A chain of calculations cannot be longer than the repository's list of sources.
    for (int guard = 0; repository && guard < 1000; ++guard) {
        ZData::IDataSource* source = repository->FindDataSource(current);
        if (!source || source->GetSourceType() == DataSourceType::ModelRange)
            return current;
        ZCalculationMeasurement* calculation = AsCalcMeasurement(source);
        if (!calculation || calculation->m_inputs.size() != 1)
            return current;
        current = calculation->m_inputs[0].sourceId;
    }
    return current;
}

// Input analysis ----------------------------------------------------------------------------------

ZData::IDataSource* ZCalculationMeasurement::InputSource(int input) const
{
    ZDataRepository* repository = CalcRepository();
    if (!repository || input < 0 || input >= m_inputs.size())
        return nullptr;
    return repository->FindDataSource(m_inputs[input].sourceId);
}

bool ZCalculationMeasurement::TestInputs(qint32 depth, bool testInputs, qint32& flag) const
{
    // Calculations over calculations are followed this deep at most, so that no loop of
    // calculations reading each other can recurse without end.
    constexpr qint32 kDeepestCalculation = 16;
    flag = 0;
    if (!m_expression || m_inputs.isEmpty())
        return false;
    bool first = false;
    bool second = false;
    if (m_liveInputs || IsModelDefinition(first, second))
        return true;
    if (!testInputs || depth >= kDeepestCalculation)
        return false;
    for (int i = 0; i < m_inputs.size(); ++i) {
        const ZData::IDataSource* source = InputSource(i);
        const qint32 type = source ? source->GetSourceType() : 0;
        if (type == DataSourceType::UserEnteredData || type == DataSourceType::IndexMeasurement) {
            flag = 1;
            return true;
        }
        const auto* inner = dynamic_cast<const ZData::ICalculationInputTest*>(source);
        qint32 innerFlag = 0;
        if (inner && inner->TestInputs(depth + 1, true, innerFlag) && innerFlag == 1) {
            flag = 1;
            return true;
        }
    }
    return true;
}

ZDataMeasurement* ZCalculationMeasurement::InputMeasurement(int input) const
{
    ZDataRepository* repository = CalcRepository();
    if (!repository || input < 0 || input >= m_inputs.size())
        return nullptr;
    return repository->FindDataMeasurement(m_inputs[input].sourceId);
}

void ZCalculationMeasurement::AnalyseInputs()
{
    m_useIntervalIndependent = m_inputHardwareState = m_forceIndexIndependent = false;
    m_liveInputs = m_tracksRuns = m_reuseRunDataSet = m_matchByNumber = false;
    m_runsWithNumberedInputs = false;
    m_runInputCount = 0;
    m_associationCount = 0;
    m_commonIndependentInput = m_commonIndependentSlot = m_drivingInput = -1;
    m_bundleAlignmentMode = 1;
    m_independentVariableType = 2;
    m_independentSourceKind = 2;
    m_fixedInputDataSets.clear();
    m_lastMatchedDataSet.clear();
    if (!m_expression)
        return;
    RefillInputs();
    if (m_inputs.isEmpty())
        return;
    int numberedInputs = 0;
    int userNumberedInputs = 0;
    bool drivingFound = false;
    bool allShareIndependent = true;
    bool allIntervalIndependent = true;
    m_forceIndexIndependent = m_expression->TmSetting() != 0;
    if (m_expression->ReadsSensorData()) {
        m_liveInputs = true;
        for (int i = 0; i < m_inputs.size(); ++i) {
            ZData::IDataSource* source = InputSource(i);
            if (source && source->GetSourceType() == DataSourceType::SensorMeasurement)
                source->AddUse();
        }
    }
    ZDataRepository* repository = CalcRepository();
    ZCalculationSupport::ICalculationServices* services =
        repository ? repository->GetCalculationServices() : nullptr;
    for (int i = 0; i < m_inputs.size(); ++i) {
        if (InputMeasurement(i)) {
            ClassifyInput(i, numberedInputs, userNumberedInputs, drivingFound, allShareIndependent,
                          allIntervalIndependent);
            continue;
        }
        bool singleSet = false;
        // Constants and other single values share no independent values with anything.
        allShareIndependent = false;
        allIntervalIndependent = false;
        qint32 sourceType = 0;
        qint32 dataSetCount = 1;
        bool recordsRuns = false;
        if (services &&
            services->QueryOwnerInput(m_inputs[i].sourceId, sourceType, dataSetCount,
                                      recordsRuns) &&
            m_inputs[i].dataSetId.isNull()) {
            if (recordsRuns) {
                ++m_runInputCount;
                if (!drivingFound) {
                    drivingFound = true;
                    m_drivingInput = i;
                }
            } else if (dataSetCount >= 2) {
                ++numberedInputs;
                m_drivingInput = i;
                if (sourceType == DataSourceType::UserEnteredData)
                    ++userNumberedInputs;
            } else if (dataSetCount == 1) {
                singleSet = true;
            }
        } else {
            // A single value is read at every row: it drives nothing.
            singleSet = true;
        }
        if (m_drivingInput == -1 && !singleSet)
            m_drivingInput = i;
        m_fixedInputDataSets.append(QUuid());
        m_inputs[i].bundleInput = i;
    }
    m_associationCount = qint32(m_associations.size());
    if (m_drivingInput == -1)
        m_drivingInput = 0;
    m_matchByNumber =
        m_runInputCount == 0 && numberedInputs == userNumberedInputs && numberedInputs > 0;
    if (numberedInputs == 0) {
        m_tracksRuns = m_runInputCount > 0;
    } else if (numberedInputs == userNumberedInputs) {
        m_tracksRuns = m_runInputCount > 0;
        m_runsWithNumberedInputs = m_runInputCount > 0;
    } else {
        m_tracksRuns = false;
    }
    m_independentVariableType = 2;
    ZDataRepository* masterRepository = CalcRepository();
    ZData::IDataSource* master = masterRepository ? masterRepository->GetMasterTime() : nullptr;
    if (allShareIndependent && master) {
        // The inputs share the run's time base: the master time column gives the x values.
        int k = 0;
        while (k < m_inputs.size() &&
               (m_inputs[k].sourceId != master->GetEUID() || !m_inputs[k].dataSetId.isNull()))
            ++k;
        m_commonIndependentInput = k;
        if (k == m_inputs.size()) {
            m_commonIndependentSlot = k;
            m_fixedInputDataSets.append(QUuid());
        } else if (m_inputs[k].isCommonIndependent) {
            m_commonIndependentSlot = k;
        }
        m_expression->AddIndependentInput(k, master->GetEUID(), m_commonIndependentInput);
        m_bundleAlignmentMode = 3;
        m_independentVariableType = 1;
    }
    m_useIntervalIndependent = m_liveInputs;
    m_independentSourceKind = allIntervalIndependent ? 1 : 2;
    std::vector<ZCalculationSupport::ZCalculationInput> list;
    m_expression->CopyInputs(list);
    for (std::size_t i = 0; i < list.size() && int(i) < m_inputs.size(); ++i)
        list[i].column = m_inputs[int(i)].bundleInput;
    m_expression->SetInputColumns(list);
}

void ZCalculationMeasurement::ClassifyInput(int i, int& numberedInputs, int& userNumberedInputs,
                                            bool& drivingFound, bool& allShareIndependent,
                                            bool& allIntervalIndependent)
{
    ZDataMeasurement* measurement = InputMeasurement(i);
    ZData::IDataSource* source = InputSource(i);
    bool hardware = false;
    if (source->QueryHardwareState(hardware))
        m_inputHardwareState = true;
    const QUuid bound = m_inputs[i].dataSetId;
    QUuid fixed;
    bool singleSet = false;
    if (bound.isNull()) {
        QList<QUuid> ids;
        measurement->GetDataSetIds(ids, kCalcAllSets);
        const int count = ids.size();
        const qint32 type = source->GetSourceType();
        ZCalculationMeasurement* calculation = AsCalcMeasurement(source);
        if (source->IsCollectable()) {
            ++m_runInputCount;
            if (!drivingFound) {
                drivingFound = true;
                m_drivingInput = i;
            }
            if (type == DataSourceType::UserEnteredData || (calculation && calculation->m_reuseRunDataSet))
                m_reuseRunDataSet = true;
        } else if (count == 1) {
            singleSet = true;
            fixed = ids.first();
        } else if (count >= 2) {
            ++numberedInputs;
            bool recordsRuns = false;
            const bool byNumber =
                type == DataSourceType::UserEnteredData ||
                (calculation && calculation->MatchedByNumberAnswer(false, false, recordsRuns) &&
                 !recordsRuns);
            if (byNumber) {
                ++userNumberedInputs;
                if (m_drivingInput == -1)
                    m_drivingInput = i;
            } else {
                m_drivingInput = i;
            }
        }
        if (m_drivingInput == -1 && !singleSet)
            m_drivingInput = i;
    }
    m_fixedInputDataSets.append(fixed);
    if (allShareIndependent && measurement->GetIndependentVariableType() != 1) {
        allShareIndependent = false;
        allIntervalIndependent = false;
    } else if (allIntervalIndependent && measurement->GetDataSetIndependentKind(fixed) != 1 &&
               !fixed.isNull()) {
        allIntervalIndependent = false;
    }
    ZDataRepository* repository = CalcRepository();
    const bool master = repository && repository->GetMasterTime() &&
                        repository->GetMasterTime()->GetEUID() == m_inputs[i].sourceId;
    if (!master)
        AddAssociation(m_inputs[i].sourceId, bound);
    m_inputs[i].bundleInput = i;
}

bool ZCalculationMeasurement::MatchedByNumberAnswer(bool anyNumbered, bool inspectInputs,
                                                    bool& recordsRuns) const
{
    recordsRuns = false;
    if (m_reuseRunDataSet || m_runsWithNumberedInputs) {
        recordsRuns = true;
        return true;
    }
    if (m_matchByNumber)
        return true;
    if (!inspectInputs)
        return false;
    bool examined = false;
    bool anyTrue = false;
    bool allPass = true;
    for (int i = 0; i < m_inputs.size(); ++i) {
        if (!m_inputs[i].dataSetId.isNull())
            continue;
        ZDataMeasurement* measurement = InputMeasurement(i);
        ZData::IDataSource* source = InputSource(i);
        if (!measurement || !source)
            continue;
        examined = true;
        bool g = false;
        if (source->GetSourceType() == DataSourceType::UserEnteredData) {
            g = true;
        } else if (ZCalculationMeasurement* calculation = AsCalcMeasurement(source)) {
            bool inner = false;
            g = calculation->MatchedByNumberAnswer(false, false, inner);
        }
        const bool collectable = source->IsCollectable();
        if (collectable)
            recordsRuns = true;
        anyTrue = anyTrue || g;
        const bool passes = collectable ? g : (g || measurement->CountDataSets(kCalcAllSets) < 2);
        allPass = allPass && passes;
    }
    if (!examined)
        return true;
    return (anyNumbered && anyTrue) || allPass;
}

// Which data sets must exist ----------------------------------------------------------------------

void ZCalculationMeasurement::AddTarget(const QUuid& id, qint32 dataGroup, qint32 groupNumber)
{
    const TargetDataSet target{id, dataGroup, groupNumber};
    auto at = std::upper_bound(m_targets.begin(), m_targets.end(), target, CalcTargetBefore);
    m_targets.insert(at, target);
}

QUuid ZCalculationMeasurement::NumberedDataSetOf(int input, qint32 groupNumber) const
{
    ZDataMeasurement* measurement = InputMeasurement(input);
    ZDataSet* set =
        measurement ? measurement->FindDataSet(kUserEnteredGroup, groupNumber) : nullptr;
    return set ? set->GetDataSetID() : QUuid();
}

void ZCalculationMeasurement::BuildTargets(bool keepExisting)
{
    if (m_inputs.isEmpty() || !m_expression)
        return;
    if (m_expression->HasRunQualifier()) {
        for (int i = 0; i < m_inputs.size(); ++i) {
            if (m_inputs[i].dataSetId.isNull())
                continue;
            ZDataMeasurement* measurement = InputMeasurement(i);
            if (!measurement || !measurement->GetDataSet(m_inputs[i].dataSetId))
                return;
        }
    }
    if (!m_expression->HasAllRunQualifiers()) {
        int free = -1;
        for (int i = 0; i < m_inputs.size(); ++i) {
            if (m_inputs[i].dataSetId.isNull() && m_fixedInputDataSets.value(i).isNull() &&
                InputMeasurement(i)) {
                free = i;
                break;
            }
        }
        if (free != -1) {
            const auto addAllOf = [this](int input) {
                ZDataMeasurement* measurement = InputMeasurement(input);
                if (!measurement)
                    return;
                QList<ZData::IDataInfo*> sets;
                measurement->GetDataSets(sets, kCalcOrdinarySets);
                for (ZData::IDataInfo* set : sets) {
                    if (set)
                        AddTarget(set->GetDataSetID(), set->GetDataGroupKind(),
                                  set->GetDataGroupNumber());
                }
            };
            if (m_inputs.size() == 1) {
                if (m_matchByNumber && m_drivingInput == 0)
                    MatchByNumber(0);
                else
                    addAllOf(0);
            } else if (m_tracksRuns && m_runsWithNumberedInputs) {
                MatchRunsWithNumberedInputs(m_drivingInput);
            } else if (m_tracksRuns) {
                int driving = m_drivingInput;
                ZData::IDataSource* drivingSource = InputSource(driving);
                if (!drivingSource || !drivingSource->IsCollectable())
                    return;
                // Runs present, under the same identifier, in every other free run input.
                ZDataMeasurement* measurement = InputMeasurement(driving);
                if (!measurement)
                    return;
                QList<ZData::IDataInfo*> sets;
                measurement->GetDataSets(sets, kCalcOrdinarySets);
                for (ZData::IDataInfo* set : sets) {
                    if (!set)
                        continue;
                    bool common = true;
                    for (int i = 0; i < m_inputs.size() && common; ++i) {
                        if (i == driving || !m_inputs[i].dataSetId.isNull() ||
                            !m_fixedInputDataSets.value(i).isNull())
                            continue;
                        ZData::IDataSource* other = InputSource(i);
                        if (!other) {
                            m_targets.clear();
                            return;
                        }
                        if (!other->IsCollectable())
                            continue;
                        ZDataMeasurement* otherMeasurement = InputMeasurement(i);
                        common = otherMeasurement &&
                                 otherMeasurement->GetDataSet(set->GetDataSetID()) != nullptr;
                    }
                    if (common)
                        AddTarget(set->GetDataSetID(), set->GetDataGroupKind(),
                                  set->GetDataGroupNumber());
                }
            } else if (m_matchByNumber) {
                MatchByNumber(m_drivingInput);
            } else {
                addAllOf(m_drivingInput >= 0 ? m_drivingInput : free);
            }
            return;
        }
    }
    QUuid id;
    QList<QUuid> own;
    GetDataSetIds(own, kCalcOrdinarySets);
    if (keepExisting && own.size() == 1) {
        id = own.first();
    } else if (ZDataSet* mixed = FindDataSet(kMixedGroup, 1)) {
        id = mixed->GetDataSetID();
    } else if (ZDataSet* kept = FindKeptDataSet(QUuid())) {
        id = kept->GetDataSetID();
    }
    if (id.isNull()) {
        QList<ZData::IDataInfo*> sets;
        GetDataSets(sets, kCalcOrdinarySets);
        for (ZData::IDataInfo* set : sets) {
            if (set && set->GetDataGroupKind() == kMixedGroup) {
                id = set->GetDataSetID();
                break;
            }
        }
    }
    if (id.isNull())
        id = QUuid::createUuid();
    AddTarget(id, GetDataGroupKind(), 1);
}

void ZCalculationMeasurement::MatchByNumber(int drivingInput)
{
    ZDataMeasurement* driving = InputMeasurement(drivingInput);
    if (!driving)
        return;
    QList<ZData::IDataInfo*> sets;
    driving->GetDataSets(sets, kCalcOrdinarySets);
    for (ZData::IDataInfo* set : sets) {
        if (!set)
            continue;
        const qint32 g = set->GetDataGroupKind();
        const qint32 n = set->GetDataGroupNumber();
        QList<QUuid> resolved;
        bool all = true;
        for (int i = 0; i < m_inputs.size() && all; ++i) {
            QUuid chosen = m_inputs[i].dataSetId;
            if (chosen.isNull())
                chosen = m_fixedInputDataSets.value(i);
            if (chosen.isNull())
                chosen = i == drivingInput ? set->GetDataSetID() : NumberedDataSetOf(i, n);
            if (chosen.isNull() && InputMeasurement(i))
                all = false;
            resolved.append(chosen);
        }
        if (!all)
            continue;
        QUuid id;
        if (ZDataSet* own = FindDataSet(kUserEnteredGroup, n))
            id = own->GetDataSetID();
        if (id.isNull())
            id = QUuid::createUuid();
        m_inputDataSetsBySet[id] = resolved;
        AddTarget(id, g, n);
    }
}

QUuid ZCalculationMeasurement::LatestNumberedDataSetOf(int input, const QUuid& except) const
{
    ZDataMeasurement* measurement = InputMeasurement(input);
    if (!measurement)
        return QUuid();
    QList<ZData::IDataInfo*> sets;
    measurement->GetDataSets(sets, kCalcOrdinarySets);
    ZData::IDataInfo* latest = nullptr;
    for (ZData::IDataInfo* set : sets) {
        if (set && set->GetDataGroupKind() == kUserEnteredGroup && set->GetDataSetID() != except &&
            (!latest || set->GetDataGroupNumber() > latest->GetDataGroupNumber()))
            latest = set;
    }
    return latest ? latest->GetDataSetID() : QUuid();
}

bool ZCalculationMeasurement::ResolveRunInputs(const QUuid& runId, qint32 number,
                                               QList<QUuid>& resolved) const
{
    resolved.clear();
    for (int i = 0; i < m_inputs.size(); ++i) {
        QUuid chosen = m_inputs[i].dataSetId;
        if (chosen.isNull())
            chosen = m_fixedInputDataSets.value(i);
        ZData::IDataSource* source = InputSource(i);
        ZDataMeasurement* measurement = InputMeasurement(i);
        if (chosen.isNull() && measurement && source) {
            if (source->IsCollectable()) {
                chosen = measurement->GetDataSet(runId) ? runId : QUuid();
            } else {
                chosen = NumberedDataSetOf(i, number);
                if (chosen.isNull())
                    chosen = m_lastMatchedDataSet.value(m_inputs[i].sourceId);
                if (chosen.isNull()) {
                    const QUuid latest = LatestNumberedDataSetOf(i);
                    ZDataSet* set = measurement->GetDataSet(latest);
                    if (set && set->GetDataGroupNumber() <= number)
                        chosen = latest;
                }
            }
            if (chosen.isNull())
                return false;
        }
        resolved.append(chosen);
    }
    return true;
}

void ZCalculationMeasurement::MatchRunsWithNumberedInputs(int drivingInput)
{
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZData::IDataSource* source = InputSource(i);
        if (i == drivingInput || !source || source->IsCollectable() ||
            !m_inputs[i].dataSetId.isNull() || !m_fixedInputDataSets.value(i).isNull())
            continue;
        const QUuid latest = LatestNumberedDataSetOf(i);
        if (!latest.isNull())
            m_lastMatchedDataSet[m_inputs[i].sourceId] = latest;
    }
    ZDataMeasurement* driving = InputMeasurement(drivingInput);
    if (!driving)
        return;
    QList<ZData::IDataInfo*> runs;
    driving->GetDataSets(runs, kCalcOrdinarySets);
    for (ZData::IDataInfo* run : runs) {
        if (!run)
            continue;
        QList<QUuid> resolved;
        if (!ResolveRunInputs(run->GetDataSetID(), run->GetDataGroupNumber(), resolved))
            continue;
        m_inputDataSetsBySet[run->GetDataSetID()] = resolved;
        AddTarget(run->GetDataSetID(), run->GetDataGroupKind(), run->GetDataGroupNumber());
    }
}

// Synchronising the data sets with the targets
// ------------------------------------------------------

void ZCalculationMeasurement::SynchronizeDataSets(bool keepDeleted, bool keepExisting)
{
    QList<ZData::IDataInfo*> existing;
    GetDataSets(existing, kCalcOrdinarySets);
    QList<QUuid> existingIds;
    for (ZData::IDataInfo* set : existing) {
        if (set)
            existingIds.append(set->GetDataSetID());
    }
    QList<QUuid> collected;
    QList<QUuid> paired;
    for (const TargetDataSet& target : m_targets) {
        // An existing set of the same group and number is the target's set.
        QUuid match;
        for (ZData::IDataInfo* set : existing) {
            if (set && !paired.contains(set->GetDataSetID()) &&
                set->GetDataGroupKind() == target.dataGroup &&
                set->GetDataGroupNumber() == target.groupNumber &&
                (set->GetDataSetID() == target.id || target.dataGroup != kRunGroup)) {
                match = set->GetDataSetID();
                break;
            }
        }
        if (!match.isNull()) {
            paired.append(match);
            ZDataSet* set = GetDataSet(match);
            const bool recompute = !(keepExisting && m_calcDataTypes.value(match, 0) != 0);
            if (recompute) {
                ClearValues(*set);
                m_calcDataTypes.remove(match);
            }
            TrackEdits(set);
            if (match != target.id && m_inputDataSetsBySet.contains(target.id))
                m_inputDataSetsBySet[match] = m_inputDataSetsBySet.take(target.id);
            if (CreateComputeState(match, target.groupNumber, false, IsLiveRunDataSet(match)) &&
                recompute) {
                CheckStorages(*set);
                StartComputation(match);
            }
            if (recompute && set->GetDataGroupKind() != kRunGroup &&
                m_inputDataSetsBySet.contains(match))
                NameAfterInput(set, match);
            continue;
        }
        if (!CreateComputeState(target.id, target.groupNumber, false, IsLiveRunDataSet(target.id)))
            continue;
        const bool existed = GetDataSet(target.id) || FindKeptDataSet(target.id);
        FindOrCreateDataSet(target);
        ZDataSet* set = GetDataSet(target.id);
        if (existed && set)
            CheckStorages(*set);
        StartComputation(target.id);
        if (existed && set && target.dataGroup != kRunGroup &&
            m_inputDataSetsBySet.contains(target.id))
            NameAfterInput(set, target.id);
    }
    for (const QUuid& id : existingIds) {
        if (!paired.contains(id) && m_calcDataTypes.value(id, 0) == 0 &&
            !std::any_of(m_targets.begin(), m_targets.end(),
                         [&](const TargetDataSet& t) { return t.id == id; }))
            collected.append(id);
    }
    for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
        ReleaseComputeState(*it);
        DeleteDataSet(*it, keepDeleted);
    }
}

void ZCalculationMeasurement::FindOrCreateDataSet(const TargetDataSet& target)
{
    if (ZDataSet* set = GetDataSet(target.id)) {
        SetCurrentDataSet(set);
        return;
    }
    if (FindKeptDataSet(target.id)) {
        ZDataMeasurement::UndeleteDataSet(target.id);
        if (ZDataSet* restored = GetDataSet(target.id)) {
            TrackEdits(restored);
            SetCurrentDataSet(restored);
            return;
        }
    }
    CreateCalculatedDataSet(target.id, target.groupNumber, target.dataGroup, true);
}

void ZCalculationMeasurement::MakeStorages(const QUuid& id,
                                           std::unique_ptr<IDataStorage>& independent,
                                           std::unique_ptr<IDataStorage>& values) const
{
    values = ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, kCalcValueTolerance);
    if (GetIndependentVariableType() == 2) {
        independent = ZStorageFactory::CreateIndexCache();
        return;
    }
    const double interval = InputInterval(id);
    if (interval != 0.0)
        independent = ZStorageFactory::CreateIntervalCache(interval);
    else
        independent =
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, kCalcValueTolerance);
}

double ZCalculationMeasurement::InputInterval(const QUuid& id) const
{
    const auto found = m_computeStates.find(id);
    if (!m_useIntervalIndependent || found == m_computeStates.end() || !found->second->bundle)
        return 0.0;
    ZDataBundlenD* bundle = found->second->bundle;
    // The x values come from the common independent input, else from the first series input.
    int column = -1;
    if (m_commonIndependentSlot != -1 && m_commonIndependentInput >= 0 &&
        m_commonIndependentInput < bundle->GetInputCount() &&
        bundle->GetInputAt(m_commonIndependentInput) &&
        bundle->GetInputAt(m_commonIndependentInput)->GetSamplePeriod() != 0.0) {
        column = m_commonIndependentInput;
    } else {
        for (int i = 0; i < bundle->GetInputCount() && column == -1; ++i) {
            if (bundle->GetInputAt(i) && !bundle->IsInputSingleValue(i))
                column = i;
        }
    }
    const ZDataInput* input = column >= 0 ? bundle->GetInputAt(column) : nullptr;
    if (!input)
        return 0.0;
    const double period = input->GetSamplePeriod();
    found->second->samplePeriod = period;
    bool first = false;
    bool second = false;
    if (m_expression && m_expression->GetSeriesFunctionFlags(first, second))
        return 0.0;
    return period;
}

void ZCalculationMeasurement::CreateCalculatedDataSet(const QUuid& id, qint32 groupNumber,
                                                      qint32 dataGroup, bool nameFromInput)
{
    if (dataGroup == kRunGroup && m_reuseRunDataSet) {
        if (ZDataSet* existing = GetDataSet(id)) {
            SetCurrentDataSet(existing);
            return;
        }
    }
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> values;
    MakeStorages(id, independent, values);
    auto set =
        std::make_unique<ZDataSet>(id, groupNumber, dataGroup, true, m_independentVariableType,
                                   std::move(independent), std::move(values), this);
    ZDataSet* made = set.get();
    if (nameFromInput)
        NameAfterInput(made, id);
    AddDataSet(std::move(set));
    TrackEdits(made);
    ZDataSet* previous = GetCurrentDataSet();
    if (previous && previous != made && previous->IsUpdating())
        previous->SetUpdating(false);
    SetCurrentDataSet(made);
}

void ZCalculationMeasurement::CheckStorages(ZDataSet& dataSet)
{
    if (GetIndependentVariableType() != 2) {
        const double wanted = InputInterval(dataSet.GetDataSetID());
        const double held =
            dataSet.HasUniformIndependentInterval() ? dataSet.GetUniformIndependentInterval() : 0.0;
        if (wanted == held)
            return;
        std::unique_ptr<IDataStorage> independent;
        std::unique_ptr<IDataStorage> values;
        MakeStorages(dataSet.GetDataSetID(), independent, values);
        dataSet.ReplaceLastSegment(std::move(values), std::move(independent));
        return;
    }
    if (dataSet.GetIndependentVariableType() == 2)
        return;
    dataSet.ReplaceLastSegment(
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, kCalcValueTolerance),
        ZStorageFactory::CreateIndexCache());
}

void ZCalculationMeasurement::NameAfterInput(ZDataSet* dataSet, const QUuid& inputDataSet)
{
    if (!dataSet || dataSet->GetDataGroupKind() == kRunGroup)
        return;
    const QString defaultName = ZDataDefaultTexts::Text(ZDataDefaultTexts::CalculationSet);
    if (m_drivingInput < 0) {
        if (GetDataGroupKind() != kRunGroup)
            dataSet->SetName(defaultName);
        return;
    }
    ZDataMeasurement* driving = InputMeasurement(m_drivingInput);
    QUuid named = inputDataSet;
    if (m_matchByNumber && m_inputDataSetsBySet.contains(inputDataSet))
        named = m_inputDataSetsBySet.value(inputDataSet).value(m_drivingInput);
    ZDataSet* source = driving ? driving->GetDataSet(named) : nullptr;
    dataSet->SetName(source ? source->GetName() : defaultName);
}

// Associations ------------------------------------------------------------------------------------

void ZCalculationMeasurement::AddAssociation(const QUuid& sourceId, const QUuid& dataSet)
{
    ZDataRepository* repository = CalcRepository();
    ZData::IDataSource* source = repository ? repository->FindDataSource(sourceId) : nullptr;
    if (!source)
        return;
    // A set recomputed again keeps its one association with the master time.
    const bool master =
        repository->GetMasterTime() && repository->GetMasterTime()->GetEUID() == sourceId;
    if (master && !dataSet.isNull() &&
        std::any_of(m_associations.begin() +
                        std::min<std::size_t>(m_associationCount, m_associations.size()),
                    m_associations.end(), [&](const std::unique_ptr<ZDataAssociation>& a) {
                        return a->GetSourceId() == sourceId && a->GetTrackedDataSetId() == dataSet;
                    }))
        return;
    auto association = std::make_unique<ZDataAssociation>(this);
    if (!dataSet.isNull()) {
        association->SetTrackedDataSet(dataSet);
        ZDataMeasurement* measurement = repository->FindDataMeasurement(sourceId);
        ZDataSet* set = measurement ? measurement->GetDataSet(dataSet) : nullptr;
        if (set && set->GetDataGroupKind() == kRunGroup)
            association->SetTrackedRun(set->GetDataGroupNumber());
    }
    association->Attach(source);
    m_associations.push_back(std::move(association));
}

QList<QUuid> ZCalculationMeasurement::GetAssociatedDataSets(const QUuid& sourceId) const
{
    QList<QUuid> ids;
    for (const auto& association : m_associations) {
        if (association->GetSourceId() == sourceId)
            ids.append(association->GetTrackedDataSetId());
    }
    return ids;
}

void ZCalculationMeasurement::DeleteAllAssociations()
{
    while (!m_associations.empty())
        m_associations.erase(m_associations.begin());
}

int ZCalculationMeasurement::IndexOfAssociation(const ZDataAssociation& association) const
{
    for (std::size_t i = 0; i < m_associations.size(); ++i) {
        if (m_associations[i].get() == &association)
            return int(i);
    }
    return -1;
}

qint32 ZCalculationMeasurement::NumberOfDataSet(const QUuid& id) const
{
    if (ZDataSet* own = GetDataSet(id))
        return own->GetDataGroupNumber();
    for (int i = 0; i < m_inputs.size(); ++i) {
        ZDataMeasurement* measurement = InputMeasurement(i);
        if (ZDataSet* set = measurement ? measurement->GetDataSet(id) : nullptr)
            return set->GetDataGroupNumber();
    }
    return 0;
}

bool ZCalculationMeasurement::CountTest(int k, const QUuid& sourceId, int n) const
{
    if (quint32(k) >= quint32(m_commonIndependentSlot) || k >= m_inputs.size())
        return false;
    if (m_inputs[k].sourceId != sourceId)
        return false;
    ZData::IDataSource* source = InputSource(k);
    ZDataMeasurement* measurement = InputMeasurement(k);
    return source && measurement && !source->IsCollectable() &&
           measurement->CountDataSets(kCalcAllSets) == n;
}

void ZCalculationMeasurement::OnAssociatedDataSetAdded(ZDataAssociation& association,
                                                       ZData::IDataMeasurement*,
                                                       ZData::ZDataSetAddedEventArgs& args)
{
    const int k = IndexOfAssociation(association);
    const bool isRun = args.dataGroupKind == kRunGroup || args.dataGroupKind == 1536;
    if (m_matchByNumber && !isRun) {
        if (k != -1)
            OnNumberedInputDataSetAdded(k, args);
        return;
    }
    if (m_missingInputCount > 0 && args.dataSetId == m_pendingRun.id) {
        if (--m_missingInputCount > 0)
            return;
        const TargetDataSet pending = m_pendingRun;
        m_pendingRun = TargetDataSet{QUuid(), kMixedGroup, 0};
        BeginRunDataSet(pending.id, pending.dataGroup, pending.groupNumber,
                        IsLiveRunDataSet(pending.id) || CalcRepository()->IsCollecting());
        return;
    }
    if (isRun && !m_reuseRunDataSet)
        return;
    if (k == -1)
        return;
    QUuid id = args.dataSetId;
    if (k == m_drivingInput) {
        if (CountTest(k, association.GetSourceId(), 2)) {
            m_fixedInputDataSets[k] = QUuid();
            bool recordsRuns = false;
            if (MatchedByNumberAnswer(false, true, recordsRuns) && !recordsRuns) {
                ReevaluateFromCalculator();
                return;
            }
        }
        qint32 missing = 0;
        QUuid id2;
        int collectable = 0;
        for (int i = 0; i < m_inputs.size(); ++i) {
            ZData::IDataSource* source = InputSource(i);
            collectable += source && source->IsCollectable() ? 1 : 0;
        }
        if (collectable > 1 &&
            !CheckInputsReady(id, args.dataGroupKind, args.runNumber, missing, id2))
            return;
    } else {
        if (CountTest(k, association.GetSourceId(), 2)) {
            ReevaluateFromCalculator();
            return;
        }
        ZData::IDataSource* source = InputSource(k);
        if (m_runsWithNumberedInputs && source && !source->IsCollectable())
            OnMixedNumberedInputDataSetAdded(k, args);
        return;
    }
    if (GetDataSet(id))
        return;
    if (!CreateComputeState(id, args.runNumber, false, IsLiveRunDataSet(id)))
        return;
    CreateCalculatedDataSet(id, args.runNumber, args.dataGroupKind, true);
    StartComputation(id);
}

void ZCalculationMeasurement::OnTrackedDataSetReplaced(ZDataAssociation& association,
                                                       ZData::IDataMeasurement*,
                                                       ZData::ZDataSetAddedEventArgs& replacement)
{
    const int k = IndexOfAssociation(association);
    if (k < 0 || k >= m_inputs.size() || quint32(k) >= quint32(m_commonIndependentSlot) ||
        !m_expression)
        return;
    const QUuid former = m_inputs[k].dataSetId;
    m_expression->ReplaceInputRun(k, m_inputs[k].sourceId, former, replacement.dataSetId);
    m_inputs[k].dataSetId = replacement.dataSetId;
    if (!m_computeStates.empty())
        ReleaseAllComputeStates();
    m_targets.clear();
    ZDataRepository* repository = CalcRepository();
    ZCalculationSupport::ICalculationServices* services =
        repository ? repository->GetCalculationServices() : nullptr;
    if (!services || !services->IsClaimedByOwner(GetEUID())) {
        bool first = false;
        bool second = false;
        if (IsModelDefinition(first, second)) {
            if (!first && !second)
                SetUpModelCalculation();
        } else {
            BuildTargets(false);
            SynchronizeDataSets(true, false);
        }
    }
    RaiseTracksRunsChanged();
}

void ZCalculationMeasurement::OnAssociatedDataSetDeleted(ZDataAssociation& association,
                                                         ZData::IDataMeasurement*,
                                                         ZData::ZDataSetDeletedEventArgs& args)
{
    const int k = IndexOfAssociation(association);
    if (k < 0 || k >= m_associationCount || k >= m_inputs.size())
        return;
    const bool followsDeleted = association.GetTrackedDataSetId() == args.dataSetId;
    const bool fixed = m_fixedInputDataSets.value(k) == args.dataSetId;
    ZData::IDataSource* source = InputSource(k);
    const bool hiddenCalculation =
        source && source->GetSourceType() == DataSourceType::DataCalculation && source->IsHidden();
    if (!followsDeleted && !fixed) {
        if (CountTest(k, association.GetSourceId(), 1)) {
            ReevaluateFromCalculator();
            return;
        }
        if (m_runsWithNumberedInputs && source && !source->IsCollectable()) {
            OnMixedNumberedInputDataSetDeleted(k, args);
            return;
        }
        QUuid computed;
        if (GetDataSet(args.dataSetId)) {
            computed = args.dataSetId;
        } else {
            for (auto it = m_inputDataSetsBySet.constBegin(); it != m_inputDataSetsBySet.constEnd();
                 ++it) {
                if (it.value().value(k) == args.dataSetId) {
                    computed = it.key();
                    break;
                }
            }
        }
        ZDataSet* set = GetDataSet(computed);
        if (!set)
            return;
        if (hiddenCalculation) {
            if (ZCalculationThread* thread = GetThreadOfDataSet(computed))
                thread->Stop();
            ClearValues(*set);
        } else {
            ReleaseComputeState(computed);
            DeleteDataSet(computed, args.keep);
        }
        return;
    }
    ReleaseAllComputeStates();
    if (hiddenCalculation)
        StopAllThreadsAndClearValues(true);
    else
        DeleteAllOwnDataSets();
}

void ZCalculationMeasurement::OnAssociatedDataSetUndeleted(ZDataAssociation& association,
                                                           ZData::IDataMeasurement*,
                                                           ZData::ZDataSetUndeletedEventArgs& args)
{
    const int k = IndexOfAssociation(association);
    ZData::IDataSource* source = association.GetSource();
    ZDataSet* set = args.dataSet;
    if (!set && association.GetMeasurement())
        set = association.GetMeasurement()->GetDataSet(args.dataSetId);
    if (!set)
        return;
    const bool needsRebuild =
        source && !source->IsCollectable() && CountTest(k, association.GetSourceId(), 2);
    if (IsDeferring()) {
        DeferredEvent record;
        record.kind = kInputDataSetUndeleted;
        auto action = std::make_unique<ZPendingCreateAndComputeDataSetAction>();
        action->id = args.dataSetId;
        action->dataGroup = set->GetDataGroupKind();
        action->groupNumber = set->GetDataGroupNumber();
        action->isInputDataSet = true;
        action->needsRebuild = needsRebuild;
        record.args = std::move(action);
        Announce(std::move(record));
        return;
    }
    if (needsRebuild)
        ReevaluateFromCalculator();
    else
        OnInputDataSetAdded(args.dataSetId, set->GetDataGroupKind(), set->GetDataGroupNumber());
}

void ZCalculationMeasurement::OnTrackRunsChanged(ZDataAssociation&, ZData::IDataMeasurement*,
                                                 ZData::ZDataSetsTrackRunsChangedEventArgs&)
{
    Rebuild(false);
}

void ZCalculationMeasurement::OnAssociatedSourceDeleted(ZDataAssociation& association,
                                                        ZData::IDataSource* source,
                                                        ZData::ZDataSourceDeletedEventArgs& args)
{
    const int k = IndexOfAssociation(association);
    if (k == m_drivingInput)
        StopTrackingEdits();
    if (k >= 0 && k < m_associationCount) {
        ReleaseAllComputeStates();
        if (source && source->GetSourceType() == DataSourceType::DataCalculation && source->IsHidden())
            StopAllThreadsAndClearValues(true);
        else
            DeleteAllOwnDataSets();
        if (ZDataSet* current = GetCurrentDataSet())
            current->SetUpdating(false);
    }
    if (!args.undoable && k >= 0)
        m_associations.erase(m_associations.begin() + k);
}

void ZCalculationMeasurement::OnAssociatedSourceUndeleted(ZDataAssociation& association,
                                                          ZData::IDataSource*,
                                                          ZData::ZDataSourceUndeletedEventArgs&)
{
    const int k = IndexOfAssociation(association);
    for (int i = 0; i < m_inputs.size(); ++i) {
        if (i != k && !InputSource(i))
            return;
    }
    Rebuild(false);
}

void ZCalculationMeasurement::OnAssociatedCollectionStarted(ZDataAssociation&, ZDataSet* set)
{
    // Only the flag: starting a collection would clear the rows already computed.
    if (ZDataSet* own = set ? GetDataSet(set->GetDataSetID()) : nullptr)
        own->SetCollecting(true);
}

void ZCalculationMeasurement::OnAssociatedCollectionStopped(ZDataAssociation&, ZDataSet* set)
{
    if (!set || !HasComputeState(set->GetDataSetID()))
        return;
    for (const auto& association : m_associations) {
        if (!association->IsIdle())
            return;
    }
    if (ZDataSet* own = GetDataSet(set->GetDataSetID()))
        own->SetCollecting(false);
}

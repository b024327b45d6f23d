// The calculated measurement: the model calculations.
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

// Prepares the measurement for model calculations, where it holds one data set under the
// identifier of an input's data set. Both setup paths resolve that input set first and stop when
// it is missing or ambiguous, then hand an x storage and a value storage to EnsureModelDataSet,
// which deletes the other sets. SetUpModelCalculation goes on to create a compute state, while
// SetUpEvaluatedModel gives the set an evaluation cache over the expression, on a grid taken from
// the input's own expression. ResolveIndependentSource stands apart and only walks from source to
// source.
constexpr double kCalcModelTolerance = 1.0;

} // namespace

// A bound set must still exist in the input's measurement. An unbound input resolves only when it
// has exactly one ordinary set: with two the answer is null, not the first.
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
    // The group is set first because EnsureModelDataSet reads it for a new set's group and for the
    // decision to name the set.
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
    // With input 0 fixed to this set, BuildTargets no longer counts it as free.
    m_fixedInputDataSets = {inputSet};
    AddAssociation(m_inputs[0].sourceId, inputSet);
    m_associationCount = qint32(m_associations.size());
    m_inputs[0].bundleInput = 0;
    m_tracksRuns = false;
    std::vector<ZCalculationSupport::ZCalculationInput> list;
    m_expression->CopyInputs(list);
    if (!list.empty()) {
        // The list is a local copy, so the changed column reaches the expression only through
        // SetInputColumns.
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
        // A missing measurement passes through both casts as null, so the range expression simply
        // stays null and the setup ends below.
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
    // The referenced range is asked for only when the expression has none of its own; the flags
    // themselves are not used, only the two results.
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
    // With begin 0, end 10 and increment 2 the grid is built from 0, 10 and 2; otherwise the step
    // count replaces the increment.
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
    // A null identifier deletes every set. The loop runs over a list of identifiers, so deleting
    // sets does not disturb it.
    for (const QUuid& other : ids) {
        if (id.isNull() || other != id)
            DeleteDataSet(other, false);
    }
    if (id.isNull())
        return;
    if (ZDataSet* existing = GetDataSet(id)) {
        ClearValues(*existing);
        // ReplaceLastSegment takes the values first, the ZDataSet constructor below the
        // independent storage first. Both have the same type, so the compiler would not notice a
        // swap.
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

// For C computed from B alone and B from sensor A, the result is A. A calculation with two inputs
// is returned itself, and an identifier the repository cannot find is returned as it is.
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

// The calculated measurement: binding an expression and following its changes.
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

// Binds a new expression, or binds the same one again. ReleaseInputs comes first because it still
// has to remove the master time's input from the old expression. The old independent type is kept
// for the event at the end, and the two assignment events are raised once the new state is in
// place.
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
        // A model with either flag set is not rebuilt from its inputs: it follows no runs, and
        // with exactly one input it is set up as an evaluated model. With more inputs, or none,
        // the computed sets are deleted.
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
                // Without a rebuild the inputs released above are still empty, and a model needs
                // m_inputs[0] just below to resolve its independent source.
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

// Callers read the type before their change and pass it here, so an operation that ends with the
// same type raises nothing.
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

// Keeps the expression's input order, so index i means the same input in both. bundleInput is a
// starting value that CreateComputeState replaces with the index in the bundle.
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

// Undoes a binding in dependency order: threads and bundles first, then the uses of sensor
// sources, which have to be found through m_inputs before it is cleared. The common independent
// input is taken out of the expression while its slot is still known.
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

// keepExisting also keeps edit tracking alive during the release. Inputs are analysed even for a
// calculation claimed by an owner in the services, but no targets or sets are made for it here. A
// model with a flag set has its inputs released and gets no new sets.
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
    // The computed sets are dropped when Recheck reports true and the expression is then found
    // invalid; in the other cases they are rebuilt.
    if (m_expression->Recheck() && !m_expression->IsValid(true)) {
        ReleaseAllComputeStates();
        DeleteAllOwnDataSets();
        return;
    }
    Rebuild(false);
}

void ZCalculationMeasurement::DeleteAllOwnDataSets()
{
    // The states go before the sets, so no thread is left writing into a set being deleted.
    ReleaseAllComputeStates();
    StopTrackingEdits();
    DeleteAllDataSets();
}

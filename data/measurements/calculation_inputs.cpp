// The calculated measurement: analysing its inputs.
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

// Works out how a calculation's inputs feed it: which input drives the evaluation, whether runs or
// numbered data sets are matched, and where the x values come from. AnalyseInputs resets its
// results, refills m_inputs, sorts measurements through ClassifyInput and other sources in its own
// loop, then turns the tallies into flags. Inputs are held by sourceId and looked up in the
// repository at each use, so a lookup can give null. MatchedByNumberAnswer answers first from the
// flags AnalyseInputs left, so the analysis has to come before it.
ZData::IDataSource* ZCalculationMeasurement::InputSource(int input) const
{
    ZDataRepository* repository = CalcRepository();
    if (!repository || input < 0 || input >= m_inputs.size())
        return nullptr;
    return repository->FindDataSource(m_inputs[input].sourceId);
}

// A true result does not mean that something was found: live inputs, a model definition and a
// finished search all return true with flag 0. Callers must read flag, which becomes 1 only when a
// user-entered or index source is reached, directly or through nested calculations.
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
        // A source that is not found gets type 0, and the cast below turns null into null, so the
        // input is passed over.
        const qint32 type = source ? source->GetSourceType() : 0;
        if (type == DataSourceType::UserEnteredData || type == DataSourceType::IndexMeasurement) {
            flag = 1;
            return true;
        }
        const auto* inner = dynamic_cast<const ZData::ICalculationInputTest*>(source);
        qint32 innerFlag = 0;
        // At depth 15 the nested call gets 16 and ends before its own loop, so flag stays 0 and
        // the search goes on with the next input.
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
    // These defaults also stand when the method returns early for a missing expression or an empty
    // input list; m_drivingInput is then still -1.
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
    // Each pass appends exactly one entry to m_fixedInputDataSets, here or in ClassifyInput, which
    // keeps that list parallel to m_inputs.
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
        // An input bound to one data set, or one the services cannot answer for, ends in the else
        // branch as a single value.
        if (services &&
            services->QueryOwnerInput(m_inputs[i].sourceId, sourceType, dataSetCount,
                                      recordsRuns) &&
            m_inputs[i].dataSetId.isNull()) {
            if (recordsRuns) {
                ++m_runInputCount;
                // Only the first run input claims the driving place, but a numbered input below
                // takes it unconditionally. With a run input at 0 and a numbered one at 1, input 1
                // drives; in the reverse order the run input at 1 drives.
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
    // ClassifyInput has added the associations by now, so the count is taken only after the loop.
    m_associationCount = qint32(m_associations.size());
    if (m_drivingInput == -1)
        m_drivingInput = 0;
    m_matchByNumber =
        m_runInputCount == 0 && numberedInputs == userNumberedInputs && numberedInputs > 0;
    // Runs are tracked only if no numbered input needs another kind of matching. With one run
    // input and two numbered ones of which one counts as user numbered, 2 differs from 1 and both
    // flags stay false.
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
        // Only an unbound reference to the master time counts. If three inputs hold none, k ends
        // at 3: the common input and slot become 3, one past the real inputs, and
        // m_fixedInputDataSets grows to four entries to cover it.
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
    // The two lists may differ in length, so the loop stops at the shorter one and further entries
    // keep their column.
    for (std::size_t i = 0; i < list.size() && int(i) < m_inputs.size(); ++i)
        list[i].column = m_inputs[int(i)].bundleInput;
    m_expression->SetInputColumns(list);
}

// Call this in input order and only where InputMeasurement(i) gives a measurement, since its
// result is used unchecked and the fixed data set is appended by position. The reference
// parameters carry the running tallies of AnalyseInputs from one input to the next.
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
    // A bound input reads one chosen data set, so it joins no tally, cannot drive, and leaves
    // fixed null.
    if (bound.isNull()) {
        QList<QUuid> ids;
        measurement->GetDataSetIds(ids, kCalcAllSets);
        const int count = ids.size();
        const qint32 type = source->GetSourceType();
        ZCalculationMeasurement* calculation = AsCalcMeasurement(source);
        // This is tested before the count, so a collectable input holding just one data set is
        // still a run input and gets no fixed set.
        if (source->IsCollectable()) {
            ++m_runInputCount;
            if (!drivingFound) {
                drivingFound = true;
                m_drivingInput = i;
            }
            if (type == DataSourceType::UserEnteredData ||
                (calculation && calculation->m_reuseRunDataSet))
                m_reuseRunDataSet = true;
        } else if (count == 1) {
            singleSet = true;
            fixed = ids.first();
        } else if (count >= 2) {
            ++numberedInputs;
            bool recordsRuns = false;
            // Passing false for inspectInputs makes the nested calculation answer from its stored
            // flags alone. One that records runs is not treated as matched by number.
            const bool byNumber =
                type == DataSourceType::UserEnteredData ||
                (calculation && calculation->MatchedByNumberAnswer(false, false, recordsRuns) &&
                 !recordsRuns);
            if (byNumber) {
                ++userNumberedInputs;
                // An input matched by number drives only if nothing else does, while other
                // numbered inputs always take over. Paired in either order, the other one
                // therefore ends up driving.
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
    // Both flags fall together here, so a cleared allShareIndependent implies a cleared
    // allIntervalIndependent. The second test can clear the interval flag only for an input with a
    // single fixed data set.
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
    // The master time gets no association, whether the input is bound or not.
    if (!master)
        AddAssociation(m_inputs[i].sourceId, bound);
    m_inputs[i].bundleInput = i;
}

// Tells whether the data sets can be matched by number. recordsRuns is a second answer and may be
// true even when the result is false, so read both.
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
    // The nested call below passes false too, so inspection goes one level down and cannot loop.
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
        // A collectable input must itself match by number. Another input also passes with fewer
        // than two data sets: one set leaves nothing to match, while two fail unless g is true.
        const bool passes = collectable ? g : (g || measurement->CountDataSets(kCalcAllSets) < 2);
        allPass = allPass && passes;
    }
    if (!examined)
        return true;
    // With anyNumbered one matching input is enough; otherwise every examined input has to pass.
    return (anyNumbered && anyTrue) || allPass;
}

// The calculated measurement: a data source whose values one user expression computes from
// other sources. It decides which data sets must exist (one per run, one per numbered input
// set, one model curve or a single result), keeps an input bundle and a calculation thread per
// computed set, follows its inputs as runs begin and input sets come and go, and keeps the
// user's edits of computed sets across saving, reopening and undone expression changes.
//
// Choices where the calculator's operations are not one to one with what this class asks:
// a model definition is an expression answering GetModelRangeFlags, or one reading exactly one
// model range (GetReferencedModelRangeFlags, whose flags are taken); the window of rows one
// result needs is GetRowWindow's lookBack, and its wholeSet answer asks for a full recompute;
// the expression's values are not sample-aligned when GetSeriesFunctionFlags answers true;
// TmSetting non-zero forces index independent values.
//
// Each computed set's bundle reads exactly the input sets chosen for it and does not follow the
// next run (an older run would otherwise be recomputed from the new run's values). A run matched
// to numbered sets here gets no number matching of the bundle's own. When a numbered set arrives
// or goes, later runs already holding the set of their own number keep it. The interval of a
// set's x values comes from the common independent input when that holds evenly spaced values,
// else from the first series input.
#pragma once

#include "data/bundles/calculation_input_test.h"
#include "data/bundles/data_bundle_owner.h"
#include "data/measurements/calculation_measurement_face.h"
#include "data/measurements/calculation_thread.h"
#include "data/measurements/data_association.h"
#include "data/measurements/measurement_face.h"
#include "data/repository/calculation_expression.h"
#include "foundation/data_source_types.h"

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QMap>
#include <QUuid>
#include <QVector>

#include <map>
#include <memory>
#include <vector>

class ZDataBundlenD;
class ZDataSetTransactionHolder;
class IDataStorage;

namespace ZData {
class IRepository;
class ManualSamplingTargetsChangedEventArgs;
class ZBundleDataChangedEventArgs;
class ZInputUnitChangedEventArgs;
class IDataBundle;
class IDataRead;
} // namespace ZData

namespace ZCalculationSupport {
class ZExpressionChangedEventArgs;
}

// A run data set whose creation waits for its inputs, travelling in the deferred-event queue.
class ZPendingCreateAndComputeDataSetAction : public ZEventArgs {
public:
    QUuid id;
    qint32 dataGroup = 0;
    qint32 groupNumber = 0;
    bool isInputDataSet = false;
    bool needsRebuild = false;
    bool live = false;
};

class ZCalculationMeasurement : public ZMeasurementWithFace<ZData::ICalculationMeasurement>,
                                public ZDataAssociationContainer,
                                public ZData::IDataBundleOwner,
                                public ZData::ICalculationInputTest,
                                public ICalculationThreadOwner {
public:
    // Data groups this class makes or keeps.
    static constexpr qint32 kRunGroup = 1;
    static constexpr qint32 kUserEnteredGroup = 2;
    static constexpr qint32 kModelGroup = 3;
    static constexpr qint32 kFftSnapshotGroup = 8;
    static constexpr qint32 kScopeSnapshotGroup = 9;
    static constexpr qint32 kMixedGroup = 10;
    static constexpr qint32 kHistogramSnapshotGroup = 11;
    // CalcDataType: computed, computed with user edits, stored whole, named copy.
    static constexpr qint32 kComputed = 0;
    static constexpr qint32 kEdited = 1;
    static constexpr qint32 kStored = 2;
    static constexpr qint32 kNamedCopy = 3;
    // A range longer than this is computed in chunks of this many rows.
    static constexpr quint32 kChunkRows = 500000;
    // Deferred-event kinds of this class.
    static constexpr int kInputDataSetUndeleted = 3;
    static constexpr int kRunBegan = 4;

    struct InputRef {
        QUuid sourceId;
        qint32 unit = -1;
        QUuid dataSetId;
        qint32 bundleInput = -1;
        bool isCommonIndependent = false;
    };
    struct TargetDataSet {
        QUuid id;
        qint32 dataGroup = 0;
        qint32 groupNumber = 0;
    };

    // A null identifier makes the form that Load fills.
    explicit ZCalculationMeasurement(const QUuid& euid = QUuid());
    ~ZCalculationMeasurement() override;

    // Sources and measurements ------------------------------------------------------------------
    qint32 GetSourceType() const override { return DataSourceType::DataCalculation; }
    qint32 GetSourceCategory() const override { return 3; }
    qint32 GetDataType() const override { return 1; }
    bool CanUseCustomUnit() const override { return true; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return true; }
    bool CanChangeUnit() const override { return true; }
    bool IsDerived() const override { return true; }
    qint32 GetValueKind() const override { return 1; }
    bool IsUsable() const override;
    bool QueryHardwareState(bool& out) const override;
    bool IsCollectable() const override { return m_tracksRuns; }
    double GetResolution() const override { return 1e-8; }
    void SetHidden(bool hidden) override;
    bool GetDataSetsTrackRuns() const override { return m_tracksRuns; }
    qint32 GetIndependentVariableType() const override;
    bool IsFixedRate() const override;
    // Whether the current set's values come at a fixed rate (the measurement's answer without
    // one); never for values that are not sample-aligned.
    bool GetHardwareFlag() const override;
    double GetSamplePeriod() const override;
    qint32 GetDataSetIndependentKind(const QUuid& id) const override;
    bool IsSensorUnflagged() const override { return m_useIntervalIndependent; }
    double GetRunSamplePeriod(const QUuid& id) const override;
    void CreateDataSet(QUuid& id, const QString& name, qint32 runNumber,
                       qint32 independentVariableType) override;
    QUuid CreateDataSetWithStorages(qint32 groupKind, qint32 runNumber, const QUuid& id,
                                    const QString& name, qint32 independentVariableType,
                                    bool readOnly, std::unique_ptr<IDataStorage> independent,
                                    std::unique_ptr<IDataStorage> values,
                                    double zeroOffset) override;
    void BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber, qint32 recordingMode,
                  double startTime, bool flag, double stopTime, bool live) override;
    void ContinueRun(const QUuid&, qint32) override {}
    void EndPreStart(double startTime, double preTriggerTime, qint32 recordingMode,
                     double stopTime) override;
    void EndRun(double stopTime) override;
    void BeginRunWithoutStream(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                               qint32 recordingMode) override;
    void AbortRun() override;
    void DeleteDataSet(const QUuid& id, bool keep) override;
    using ZDataMeasurement::DeleteDataSet;
    // The measurement restores its kept data sets itself.
    void UndeleteDataSet(const QUuid&) override {}
    void RaiseDataSetDeleted(ZData::ZDataSetDeletedEventArgs& args) override;
    bool IsSameDeferredEvent(const DeferredEvent& queued,
                             const DeferredEvent& fresh) const override;
    void DeliverOtherDeferredEvent(DeferredEvent& record) override;
    void BeginShutdown() override;

    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // ZData::ICommonCalculationSource -------------------------------------------------------
    void SetExpression(ZCalculationSupport::ICalculationExpression* expression,
                       bool rebuildNow = true, bool keepEditTracking = false) override;
    ZCalculationSupport::ICalculationExpression* GetExpression() const override
    {
        return m_expression;
    }
    ZData::IDataSource* AnnounceTypeChange(const QUuid& replacementId, qint32 newType) override;
    void RaiseExpressionChanged() override;
    void SetCalculationTag(bool tag) override { m_calculationTag = tag; }
    bool GetCalculationTag() const override { return m_calculationTag; }

    // ZData::ICalculationMeasurement ---------------------------------------------------------
    void StopCalculation() override { StopCalculations(); }
    void Recalculate() override { Recompute(false); }
    void SetCalculationOption(qint32 value) override { m_calculationTag = value != 0; }
    void CollectInputTokens(bool throughCalculations, bool sensorsOnly,
                            QList<ZDataToken>& tokens) override;
    void Recompute(bool keepExisting) override;
    void StopCalculations();
    void ReevaluateExpression() override { Rebuild(false); }
    void BeginLiveCalculation() override;
    void EndLiveCalculation() override;
    void DescribeForDiagnostics(ZData::IBundleTreeWriter& tree, int depth) const override;

    // ZData::IDataBundleOwner
    QString GetOwnerDescription() const override;
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return false; }
    // The worker of the set the bundle is read for stays away from it meanwhile.
    void HoldInputReaders(const ZDataBundle* bundle, bool hold) override;

    // ZData::ICalculationInputTest: a calculation reading a live recording, or a model, never
    // follows entries; otherwise the answer is whether an input is typed in by hand or is the
    // index (directly or through calculated inputs).
    bool TestInputs(qint32 depth, bool testInputs, qint32& flag) const override;

    // ICalculationThreadOwner: re-applies saved user edits once enough rows are computed.
    bool OnResultsApplied(ZDataSet* dataSet, quint32 first, quint32 last) override;

    // Following the inputs --------------------------------------------------------------------
    void OnAssociatedDataSetAdded(ZDataAssociation& association, ZData::IDataMeasurement* source,
                                  ZData::ZDataSetAddedEventArgs& args) override;
    void OnAssociatedDataSetDeleted(ZDataAssociation& association, ZData::IDataMeasurement* source,
                                    ZData::ZDataSetDeletedEventArgs& args) override;
    void OnAssociatedDataSetUndeleted(ZDataAssociation& association,
                                      ZData::IDataMeasurement* source,
                                      ZData::ZDataSetUndeletedEventArgs& args) override;
    // An input bound to a run follows the set that replaces that run in its source.
    void OnTrackedDataSetReplaced(ZDataAssociation& association, ZData::IDataMeasurement* source,
                                  ZData::ZDataSetAddedEventArgs& replacement) override;
    void OnTrackRunsChanged(ZDataAssociation& association, ZData::IDataMeasurement* source,
                            ZData::ZDataSetsTrackRunsChangedEventArgs& args) override;
    void OnAssociatedSourceDeleted(ZDataAssociation& association, ZData::IDataSource* source,
                                   ZData::ZDataSourceDeletedEventArgs& args) override;
    void OnAssociatedSourceUndeleted(ZDataAssociation& association, ZData::IDataSource* source,
                                     ZData::ZDataSourceUndeletedEventArgs& args) override;
    void OnAssociatedCollectionStarted(ZDataAssociation& association, ZDataSet* set) override;
    void OnAssociatedCollectionStopped(ZDataAssociation& association, ZDataSet* set) override;

    // Inspection and the operations other classes call ----------------------------------------
    ZData::IDataBundle* GetInputBundleOfDataSet(const QUuid& id) const;
    ZCalculationThread* GetThreadOfDataSet(const QUuid& id) const;
    bool HasComputeState(const QUuid& id) const { return m_computeStates.count(id) != 0; }
    qint32 GetCalcDataType(const QUuid& id) const { return m_calcDataTypes.value(id, 0); }
    const QList<InputRef>& GetInputs() const { return m_inputs; }
    const QList<TargetDataSet>& GetTargets() const { return m_targets; }
    bool IsMatchedByNumber() const { return m_matchByNumber; }
    bool IsLiveCalculation() const { return m_liveCalculation; }
    bool HasPendingTransactions() const { return m_pendingTransactions != nullptr; }
    int GetSavedStateCount() const { return int(m_savedStates.size()); }
    QUuid GetPendingRunDataSet() const { return m_pendingRun.id; }
    qint32 GetMissingInputCount() const { return m_missingInputCount; }
    qint32 GetCommonIndependentInput() const { return m_commonIndependentInput; }
    qint32 GetCommonIndependentSlot() const { return m_commonIndependentSlot; }
    // The data sets followed in the source, one entry per association (null: the whole source).
    QList<QUuid> GetAssociatedDataSets(const QUuid& sourceId) const;
    bool MatchedByNumberAnswer(bool anyNumbered, bool inspectInputs, bool& recordsRuns) const;
    // Turns one change of a set's input bundle into requests for its thread.
    void RequestComputation(ZDataSet* dataSet, bool notify,
                            const ZData::ZBundleDataChangedEventArgs& args);
    // Enqueues kind over first..last in chunks of at most kChunkRows; false (nothing queued)
    // for a range whose last row lies before its first.
    bool SubmitRange(ZCalculationThread& thread, qint32 kind, quint32 first, quint32 last,
                     bool notify);
    bool SaveStateBeforeChange(bool remember);
    bool RestoreSavedState();
    // Whether every input is there for the set: the inputs still missing in `missing`, each
    // counted once, and the identifier to create in `id2`.
    bool CheckInputsReady(const QUuid& id, qint32 dataGroup, qint32 groupNumber, qint32& missing,
                          QUuid& id2);
    // The uniform x interval of the set's inputs, 0 when its x values are not evenly spaced
    // (or not sample-aligned); remembers the inputs' sample period for the set.
    double InputInterval(const QUuid& id) const;

private:
    struct DataSetComputeState;
    struct SavedState;
    class BundleInputs;

    // Binding and rebuilding.
    void ReleaseInputs(bool dropAssociations, bool keepEditTracking);
    void Rebuild(bool keepExisting);
    void ReevaluateFromCalculator();
    void SetUpModelCalculation();
    void SetUpEvaluatedModel(int input);
    void EnsureModelDataSet(const QUuid& id, std::unique_ptr<IDataStorage> independent,
                            std::unique_ptr<IDataStorage> values);
    QUuid ResolveIndependentSource(const QUuid& sourceId) const;
    QUuid ResolveModelInputDataSet(int input) const;
    bool IsModelDefinition(bool& first, bool& second) const;
    void RefillInputs();
    void DeleteAllOwnDataSets();
    void RaiseTracksRunsChanged();

    // Inputs and targets.
    void AnalyseInputs();
    void ClassifyInput(int i, int& numberedInputs, int& userNumberedInputs, bool& drivingFound,
                       bool& allShareIndependent, bool& allIntervalIndependent);
    void BuildTargets(bool keepExisting);
    void MatchByNumber(int drivingInput);
    void MatchRunsWithNumberedInputs(int drivingInput);
    // The input sets of a run with numbered inputs beside it; false when one stays unresolved.
    bool ResolveRunInputs(const QUuid& runId, qint32 number, QList<QUuid>& resolved) const;
    QUuid LatestNumberedDataSetOf(int input, const QUuid& except = QUuid()) const;
    void OnMixedNumberedInputDataSetAdded(int k, const ZData::ZDataSetAddedEventArgs& added);
    void OnMixedNumberedInputDataSetDeleted(int k, const ZData::ZDataSetDeletedEventArgs& deleted);
    // A numbered set of input k (number n) is back beside run inputs: the runs from its number
    // on take it, or, when it is older than the set last matched, the run of its number does.
    void OnNumberedRunInputDataSetAdded(int k, const QUuid& id, qint32 n);
    void RematchFollowingRuns(int k, const QUuid& oldSet, const QUuid& newSet);
    void UpdateMatchedDataSet(const QUuid& id, qint32 number, int k, const QUuid& inputDataSet);
    void AddTarget(const QUuid& id, qint32 dataGroup, qint32 groupNumber);
    void SynchronizeDataSets(bool keepDeleted, bool keepExisting);
    void FindOrCreateDataSet(const TargetDataSet& target);
    void CreateCalculatedDataSet(const QUuid& id, qint32 groupNumber, qint32 dataGroup,
                                 bool nameFromInput);
    void MakeStorages(const QUuid& id, std::unique_ptr<IDataStorage>& independent,
                      std::unique_ptr<IDataStorage>& values) const;
    void CheckStorages(ZDataSet& dataSet);
    void NameAfterInput(ZDataSet* dataSet, const QUuid& inputDataSet);
    void AddAssociation(const QUuid& sourceId, const QUuid& dataSet);
    void DeleteAllAssociations();
    int IndexOfAssociation(const ZDataAssociation& association) const;
    ZDataMeasurement* InputMeasurement(int input) const;
    ZData::IDataSource* InputSource(int input) const;
    QUuid NumberedDataSetOf(int input, qint32 groupNumber) const;
    qint32 NumberOfDataSet(const QUuid& id) const;
    bool CountTest(int k, const QUuid& sourceId, int n) const;

    // Computing.
    bool CreateComputeState(const QUuid& id, qint32 groupNumber, bool startNow, bool synchronous);
    void StartComputation(const QUuid& id);
    void ReleaseComputeState(const QUuid& id);
    void ReleaseAllComputeStates();
    bool RecomputeDataSet(const QUuid& id, bool checkStorages);
    void StopAllThreadsAndClearValues(bool stopThreads);
    bool BeginRunDataSet(const QUuid& id, qint32 dataGroup, qint32 groupNumber, bool collecting);
    void OnInputDataSetAdded(const QUuid& id, qint32 dataGroup, qint32 groupNumber);
    void OnNumberedInputDataSetAdded(int k, const ZData::ZDataSetAddedEventArgs& added);
    bool IsLiveRunDataSet(const QUuid& id) const;
    qint32 IndependentKindOf(const QUuid& id) const;
    void ClearValues(ZDataSet& dataSet);
    void OnInputBundleDataChanged(ZData::IDataBundle& bundle,
                                  ZData::ZBundleDataChangedEventArgs& args);
    void OnInputUnitChanged(ZData::IDataBundle& bundle, ZData::ZInputUnitChangedEventArgs& args);
    void OnManualSamplingTargetsChanged(ZData::IRepository& repository,
                                        const ZData::ManualSamplingTargetsChangedEventArgs& args);
    void FollowManualSampling(bool follow);
    void OnInputIndependentTypeChanged(ZData::IDataMeasurement* source,
                                       ZData::ZIndependentVariableTypeChangedEventArgs& args);
    void OnExpressionChanged(ZCalculationSupport::ICalculationExpression* expression,
                             ZCalculationSupport::ZExpressionChangedEventArgs& args);
    void RaiseIndependentTypeChanged(qint32 oldType);

    // Edits.
    void OnOwnDataSetChanged(ZDataSet* dataSet, ZData::ZDataChangedEventArgs& args);
    void TrackEdits(ZDataSet* dataSet);
    void StopTrackingEdits();

    ZCalculationSupport::ICalculationExpression* m_expression = nullptr;
    qint32 m_independentVariableType = 2;
    qint32 m_independentSourceKind = 2;
    std::map<QUuid, std::unique_ptr<DataSetComputeState>> m_computeStates;
    QMap<QUuid, qint32> m_calcDataTypes;
    QList<InputRef> m_inputs;
    std::unique_ptr<SavedState> m_pendingTransactions;
    std::vector<std::unique_ptr<SavedState>> m_savedStates;
    QUuid m_independentSourceId;
    QList<QUuid> m_fixedInputDataSets;
    QList<TargetDataSet> m_targets;
    QMap<QUuid, QList<QUuid>> m_inputDataSetsBySet;
    QMap<QUuid, QUuid> m_lastMatchedDataSet;
    qint32 m_drivingInput = -1;
    qint32 m_commonIndependentInput = -1;
    qint32 m_commonIndependentSlot = -1;
    qint32 m_bundleAlignmentMode = 1;
    std::vector<std::unique_ptr<ZDataAssociation>> m_associations;
    TargetDataSet m_pendingRun{QUuid(), kMixedGroup, 0};
    qint32 m_associationCount = 0;
    qint32 m_missingInputCount = 0;
    qint32 m_liveCount = 0;
    bool m_useIntervalIndependent = false;
    bool m_liveCalculation = false;
    bool m_inputHardwareState = false;
    bool m_forceIndexIndependent = false;
    bool m_calculationTag = false;
    bool m_liveInputs = false;
    bool m_tracksRuns = true;
    bool m_reuseRunDataSet = false;
    bool m_matchByNumber = false;
    bool m_runsWithNumberedInputs = false;
    // Set when the manual sampling targets changed during a run: the next change of an input
    // first drops the point behind the committed values, which was sampled for the old targets.
    bool m_manualSamplingTargetsChanged = false;
    qint32 m_runInputCount = 0;
    // The data sets whose edits are followed.
    QList<ZDataSet*> m_trackedSets;
};

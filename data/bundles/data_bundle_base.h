// The implementation every bundle kind shares: the inputs (each the head of an adapter chain)
// under one common point index, their binding to data sources, the alignment of their points,
// the queue of changes worked off on a 1 ms timer, the reports the inputs make, the listeners
// that restore what an input lost, and the bundle's saved form. The kinds add their face.
//
// Everything here runs on the GUI thread; the statistics workers read the inputs under the
// inputs' own locks.
#pragma once

#include "data/bundles/aligned_read_window.h"
#include "data/bundles/bundle_detail.h"
#include "data/bundles/data_bundle.h"
#include "data/bundles/input_owner.h"
#include "data/bundles/recoverable_data_listener.h"
#include "data/repository/sampling_target.h"
#include "foundation/stopwatch.h"

#include <QList>
#include <QUuid>
#include <QVector>

#include <list>
#include <memory>
#include <vector>

class QDomDocument;
class ZInterpolationController;
class ZSelectionScope;
struct ZSelectionLocation;
class ZSelectionSet;
class ZTimer;
class ZTimerElapsedEventArgs;
class ZUnitConversion;
class ZUnitConverterAdapter;

namespace ZData {
class DataCollectionEventArgs;
class IDataBundleOwner;
class IRepository;
class ManualSamplingTargetsChangedEventArgs;
} // namespace ZData

class ZDataBundle : public IInputOwner,
                    public IRecoverableDataListenerOwner,
                    public IBundleDetail,
                    public ZEventHandlerHost,
                    public virtual ZData::IDataBundle {
public:
    // Why the bundle starts over; the kind of the change record a rebuild queues.
    enum RebuildReason : qint32 {
        InputReset = 0,
        UnitChangedReason = 2,
        AlignmentModeChanged = 3,
        InputRemovedReason = 4,
        BindingChanged = 5,
        AdapterOptionChangedReason = 6,
        BurstModeChanged = 7,
        UpdatesReleased = 8,
        Loaded = 9,
    };
    // Flags of a change record.
    enum ChangeFlag : quint32 {
        ArrivedWhileStarting = 0x01,
        TruncateFirst = 0x02,
        InputWasReset = 0x04,
        SelectionsNeedUpdate = 0x08,
        OwnFlag = 0x10,
    };
    // The record kind of an input's data change, and the reasons of such a record.
    static constexpr qint32 kInputChangeKind = 1;
    static constexpr qint32 kAppendedReason = 1;
    static constexpr qint32 kChangedReason = 3;
    static constexpr qint32 kRemovedReason = 4;
    static constexpr qint32 kBurstReason = 8;
    static constexpr double kTimeBudgetMs = 10.0;
    static constexpr double kAlignmentTolerance = 1e-8;

    // A queued change: bundle indices first..last (-1: from the start / to the end).
    struct ChangeRecord {
        quint32 first = 0;
        quint32 last = 0;
        qint32 kind = 0;
        qint32 reason = 0;
        quint32 flags = 0;
        bool inProgress = false;
        qint32 resetIndex = -1;
    };

    explicit ZDataBundle(ZData::IDataBundleOwner* owner);
    ~ZDataBundle() override;
    ZDataBundle(const ZDataBundle&) = delete;
    ZDataBundle& operator=(const ZDataBundle&) = delete;

    // IInputOwner --------------------------------------------------------------------------------
    void OnInputDataSetAdded(ZDataInput& input, ZData::ZDataSetAddedEventArgs& args) override;
    void OnInputDataSetDeleted(ZDataInput& input, ZData::ZDataSetDeletedEventArgs& args) override;
    void OnInputUnitChanged(ZDataInput& input, ZData::ZUnitChangedEventArgs& args) override;
    void OnInputDataSourceDeleted(ZDataInput& input,
                                  ZData::ZDataSourceDeletedEventArgs& args) override;
    void OnInputDataSourceTypeChanging(ZDataInput& input,
                                       ZData::ZDataSourceTypeChangingArgs& args) override;
    void OnInputDataChanged(ZDataInput& input, ZData::ZDataChangedEventArgs& args) override;
    void OnInputDataChangedDirect(ZDataInput& input, ZData::ZDataChangedEventArgs& args) override;
    void OnInputCollectionStarted(ZDataInput& input) override;
    void OnInputCollectionStopped(ZDataInput& input) override;
    void OnInputDataTypeChanged(ZDataInput& input,
                                ZData::ZUserEnteredDataTypeChangedEventArgs& args) override;
    void OnInputStatsChanged(ZDataInput& input, ZData::ZDataStatsEventArgs& args) override;
    void OnInputNumberFormatterChanged(ZDataInput& input,
                                       ZData::ZInputNumberFormatterChangedEventArgs& args) override;
    void
    OnInputIndependentTypeChanged(ZDataInput& input,
                                  ZData::ZIndependentVariableTypeChangedEventArgs& args) override;
    void OnInputErrorOptionsChanged(ZDataInput& input,
                                    ZData::ZErrorOptionsChangedEventArgs& args) override;
    void GetOwnedSources(QList<ZData::IDataSource*>& sources) const override;
    qint32 GetInputGenericTokenMode() const override { return m_genericTokenMode; }
    bool IsUpToDate() const override { return m_drained; }
    bool HasSelections() const override;
    void ChooseInputDataSet(QUuid& id, qint32 inputIndex, qint32 side, ZDataToken token) override;
    // Nested holds become one hold of the owner's readers.
    void HoldInputReaders(bool hold) override;

    // IRecoverableDataListenerOwner --------------------------------------------------------------
    void OnDataSetUndeleted(ZRecoverableDataListener& listener,
                            ZData::ZDataSetUndeletedEventArgs& args) override;
    void OnDataSetDeletedFinally(ZRecoverableDataListener& listener,
                                 ZData::ZDataSetDeletedEventArgs& args) override;
    void OnDataSourceUndeleted(ZRecoverableDataListener& listener,
                               ZData::ZDataSourceUndeletedEventArgs& args) override;
    void OnDataSourceDeletedFinally(ZRecoverableDataListener& listener,
                                    ZData::ZDataSourceDeletedEventArgs& args) override;
    void OnDataSourceTypeChanged(ZRecoverableDataListener& listener,
                                 ZData::ZDataSourceTypeChangingArgs& args) override;
    void OnSourceUnitChanged(ZRecoverableDataListener& listener,
                             ZData::ZUnitChangedEventArgs& args) override;
    void RemoveListener(ZRecoverableDataListener& listener) override;

    // IBundleDetail ------------------------------------------------------------------------------
    QUuid GetBundleId() const override { return m_bundleId; }
    int GetInputCount() const override { return int(m_inputs.size()); }
    ZDataInput* GetInputAt(int input) const override;
    double GetReferencePeriod() override;
    double GetReferenceSpan() const override;
    void SetBurstMode(int mode) override;
    int GetBurstMode() const override { return m_burstMode; }
    void SetClosing(bool closing) override;
    void OnSourceReplaced(const QUuid& oldId, const QUuid& newId, bool flag) override;

    // IDataBundle --------------------------------------------------------------------------------
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    bool IsEmpty() const override { return m_inputs.empty(); }
    bool AreAllInputSourcesReady() const override;
    int GetAlignmentMode() const override { return m_alignmentMode; }
    void SetAlignmentMode(int mode) override;
    int GetRangeMode() const override { return m_rangeMode; }
    void SetRangeMode(int mode) override { m_rangeMode = mode; }
    int GetGenericTokenMode() const override { return m_genericTokenMode; }
    void SetGenericTokenMode(int mode) override { m_genericTokenMode = mode; }
    bool HasInputForToken(const ZDataToken& token, int matchLevel) const override;
    bool StampTokenUnit(ZDataToken& token) const override;
    void SetInputsFixed(bool fixed) override;
    bool IsTrackingLatest() const override { return m_allInputTrackingMode == 3; }
    void SetOption(int option) override { m_followNewRuns = option != 0; }
    void SetOptionFlag(bool flag) override { m_followCalibrationRuns = flag; }
    int GetOption() const override { return m_followNewRuns ? 1 : 0; }
    bool ChangesWhileCollecting() const override { return m_changesWhileCollecting; }
    bool InputsWereReset() const override { return m_inputsWereReset; }
    void SetFrozen(bool frozen) override;
    bool IsFrozen() const override { return m_frozen; }
    void SetPreviewLength(int length) override { m_previewLength = length; }
    int GetPreviewLength() const override { return m_previewLength; }
    void SetPreviewEnabled(bool enabled) override { m_previewEnabled = enabled; }
    bool IsPreviewEnabled() const override { return m_previewEnabled; }
    // 1: before a start condition with a window, the preview covers no span.
    void SetSamplingOption(qint32 option) { m_samplingOption = option; }
    qint32 GetSamplingOption() const { return m_samplingOption; }
    // The collection state as the repository's collection events left it.
    qint32 GetRecordingMode() const { return m_recordingMode; }
    qint32 GetPreviousRecordingMode() const { return m_previousRecordingMode; }
    double GetPreviewDuration() const { return m_duration; }
    const QUuid& GetCollectionRunId() const { return m_runId; }
    const ZDataToken& GetManualToken() const { return m_manualToken; }
    qint32 GetManualIndex() const { return m_manualIndex; }
    // Whether a time input gets a preview while recording by hand.
    void SetUserFlag(bool flag) override { m_countTimeInput = flag; }
    bool GetUserFlag() const override { return m_countTimeInput; }
    void SetForceReadMode2(bool force) override;
    bool GetForceReadMode2() const override { return m_fullRead; }
    bool IsAnyInputLive() const override;
    bool IsAnyInputReplaying() const override;

    int GetInputValueText(int input, int index, ZTextValue& text) const override;
    int GetInputValue(int input, int index, ZDataValue& value) const override;
    int GetInputValues(int input, int first, int& count,
                       QVector<ZDataValue>& values) const override;
    int GetInputValuesBlock(int input, int first, int& count,
                            std::vector<ZDataValue>& values) const override;
    // In burst mode 1 the first input's own count.
    int GetCount() const override;
    int GetInputPointCount(int input) const override;
    int FindNearestValue(int input, const ZDataValue& target, bool upward, ZDataValue& value,
                         QString& text, int& index, bool& more) const override;
    void SuspendUpdates() override { m_updatesSuspended = true; }
    void ResumeUpdates() override;

    int AddInput(const ZDataToken& token) override;
    void RemoveInputAndRebuild(int input) override;
    void SetInputToken(int input, const ZDataToken& token) override;
    void ClearInput(int input) override;
    int AddAdapterToInput(int input, ZDataAdapter* adapter) override;
    bool SetInputAdapterOption(int input, const AdapterChangeRequest& option) override;
    bool GetInputAdapterOption(int input, qint32 adapterType,
                               AdapterChangeRequest& option) const override;
    void SetInputSource(int input, const QUuid& sourceId) override;
    void SetInputDataSet(int input, const QUuid& dataSetId) override;
    bool IsInputUnbound(int input) const override;
    bool IsInputSourceReady(int input) const override;
    void LockInputDataSet(int input) override { SetInputTrackingMode(input, 0); }
    void TrackInputLatest(int input) override { SetInputTrackingMode(input, 3); }
    bool IsInputTracking(int input) const override;
    void SetInputTrackingMode(int input, int mode) override;
    int GetInputTrackingMode(int input) const override;
    void SetAllInputTrackingMode(int mode) override;
    int GetAllInputTrackingMode() const override { return m_allInputTrackingMode; }
    bool IsInputSourceLive(int input) const override;
    bool InputHasSource(int input) const override;
    bool IsInputConnected(int input) const override;
    bool IsInputSourceStatic(int input) const override;
    bool IsInputMonotonic(int input) const override;
    int GetInputDisplayRange(int input, ZDataValue& low, ZDataValue& high) const override;
    int GetInputDataRange(int input, ZDataValue& low, ZDataValue& high) const override;
    int GetInputStatsRange(int input, ZDataValue& low, ZDataValue& high) const override;
    void GetRecoverableToken(ZDataToken& token, int input) const override;
    void GetInputToken(ZDataToken& token, int input) const override;
    void GetInputDataToken(ZDataToken& token, int input) const override;
    void GetInputSourceToken(ZDataToken& token, int input) const override;

    int SetInputUnit(int input, int unit) override;
    void GetInputUnitName(int input, QString& text) const override;
    int GetInputUnit(int input) const override;
    void FormatInputValue(QString& text, int input, const ZDataValue& value,
                          int options) const override;
    void FormatInputText(QString& text, int input, int index, int options) const override;
    void GetInputUnitText(QString& text, int input, int options) const override;
    bool GetInputSymbol(int input, ZDataSymbol& symbol) const override;
    int GetInputSmoothing(int input) const override;
    void SetInputNumberFormatter(int input, const ZNumberFormatter& formatter) override;
    ZNumberFormatter GetInputNumberFormatter(int input) const override;
    ZNumberFormatter GetInputSourceNumberFormatter(int input) const override;
    void ResetInputNumberFormatter(int input) override;
    bool IsInputUsingDefaultFormat(int input) const override;

    void GetInputStatsValues(ZDataStatsValues& values, int input) const override;
    bool GetInputStats(int input, QList<ZPhysicalQuantity>& values) override;
    void RaiseInputStats(int input) override;
    void RefreshInputStats(int input) override;
    void DisableStatistics() override;
    void SetInputStatsOption(int input, bool includeFlagged) override;

    bool IsInputSingleValue(int input) const override;
    bool IsInputNotMeasurement(int input) const override;
    int SetInputOffset(int input, double offset) override;
    int AddInputOffset(int input, double offset) override;
    bool IsInputPlain(int input) const override;
    double GetInputOffset(int input) const override;
    bool IsInputDateTimeSource(int input) const override;
    double GetInputTimeOffset(int input) const override;
    int GetInputSourceType(int input) const override;
    ZData::ISensorMeasurement* GetInputSensorMeasurement(int input) const override;
    ZData::IDataMeasurement* GetInputCalculationMeasurement(int input) const override;
    ZData::IDataMeasurement* GetInputUserEnteredMeasurement(int input) const override;
    ZDataSource* GetInputSourceRecord(int input) const override;
    ZData::ISingleValueDataSource* GetInputSingleValueSource(int input) const override;
    ZData::IDataSource* GetInputSource(int input) const override;
    ZData::IDataInfo* GetInputDataSet(int input) const override;
    void SaveInputAt(int input, QDomElement& element) const override;
    void LoadInputAt(int input, const QDomElement& element) override;

    void ResetInputErrorOptions(int input) override;
    double GetInputErrorAt(int input, int pointIndex, int side) const override;
    double GetInputSourceErrorValue(int input, int mode, int side) const override;
    double GetInputErrorValue(int input, int side) const override;
    void SetInputErrorValue(int input, int side, double value) override;
    void GetInputErrorToken(ZDataToken& token, int input, int side) const override;
    void SetInputErrorToken(int input, int side, const ZDataToken& token) override;
    void GetInputSourceErrorToken(ZDataToken& token, int input, int side) const override;
    std::int32_t GetInputSourceErrorMode(int input) const override;
    std::int32_t GetInputErrorMode(int input) const override;
    void SetInputErrorMode(int input, std::int32_t mode) override;
    void GetInputErrorColumnText(QString& text, int input, int side) const override;
    void GetInputErrorText(QString& text, int input) const override;
    void SetInputErrorNumberFormatter(int input, const ZNumberFormatter& formatter) override;
    void SetInputErrorBarsShown(int input, bool shown) override;
    bool AreInputErrorBarsShown(int input) const override;

    void HoldUpdates() override { m_updatesHeld = true; }
    void ReleaseUpdates() override;
    void CatchUp() override;
    int GetLastIndex() const override { return m_lastIndex; }
    void DumpTree(ZData::IBundleTreeWriter& tree, int parent) const override;
    void DumpBundles(ZData::IBundleTreeWriter& tree,
                     const QList<ZData::IDataBundle*>& bundles) const override;

    void SetSelectionScope(const QUuid& scopeId) override;
    void CreateAllSelection(ZSelection& selection, int input) override;
    void CreateRangeSelection(ZSelection& selection, int input, double begin, double end) override;
    void CreateIndexSelection(ZSelection& selection, int input, int begin, int end) override;
    void UpdateSelection(int input, ZSelection& selection, bool notify) override;
    void DeleteSelection(int input, const QUuid& selectionId) override;
    int GetSelectionCount(int input) const override;
    void GetSelections(std::vector<ZSelection>& selections, int input) const override;
    bool IsPointSelected(int index, int input) const override;
    bool HasActiveSelection(int input) const override;
    QUuid GetSelectionScopeId() const override { return m_selectionScopeId; }
    void ChooseIndependentInput() override {}

    // Inputs and binding -------------------------------------------------------------------------
    // Binds the input to the source and a data set: the given id (useGivenId) or the one
    // ChooseDataSet picks. follow: the repository replaced the source; the adapters stay.
    virtual void BindInput(ZDataInput* input, ZData::IDataSource* source, const QUuid& dataSetId,
                           bool useGivenId, bool raiseEvents, bool follow = false,
                           bool extra = false);
    virtual void RemoveInput(int input);
    // The bundle's own time (1), date-time (2), index (3) or wavelength (4) axis, made when
    // missing.
    virtual ZData::IDataSource* GetOwnedSource(int kind);
    QUuid ChooseDataSet(ZDataInput* input, ZData::IDataSource* source, const QUuid& requested,
                        bool follow) const;
    QUuid ChooseErrorDataSet(int input, int side, const ZDataToken& token);
    ZDataInput* FindInputForToken(const ZDataToken& token, int matchLevel) const;
    // The entry the first manual sampling target of one of the inputs' sources names; -1 for
    // none.
    int ManualTargetIndex() const;
    ZDataInput* GetIndependentInput() const { return m_independentInput.get(); }
    bool HasOwnedClockSource() const;
    // Hands one of the bundle's own axes to the repository for removal; the bundle forgets it.
    // Sources the bundle does not own stay.
    void ReleaseOwnedSource(ZData::IDataSource* source);
    bool AnyInputConnected() const;
    void ApplyReadMode();
    qint32 ReadMode() const;
    // Sets the unit of the input's unit converter; 0.
    int SetUnitOfInput(ZDataInput* input, int unit);
    void ReleaseAllInputStatistics();
    void ClearOwner() { m_owner = nullptr; }
    ZData::IDataBundleOwner* GetOwner() const { return m_owner; }
    // A new adapter from its description; null for a type without one here.
    static ZDataAdapter* CreateAdapter(const AdapterChangeRequest& option);
    void SaveInput(const ZDataInput* input, QDomElement& element) const;
    void LoadInput(ZDataInput* input, const QDomElement& element);

    // Alignment --------------------------------------------------------------------------------
    void ResolveAlignment();
    void SelectReferenceInput();
    ZDataInput* FindReferenceInput() const;
    void MarkAlignedInputs();
    void Rebuild(qint32 reason, qint32 secondReason = 0, bool announce = false);
    int GetEffectiveAlignmentMode() const { return m_effectiveAlignmentMode; }
    int GetCountedInputs() const { return m_countedInputs; }
    ZDataInput* GetReferenceInput() const { return m_referenceInput; }

    // Change processing ------------------------------------------------------------------------
    void QueueChange(quint32 first, quint32 last, qint32 kind, qint32 reason,
                     qint32 resetIndex = -1, quint32 flags = 0);
    void ClearChangeQueue();
    void ProcessStep();
    void FlushChanges();
    // Once the change queue is drained: the inputs' statistics held back while it was not.
    void AnnounceHeldStatistics();
    const std::list<std::unique_ptr<ChangeRecord>>& GetChangeQueue() const { return m_queue; }
    ZTimer& GetProcessingTimer() const { return *m_processingTimer; }
    // Milliseconds one aligned step may work before it yields.
    void SetTimeBudget(double milliseconds) { m_timeBudget = milliseconds; }
    double GetTimeBudget() const { return m_timeBudget; }
    int GetLastReportedIndex() const { return m_lastReportedIndex; }
    // True while a change that re-aligned the inputs (a rebuild or an overlapping change) is
    // announced.
    bool IsRealigning() const { return m_realigning; }
    bool AreAllInputsCleared() const { return m_allInputsCleared; }
    bool IsInputResetSet() const { return m_inputReset; }
    int GetMaxInputCount(bool committed = false) const;

    // Deferred tasks and interpolation ---------------------------------------------------------
    // Task kinds: 1 announce a selection change, 2 the same collapsed with an equal waiting
    // task, 3 let the interpolation controller go.
    enum TaskKind : qint32 {
        AnnounceTask = 1,
        AnnounceUniqueTask = 2,
        ReleaseInterpolationTask = 3
    };
    void QueueTask(qint32 kind, std::unique_ptr<ZEventArgs> args);
    void QueueTaskUnique(qint32 kind, std::unique_ptr<ZEventArgs> args);
    ZTimer& GetTaskTimer() const { return *m_taskTimer; }
    int GetTaskCount() const { return int(m_tasks.size()); }
    void RequestInterpolation(qint32 method, ZDataInput* yInput, ZDataInput* xInput,
                              const ZDataValue& x);
    void CancelInterpolation();

    // Selections -------------------------------------------------------------------------------
    // A new selection's id for input i in the bundle's scope; null without a scope or input.
    QUuid CreateInputSelectionId(int input, bool quiet);
    ZSelectionSet* FindInputSelectionSet(const ZDataInput* input) const;
    // Where the input's selection set lives; false when the input has no selection adapter.
    bool FindInputSelectionLocation(const ZDataInput* input, ZSelectionLocation& location) const;
    static void UnionIndexRange(qint32& first, qint32& last, const ZSelection& selection,
                                const ZSelection& old);
    void OnSelectionAdded(ZSelectionScope& scope, ZData::ZSelectionEventArgs& args);
    void OnSelectionUpdated(ZSelectionScope& scope, ZData::ZSelectionUpdatedEventArgs& args);
    void OnSelectionActivationChanged(ZSelectionScope& scope, ZData::ZSelectionEventArgs& args);
    void OnSelectionRemoved(ZSelectionScope& scope, ZData::ZSelectionEventArgs& args);

    // Point search, deletion, exclusion and recovery ---------------------------------------------
    struct DeletionRequest {
        qint32 input = 0;
        qint32 first = 0;
        qint32 last = 0;
        bool bundleIndices = false;
    };
    // A change that can be undone: the column, the transaction, the selections' record.
    struct ChangeItem {
        ZDataToken token;
        QUuid transactionId;
        QUuid selectionRecordId;
        qint32 result = 0;
    };
    struct ChangeGroup {
        QUuid id;
        QVector<ChangeItem> items;
    };
    struct RangeRecord {
        qint32 input = 0;
        qint32 first = 0;
        qint32 last = 0;
        bool excluded = false;
    };
    static constexpr quint32 kSearchBlock = 100000;
    int DeletePoints(const QVector<DeletionRequest>& requests);
    int DeleteInputRange(int input, int first, int last);
    int DeleteInputRangeRecoverable(int input, int first, int last);
    int ExcludeRange(ZDataInput* input, qint32 first, qint32 last, QVector<ChangeItem>& out);
    int IncludeRange(ZDataInput* input, qint32 first, qint32 last, QVector<ChangeItem>& out);
    int IncludeAllOfInput(ZDataInput* input, QVector<ChangeItem>& out);
    int ExcludeSelectedRanges(ZDataInput* input, QVector<ChangeItem>& out);
    int IncludeAllInputs();
    int UndoIncludeAll();
    int RecoverLastDeletion();
    // A group of the include-all stack; nothing for an empty vector.
    void PushIncludeGroup(QVector<ChangeItem> items);
    bool InputHasExcludedPoints(int input) const;
    bool AnyInputHasExcludedPoints() const;
    bool InputHasExcludedPointsIn(int input, qint32 first, qint32 last) const;
    bool InputHasIncludedPointsIn(int input, qint32 first, qint32 last) const;
    void CollectSelectedRanges(const ZDataInput* input, QVector<RangeRecord>& out,
                               bool internalOnly) const;
    // Nothing when a read fails.
    void CollectExcludedRanges(const ZDataInput* input, QVector<RangeRecord>& out) const;
    int GetDeletionGroupCount() const { return int(m_deletionStack.size()); }
    int GetIncludeGroupCount() const { return int(m_includeStack.size()); }

    // Listeners ------------------------------------------------------------------------------
    int FindListener(qint32 kind, qint32 input) const;
    void SuspendListener(qint32 kind, qint32 input);
    void ResumeListener(qint32 kind, qint32 input);
    void RemoveRecoverableListener(ZRecoverableDataListener& listener);
    int GetListenerCount() const { return int(m_listeners.size()); }

protected:
    // The face's events, raised with the bundle as sender while they have subscribers; those
    // for data, units, statistics, formatters and adapters stay silent while the bundle loads
    // or rebinds an input.
    void RaiseBundleDataChanged(ZData::ZBundleDataChangedEventArgs& args);
    void RaiseInputBaseUnitChanged(ZData::ZInputUnitChangedEventArgs& args);
    void RaiseInputUnitChanged(ZData::ZInputUnitChangedEventArgs& args);
    void RaiseInputDataSetFollowed(ZData::ZInputDataSetChangedEventArgs& args);
    void RaiseInputDataSetDeleted(ZData::ZInputDataSetDeletedEventArgs& args);
    void RaiseInputDataSetRestored(ZData::ZInputDataSetChangedEventArgs& args);
    void RaiseInputDataSourceAssigned(ZData::ZInputDataSourceChangedEventArgs& args);
    void RaiseInputDataSourceCleared(ZData::ZInputDataSourceChangedEventArgs& args);
    void RaiseInputDataSetAssigned(ZData::ZInputDataSetChangedEventArgs& args);
    void RaiseInputDataSetCleared(ZData::ZInputDataSetChangedEventArgs& args);
    void RaiseInputDataSourceDeleted(ZData::ZInputDataSourceDeletedEventArgs& args);
    void RaiseInputDataSourceRestored(ZData::ZInputDataSourceChangedEventArgs& args);
    void RaiseInputDataSourceTypeChanging(ZData::ZInputDataSourceTypeChangingEventArgs& args);
    void RaiseInputDataSourceChanged(ZData::ZInputDataSourceChangedEventArgs& args);
    void RaiseInputDataSourceReplaced(ZData::ZInputDataSourceReplacedEventArgs& args);
    void RaiseInputDataSetChanged(ZData::ZInputDataSetChangedEventArgs& args);
    void RaiseInputDataStats(ZData::ZDataStatsEventArgs& args);
    void RaiseInputNumberFormatterChanged(ZData::ZInputNumberFormatterChangedEventArgs& args);
    void RaiseInputAdapterChanged(ZData::ZInputAdapterChangedEventArgs& args);
    void RaiseErrorOptionsChanged(ZData::ZErrorOptionsChangedEventArgs& args);
    virtual void RaiseSelectionAdded(ZData::ZSelectionEventArgs& args);
    virtual void RaiseSelectionUpdated(ZData::ZSelectionUpdatedEventArgs& args);
    virtual void RaiseSelectionActivated(ZData::ZSelectionEventArgs& args);
    virtual void RaiseSelectionDeactivated(ZData::ZSelectionEventArgs& args);
    virtual void RaiseSelectionRemoved(ZData::ZSelectionEventArgs& args);
    virtual void OnSelectionsNeedUpdate() {}
    // The x/y and n-input bundles announce a selection once for every input showing its column.
    virtual bool AnnouncesSelectionsPerInput() const { return false; }
    void AnnounceDeletion();
    void RaiseInterpolatedValuesResult(ZData::ZInterpolatedValuesResultArgs& args);

    virtual void OnInputSourceReplaced(ZDataInput& input, ZData::IDataSource* oldSource,
                                       bool follow, bool extra);
    virtual void OnInputDataSetReplaced(ZDataInput& input, ZData::IDataInfo* oldDataSet);

    // Keeps a computed result as snapshot data of the source (type 1 histogram, 2 FFT): the pair
    // of snapshot measurements is made on the first store, each store adds a data set named by
    // the template with the run number. Offset is added to the x values; the conversions are
    // undone before storing, so that the values are kept in the source's base unit.
    int StoreResultAsSnapshot(QUuid& dataSetId, qint32 type, qint32 runNumber,
                              const QString& nameTemplate, ZDataSource* source, double offset,
                              ZDataInput* yInput, ZDataInput* xInput,
                              const ZUnitConversion* yConversion,
                              const ZUnitConversion* xConversion);

    // The first statement of every kind's destructor: stops the timers and lets go of
    // everything outside the bundle.
    void Dispose();
    // Used by the kinds' destructors.
    void RemoveAllInputs();
    ZDataInput* CreateInput();
    ZDataInput* InputAt(int input) const;
    QUuid FindPartnerDataSet(ZDataInput* input, ZData::IDataSource* newSource) const;
    // The caption of a unit converter's unit (base: its base unit).
    static QString UnitText(ZDataAdapter* converter, bool base);
    void UpdateTimeOffsetAdapter(ZDataInput* input);
    void AttachSelectionAdapter(ZDataInput* input);
    void DetachSelectionAdapter(ZDataInput* input);
    // The interpolation controller is made by the kinds that interpolate.
    ZInterpolationController* GetInterpolationController() const { return m_interpolation.get(); }
    void SetInterpolationController(std::unique_ptr<ZInterpolationController> controller);
    bool IsEventSuppressed() const { return m_eventSuppression; }
    bool IsClosing() const { return m_closing; }

    // Steps of processing.
    ChangeRecord* PrepareHeadRecord();
    void PopRecord(ChangeRecord* record);
    void ProcessUnaligned(bool commonRange);
    void ProcessAligned(bool gaps, bool commonRange);

    // An input that is not frozen and whose data set is being recorded.
    static bool IsInputLive(const ZDataInput* input);

private:
    // Keeps the owner's readers away from the inputs over a change the bundle makes itself.
    class InputReadersHold {
    public:
        explicit InputReadersHold(ZDataBundle& bundle) : m_bundle(bundle)
        {
            m_bundle.HoldInputReaders(true);
        }
        ~InputReadersHold() { m_bundle.HoldInputReaders(false); }
        InputReadersHold(const InputReadersHold&) = delete;
        InputReadersHold& operator=(const InputReadersHold&) = delete;

    private:
        ZDataBundle& m_bundle;
    };

    // A record raises the data-changed event with the flags of the record.
    void Announce(qint32 first, qint32 last, qint32 previousLast, qint32 changeType,
                  const ChangeRecord& record);
    void TruncateAll(qint32 after);
    void SetAllInputsReadMode(bool ignoreBurstMode);
    void ResetInterpolationFor(ZDataInput* input);
    // Stand-ins of the work that comes with selections and previews.
    void CancelInterpolationFor(ZDataInput* input);
    void ApplyInputSelectionSet(ZDataInput* input);
    void SubscribeSelectionScope(bool subscribe);
    void UpdateInputPreview(ZDataInput* input);
    void RemovePreviewAdapters();
    void RemoveInputPreview(ZDataInput* input);
    bool NoInputHasPreview() const;
    // Steps of the collection preview.
    void UpdateManualPreviews();
    void UpdatePreStartPreview(ZDataInput* input);
    bool ManualPreviewOption(ZDataInput* input, AdapterChangeRequest& option);
    bool PreStartPreviewOption(ZDataInput* input, AdapterChangeRequest& option) const;
    void ReplaceInputPreview(ZDataInput* input, const AdapterChangeRequest& option);
    qint32 UnlinkPreviewAdapter(ZDataInput& input);
    // Takes the input's preview out of its chain and its error inputs' chains; true when it had
    // one. The caller has the statistics counted again.
    bool DropInputPreview(ZDataInput& input);
    void SetManualPreviewValue(const ZDataToken& token, qint32 index);
    // While values are kept by hand: every preview starts after the rows all inputs have kept,
    // and the entered columns show the entry being kept.
    void PlaceManualPreviews();
    bool IsInputOfCurrentRun(const ZDataInput* input) const;
    void DropQueuedChanges(bool keepFromReset);

    ZUnitConverterAdapter* FindUnitConverter(ZDataInput* input) const;
    void AdjustUnitConverter(ZDataInput* input);
    std::unique_ptr<QDomDocument> SaveInputState(const ZDataInput* input) const;
    ZRecoverableDataListener* AppendListener(std::unique_ptr<ZRecoverableDataListener> listener);
    void BindToCurrentDataSet(ZDataInput& input);
    ZDataInput* ListenerInput(const ZRecoverableDataListener& listener) const;
    int GetMaxLastIndex() const;
    bool DoesChainHaveAdapter(const ZDataInput* input, qint32 type) const;
    void DumpInput(ZData::IBundleTreeWriter& tree, const ZDataInput& input, int parent) const;

    // Repository and timer events.
    void OnProcessingTimer(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void OnCollectionStateChanged(ZData::IRepository& repository,
                                  ZData::DataCollectionEventArgs& args);
    void OnCollectionStopped(ZData::IRepository& repository, ZData::DataCollectionEventArgs& args);
    void OnManualSamplingTargetsChanged(ZData::IRepository& repository,
                                        const ZData::ManualSamplingTargetsChangedEventArgs& args);
    void OnOwnedSourceDeleted(ZData::IDataSource* source, ZData::ZDataSourceDeletedEventArgs& args);
    void FollowRepository(bool follow);

    struct Task {
        qint32 kind = 0;
        std::unique_ptr<ZEventArgs> args;
    };
    void OnTaskTimer(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void RunTask(Task& task);
    void ClearTasks();
    template <typename Args>
    void RaiseSelectionEvent(ZData::ZBundleEvent<Args>& event, Args& args);
    template <typename Edit>
    int RecordedEdit(ZDataInput* input, QVector<ChangeItem>& out, Edit edit);
    void OnInterpolationFinished(ZInterpolationController* controller);
    void OnValuesInterpolated(ZInterpolationController* controller,
                              ZData::ZInterpolatedValuesResultArgs& args);

    int FindNearestSorted(const ZDataInput& input, const ZDataValue& target, bool upward,
                          ZDataValue& value, QString& text, int& found, bool& more) const;
    int FindNearestLinear(const ZDataInput& input, const ZDataValue& target, bool upward,
                          ZDataValue& value, QString& text, int& found, bool& more) const;

    std::vector<std::unique_ptr<ChangeGroup>> m_deletionStack;
    std::vector<std::unique_ptr<ChangeGroup>> m_includeStack;
    QUuid m_selectionScopeId;
    std::unique_ptr<ZInterpolationController> m_interpolation;
    std::unique_ptr<ZTimer> m_taskTimer;
    std::list<Task> m_tasks;
    QUuid m_bundleId;
    double m_alignmentTolerance = kAlignmentTolerance;
    std::vector<std::unique_ptr<ZDataInput>> m_inputs;
    std::unique_ptr<ZDataInput> m_independentInput;
    QList<ZData::IDataSource*> m_ownedSources;
    qint32 m_genericTokenMode = 1;
    qint32 m_samplingOption = 0;
    qint32 m_burstMode = 0;
    bool m_allInputsCleared = true;
    bool m_inputReset = false;
    qint32 m_allInputTrackingMode = 3;
    bool m_updatesSuspended = false;
    bool m_clearingInputs = false;
    bool m_previewEnabled = false;
    bool m_countTimeInput = false;
    qint32 m_previewLength = 0;
    // The repository's collection state, as the collection events leave it.
    qint32 m_recordingMode = 0;
    qint32 m_previousRecordingMode = 0;
    double m_duration = 0.0;
    bool m_windowFlag = false;
    QUuid m_runId;
    QVector<ZData::SamplingTarget> m_manualTargets;
    // The input a manual-sampling target puts its current value into, and the target's index.
    ZDataToken m_manualToken;
    qint32 m_manualIndex = -1;
    qint32 m_alignmentMode = 1;
    qint32 m_effectiveAlignmentMode = 1;
    qint32 m_rangeMode = 1;
    std::unique_ptr<ZTimer> m_processingTimer;
    ZStopwatch m_stopwatch;
    double m_timeBudget = kTimeBudgetMs;
    // Where the aligned inputs' read windows stood when the last aligned step ended.
    std::vector<ZAlignedWindowState> m_alignedWindows;
    qint32 m_count = 0;
    qint32 m_countedInputs = 0;
    bool m_processing = false;
    bool m_updatesHeld = false;
    bool m_drained = true;
    qint32 m_lastReportedIndex = -1;
    bool m_realigning = false;
    qint32 m_lastIndex = -1;
    ZDataInput* m_referenceInput = nullptr;
    std::list<std::unique_ptr<ChangeRecord>> m_queue;
    bool m_fullRead = false;
    std::vector<std::unique_ptr<ZRecoverableDataListener>> m_listeners;
    bool m_followNewRuns = true;
    bool m_followCalibrationRuns = false;
    bool m_eventSuppression = false;
    bool m_frozen = false;
    bool m_statisticsDisabled = false;
    ZData::IDataBundleOwner* m_owner;
    bool m_changesWhileCollecting = false;
    bool m_inputsWereReset = false;
    bool m_closing = false;
    bool m_disposed = false;
    // Nested holds of the inputs' readers.
    int m_inputReaderHolds = 0;
};

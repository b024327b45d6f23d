// What everything outside the bundle classes sees of a data bundle: its inputs under one common
// point index, their bindings, units, texts, statistics, error values, selections and adapters,
// the settings of alignment and processing, the events that announce changes, and what the
// one-input, two-input, histogram and curve-fit kinds add.
#pragma once

#include "data/bundles/curve_fit_function.h"
#include "data/bundles/input_number_formatter_event.h"
#include "data/bundles/selection.h"
#include "foundation/adapter_change_request.h"
#include "foundation/data_stats_values.h"
#include "foundation/data_token.h"
#include "foundation/data_value.h"
#include "foundation/events.h"
#include "foundation/message_queue.h"
#include "foundation/number_formatter.h"
#include "foundation/savable.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QVector>

#include <cstdint>
#include <vector>

class QDomElement;
class ZDataSource;
class ZDataSymbol;
class ZDataAdapter;
class ZPhysicalQuantity;
class ZTextValue;

namespace ZData {

class IDataBundle;
class IDataInfo;
class IDataMeasurement;
class IDataSource;
class ISensorMeasurement;
class ISingleValueDataSource;
class ZDataStatsEventArgs;
class ZFindNearestPointEventArgs;
class ZInterpolatedValuesResultArgs;

class ZDataBundleDeletedEventArgs : public ZEventArgs {
public:
    IDataBundle* Bundle = nullptr;
};

class ZBundleDataChangedEventArgs : public ZEventArgs {
public:
    enum ChangeType : std::int32_t {
        PointsChanged = 1,
        AdapterOptionChanged = 3,
        PointsRemoved = 4,
        BurstCompleted = 8,
    };

    std::int32_t FirstIndex = 0;
    std::int32_t LastIndex = 0;
    // The bundle's last index before the change.
    std::int32_t PreviousLastIndex = 0;
    std::int32_t ChangeKind = PointsChanged;
    // The kind of the processed record (1 an input's data, 2-9 a rebuild's reason) and its
    // reason (for kind 1: 1 appended, 3 changed, 4 removed, 8 a burst completed).
    std::int32_t RecordKind = 0;
    std::int32_t RecordReason = 0;
    bool Flag = false;
};

class ZErrorOptionsChangedEventArgs : public ZEventArgs {
public:
    std::int32_t Input = 0;
    bool ErrorBarsShown = false;
    bool ValueChanged = false;
    std::int32_t Side = 0;
    double Value = 0.0;
    std::int32_t ErrorMode = 0;
};

// An input's data source was deleted; Recoverable when it may come back.
class ZInputDataSourceDeletedEventArgs : public ZEventArgs {
public:
    std::int32_t Input = 0;
    IDataSource* Source = nullptr;
    bool Recoverable = false;
};

// An input's source is being replaced by one of another type; the new data-set id comes first.
class ZInputDataSourceTypeChangingEventArgs : public ZEventArgs {
public:
    std::int32_t Input = 0;
    IDataSource* OldSource = nullptr;
    IDataSource* NewSource = nullptr;
    QUuid NewDataSetId;
    QUuid OldDataSetId;
};

class ZInputDataSourceChangedEventArgs : public ZEventArgs {
public:
    std::int32_t Input = 0;
    IDataSource* NewSource = nullptr;
    IDataSource* OldSource = nullptr;
};

class ZInputDataSourceReplacedEventArgs : public ZInputDataSourceChangedEventArgs {
public:
    bool Flag = false;
};

// An input's data set: its id (null for none) and the data sets before and after.
class ZInputDataSetChangedEventArgs : public ZEventArgs {
public:
    std::int32_t Input = 0;
    QUuid DataSetId;
    IDataInfo* NewDataSet = nullptr;
    IDataInfo* OldDataSet = nullptr;
};

class ZInputDataSetDeletedEventArgs : public ZEventArgs {
public:
    std::int32_t Input = 0;
    QUuid DataSetId;
    IDataInfo* DataSet = nullptr;
    bool Recoverable = false;
};

class ZInputUnitChangedEventArgs : public ZEventArgs {
public:
    std::int32_t Input = 0;
    std::int32_t OldUnit = 0;
    std::int32_t NewUnit = 0;
};

// An adapter of an input's chain was added, removed or changed; the records carry the first two
// values of the adapter's description before and after.
class ZInputAdapterChangedEventArgs : public ZEventArgs {
public:
    std::int32_t Input = 0;
    std::int32_t AdapterType = 0;
    AdapterChangeRequest Before;
    AdapterChangeRequest After;
};

class ZSelectionEventArgs : public ZEventArgs {
public:
    ZSelection NewSelection;
    ZSelection OldSelection;
};

class ZSelectionUpdatedEventArgs : public ZSelectionEventArgs {
public:
    ZSelectionUpdateInfo UpdateInfo;
};

// Every event of a bundle has the bundle's interface as sender.
template <typename Args>
using ZBundleEvent = ZEvent<IDataBundle&, Args&>;

// Receives the nodes of a bundle's diagnostic tree: each node gets a text and a kind, and hangs
// below a parent node (-1 for a root); AddNode answers the new node's number.
class IBundleTreeWriter {
public:
    virtual ~IBundleTreeWriter() = default;
    virtual int AddNode(int column, int kind, const QString& text, int parent) = 0;
};

// Input i means the i-th input. An index that names no input is answered with the data access
// result code 6, false, 0, null, an empty token or an empty text; an input without data
// connection with 8. Save and Load write and read the bundle's settings and input bindings.
class IDataBundle : public ISavable {
public:
    ~IDataBundle() override = default;

    virtual QUuid GetBundleId() const = 0;
    virtual bool IsEmpty() const = 0;
    // Every input whose source exists reports ready.
    virtual bool AreAllInputSourcesReady() const = 0;
    // 1 unaligned, 2 aligned with gaps, 3 aligned with interpolation.
    virtual int GetAlignmentMode() const = 0;
    virtual void SetAlignmentMode(int mode) = 0;
    // 1: the bundle ends with its shortest input; other values: every input runs to its end.
    virtual int GetRangeMode() const = 0;
    virtual void SetRangeMode(int mode) = 0;
    virtual int GetGenericTokenMode() const = 0;
    virtual void SetGenericTokenMode(int mode) = 0;
    // matchLevel: the repository's token test flags (48 same data set, 16 same source, 1 same
    // kind).
    virtual bool HasInputForToken(const ZDataToken& token, int matchLevel) const = 0;
    // Writes the unit of the input the token names into the token; false when none matches.
    virtual bool StampTokenUnit(ZDataToken& token) const = 0;
    // Tracking mode 0 (stay on the bound data sets) or 3 (follow the newest) for every input.
    virtual void SetInputsFixed(bool fixed) = 0;
    virtual bool IsTrackingLatest() const = 0;
    // The integer option (default 1): whether the inputs follow new runs of their measurement.
    virtual void SetOption(int option) = 0;
    // The flag (default false): only calibration runs are followed.
    virtual void SetOptionFlag(bool flag) = 0;
    virtual int GetOption() const = 0;
    // Meaningful only while BundleDataChanged is raised: the change was made while collecting,
    // or follows rebuilt input references.
    virtual bool ChangesWhileCollecting() const = 0;
    virtual bool InputsWereReset() const = 0;
    virtual void SetFrozen(bool frozen) = 0;
    virtual bool IsFrozen() const = 0;
    // The collection preview while recording by hand or before a start condition.
    virtual void SetPreviewLength(int length) = 0;
    virtual int GetPreviewLength() const = 0;
    virtual void SetPreviewEnabled(bool enabled) = 0;
    virtual bool IsPreviewEnabled() const = 0;
    // With a time input, the preview is shown only while this flag is set.
    virtual void SetUserFlag(bool flag) = 0;
    virtual bool GetUserFlag() const = 0;
    // Every input reads whole data sets rather than what collection has committed.
    virtual void SetForceReadMode2(bool force) = 0;
    virtual bool GetForceReadMode2() const = 0;
    // Some input's data set is being recorded into / replayed.
    virtual bool IsAnyInputLive() const = 0;
    virtual bool IsAnyInputReplaying() const = 0;

    // Reads of input i, at its own point indices.
    virtual int GetInputValueText(int input, int index, ZTextValue& text) const = 0;
    virtual int GetInputValue(int input, int index, ZDataValue& value) const = 0;
    virtual int GetInputValues(int input, int first, int& count,
                               QVector<ZDataValue>& values) const = 0;
    virtual int GetInputValuesBlock(int input, int first, int& count,
                                    std::vector<ZDataValue>& values) const = 0;
    // Number of points; -1 when not known.
    virtual int GetCount() const = 0;
    virtual int GetInputPointCount(int input) const = 0;
    // The point of input i whose value lies nearest to the target above it (upward) or below it;
    // more tells whether a further step that way finds another value.
    virtual int FindNearestValue(int input, const ZDataValue& target, bool upward,
                                 ZDataValue& value, QString& text, int& index,
                                 bool& more) const = 0;
    // Processing waits from SuspendUpdates; ResumeUpdates rebuilds.
    virtual void SuspendUpdates() = 0;
    virtual void ResumeUpdates() = 0;

    // Inputs and their bindings.
    // A new input bound to the token; its index, or -1 when the token names no usable source.
    virtual int AddInput(const ZDataToken& token) = 0;
    virtual void RemoveInputAndRebuild(int input) = 0;
    virtual int GetInputCount() const = 0;
    // Rebinds input i to the measurement the token names and takes the token's unit (unless it
    // is -1); nothing when i is out of range.
    virtual void SetInputToken(int input, const ZDataToken& token) = 0;
    virtual void ClearInput(int input) = 0;
    // The chain takes the adapter. 0, or the input count when i is out of range.
    virtual int AddAdapterToInput(int input, ZDataAdapter* adapter) = 0;
    // Adds, removes or sets an adapter of input i's chain; false when i is out of range or the
    // request cannot be carried out.
    virtual bool SetInputAdapterOption(int input, const AdapterChangeRequest& option) = 0;
    // The description of input i's adapter of that type; false without one.
    virtual bool GetInputAdapterOption(int input, qint32 adapterType,
                                       AdapterChangeRequest& option) const = 0;
    virtual void SetInputSource(int input, const QUuid& sourceId) = 0;
    virtual void SetInputDataSet(int input, const QUuid& dataSetId) = 0;
    virtual bool IsInputUnbound(int input) const = 0;
    virtual bool IsInputSourceReady(int input) const = 0;
    // Input i stays on the data set it is bound to (tracking mode 0) / follows the newest (3).
    virtual void LockInputDataSet(int input) = 0;
    virtual void TrackInputLatest(int input) = 0;
    virtual bool IsInputTracking(int input) const = 0;
    virtual void SetInputTrackingMode(int input, int mode) = 0;
    virtual int GetInputTrackingMode(int input) const = 0;
    virtual void SetAllInputTrackingMode(int mode) = 0;
    virtual int GetAllInputTrackingMode() const = 0;
    virtual bool IsInputSourceLive(int input) const = 0;
    virtual bool InputHasSource(int input) const = 0;
    // The input's chain reads a data set (or index or frequency values).
    virtual bool IsInputConnected(int input) const = 0;
    virtual bool IsInputSourceStatic(int input) const = 0;
    virtual bool IsInputMonotonic(int input) const = 0;
    // Low and high of input i in the input's unit, both emptied first: the range the source is
    // shown in by default, the range of its data, the range of its statistics.
    virtual int GetInputDisplayRange(int input, ZDataValue& low, ZDataValue& high) const = 0;
    virtual int GetInputDataRange(int input, ZDataValue& low, ZDataValue& high) const = 0;
    virtual int GetInputStatsRange(int input, ZDataValue& low, ZDataValue& high) const = 0;
    // Tokens of input i; the empty token when i is out of range or the input unbound. The
    // recoverable token names the data of an input that lost it while the loss can be undone.
    virtual void GetRecoverableToken(ZDataToken& token, int input) const = 0;
    virtual void GetInputToken(ZDataToken& token, int input) const = 0;
    // As GetInputToken, but an x-axis source is named by the repository's master of its kind.
    virtual void GetInputDataToken(ZDataToken& token, int input) const = 0;
    virtual void GetInputSourceToken(ZDataToken& token, int input) const = 0;

    // Units and texts.
    // 0, or the data access result code 6 when i is out of range.
    virtual int SetInputUnit(int input, int unit) = 0;
    virtual void GetInputUnitName(int input, QString& text) const = 0;
    // -1 when i is out of range or the input has no unit.
    virtual int GetInputUnit(int input) const = 0;
    // Option bit 4 decorates the text with the input's quick calculation.
    virtual void FormatInputValue(QString& text, int input, const ZDataValue& value,
                                  int options) const = 0;
    // The text of input i's point at that index.
    virtual void FormatInputText(QString& text, int input, int index, int options) const = 0;
    virtual void GetInputUnitText(QString& text, int input, int options) const = 0;
    virtual bool GetInputSymbol(int input, ZDataSymbol& symbol) const = 0;
    // The smoothing window of input i; 0 without smoothing.
    virtual int GetInputSmoothing(int input) const = 0;
    virtual void SetInputNumberFormatter(int input, const ZNumberFormatter& formatter) = 0;
    virtual ZNumberFormatter GetInputNumberFormatter(int input) const = 0;
    virtual ZNumberFormatter GetInputSourceNumberFormatter(int input) const = 0;
    virtual void ResetInputNumberFormatter(int input) = 0;
    virtual bool IsInputUsingDefaultFormat(int input) const = 0;

    // Statistics.
    // The statistics of input i as they stand; an empty record while none are computed.
    virtual void GetInputStatsValues(ZDataStatsValues& values, int input) const = 0;
    // The statistics of input i with the extremes counted afresh; false without statistics.
    virtual bool GetInputStats(int input, QList<ZPhysicalQuantity>& values) = 0;
    virtual void RaiseInputStats(int input) = 0;
    virtual void RefreshInputStats(int input) = 0;
    // Once per bundle: its inputs carry no statistics.
    virtual void DisableStatistics() = 0;
    // Input i gets statistics (unless frozen) that count flagged values or not.
    virtual void SetInputStatsOption(int input, bool includeFlagged) = 0;

    // What lies behind input i.
    virtual bool IsInputSingleValue(int input) const = 0;
    virtual bool IsInputNotMeasurement(int input) const = 0;
    // The offset of the dependent values of input i's data set, given in the input's unit;
    // Add adds to the present offset. A data access result code.
    virtual int SetInputOffset(int input, double offset) = 0;
    virtual int AddInputOffset(int input, double offset) = 0;
    virtual bool IsInputPlain(int input) const = 0;
    // The present offset of input i's data set, in the input's unit; 0 without one.
    virtual double GetInputOffset(int input) const = 0;
    // The input adds a date-time offset (seconds since the epoch) to relative times.
    virtual bool IsInputDateTimeSource(int input) const = 0;
    virtual double GetInputTimeOffset(int input) const = 0;
    virtual int GetInputSourceType(int input) const = 0;
    // The input's data source keeps one data set per run; false without source.
    virtual bool InputTracksRuns(int input) const;
    virtual ISensorMeasurement* GetInputSensorMeasurement(int input) const = 0;
    // The measurement of input i when it is a calculation / user-entered data.
    virtual IDataMeasurement* GetInputCalculationMeasurement(int input) const = 0;
    virtual IDataMeasurement* GetInputUserEnteredMeasurement(int input) const = 0;
    virtual ZDataSource* GetInputSourceRecord(int input) const = 0;
    virtual ISingleValueDataSource* GetInputSingleValueSource(int input) const = 0;
    // The data source bound to input i; null when there is none or i is out of range.
    virtual IDataSource* GetInputSource(int input) const = 0;
    virtual IDataInfo* GetInputDataSet(int input) const = 0;
    virtual void SaveInputAt(int input, QDomElement& element) const = 0;
    virtual void LoadInputAt(int input, const QDomElement& element) = 0;

    // Error bars of input i, side 0 (upper) or 1 (lower).
    virtual void ResetInputErrorOptions(int input) = 0;
    // The absolute error value of an input at a point.
    virtual double GetInputErrorAt(int input, int pointIndex, int side) const = 0;
    virtual double GetInputSourceErrorValue(int input, int mode, int side) const = 0;
    virtual double GetInputErrorValue(int input, int side) const = 0;
    virtual void SetInputErrorValue(int input, int side, double value) = 0;
    virtual void GetInputErrorToken(ZDataToken& token, int input, int side) const = 0;
    virtual void SetInputErrorToken(int input, int side, const ZDataToken& token) = 0;
    virtual void GetInputSourceErrorToken(ZDataToken& token, int input, int side) const = 0;
    virtual std::int32_t GetInputSourceErrorMode(int input) const = 0;
    // 1 a percentage of the value, 3 error columns.
    virtual std::int32_t GetInputErrorMode(int input) const = 0;
    virtual void SetInputErrorMode(int input, std::int32_t mode) = 0;
    virtual void GetInputErrorColumnText(QString& text, int input, int side) const = 0;
    virtual void GetInputErrorText(QString& text, int input) const = 0;
    virtual void SetInputErrorNumberFormatter(int input, const ZNumberFormatter& formatter) = 0;
    virtual void SetInputErrorBarsShown(int input, bool shown) = 0;
    virtual bool AreInputErrorBarsShown(int input) const = 0;

    // Processing.
    // While held nothing is processed; the release rebuilds.
    virtual void HoldUpdates() = 0;
    virtual void ReleaseUpdates() = 0;
    // Announces at once every point the inputs hold beyond those announced.
    virtual void CatchUp() = 0;
    // Every change has been processed.
    virtual bool IsUpToDate() const = 0;
    // The last common point index; -1 for none.
    virtual int GetLastIndex() const = 0;
    virtual void DumpTree(IBundleTreeWriter& tree, int parent) const = 0;
    // A root node "BundleSet" with the trees of the bundles below it.
    virtual void DumpBundles(IBundleTreeWriter& tree, const QList<IDataBundle*>& bundles) const = 0;

    // Selections.
    virtual void SetSelectionScope(const QUuid& scopeId) = 0;
    virtual void CreateAllSelection(ZSelection& selection, int input) = 0;
    virtual void CreateRangeSelection(ZSelection& selection, int input, double begin,
                                      double end) = 0;
    virtual void CreateIndexSelection(ZSelection& selection, int input, int begin, int end) = 0;
    virtual void UpdateSelection(int input, ZSelection& selection, bool notify) = 0;
    virtual void DeleteSelection(int input, const QUuid& selectionId) = 0;
    // Some input has a selection set with at least one selection.
    virtual bool HasSelections() const = 0;
    virtual int GetSelectionCount(int input) const = 0;
    virtual void GetSelections(std::vector<ZSelection>& selections, int input) const = 0;
    virtual bool IsPointSelected(int index, int input) const = 0;
    virtual bool HasActiveSelection(int input) const = 0;
    virtual QUuid GetSelectionScopeId() const = 0;

    // "BundleBurstMode": 0 normal, 1 bursts (announced when every input stopped), 2 a read
    // mode of its own while collecting.
    virtual void SetBurstMode(int mode) = 0;
    virtual int GetBurstMode() const = 0;
    // 0 one input, 1 x/y, 2 n inputs, 3 FFT, 4 curve fit, 5 histogram.
    virtual int GetBundleType() const = 0;
    // A two-input bundle binds input 0 to the independent measurement that input 1's data come
    // with; nothing for the other kinds.
    virtual void ChooseIndependentInput() = 0;

    ZBundleEvent<ZDataBundleDeletedEventArgs> DataBundleDeleted;
    ZBundleEvent<ZInputDataSourceDeletedEventArgs> InputDataSourceDeleted;
    ZBundleEvent<ZInputDataSourceTypeChangingEventArgs> InputDataSourceTypeChanging;
    ZBundleEvent<ZInputDataSourceChangedEventArgs> InputDataSourceChanged;
    ZBundleEvent<ZInputDataSourceReplacedEventArgs> InputDataSourceReplaced;
    ZBundleEvent<ZInputDataSetChangedEventArgs> InputDataSetChanged;
    ZBundleEvent<ZInputUnitChangedEventArgs> InputBaseUnitChanged;
    ZBundleEvent<ZInputUnitChangedEventArgs> InputUnitChanged;
    ZBundleEvent<ZBundleDataChangedEventArgs> BundleDataChanged;
    ZBundleEvent<ZDataStatsEventArgs> InputDataStats;
    // The answer of a nearest-point search.
    ZBundleEvent<ZFindNearestPointEventArgs> FindNearestPoint;
    ZBundleEvent<ZErrorOptionsChangedEventArgs> ErrorOptionsChanged;
    ZBundleEvent<ZInputDataSourceChangedEventArgs> InputDataSourceAssigned;
    ZBundleEvent<ZInputDataSourceChangedEventArgs> InputDataSourceCleared;
    ZBundleEvent<ZInputDataSetChangedEventArgs> InputDataSetAssigned;
    ZBundleEvent<ZInputDataSetChangedEventArgs> InputDataSetCleared;
    // An input moved to a new run's data set on its own.
    ZBundleEvent<ZInputDataSetChangedEventArgs> InputDataSetFollowed;
    ZBundleEvent<ZInputDataSetDeletedEventArgs> InputDataSetDeleted;
    ZBundleEvent<ZInputDataSetChangedEventArgs> InputDataSetRestored;
    ZBundleEvent<ZInputDataSourceChangedEventArgs> InputDataSourceRestored;
    ZBundleEvent<ZInputNumberFormatterChangedEventArgs> InputNumberFormatterChanged;
    ZBundleEvent<ZInputAdapterChangedEventArgs> InputAdapterChanged;
    ZBundleEvent<double> BinRangeMinimumChanged;
    ZBundleEvent<double> BinRangeMaximumChanged;
    ZBundleEvent<ZSelectionEventArgs> SelectionAdded;
    ZBundleEvent<ZSelectionUpdatedEventArgs> SelectionUpdated;
    ZBundleEvent<ZSelectionEventArgs> SelectionActivated;
    ZBundleEvent<ZSelectionEventArgs> SelectionDeactivated;
    ZBundleEvent<ZSelectionEventArgs> SelectionRemoved;
    ZBundleEvent<ZInterpolatedValuesResultArgs> InterpolatedValuesResult;
};

// The kinds derive virtually from IDataBundle, so that the shared bundle implementation and a
// kind's face are one IDataBundle.

// A bundle of one input.
class IDataBundle1D : public virtual IDataBundle {
public:
    // The input's count; 0 without an input.
    virtual int GetValueCount() const = 0;
    // A block of the input from first; count comes back as the number read (clipped to the
    // input's count). 2 when first lies at or beyond the count.
    virtual int GetValues(int first, int& count, QVector<ZDataValue>& values) const = 0;
    // The input's last value; 8, value empty, without an input.
    virtual int GetLastValueText(ZTextValue& text) const = 0;
    virtual int GetLastValue(ZDataValue& value) const = 0;
    // Sets the offset of input i's offset adapter, adding one when the chain has none.
    virtual void SetInputOffsetAdapter(int input, double offset) = 0;
    virtual void Reserved1D() = 0;
    virtual void CancelNearestPoint() = 0;

    ZBundleEvent<ZFindNearestPointEventArgs> NearestPointFound;
};

class IDataBundle2D : public virtual IDataBundle {
public:
    // The smaller of the two inputs' committed counts.
    virtual int GetCommittedPointCount() const { return 0; }
    // The x and y value at a point: 0 when either read succeeded, else the y read's code.
    virtual int GetPoint(int /*index*/, ZDataValue& x, ZDataValue& y) const
    {
        x.Clear();
        y.Clear();
        return 10;
    }
    virtual int GetPointText(int /*index*/, ZTextValue& /*x*/, ZTextValue& /*y*/) const
    {
        return 10;
    }
    // Binds the input without a source to the x source that the other input's data come with;
    // the index of the input bound, or -1.
    virtual int ChooseXSource() { return -1; }
    // Block read of the points [first, first + count): x and y values; count comes back as the
    // number read. 0 on success, else a data access result code.
    virtual int GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                          std::vector<ZDataValue>& y) = 0;
    // The dependent value at x (a fitted function's value); 0 when one was produced.
    virtual int LookupDependentValue(const ZDataValue& /*x*/, ZDataValue& y)
    {
        y.Clear();
        return 10;
    }
    // The x input's values are evenly spaced, GetXInterval apart (0 when they are not).
    virtual bool IsXEvenlySpaced() const { return false; }
    virtual double GetXInterval() const { return 0.0; }
    // Starts a search for the point nearest (x, y), the distances weighted by the two scales;
    // the answer comes as the FindNearestPoint event.
    virtual void StartNearestPointSearch(double /*x*/, double /*y*/, double /*xScale*/,
                                         double /*yScale*/, bool /*flag*/)
    {
    }
    // Asks the interpolation worker for the input's values at x by the method; the answer comes
    // as the InterpolatedValuesResult event.
    virtual void RequestInterpolation(qint32 /*method*/, const ZDataValue& /*x*/, int /*input*/) {}
    // Gives the x input a new selection that covers all of its points and hands it back in
    // selection; both records come back naming this bundle. Without a selection scope the
    // selection is left as it was.
    virtual void RestoreSelection(ZSelection& /*selection*/, ZSelection& /*partner*/) {}
    // A value range on each of two inputs, made and registered with the selection manager;
    // the selection thread then finds the points inside both.
    virtual void CreateSelectionPair(int /*inputA*/, double /*beginA*/, double /*endA*/,
                                     ZSelection& /*selectionA*/, int /*inputB*/,
                                     double /*beginB*/, double /*endB*/,
                                     ZSelection& /*selectionB*/)
    {
    }
    // Registers or updates the pair when both are active; any other pair clears both
    // selection sets. Unchanged ranges are not sent again unless forced.
    virtual void SetSelectionPair(int /*inputA*/, ZSelection& /*selectionA*/, int /*inputB*/,
                                  ZSelection& /*selectionB*/, bool /*force*/)
    {
    }
};

// A bundle of any number of inputs: the columns of a table, the operands of a calculation.
// Input i is addressed by its index; out of range gives 6, false or 0.
class IDataBundlenD : public virtual IDataBundle {
public:
    virtual int GetInputCommittedCount(int input) const = 0;
    virtual int GetInputLastValueText(int input, ZTextValue& text) const = 0;
    virtual int GetInputLastValue(int input, ZDataValue& value) const = 0;
    // Input i is recorded into / replayed / recorded into by a measurement recording actively.
    virtual bool IsInputLive(int input) const = 0;
    virtual bool IsInputReplaying(int input) const = 0;
    virtual bool IsInputLiveAndActive(int input) const = 0;
    virtual bool IsInputLiveForSource(int input, const ZDataToken& token) const = 0;
    // 5 outside recording by hand or before a start condition.
    virtual int GetInputLastValidValue(int input, ZDataValue& value) const = 0;
    virtual bool InputHasExcludedPointsAt(int input) const = 0;
    virtual bool RangeHasExcludedPoints(int input, int first, int last) const = 0;
    virtual bool RangeHasIncludedPoints(int input, int first, int last) const = 0;
    // Each undoable as one group; 14 from the undo when nothing is left to undo.
    virtual int ExcludeSelectedPointsOf(const QList<int>& inputs) = 0;
    virtual int IncludeAllOf(const QList<int>& inputs) = 0;
    virtual int IncludeAllPoints() = 0;
    virtual int UndoExclusion() = 0;
    virtual int UndoInclusion() = 0;
    virtual int DeleteSelectedPointsOf(const QList<int>& inputs) = 0;
    virtual int DeleteExcludedPointsOf(const QList<int>& inputs) = 0;
    virtual int UndoDeletePoints() = 0;
    // Text writes by input and row through the input's data-edit interface; x is the point's
    // independent value. Clearing empties the values of first..last and keeps the points;
    // removing takes the points out.
    virtual int SetValueText(int input, int index, const ZDataValue& x, const ZTextValue& text) = 0;
    virtual int InsertValueText(int input, int index, const ZDataValue& x,
                                const ZTextValue& text) = 0;
    virtual int ClearValues(int input, int first, int last) = 0;
    virtual int RemoveValues(int input, int first, int last) = 0;
    // The input's data source accepts edits.
    virtual bool IsInputEditable(int input) const = 0;
    // The input's data set is the manual-entry target the token names.
    virtual bool IsInputManualTarget(int input, const ZDataToken& token) const = 0;
    // The input shows a preview value: recording by hand, or waiting for a start condition.
    virtual bool InputHasPreview(int input) const = 0;
    // The input's newest value as text while the experiment records or monitors; 5 otherwise,
    // 6 for an invalid input. text is emptied first.
    virtual int GetCurrentValueText(int input, ZTextValue& text) const = 0;

    // A span first..last of one input's points; kind is always 1.
    struct PointRange {
        qint32 input = 0;
        qint32 first = 0;
        qint32 last = 0;
        qint32 kind = 1;
    };
    // Takes the spans out as one removal that UndoDeletePoints brings back.
    virtual int RemoveRanges(const QVector<PointRange>& ranges) = 0;
    // Set or clear the excluded bit of the spans' points as one step of UndoExclusion.
    virtual int ExcludeRanges(const QVector<PointRange>& ranges) = 0;
    virtual int IncludeRanges(const QVector<PointRange>& ranges) = 0;
    // The input shows its values in its data source's own number format.
    virtual bool IsInputNumberFormatDefault(int input) const = 0;
};

// The histogram of one column: input 0 the bins (left edges), input 1 the counts. The answers
// given here are those of a histogram without bins.
class IDataBundleHistogram : public IDataBundle2D {
public:
    // 0: bars of several histograms side by side; 1 plain; 2 stacked on the base counts.
    static constexpr std::int32_t SideBySideMode = 0;
    static constexpr std::int32_t PlainMode = 1;
    static constexpr std::int32_t StackedMode = 2;

    virtual std::int32_t GetBinMode() const = 0;
    virtual void SetBinMode(std::int32_t /*mode*/) {}
    // A second series (the bars below this histogram's) exists.
    virtual bool HasBaseCounts() const = 0;
    virtual void SetBaseCounts(const std::vector<ZDataValue>& /*counts*/) {}
    virtual void ClearBaseCounts() {}
    // Bar geometry: x the bar positions, y the heights; in stacked mode top gives the top of each
    // bar, otherwise its middle.
    virtual int GetBarPoints(int first, int& count, std::vector<ZDataValue>& x,
                             std::vector<ZDataValue>& y, bool top) = 0;
    // The left edges with the stacked heights, never normalised.
    virtual int GetStackedPoints(int /*first*/, int& count, std::vector<ZDataValue>& x,
                                 std::vector<ZDataValue>& y)
    {
        count = 0;
        x.clear();
        y.clear();
        return 2;
    }
    // The bin's position and value (the count); 0 on success.
    virtual int GetBin(int index, ZDataValue& x, ZDataValue& y) const = 0;
    virtual void SetBarSlot(std::int32_t /*slotCount*/, std::int32_t /*slotIndex*/) {}

    // The bin width; widths that are not positive finite numbers are refused.
    virtual double GetBinWidth() const { return 1.0; }
    virtual void SetBinWidth(double /*width*/) {}
    // The bin range: the left edge of bin 0, and the upper limit.
    virtual void SetMinimumBinValue(double /*value*/) {}
    virtual void SetMaximumBinValue(double /*value*/) {}
    virtual double GetMinimumBinValue() const { return 0.0; }
    virtual double GetMaximumBinValue() const { return 0.0; }
    virtual double GetUpperEdge() const { return 0.0; }
    virtual double GetDataMinimum() const { return 0.0; }
    virtual double GetDataMaximum() const { return 0.0; }
    virtual bool IsFirstEdgeValid() const { return false; }
    virtual double GetFirstEdge() const { return 0.0; }
    virtual bool IsMaximumSet() const { return false; }
    // While set, data changes leave the bins as they are.
    virtual void SetDoNOTBinData(bool /*frozen*/) {}
    virtual bool GetDoNOTBinData() const { return false; }
    // The divisor of normalised heights in stacked mode.
    virtual void SetStackTotal(double /*total*/) {}
    virtual double GetStackTotal() const { return 1.0; }
    virtual void RebinIfIdle() {}
    virtual bool GetCallerFlag() const { return false; }
    virtual void SetCallerFlag(bool /*flag*/) {}
    // Heights as relative frequencies.
    virtual void SetNormalization(bool /*normalised*/) {}
    virtual bool GetNormalization() const { return false; }
};

// The amplitude spectrum of a time signal: input 0 the frequencies, input 1 the amplitudes. The
// signal is the inner x/y bundle's input 1 over the repository's time.
class IDataBundleFFT : public IDataBundle2D {
public:
    // Amplitudes divided by the largest one.
    virtual void SetNormalization(bool normalised) = 0;
    virtual bool GetNormalization() const = 0;
    // The transform size N doubles or halves, between 16 and the maximum.
    virtual void IncreaseSampleSize() = 0;
    virtual void DecreaseSampleSize() = 0;
    virtual std::uint32_t GetIdealSampleRequired() const = 0;
    // N becomes the largest size the maximum allows that is not above n; false when n exceeds
    // the maximum.
    virtual bool SetIdealSampleRequired(int n) = 0;
    // The maximum of N, a power of two between 16 and 8192.
    virtual void SetMaximumSampleSize(int maximum) = 0;
    // Chooses N for the visible frequency span.
    virtual void SetFrequencyRange(double minimum, double maximum,
                                   const ZDataValue& samplingFrequency, bool preferLarger) = 0;
    // The sample counting while data arrive: the inner bundle's last index at the previous
    // change, the samples since the last recomputation, and the block size of the growth phase.
    virtual std::uint32_t GetLastBuffPos() const = 0;
    virtual std::uint32_t GetBuffPosSize() const = 0;
    virtual std::uint32_t GetCurrentSampleRequired() const = 0;
    virtual bool IsGrowing() const = 0;
    // Update mode 3 recomputes at every change; 0 to 2 wait for blocks of new samples.
    virtual void CycleUpdateMode() = 0;
    virtual int GetUpdateMode() const = 0;
    virtual bool GetReservedFlag() const = 0;
    virtual void ResetGrowth() = 0;
    // Recomputes the spectrum from the newest samples.
    virtual void Recalculate() = 0;
    // The line at frequency f; 2 beyond the spectrum.
    virtual int GetDataAtFrequency(double f, ZDataValue& x, ZDataValue& y) = 0;
    virtual IDataBundle2D* GetInnerBundle() const = 0;
};

// A fit's report, of its result or of its end: the number of the start it belongs to (a fit
// started again makes every report of the fit before it stale) and how many times the
// minimiser evaluated the model.
class ZCurveFitUpdateCallbackArgs : public ZThreadCompletionArgs {
public:
    std::uint64_t Run = 0;
    std::int32_t Evaluations = 0;
};

// A fit's progress as the curve-fit bundle reports it: the fit status at the time of the report
// and the value the worker's report carried.
class ZCurveFitBundleProgressEventArgs : public ZEventArgs {
public:
    std::int32_t Status = 0;
    std::int32_t Value = 0;
};

// A fitted curve as a bundle: the fit worker's settings and results, and the curve read by
// LookupDependentValue. Every answer here is the one given without a worker. The bundle owns its
// worker and takes the worker's completions on the thread that made it.
class IDataBundleCurveFit : public IDataBundle2D {
public:
    // The bundle whose points are fitted and the model; neither is owned.
    virtual void SetFittedBundle(IDataBundle2D* /*bundle*/) {}
    virtual IDataBundle2D* GetFittedBundle() const { return nullptr; }
    // The name of the data source behind the fitted bundle's input 0.
    virtual QString GetFittedSourceName() const { return QString(); }
    virtual void SetFitFunction(IDataCurveFitFunction* /*model*/) {}
    virtual IDataCurveFitFunction* GetFitFunction() const { return nullptr; }
    // Both stop a running fit first (waiting a bounded time): the first takes the parameters as
    // the current and the given ones, the second restores a whole result without fitting, so
    // that the end of a run the stop interrupted reads the restored figures.
    virtual void SetParameters(const CurveFitParameters& /*parameters*/) {}
    virtual void SetParametersWithStatus(const CurveFitParameters& /*parameters*/,
                                         std::int32_t /*status*/, double /*meanSquareError*/,
                                         double /*correlation*/)
    {
    }
    // The fit's current parameters in the model's order.
    virtual CurveFitParameters GetParameters() const { return {}; }
    // Values flagged as preview points are left out of the fit.
    virtual bool GetSkipFlaggedPoints() const { return false; }
    virtual void SetSkipFlaggedPoints(bool /*skip*/) {}
    // The minimiser's limit on model evaluations.
    virtual void SetCallLimit(std::int32_t /*limit*/) {}
    virtual std::int32_t GetCallLimit() const { return 0; }
    virtual std::int32_t GetFitStatus() const { return -1; }
    virtual double GetMeanSquareError() const { return 0.0; }
    virtual double GetCorrelation() const { return 0.0; }
    // Asks a running fit to end at its next check.
    virtual void StopFit() {}
    // A fit is being computed on the worker's thread.
    virtual bool IsFitting() const { return false; }
    virtual void StartFit() {}
    // The data set behind the fitted bundle's input 0.
    virtual IDataInfo* GetFittedDataObject() const { return nullptr; }
    // The worker's hand-backs: the fit's progress report, and the fitted curve changed.
    virtual void OnCurveFitProgress(ZCurveFitUpdateCallbackArgs& args) = 0;
    virtual void OnCurveFitFinished(ZCurveFitUpdateCallbackArgs& args) = 0;

    ZEvent<IDataBundleCurveFit&, ZCurveFitBundleProgressEventArgs&> CurveFitProgress;
};

// Whether a fit status is that of a fit that found its curve: a line solved in closed form or a
// sum of squares that reached zero (0), a minimisation converged in its sum of squares, its
// parameters or both (1 to 3), or no parameter left free (3). Any other status leaves the
// parameters of before and no curve to show.
inline bool FitFoundCurve(std::int32_t status)
{
    return status >= 0 && status <= 3;
}

} // namespace ZData

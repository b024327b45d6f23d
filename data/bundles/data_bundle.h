// What the analysis workers and the graph see of a data bundle: its points read in blocks, its
// inputs' bindings, units, selections, error values and time offsets, the events that announce
// changes, and the histogram's bins.
#pragma once

#include "data/bundles/curve_fit_function.h"
#include "data/bundles/input_number_formatter_event.h"
#include "data/bundles/selection.h"
#include "foundation/data_stats_values.h"
#include "foundation/data_token.h"
#include "foundation/data_value.h"
#include "foundation/events.h"
#include "foundation/message_queue.h"
#include "foundation/savable.h"

#include <QUuid>

#include <cstdint>
#include <vector>

class AdapterChangeRequest;

namespace ZData {

class IDataBundle;
class IDataInfo;
class IDataSource;
class ZDataStatsEventArgs;
class ZFindNearestPointEventArgs;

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
    std::int32_t PreviousLastIndex = 0;
    std::int32_t ChangeKind = PointsChanged;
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

// An adapter of an input's chain was added, changed or removed (1006 the quick calculation).
class ZInputAdapterChangedEventArgs : public ZEventArgs {
public:
    std::int32_t Input = 0;
    std::int32_t AdapterType = 0;
};

class ZInputUnitChangedEventArgs : public ZEventArgs {
public:
    std::int32_t Input = 0;
    std::int32_t OldUnit = 0;
    std::int32_t NewUnit = 0;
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

// Save and Load write and read the bundle's input bindings on an element.
class IDataBundle : public ISavable {
public:
    ~IDataBundle() override = default;

    virtual QUuid GetBundleId() const = 0;
    // The integer option (default 1): whether the inputs follow new runs of their measurement.
    virtual void SetOption(int option) = 0;
    // Number of points; -1 when not known.
    virtual int GetCount() const = 0;
    virtual int GetInputCount() const = 0;
    // Rebinds input i to the measurement the token names and takes the token's unit (unless it
    // is -1); nothing when i is out of range.
    virtual void SetInputToken(int input, const ZDataToken& token) = 0;
    // Adds, removes or sets an adapter of input i's chain; false when i is out of range.
    virtual bool SetInputAdapterOption(int input, const AdapterChangeRequest& option) = 0;
    // Input i stays on the data set it is bound to (tracking mode 0).
    virtual void LockInputDataSet(int input) = 0;
    // The data token of input i; the empty token when i is out of range or the input unbound.
    virtual void GetInputToken(ZDataToken& token, int input) const = 0;
    // 0, or the data access result code 6 when i is out of range.
    virtual int SetInputUnit(int input, int unit) = 0;
    // -1 when i is out of range or the input has no unit.
    virtual int GetInputUnit(int input) const = 0;
    // Once per bundle: its inputs carry no statistics.
    virtual void DisableStatistics() = 0;
    // Some input has a selection set with at least one selection.
    virtual bool HasSelections() const = 0;
    virtual int GetSelectionCount(int input) const = 0;
    virtual void GetSelections(std::vector<ZSelection>& selections, int input) const = 0;
    // The input adds a date-time offset (seconds since the epoch) to relative times.
    virtual bool IsInputDateTimeSource(int input) const = 0;
    virtual double GetInputTimeOffset(int input) const = 0;
    // The data source bound to input i; null when there is none or i is out of range.
    virtual IDataSource* GetInputSource(int input) const = 0;
    // The absolute error value of an input at a point, side 0 (upper) or 1 (lower).
    virtual double GetInputErrorAt(int input, int pointIndex, int side) const = 0;
    // A two-input bundle binds input 0 to the independent measurement that input 1's data come
    // with.
    virtual void ChooseIndependentInput() {}
    // The range input i's source is shown in by default, through the input's adapters; both
    // values emptied first. 0, 6 for an index that is no input, 8 for an input without source.
    virtual int GetInputDisplayRange(int /*input*/, ZDataValue& low, ZDataValue& high) const
    {
        low.Clear();
        high.Clear();
        return 8;
    }
    // The description of input i's adapter of that type; false without one.
    virtual bool GetInputAdapterOption(int /*input*/, qint32 /*adapterType*/,
                                       AdapterChangeRequest& /*option*/) const
    {
        return false;
    }
    // The offset input i's offset adapter adds; 0 without one.
    virtual double GetInputOffset(int /*input*/) const { return 0.0; }
    // Every input whose source exists reports ready.
    virtual bool AreAllInputSourcesReady() const { return true; }
    // Some input's data set is being recorded into.
    virtual bool IsAnyInputLive() const { return false; }
    // Meaningful only while BundleDataChanged is raised: the change was made while collecting,
    // or follows rebuilt input references.
    virtual bool ChangesWhileCollecting() const { return false; }
    virtual bool InputsWereReset() const { return false; }
    // The statistics of input i as they stand; an empty record while none are computed.
    virtual void GetInputStatsValues(ZDataStatsValues& values, int input) const
    {
        values = ZDataStatsValues();
        values.inputIndex = input;
    }
    virtual ZNumberFormatter GetInputNumberFormatter(int /*input*/) const
    {
        return ZNumberFormatter();
    }
    // Error bars of input i: shown, the mode (1 a percentage of the value), the value of the
    // present mode and the data of an error column, each of side 0 (upper) or 1 (lower).
    virtual bool AreInputErrorBarsShown(int /*input*/) const { return false; }
    virtual void SetInputErrorBarsShown(int /*input*/, bool /*shown*/) {}
    virtual std::int32_t GetInputErrorMode(int /*input*/) const { return 0; }
    virtual void SetInputErrorMode(int /*input*/, std::int32_t /*mode*/) {}
    virtual double GetInputErrorValue(int /*input*/, int /*side*/) const { return 0.0; }
    virtual void SetInputErrorValue(int /*input*/, int /*side*/, double /*value*/) {}
    virtual void GetInputErrorToken(ZDataToken& token, int /*input*/, int /*side*/) const
    {
        token = ZDataToken();
    }
    virtual void SetInputErrorToken(int /*input*/, int /*side*/, const ZDataToken& /*token*/) {}

    ZBundleEvent<ZDataBundleDeletedEventArgs> DataBundleDeleted;
    ZBundleEvent<ZInputDataSourceDeletedEventArgs> InputDataSourceDeleted;
    ZBundleEvent<ZInputDataSourceTypeChangingEventArgs> InputDataSourceTypeChanging;
    ZBundleEvent<ZInputDataSourceChangedEventArgs> InputDataSourceChanged;
    ZBundleEvent<ZInputDataSourceReplacedEventArgs> InputDataSourceReplaced;
    ZBundleEvent<ZInputDataSetChangedEventArgs> InputDataSetChanged;
    ZBundleEvent<ZInputUnitChangedEventArgs> InputBaseUnitChanged;
    ZBundleEvent<ZInputUnitChangedEventArgs> InputUnitChanged;
    ZBundleEvent<ZInputAdapterChangedEventArgs> InputAdapterChanged;
    ZBundleEvent<ZBundleDataChangedEventArgs> BundleDataChanged;
    ZBundleEvent<ZDataStatsEventArgs> InputDataStats;
    // The answer of a nearest-point search.
    ZBundleEvent<ZFindNearestPointEventArgs> FindNearestPoint;
    ZBundleEvent<ZErrorOptionsChangedEventArgs> ErrorOptionsChanged;
    ZBundleEvent<ZInputDataSetDeletedEventArgs> InputDataSetDeleted;
    ZBundleEvent<ZInputDataSetChangedEventArgs> InputDataSetRestored;
    ZBundleEvent<ZInputDataSourceChangedEventArgs> InputDataSourceRestored;
    ZBundleEvent<ZInputNumberFormatterChangedEventArgs> InputNumberFormatterChanged;
    ZBundleEvent<ZSelectionEventArgs> SelectionAdded;
    ZBundleEvent<ZSelectionUpdatedEventArgs> SelectionUpdated;
    ZBundleEvent<ZSelectionEventArgs> SelectionActivated;
    ZBundleEvent<ZSelectionEventArgs> SelectionDeactivated;
    ZBundleEvent<ZSelectionEventArgs> SelectionRemoved;
};

// A bundle of one input.
class IDataBundle1D : public IDataBundle {
public:
    // The input's last value; 8, value empty, without an input.
    virtual int GetLastValue(ZDataValue& value) const
    {
        value.Clear();
        return 8;
    }
};

class IDataBundle2D : public IDataBundle {
public:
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
};

class IDataBundleHistogram : public IDataBundle2D {
public:
    // 2: stacked bars, where empty bins are skipped and bars of a second series may lie below.
    static constexpr std::int32_t StackedMode = 2;

    virtual std::int32_t GetBinMode() const = 0;
    // A second series (the bars below this histogram's) exists.
    virtual bool HasBaseCounts() const = 0;
    // Block read of one series of bars: the first (top false) or the second (top true).
    virtual int GetBarPoints(int first, int& count, std::vector<ZDataValue>& x,
                             std::vector<ZDataValue>& y, bool top) = 0;
    // The bin's position and value (the count); 0 on success.
    virtual int GetBin(int index, ZDataValue& x, ZDataValue& y) const = 0;
};

// The fit's progress record: how many times the minimiser evaluated the model.
class ZCurveFitUpdateCallbackArgs : public ZThreadCompletionArgs {
public:
    std::int32_t Evaluations = 0;
};

// The curve-fit bundle as the owner of its fit worker: it takes the worker's completions on
// the thread that made the worker.
class IDataBundleCurveFit : public IDataBundle2D {
public:
    // A fit is being computed on the worker's thread.
    virtual bool IsFitting() const { return false; }
    // The fit's current parameters in the model's order.
    virtual CurveFitParameters GetParameters() const { return {}; }
    virtual void OnCurveFitProgress(ZCurveFitUpdateCallbackArgs& args) = 0;
    virtual void OnCurveFitFinished(ZThreadCompletionArgs& args) = 0;
};

} // namespace ZData

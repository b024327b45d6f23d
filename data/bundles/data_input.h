// One input of a data bundle: the downstream end of an adapter chain whose upstream end reads a
// data source. It binds the chain to a source (and, for a measurement, to one of its data
// sets), keeps the user's transforming adapters across rebinding, answers reads (from its own
// reference storage once the bundle aligns its inputs), checks and logs edits, reports every
// event of its source, data set and chain to its owner, and carries the input's statistics and
// error-bar options.
//
// Threads. Binding, events, editing and the error and statistics options belong to the GUI
// thread. Reads may come from workers: the storages and the read window are guarded by the
// input's lock (shared for reads, exclusive for changes); the chain relies on the data set's
// own lock. A change of what the input is bound to or reads through (its source, data set,
// read mode or the links of its chain) asks the owner to hold the input's readers off first.
#pragma once

#include "data/bundles/data_adapter.h"
#include "data/bundles/input_statistics.h"
#include "data/repository/data_set_lock.h"
#include "foundation/data_token.h"
#include "foundation/data_value.h"
#include "foundation/number_formatter.h"

#include <QList>
#include <QUuid>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

class IInputOwner;
class ZDataSymbol;
class ZReferenceCache;
struct ZDataStatsValues;

namespace ZData {
class IDataMeasurement;
class IDataSource;
class IIndependentMeasurement;
class ISingleValueDataSource;
class ZDataSetAddedEventArgs;
class ZIndependentVariableTypeChangedEventArgs;
} // namespace ZData

class ZDataInput : public ZDataAdapter {
public:
    // References wait in the write cache until this many are held.
    static constexpr int kWriteCacheSize = 10000;
    // The read window holds this many points and starts this far before the wanted one.
    static constexpr int kReadWindowSize = 10000;
    static constexpr quint32 kReadWindowLead = 100;
    // Error sides: 0 the upper (maximum), 1 the lower (minimum).
    static constexpr qint32 kUpperSide = 0;
    static constexpr qint32 kLowerSide = 1;

    // owner may be null: events then reach nobody and the input cleans up after deletions.
    explicit ZDataInput(IInputOwner* owner);
    ~ZDataInput() override;

    // Makes the statistics of every input from now on; none while unset.
    static void SetStatisticsFactory(ZInputStatisticsFactory factory);

    // The chain -------------------------------------------------------------------------------
    qint32 GetAdapterType() const override { return InputAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override { FillPlainToken(token); }
    bool IsRemovable() const override { return false; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }
    // Also adds a copy of the adapter to each error input.
    void AddUpstreamAdapter(ZDataAdapter* adapter) override;
    // The input is always the last adapter.
    void AddDownstreamAdapter(ZDataAdapter*) override {}
    void RemoveFromChain() override {}
    // The storages read through the new upstream.
    void SetUpstreamAdapter(ZDataAdapter* adapter) override;
    void OnUpstreamDataChanged(ZData::IDataRead* sender,
                               ZData::ZDataChangedEventArgs& args) override;
    void OnUpstreamCollectionStarted(ZData::IDataRead* sender) override;
    void OnUpstreamCollectionStopped(ZData::IDataRead* sender) override;
    void OnUpstreamDataStats(ZData::IDataRead* sender, ZData::ZDataStatsEventArgs& args) override;

    // Reads: from the active storage when there is one, else through the chain. Texts are
    // formatted with the input's number formatter.
    ZData::IDataInfo* GetObject() const override;
    quint32 GetCount() const override;
    quint32 GetCommittedCount() const override;
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValueTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                      ZTextValue& text) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValueText(ZTextValue& text) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 GetLastValidValueText(ZTextValue& text) const override;
    quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const override;
    // Through the read window in read-window mode.
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;

    // Edits: the index (2), then a data set at the chain's end (8), then not the time or index
    // measurement (10), before the edit goes upstream; failures are logged.
    quint32 SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 SetValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 ClearValues(quint32 first, quint32 last) override;
    quint32 DeleteRange(QUuid& transactionId, quint32 first, quint32 last,
                        bool recoverable) override;
    quint32 RecoverDeletion(const QUuid& transactionId) override;
    quint32 RecoverExclusion(const QUuid& transactionId) override;

    // Exclusion of point ranges, and what the data set says of excluded points.
    quint32 ExludeData(QUuid& transactionId, quint32 first, quint32 last);
    quint32 IncludeData(QUuid& transactionId, quint32 first, quint32 last);
    bool HasExcludedPoints() const;
    bool RangeHasExcludedPoints(quint32 first, quint32 last) const;
    bool RangeHasIncludedPoints(quint32 first, quint32 last) const;

    // Binding -----------------------------------------------------------------------------------
    // Binds the input to a source and, for a measurement, its data set with that id; with
    // keepAdapters the transforming adapters stay. Media sources are refused.
    void SetSource(ZData::IDataSource* source, const QUuid& dataSetId, bool keepAdapters);
    // The two halves of unbinding: the source adapter with the caches, then the source.
    void DropSourceAdapter();
    void UnbindSource(bool keepAdapters);
    void GetDataToken(ZDataToken& token) const;
    ZData::IDataSource* GetSource() const { return m_source; }
    ZData::IDataMeasurement* GetMeasurement() const { return m_measurement; }
    ZData::IDataInfo* GetDataSet() const { return m_dataSet; }
    // The source when it is a measurement.
    ZData::IDataSource* GetMeasurementSource() const;
    void GetCurrentDataSetId(QUuid& id) const;
    // A data-set id asked for while the measurement had no such set; null otherwise.
    const QUuid& GetPendingDataSetId() const { return m_pendingDataSetId; }
    // The chain's upstream end reads a data set (or index or frequency values).
    bool IsConnected() const;
    bool MatchesToken(const ZDataToken& token) const;

    // What the bundle keeps on the input ------------------------------------------------------
    IInputOwner* GetOwner() const { return m_owner; }
    qint32 GetInputIndex() const { return m_inputIndex; }
    void SetInputIndex(qint32 index) { m_inputIndex = index; }
    qint32 GetTrackingMode() const { return m_trackingMode; }
    void SetTrackingMode(qint32 mode) { m_trackingMode = mode; }
    // Where the last interpolation on this input found its neighbours; -1 for none.
    qint32 GetInterpolationIndex() const { return m_interpolationIndex.load(); }
    void SetInterpolationIndex(qint32 index) { m_interpolationIndex.store(index); }
    bool IsCollectionStopped() const { return m_collectionStopped; }
    void SetCollectionStopped(bool stopped) { m_collectionStopped = stopped; }
    qint32 GetPreviewAdapterType() const { return m_previewAdapterType; }
    void SetPreviewAdapterType(qint32 type) { m_previewAdapterType = type; }
    bool IsAligned() const { return m_aligned; }
    void SetAligned(bool aligned) { m_aligned = aligned; }
    bool GetPreviewReset() const { return m_previewReset; }
    void SetPreviewReset(bool reset) { m_previewReset = reset; }
    qint32 GetLastIndex() const;
    void SetLastIndex(qint32 index);

    // Queries of the bundle interface ---------------------------------------------------------
    bool IsSourceReady() const;
    bool IsRunData() const;
    bool IsTimeBased() const;
    bool IsTimeMeasurementSource() const;
    bool IsIndexMeasurementSource() const;
    // 2 for a single-value source, a measurement's independent kind, else 0. The measurement
    // faces do not name the other source of kinds 4 and 5, so sourceId comes back null.
    qint32 GetIndependentKind(QUuid& sourceId) const;
    bool GetSymbol(ZDataSymbol& symbol) const;
    // The converter unit of the chain's unit converter, else the source's unit, else -1.
    qint32 GetUnit() const;
    quint32 GetDisplayRange(ZDataValue& low, ZDataValue& high) const;
    quint32 GetDataRange(ZDataValue& low, ZDataValue& high) const;
    quint32 GetStatsRange(ZDataValue& low, ZDataValue& high, bool& incomplete) const;
    ZDataValue ToInputUnit(const ZDataValue& value) const;
    ZDataValue FromInputUnit(const ZDataValue& value) const;
    // The conversion of the chain's unit converter; null without one.
    ZUnitConversion* GetChainUnitConversion() const;
    bool HasFrameAdapter() const;
    // First index and count of the frame adapter's window; -1 and 0 without one.
    void GetFrameRange(qint32& first, qint32& count) const;
    bool HasSelectionAdapter() const;
    bool HasQuickCalcAdapter() const;

    // Number formatter --------------------------------------------------------------------------
    const ZNumberFormatter& GetNumberFormatter() const { return m_formatter; }
    bool UsesDefaultFormat() const { return m_usesDefaultFormat; }
    void SetNumberFormatter(const ZNumberFormatter& formatter, bool usesDefault);
    void RefreshNumberFormatter();

    // Statistics ------------------------------------------------------------------------------
    IInputStatistics* GetStatistics() const { return m_statistics.get(); }
    void AttachStatistics(ZData::IDataRead* partner);
    void AttachStatisticsToBundle(ZData::IDataBundle* bundle);
    void DetachStatistics();
    void SuspendStatistics();
    void HoldStatistics(bool held);
    // Whether this input's statistics read `other` as their x/y partner.
    bool StatisticsReadAsPartner(const ZDataInput& other) const;
    void ReleaseStatisticsWorker();
    void RecalculateStatistics(bool withName);
    void SetStatisticsDisabled(bool disabled);
    void SetStatisticsIncludeFlagged(bool include);
    void GetStats(ZDataStatsValues& values) const;
    void RaiseStats();
    // Statistics announced as unfinished only because the bundle had changes left to process
    // are announced again, finished, once it has processed them.
    void AnnounceStatsHeldForBundle();

    // Reference storage (the bundle's alignment) ----------------------------------------------
    void EnsureReferenceStorage(bool burst);
    void SwapReferenceStorage();
    void DropSecondaryReferenceStorage();
    void DropReferenceStorage();
    void FlushReference();
    quint32 TruncateReference(qint32 keepThrough);
    quint32 AppendReference(const ZDataValue& value, qint32 inputIndex);
    // GUI thread (the thread that truncates, swaps and flushes).
    quint32 AppendToWriteCache(const ZDataValue& entry);
    quint32 MapIndex(quint32 bundleIndex, bool forward) const;
    quint32 ReverseMapIndex(quint32 inputIndex) const;
    quint32 MappedCount() const;
    bool HasActiveStorage() const;
    bool HasReferenceStorage() const;
    bool IsBurst() const;
    // Entries waiting in the write cache.
    int GetWriteCacheCount() const;
    // ClearCaches assumes the write lock; ClearCachesLocked takes it.
    void ClearCaches();
    void ClearCachesLocked();

    // Read window (the bundle's alignment and the interpolation) ------------------------------
    bool IsReadWindowMode() const { return m_readWindowMode; }
    quint32 GetValueWindowed(quint32 index, ZDataValue& value) const;
    quint32 FindByIndependent(const ZDataValue& x, quint32& index, ZDataValue& value) const;
    quint32 GetFirstIndependent(ZDataValue& value) const;
    quint32 GetLastIndependent(ZDataValue& value) const;
    // The chain index of the window's first point; -1 without a window.
    qint32 GetReadWindowBase() const;
    // The window's base and its two columns, shared rather than copied (the input reloads its
    // window into buffers of its own while a holder keeps these); false without a window.
    bool ShareReadWindow(qint32& base, QVector<ZDataValue>& values,
                         QVector<ZDataValue>& independent) const;
    // Gives shared columns back (empties the holder's), under the lock: whoever refills the
    // window in place afterwards is ordered after the holder's last read of them.
    void ReturnReadWindow(QVector<ZDataValue>& values, QVector<ZDataValue>& independent) const;
    // Also empties the write cache.
    void ClearReadCache();

    // Modes -------------------------------------------------------------------------------------
    void SetReadMode(qint32 mode);
    bool IsFrozen() const { return m_frozen; }
    void SetFrozen(bool frozen);
    double GetSamplePeriod() const;
    bool IsUniformlySpaced() const;
    double GetUniformInterval() const;

    // Error bars ------------------------------------------------------------------------------
    void ResetErrorOptions();
    void ReloadErrorOptions();
    double GetErrorValue(qint32 side) const;
    void SetErrorValue(qint32 side, double value);
    double GetSourceErrorValue(qint32 mode, qint32 side) const;
    double GetErrorAt(quint32 index, qint32 side) const;
    void GetErrorToken(ZDataToken& token, qint32 side) const;
    void SetErrorToken(const ZDataToken& token, qint32 side);
    void GetSourceErrorToken(ZDataToken& token, qint32 side) const;
    qint32 GetErrorMode() const { return m_errorMode; }
    qint32 GetSourceErrorMode() const;
    void SetErrorMode(qint32 mode);
    // Made when missing; null for other sides.
    ZDataInput* GetErrorInput(qint32 side);
    void GetErrorNumberFormatter(ZNumberFormatter& formatter, qint32 side);
    void SetErrorNumberFormatter(const ZNumberFormatter& formatter);
    bool AreErrorBarsShown() const { return m_errorBarsShown; }
    void SetErrorBarsShown(bool shown);
    void SetErrorInputsUnit(qint32 unit);
    void RemoveAdapterFromErrorInputs(qint32 type);
    bool UsesGlobalDefaultAccuracy() const { return m_usesGlobalDefaultAccuracy; }
    void SetUsesGlobalDefaultAccuracy(bool uses) { m_usesGlobalDefaultAccuracy = uses; }
    // The source's value kind: 1 numbers, 2 and 3 texts; 0 without source.
    qint32 SourceValueKind() const;

protected:
    void HoldChainReaders(bool hold) override;

private:
    struct BindingChange {
        bool source = false;
        bool dataSet = false;
    };

    // Binding
    void BindSource(ZData::IDataSource* source, QUuid dataSetId, bool keepAdapters,
                    BindingChange& change);
    void BindSingleValueSource(ZData::IDataSource* source, BindingChange& change);
    void TellOwnedSources(const ZDataToken& oldToken, const BindingChange& change);
    // Subscribes to (or unsubscribes from) the source's events, and the measurement's.
    void FollowSource(bool follow);
    bool UpstreamEndIsDataSetAdapter() const;
    bool DataSetWantsReadWindow() const;
    // Source and measurement events
    void OnSourceUnitChanged(ZData::IDataSource* source, ZData::ZUnitChangedEventArgs& args);
    void OnSourceTypeChanging(ZData::IDataSource* source, ZData::ZDataSourceTypeChangingArgs& args);
    void OnSourceDeleted(ZData::IDataSource* source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnSourceNumberFormatterChanged(ZData::IDataSource* source,
                                        ZData::ZNumberFormatterChangedEventArgs& args);
    void OnSourceErrorChanged(ZData::IDataSource* source, ZData::ZErrorChangedEventArgs& args);
    void OnDataSetAdded(ZData::IDataMeasurement* measurement, ZData::ZDataSetAddedEventArgs& args);
    void OnDataSetDeleted(ZData::IDataMeasurement* measurement,
                          ZData::ZDataSetDeletedEventArgs& args);
    void OnIndependentTypeChanged(ZData::IDataMeasurement* measurement,
                                  ZData::ZIndependentVariableTypeChangedEventArgs& args);

    // Reads
    // The value as text with the input's formatter; an empty value gives an empty text.
    void Format(const ZDataValue& value, ZTextValue& text) const;
    // 0 when an edit may go upstream; the refusal's code otherwise.
    quint32 EditCheck(bool checkIndex, quint32 first, quint32 last) const;

    // Caches (the write lock held by the caller)
    void FlushWriteCacheLocked();
    void DropStoragesLocked();
    void ClearReadCacheLocked();
    // The window alone: readers on other threads never touch the write cache.
    void ClearWindowLocked() const;
    quint32 LoadReadWindowLocked(quint32 index) const;
    // The window's value (or independent value) at a chain index, loading the window around it
    // when the index lies outside. In-order reads come from the calling thread's copy of the
    // window's next points, without the lock.
    quint32 ReadThroughWindow(quint32 index, ZDataValue& value, bool independent) const;
    // The rest of a read that the thread's copy does not answer, under the lock.
    Q_NEVER_INLINE quint32 ReadThroughSharedWindow(quint32 index, ZDataValue& value,
                                                    bool independent, int column) const;
    void WindowChangedLocked() const;
    std::unique_ptr<ZReferenceCache> NewReferenceStorage(quint32 reserve) const;
    ZReferenceCache* ReferenceStorage() const;

    // Error bars
    ZDataInput* EnsureErrorInput(qint32 side);
    std::unique_ptr<ZDataInput>& ErrorInputOf(qint32 side);
    // Leaves the error input with exactly one copy of each copyable adapter of this chain.
    void CopyAdaptersTo(ZDataInput& errorInput) const;
    void LoadErrorOptionsFromSource();
    void ReportErrorOptions(bool valueChanged, qint32 side, double value);
    double SourceAccuracy(qint32 mode, qint32 side) const;
    double ToSourceUnit(double value) const;

    static ZInputStatisticsFactory& StatisticsFactory();
    void EnsureStatistics();

    IInputOwner* m_owner;
    qint32 m_inputIndex = -1;
    ZNumberFormatter m_formatter;
    bool m_usesDefaultFormat = true;
    std::unique_ptr<IInputStatistics> m_statistics;
    bool m_statsHeldForBundle = false;
    ZData::IDataSource* m_source = nullptr;
    ZData::IDataMeasurement* m_measurement = nullptr;
    ZData::IDataInfo* m_dataSet = nullptr;
    std::atomic<qint32> m_interpolationIndex{-1};
    bool m_collectionStopped = true;
    bool m_frozen = false;
    std::unique_ptr<ZDataInput> m_lowerErrorInput;
    std::unique_ptr<ZDataInput> m_upperErrorInput;
    bool m_usesGlobalDefaultAccuracy = true;
    qint32 m_previewAdapterType = 0;
    bool m_aligned = false;
    qint32 m_trackingMode = 3;
    bool m_previewReset = false;
    QUuid m_pendingDataSetId;

    // Caches, guarded by m_lock. The reference storage is the active one unless a separate one
    // exists (burst mode). The write cache belongs to the GUI thread.
    mutable ZDataSetLock m_lock;
    std::unique_ptr<ZReferenceCache> m_activeStorage;
    std::unique_ptr<ZReferenceCache> m_separateReference;
    bool m_burst = false;
    qint32 m_lastIndex = -1;
    bool m_readWindowMode = false;
    mutable QVector<ZDataValue> m_windowValues;
    mutable QVector<ZDataValue> m_windowIndependent;
    mutable ZDataValue m_firstIndependent;
    mutable ZDataValue m_lastIndependent;
    mutable qint32 m_windowBase = -1;
    // Changes (under the lock) each time the window is loaded or cleared; a point read that
    // copied part of the window keeps reading its copy while this stays the same.
    mutable std::atomic<quint64> m_windowGeneration{0};
    // Filled entry by entry on every aligned point, so a plain vector: its append stays inline.
    std::vector<ZDataValue> m_writeCache;
    bool m_writeErrorLogged = false;

    // Error options: per mode 0-2 the lower-side value, then the upper-side value.
    qint32 m_errorMode = 0;
    double m_errorValues[3][2] = {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
    ZDataToken m_lowerErrorToken;
    ZDataToken m_upperErrorToken;
    bool m_errorBarsShown = false;
};

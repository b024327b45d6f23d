// The values of one data source for one run (or another group of data): a list of segments,
// each a pair of value storages, read as one sequence of points by index, with a replay limit,
// edits, undoable transactions, raw block transfer and its saved form.
//
// Threads. Reads may come from any thread; edits, events, replay and persistence belong to the
// GUI thread. Every read holds the set's lock for reading for its whole duration, every change
// holds it for writing. The lock is never held while an event is raised or the owner is told
// anything, so handlers may read and edit the set; and an operation never calls another public
// operation while it holds the lock (see data_set_lock.h for why). The owner's queries that a
// read needs (its number formatter, its finishing-run answer) are asked before the lock is taken
// or after it is released, so an owner may read the set from them too.
#pragma once

#include "data/repository/data_interfaces.h"
#include "data/repository/data_segment.h"
#include "data/repository/data_set_lock.h"
#include "data/repository/data_set_transaction_records.h"
#include "foundation/data_value.h"
#include "foundation/timer.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVector>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <vector>

class IDataSetContainer;
class QDomDocument;
class QDomNode;
class IRunParameterStore;
class ZDataSymbol;
class ZTextValue;

namespace Kestrom {
class IDataStreamProvider;
class IKestrom;
class MeasurementEventArgs;
class ZNewDataEventArgs;
} // namespace Kestrom

namespace ZData {
class IDataReplayControl;
class ZDataParameterValueChangedEventArgs;
class ZDataReplayTimeUpdatedEventArgs;
} // namespace ZData

class ZDataSet : public ZData::IDataInfo,
                 public ZData::IDataRead,
                 public ZData::IFullReplayDataReadAccess,
                 public ZData::IDataEdit,
                 public ZDataSegmentOwner,
                 public ISavable,
                 public ZEventHandlerHost {
public:
    // Data group kinds the set treats itself.
    static constexpr qint32 kRunGroup = 1;
    static constexpr qint32 kCalibrationRunGroup = 1536;
    static constexpr qint32 kNoGroup = 4095;
    // Independent variable type of sets whose independent values are times of the run.
    static constexpr qint32 kTimeIndependent = 1;

    // The set's own events; the sender is the set. DataChanged is raised before the IDataRead
    // event of the same name, with the same record.
    ZEvent<ZDataSet*, ZData::ZDataChangedEventArgs&> DataChanged;
    ZEvent<ZDataSet*, ZData::ZDataSetDeletedEventArgs&> DataSetDeleted;
    ZEvent<ZDataSet*, ZNullTypelist> CollectionStarted;
    ZEvent<ZDataSet*, ZNullTypelist> CollectionStopped;
    ZEvent<ZDataSet*, ZData::ZDataChangedEventArgs&> AllDataDeleted;

    // A set with one segment over the two storages. Unless groupKind is 4095 it follows the run
    // parameters of the store installed at that moment.
    ZDataSet(const QUuid& id, qint32 groupNumber, qint32 groupKind, bool readOnly,
             qint32 independentVariableType, std::unique_ptr<IDataStorage> independent,
             std::unique_ptr<IDataStorage> dependent, IDataSetContainer* owner);
    // The form that Load fills: no identifier, group "None", read-only, no segment.
    explicit ZDataSet(IDataSetContainer* owner);
    ~ZDataSet() override;
    ZDataSet(const ZDataSet&) = delete;
    ZDataSet& operator=(const ZDataSet&) = delete;

    // Takes other's identity fields (id given) and copies of its segments; announces the copied
    // points as appended. other must be another set.
    void CopyFrom(const ZDataSet& other, const QUuid& id, bool copySymbol, bool copyGroupNumber,
                  bool copyName);

    IDataSetContainer* GetOwner() const { return m_owner; }

    // IDataInfo ------------------------------------------------------------------------------
    QUuid GetDataSetID() const override { return m_id; }
    QString GetName() const override;
    void SetName(const QString& name) override;
    void SetStartTime(const QDateTime& time) override { m_startTime = time; }
    QDateTime GetStartTime() const override;
    QDateTime GetStopTime() const override;
    bool IsReadOnly() const override { return m_readOnly.load(std::memory_order_relaxed); }
    bool IsRun() const override { return m_groupKind == kRunGroup; }
    ZData::IDataMeasurement* GetDataMeasurement() const override;
    ZData::IDataRead* AsDataRead() override { return this; }
    ZDataToken GetDataToken() const override;
    bool MatchesToken(const ZDataToken& token) const override;
    QRgb GetColor() const override;
    void SetDataSymbol(const ZDataSymbol& symbol) override;
    ZDataSymbol* GetDataSymbol() override;
    // Whether the set has been given a symbol (asking GetDataSymbol hands out the next default).
    bool HasDataSymbol() const { return m_symbol != nullptr; }
    qint32 GetIndependentVariableType() const override { return m_independentType; }
    bool HasUniformIndependentInterval() const override;
    bool IsTimeBased() const override;
    double GetUniformIndependentInterval() const override;
    bool IsDependentIncreasing() const override;
    bool HasUniformDependentInterval() const override;
    double GetUniformDependentInterval() const override;
    bool QueryOwnerFlag(qint32 flag) const override;
    double GetSetParameter(qint32 parameter) const override;
    bool IsCollecting() const override { return m_collecting.load(std::memory_order_relaxed); }
    bool IsUpdating() const override { return m_updating.load(std::memory_order_relaxed); }
    bool IsReplayLimited() const override
    {
        return m_replayLimited.load(std::memory_order_relaxed);
    }
    bool IsCollectingManually(qint32 flag) const override;
    qint32 GetDataGroupKind() const override { return m_groupKind; }
    qint32 GetDataGroupNumber() const override { return m_groupNumber; }
    quint64 GetCollectionCount() const override { return m_collectionCounter; }
    bool HasData() const override { return GetCount() != 0; }
    bool HasDeletionTransaction() const override;
    bool HasExcludedPoints() const override;
    bool AnyExcluded(quint32 first, quint32 last) const override;
    bool AnyIncluded(quint32 first, quint32 last) const override;
    bool HasTransactions() const override;
    bool HasOffsetTransaction() const override;
    // Run sets: the run's "SamplingMode"; 0 otherwise.
    qint32 GetSamplingMode() const override;
    bool IndependentSupportsOffset() const override;
    bool DependentSupportsOffset() const override;
    double GetIndependentOffset() const override;
    double GetDependentOffset() const override;

    // IDataRead (replay-limited) --------------------------------------------------------------
    ZData::IDataInfo* GetObject() const override;
    quint32 GetCount() const override;
    quint32 GetCommittedCount() const override;
    void GetCounts(quint32& count, quint32& committed) const override;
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
    quint32 GetLastValidValue(ZDataValue& value) const override;
    quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const override;
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;
    quint32 GetIndependentValues(quint32 first, quint32& count,
                                 QVector<ZDataValue>& values) const override;
    quint32 FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const override;
    quint32 FindIndexOfValue(const ZDataValue& x) const override;
    void TransformValue(ZDataValue&) const override {}
    quint32 GetIndependentTime(quint32 index, ZDataValue& value, bool flag) const override;

    // IFullReplayDataReadAccess ---------------------------------------------------------------
    quint32 GetFullCount() const override;
    quint32 GetValueFull(quint32 index, ZDataValue& value) const override;
    quint32 GetValuesFull(quint32 first, quint32& count,
                          QVector<ZDataValue>& values) const override;
    quint32 GetValueAtIndependentFull(ZDataValue x, quint32& index,
                                      ZDataValue& value) const override;
    quint32 GetIndependentValueFull(quint32 index, ZDataValue& value) const override;
    quint32 GetIndependentValuesFull(quint32 first, quint32& count,
                                     QVector<ZDataValue>& values) const override;

    // Further reads ---------------------------------------------------------------------------
    // Both counts under one lock, ignoring the replay limit for the first.
    quint32 GetCommittedCountFull() const;
    // GetLastValue and FindIndexOfValue without the replay limit.
    quint32 GetLastValueFull(ZDataValue& value) const;
    quint32 FindIndexOfValueFull(const ZDataValue& x) const;
    // The index a computed first independent column gives x, else FindIndexOfValue.
    quint32 IndexOfIndependent(const ZDataValue& x) const;
    // Sets of independent type 1: the index of time x (nearest at or before it); NoIndex otherwise.
    quint32 FindIndexOfTime(double x) const;
    // The first segment's search over its rising independent values, without the replay limit:
    // the index of value, else the next one up (after) or down; with bounded, an answer at or
    // past that segment's count is none.
    quint32 FindIndexByIndependent(const ZDataValue& value, bool after, bool bounded) const;
    bool GetHardwareFlag() const;
    // 0 without segments, -1 for a text set, else 1.
    qint32 GetValueKindSign() const;

    // The segment that live collection fills (the pending one), by data-set index.
    quint32 GetCurrentSegmentCount() const;
    quint32 GetCurrentSegmentValue(quint32 index, ZDataValue& value) const;
    quint32 GetCurrentSegmentValues(quint32 first, quint32& count,
                                    QVector<ZDataValue>& values) const;
    quint32 GetCurrentSegmentLastValue(ZDataValue& value) const;
    quint32 GetCurrentSegmentIndependentValue(quint32 index, ZDataValue& value) const;
    quint32 GetCurrentSegmentIndependentValues(quint32 first, quint32& count,
                                               QVector<ZDataValue>& values) const;
    quint32 GetCurrentSegmentValueAtIndependent(const ZDataValue& x, quint32& index,
                                                ZDataValue& value) const;

    // Flags the owner sets while it fills the set.
    void SetCollecting(bool collecting) { m_collecting.store(collecting); }
    void SetUpdating(bool updating) { m_updating.store(updating); }
    void SetReadOnly(bool readOnly) { m_readOnly.store(readOnly); }

    // Replay (sets of independent type 1) ----------------------------------------------------
    // Limits reads to the points up to the control's position until StopReplay.
    void StartReplay(ZData::IDataReplayControl* control);
    void StopReplay();
    void RefreshReplayLimit();
    // Follows the control's current position; GUI thread.
    void UpdateReplayLimit();
    qint32 GetReplayCount() const;

    // Segment list --------------------------------------------------------------------------
    // A new last segment over the two storages, made current and pending.
    void AppendSegment(std::unique_ptr<IDataStorage> dependent,
                       std::unique_ptr<IDataStorage> independent);
    // Swaps the last segment for one over the two storages and announces the difference.
    void ReplaceLastSegment(std::unique_ptr<IDataStorage> dependent,
                            std::unique_ptr<IDataStorage> independent);
    // Every evenly spaced column becomes an explicit numeric one; the number of segments.
    int ConvertIntervalStorages();
    void RemoveEmptyTrailingSegments();
    int GetSegmentCount() const;
    // For inspection and by the owner while it prepares the set (GUI thread).
    ZDataSegment* GetSegment(int position) const;
    ZDataSegment* GetCurrentSegment() const { return m_current; }
    ZDataSegment* GetPendingSegment() const { return m_pending; }
    void SegmentReleased(ZDataSegment* segment) override;
    // A segment over the two storages placed after the listed points, not yet in the list.
    std::unique_ptr<ZDataSegment> CreateSegment(std::unique_ptr<IDataStorage> dependent,
                                                std::unique_ptr<IDataStorage> independent) const;
    // An empty segment over storages of the same kinds as the given one's; an evenly spaced
    // independent column takes the owner's sample period. Not yet in the list.
    std::unique_ptr<ZDataSegment> CreateSegmentLike(const ZDataSegment& model) const;
    // The replay count while replay-limited, else the pending segment's end index + 1.
    quint32 GetPendingSegmentCount() const;

    // IDataEdit ---------------------------------------------------------------------------------
    quint32 SetValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 SetValueByIndependent(const ZDataValue& x, const ZDataValue& y) override;
    quint32 AppendValueText(const ZDataValue& x, const ZTextValue& text) override;
    quint32 AppendValue(const ZDataValue& x, const ZDataValue& y) override;
    quint32 AppendValues(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys) override;
    quint32 InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                         const QVector<ZDataValue>& ys) override;
    quint32 SetValueTextAt(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 SetValuesAt(quint32 index, const QVector<ZDataValue>& xs,
                        const QVector<ZDataValue>& ys) override;
    quint32 SetDependentValuesAt(quint32 index, const QVector<ZDataValue>& ys) override;
    quint32 ClearValue(quint32 index) override;
    quint32 ClearValues(quint32 first, quint32 last) override;
    quint32 DeleteAll() override;
    quint32 DeleteAt(quint32 index) override;
    quint32 DeleteRange(QUuid& transactionId, quint32 first, quint32 last,
                        bool recoverable) override;
    quint32 RecoverDeletion(const QUuid& transactionId) override;
    quint32 ExcludeRange(QUuid& transactionId, quint32 first, quint32 last) override;
    quint32 IncludeRange(QUuid& transactionId, quint32 first, quint32 last) override;
    quint32 RecoverExclusion(const QUuid& transactionId) override;

    // The same edits for measurements and calculations, which may write read-only sets (force).
    quint32 AppendValueText(const ZDataValue& x, const ZTextValue& text, bool force);
    quint32 AppendValue(const ZDataValue& x, const ZDataValue& y, bool force);
    quint32 AppendValues(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys, bool force);
    // Texts into the last segment; the independent side receives empty values.
    quint32 AppendTexts(const QVector<ZTextValue>& texts, bool force);
    quint32 InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text, bool force);
    quint32 InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y, bool force);
    quint32 InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                         const QVector<ZDataValue>& ys, bool force);
    quint32 SetValueTextAt(quint32 index, const ZDataValue& x, const ZTextValue& text, bool force);
    quint32 SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y, bool force);
    // With truncate, the points after the block are deleted.
    quint32 SetValuesAt(quint32 index, const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys,
                        bool truncate, bool force);
    quint32 ClearValue(quint32 index, bool force);
    quint32 ClearValues(quint32 first, quint32 last, bool force);
    // Grows or shrinks a generated set so that its last point is x (clipped to the end limit).
    quint32 SetLastValue(const ZDataValue& x, bool provisional, bool force);
    // Makes the set the single run first .. last.
    quint32 AppendPoint(const ZDataValue& first, const ZDataValue& last, bool provisional,
                        bool force);
    // Copies of part of the current (or pending) segment, owned by the caller.
    quint32 CopySegmentRange(quint32 index, quint32 count,
                             std::unique_ptr<IDataStorage>& independentCopy,
                             std::unique_ptr<IDataStorage>& dependentCopy, bool pending) const;

    // Live collection ---------------------------------------------------------------------------
    // Follows a hardware measurement's stream: its new data, and its start and stop as the
    // start and end of a collection. A null provider changes nothing.
    void AttachStreamProvider(Kestrom::IDataStreamProvider* provider);
    void DetachStreamProvider();
    Kestrom::IDataStreamProvider* GetStreamProvider() const { return m_streamProvider; }
    // Appends a block of (time, value) pairs with one lock and announces it once. Pairs at or
    // before the last kept time are skipped; the end limit ends the block.
    void OnNewData(Kestrom::IDataStreamProvider& provider, Kestrom::ZNewDataEventArgs& args);
    void OnCollectionStarted(Kestrom::IKestrom& root, Kestrom::MeasurementEventArgs& args);
    void OnCollectionStopped(Kestrom::IKestrom& root, Kestrom::MeasurementEventArgs& args);
    // The start of a collection clears the segment that receives it; with a spare segment held
    // apart, the stop swaps the two so that the finished collection stays readable through the
    // current-segment reads while the next one fills.
    void StartCollecting();
    void StopCollecting();
    bool IsCollectionActive() const { return m_collectionActive; }
    void SetCollectionCount(quint64 count) { m_collectionCounter = count; }
    // At the end of a run: the last finished collection stays, the spare goes.
    void CloseCurrentSegment();
    bool GetClearOnFirstData() const { return m_clearOnFirstData; }
    void SetClearOnFirstData(bool clear) { m_clearOnFirstData = clear; }
    // Set while the set waits for a sample asked for; its next block of new data clears it.
    bool IsAwaitingSample() const { return m_awaitingSample; }
    void SetAwaitingSample(bool awaiting) { m_awaitingSample = awaiting; }
    // Manual sampling: keeps the latest live value at index as point (x, value).
    quint32 KeepPoint(quint32 index, const ZDataValue& x);
    // Ends the pre-start wait: the trim, the remembered kept time and the live points go.
    void StopUpdateTimer();
    // Commits the live points of the last segment.
    void RaisePendingDataChanged();
    // For checking from another thread that the set's lock is free.
    const ZDataSetLock& GetLock() const { return m_lock; }

    // Offsets, end limit and the start trim ---------------------------------------------------
    double GetTimeOffset() const { return m_timeOffset.load(std::memory_order_relaxed); }
    void SetTimeOffset(double offset) { m_timeOffset.store(offset, std::memory_order_relaxed); }
    // Sets of independent type 1: the time offset becomes -x.
    void SetZeroOffset(double x);
    double GetEndLimit() const { return m_endLimit; }
    // Points of a time set past the limit are deleted; in preview-append mode with a trim armed,
    // only the trim's limit changes.
    void SetEndLimit(double x);
    void SetPreviewAppendMode(bool on) { m_previewAppend = on; }
    bool IsPreviewAppendMode() const { return m_previewAppend; }
    // Arms the trim that cuts the run's start to x - preTime once the data reach it.
    void ArmPendingTrim(double x, double preTime);
    bool HasPendingTrim() const { return m_pendingTrim != nullptr; }
    // The armed trim's start, pre-time and end limit; false when none is armed.
    bool GetPendingTrim(double& start, double& preTime, double& endLimit) const;
    bool IsUpdateTimerActive() const;
    void RunPendingTrim();
    // Whether the first segment's independent or dependent storage takes a value offset, and
    // that offset, without taking the lock (GUI thread, no reader running).
    bool IndependentSupportsOffsetUnlocked() const;
    bool DependentSupportsOffsetUnlocked() const;
    double GetIndependentOffsetUnlocked() const;
    double GetDependentOffsetUnlocked() const;

    // Transactions ----------------------------------------------------------------------------
    // replaying: applying a recorded deletion again, which records nothing.
    quint32 DeleteRange(QUuid& transactionId, quint32 first, quint32 last, bool recoverable,
                        bool replaying);
    quint32 ExcludeRange(QUuid& transactionId, quint32 first, quint32 last, bool noRecord);
    quint32 IncludeRange(QUuid& transactionId, quint32 first, quint32 last, bool noRecord);
    quint32 SetIndependentOffset(double offset, bool noRecord);
    quint32 SetDependentOffset(double offset, bool noRecord);
    bool TakeTransactions(ZDataSetTransactionHolder& holder);
    bool ReapplyTransactions(ZDataSetTransactionHolder& holder);
    bool GetDataHasBeenDeleted() const { return m_dataHasBeenDeleted; }
    int GetTransactionCount() const;
    // The newest transaction (inspection); null when there is none.
    const ZDataSetTransaction* GetLastTransaction() const;

    // Raw block transfer --------------------------------------------------------------------
    // count values from first of a single segment as Base64 of their 12-byte records, the
    // independent ones first when asked, then up to maxProvisional trailing provisional records.
    // out is a new NUL-terminated array the caller deletes with delete[].
    quint32 GetRawBlock(quint32 first, quint32 count, quint32 maxProvisional,
                        bool includeIndependent, char*& out) const;
    // Writes such a block at first. Every length is checked against the text present before
    // anything changes; a block that does not fit is refused with StorageBufferError.
    quint32 SetRawBlock(quint32 first, quint32 count, bool includeIndependent, const char* text);

    // Persistence ---------------------------------------------------------------------------
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    void SaveAttributes(QDomElement& element) const;
    void LoadAttributes(const QDomElement& element);
    void SaveTransactions(QDomNode& node) const;
    // The records as SaveTransactions writes a set's own, for records a holder carries.
    static void SaveTransactionList(const ZDataSetTransactionList& transactions, QDomNode& node);
    void LoadTransactions(const QDomNode& node);
    void SaveGroupAndSymbol(QDomElement& element) const;
    void LoadGroupAndSymbol(const QDomElement& element);
    double GetZeroOffsetValue() const { return m_zeroOffsetValue; }
    void SetZeroOffsetValue(double value) { m_zeroOffsetValue = value; }

private:
    enum class Side { Dependent, Independent };
    struct PendingTrim {
        double start = 0.0;
        double preTime = 0.0;
        double endLimit = 0.0;
    };

    // Helpers that assume the lock is held -----------------------------------------------------
    quint32 CountLocked(bool full) const;
    quint32 FullCountLocked() const;
    quint32 CommittedCountLocked() const;
    // The committed points of the leading segments, the replay limit aside.
    quint32 CommittedFullCountLocked() const;
    qint64 LastIndexLocked() const { return qint64(FullCountLocked()) - 1; }
    ZDataSegment* FindSegmentLocked(qint64 index) const;
    void CollectSegmentsLocked(qint64 first, qint64 last, QList<ZDataSegment*>& out) const;
    // The segments that a block edit of first .. last touches; InvalidIndex for a range that
    // names no point.
    quint32 CollectEditedSegmentsLocked(quint32 first, quint32 last,
                                        QList<ZDataSegment*>& segments) const;
    ZDataSegment* FirstSegment() const;
    ZDataSegment* LastSegment() const;
    static quint32 ReadSide(const ZDataSegment& segment, Side side, quint32 index,
                            ZDataValue& value);
    static quint32 ReadSide(const ZDataSegment& segment, Side side, quint32 first, quint32& count,
                            QVector<ZDataValue>& values);
    // The last dependent value, replay-limited unless full; takes the lock.
    quint32 ReadLast(ZDataValue& value, bool full) const;
    // One value of one side, replay-limited unless full.
    quint32 ReadOneLocked(quint32 index, ZDataValue& value, Side side, bool full) const;
    quint32 ReadIndependentLocked(quint32 index, ZDataValue& value, bool full) const
    {
        return ReadOneLocked(index, value, Side::Independent, full);
    }
    // One value of one side through the calling thread's read windows (see
    // data_set_point_reads.cpp); takes the lock only to fill a window or for a read out of order.
    quint32 ReadOne(quint32 index, ZDataValue& value, Side side, bool full) const;
    // Kept out of line so that a read from the window stays a short call.
    Q_NEVER_INLINE quint32 ReadOneOutsideWindow(quint32 index, ZDataValue& value, Side side,
                                                 bool full, int column) const;
    // Reads count values of one side from first across segments, replay-limited unless full.
    quint32 ReadRangeLocked(quint32 first, quint32& count, QVector<ZDataValue>& values, Side side,
                            bool full) const;
    quint32 ReadTextRangeLocked(quint32 first, quint32& count, QVector<ZTextValue>& texts,
                                bool full) const;
    // A text set has no independent values to read.
    quint32 ReadIndependentRangeLocked(quint32 first, quint32& count, QVector<ZDataValue>& values,
                                       bool full) const;
    quint32 ValueAtIndependentLocked(const ZDataValue& x, quint32& index, bool full) const;
    // One past the last index of the pending segment that readers may see (0 without one).
    qint64 PendingEndLocked() const;
    quint32 ReadPendingOneLocked(quint32 index, ZDataValue& value, Side side) const;
    quint32 ReadPendingLocked(quint32 first, quint32& count, QVector<ZDataValue>& values,
                              Side side) const;
    quint32 ReadAtIndependentLocked(const ZDataValue& x, quint32& index, ZDataValue& value,
                                    bool full) const;
    quint32 FindIndexByIndependentLocked(const ZDataValue& value, bool after, bool bounded) const;
    quint32 FindIndexOfValueLocked(const ZDataValue& x, bool full) const;
    void RenumberSegmentsLocked();
    void RemoveEmptySegmentsLocked();
    void ResetSegmentsLocked();
    void RemoveEmptyTrailingSegmentsLocked();
    std::unique_ptr<ZDataSegment> TakeSegmentLocked(ZDataSegment* segment);
    std::unique_ptr<ZDataSegment> NewSegment(std::unique_ptr<IDataStorage> dependent,
                                             std::unique_ptr<IDataStorage> independent);
    void DestroyDetachedPendingLocked();
    // Replaces an evenly spaced storage of the segment by an explicit one unless position is its
    // first or last point; false when the copy could not be made.
    bool ReplaceIntervalStorage(ZDataSegment& segment, Side side, quint32 position);
    bool RegularIndependent(const IDataStorage* storage) const;

    // Flow around edits ------------------------------------------------------------------------
    bool RefusedAsReadOnly(bool force) const { return !force && IsReadOnly(); }
    ZData::ZDataChangedEventArgs Change(qint64 first, qint64 last, qint32 kind) const;
    // Raises the change on the set's event and then on IDataRead's; the lock must be free.
    // False when a handler deleted the set: the caller must then leave without touching it.
    bool Announce(ZData::ZDataChangedEventArgs& change);
    void ReportStorageFailure(quint32 code);
    void TellEndLimitReached();
    quint32 AppendWith(const ZDataValue* x, const ZDataValue* y, const ZTextValue* text,
                       const QVector<ZDataValue>* xs, const QVector<ZDataValue>* ys,
                       const QVector<ZTextValue>* texts, bool force);
    quint32 InsertOne(quint32 index, const ZDataValue& x, const ZDataValue* y,
                      const ZTextValue* text, bool force);
    quint32 ReplaceOne(quint32 index, const ZDataValue& x, const ZDataValue* y,
                       const ZTextValue* text, bool force);
    quint32 MarkRange(QUuid& transactionId, quint32 first, quint32 last, bool noRecord,
                      bool exclude);
    quint32 SetSideOffset(double offset, bool noRecord, Side side);
    quint32 KeepDeletedSide(IDataStorage* storage, ZStoredStorage& copy, quint32 position,
                            quint32 n, quint32 dependentCount, bool recording) const;
    quint32 RestoreDeletedSide(ZDataSegment& segment, ZStoredStorage& copy, Side side,
                               quint32 index);

    // Run parameters and replay -----------------------------------------------------------------
    void SubscribeToRunParameters();
    void OnRunParameterChanged(IRunParameterStore* store,
                               ZData::ZDataParameterValueChangedEventArgs& args);
    QVariant ReadRunParameter(const QUuid& parameterId) const;
    void OnReplayTimeUpdated(ZData::IDataReplayControl* control,
                             ZData::ZDataReplayTimeUpdatedEventArgs& args);
    void OnUpdateTimer(ZTimer& timer, ZTimerElapsedEventArgs& args);
    // The pairs of a new-data block that live collection keeps: [first, first + count) of the
    // block when they follow each other, else copied into m_takenPairs.
    const double* TakePairs(const Kestrom::ZNewDataEventArgs& args, quint32& count,
                            bool& endReached);
    bool AnnounceCollected(qint32 first, qint32 last, qint32 kind);
    ZDataSymbol* EnsureSymbol();

    // Identity and description
    QUuid m_id;
    qint32 m_groupNumber = 0;
    qint32 m_groupKind = kNoGroup;
    qint32 m_independentType = 0;
    QString m_name;
    std::unique_ptr<ZDataSymbol> m_symbol;
    QDateTime m_startTime;
    IDataSetContainer* m_owner = nullptr;
    std::atomic<bool> m_readOnly{true};
    std::atomic<bool> m_collecting{false};
    std::atomic<bool> m_updating{false};

    // Points; guarded by m_lock. The pending segment is the current one or held apart from the
    // list in m_detachedPending.
    std::vector<std::unique_ptr<ZDataSegment>> m_segments;
    ZDataSegment* m_current = nullptr;
    ZDataSegment* m_pending = nullptr;
    std::unique_ptr<ZDataSegment> m_detachedPending;
    ZDataSetLock m_lock;

    // Editing and collection state (GUI thread); readers on other threads see the time offset.
    std::atomic<double> m_timeOffset{0.0};
    double m_endLimit;
    bool m_endLimitReported = false;
    // A live block could not be stored and that was logged; cleared once a block is stored.
    bool m_appendFailureLogged = false;
    bool m_previewAppend = false;
    ZDataValue m_lastProvisionalValue;
    std::unique_ptr<ZTimer> m_updateTimer;
    std::unique_ptr<PendingTrim> m_pendingTrim;
    quint64 m_collectionCounter = 0;
    bool m_dataHasBeenDeleted = false;
    double m_zeroOffsetValue = 0.0;
    // The "Statistics" element of the loaded document, written back unchanged on save: nothing
    // here reads statistics, and a re-saved document must not lose them.
    std::unique_ptr<QDomDocument> m_keptStatistics;
    ZDataSetTransactionList m_transactions; // guarded by m_lock

    // Live collection (GUI thread)
    Kestrom::IDataStreamProvider* m_streamProvider = nullptr;
    bool m_collectionActive = false;
    bool m_clearOnFirstData = false;
    bool m_awaitingSample = false;
    ZDataValue m_lastKeptIndependent;
    // Reused between blocks, so that appends allocate nothing once it has grown.
    std::vector<double> m_takenPairs;

    // Replay; the count is guarded by m_lock
    std::atomic<bool> m_replayLimited{false};
    ZDataValue m_replayTime;
    quint32 m_replayCount = 0;
    ZData::IDataReplayControl* m_replayControl = nullptr;

    // Announcements in progress, innermost first; the destructor marks each of them, so that
    // one whose handler deleted the set stops before touching it again.
    struct AnnounceScope {
        AnnounceScope* outer = nullptr;
        bool setDeleted = false;
    };
    AnnounceScope* m_announcing = nullptr;
};

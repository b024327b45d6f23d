// The statistics of one bundle input: minimum, maximum, mean, sample standard deviation, count
// and the area under the curve of the values that reach the input. A worker thread counts the
// input's points in blocks; appended points are folded in where the count stopped, anything
// that may change counted points starts over. The results come back to the GUI thread, which
// stores them and raises the input's DataStats event.
#pragma once

#include "data/bundles/input_statistics.h"
#include "foundation/data_value.h"
#include "foundation/events.h"
#include "foundation/message_queue.h"
#include "foundation/physical_quantity.h"
#include "foundation/savable.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace ZData {
class IDataBundle;
class IDataRead;
class ZBundleDataChangedEventArgs;
class ZDataBundleDeletedEventArgs;
class ZDataChangedEventArgs;
class ZDataStatsEventArgs;
class ZInputAdapterChangedEventArgs;
class ZInputUnitChangedEventArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
} // namespace ZData

// The arithmetic of one pass: the nine entries (minimum, maximum, mean, standard deviation,
// count, mode, area, spare, points examined) with the running sums behind them.
class ZDataStatsAccumulator {
public:
    enum Entry { Minimum = 0, Maximum, Mean, StdDev, Count, Mode, Area, Spare, Examined };

    ZDataStatsAccumulator();

    // Every entry back to its start, the sums and the previous point forgotten.
    void Reset();
    // Counts y: count, extremes, mean and standard deviation follow.
    void AddPoint(double y);

    // The points of one block counted as plain numbers and written into the results once at the
    // end, leaving them exactly as AddPoint would have for the same points.
    class Tally {
    public:
        explicit Tally(ZDataStatsAccumulator& accumulator);
        void Add(double y)
        {
            any = true;
            n += 1.0;
            if (low > y) {
                low = y;
                lowChanged = true;
            }
            if (y > high) {
                high = y;
                highChanged = true;
            }
            sum += y;
            squares += y * y;
        }
        // Writes the count, extremes, mean and standard deviation when any point was added.
        void Finish();

    private:
        ZDataStatsAccumulator& m_target;
        double n = 0.0;
        double low = 0.0;
        double high = 0.0;
        double sum = 0.0;
        double squares = 0.0;
        bool any = false;
        bool lowChanged = false;
        bool highChanged = false;
    };
    // The signed area between the previous counted point and (x, y); nothing is added unless
    // both points are usable. The point becomes the previous one.
    void AddAreaPoint(const ZDataValue& x, const ZDataValue& y);
    // The area of the segment (x0, y0)-(x1, y1); a segment that crosses 0 adds its two
    // triangles with their signs.
    static double AreaSegment(const ZDataValue& x0, const ZDataValue& y0, const ZDataValue& x1,
                              const ZDataValue& y1, bool& adds);
    // Writes a value without unit and its valid flag at one entry of a record laid out like the
    // results (the range records of the FFT and the histogram are).
    static void SetEntry(QList<ZPhysicalQuantity>& record, int entry, double value, bool valid);

    QList<ZPhysicalQuantity> results;
    double sum = 0.0;
    double sumSquares = 0.0;
    ZDataValue previousX;
    ZDataValue previousY;
};

// The worker's hand-back record.
class ZDataStatsCompleteArgs : public ZThreadCompletionArgs {
public:
    QList<ZPhysicalQuantity> results;
    bool complete = false;
    qint32 percent = 0;
    // The count of restarts requested when the pass began.
    quint64 pass = 0;
};

class ZDataStatsCalculation : public QThread {
public:
    using Completion = ZThreadCompletionCallback<ZDataStatsCompleteArgs&>;
    static constexpr quint32 kBlockSize = 10000;
    static constexpr unsigned long kPollMs = 200;
    static constexpr unsigned long kResetWaitMs = 500;
    // Request kinds.
    static constexpr qint32 kFullRequest = 1;
    static constexpr qint32 kContinueRequest = 3;

    explicit ZDataStatsCalculation(const QString& name);
    // Stops the loop and waits for the thread.
    ~ZDataStatsCalculation() override;
    ZDataStatsCalculation(const ZDataStatsCalculation&) = delete;
    ZDataStatsCalculation& operator=(const ZDataStatsCalculation&) = delete;

    // The worker takes the completion; null removes the present one. Once this returns, the
    // old completion is no longer called.
    void SetCompletion(std::unique_ptr<Completion> completion);
    void SetInput(ZData::IDataRead* input, ZData::IDataRead* partner, qint32 inputIndex);
    void SetBundle(ZData::IDataBundle* bundle);
    void SetIncludeFlagged(bool include);
    void SetResults(const QList<ZPhysicalQuantity>& results);
    // Kind 1 counts again from the first point, 3 folds in what lies beyond the examined points.
    void Request(qint32 kind);
    // A running pass stops before the next point; returns once no pass reads the input.
    void SetSuspended(bool suspended);
    bool IsSuspended() const;
    bool IsStopped() const;

    // Points examined over the worker's life, for tests of what a change costs.
    quint64 ExaminedTotal() const { return m_examinedTotal.load(); }
    // Results handed back over the worker's life.
    quint64 PostedTotal() const { return m_postedTotal.load(); }
    // No request waits, no pass runs and the count since the last restart has reached `count`.
    bool IsSettledAt(quint32 count) const;
    // Restarts requested so far; a record whose pass began before the last one is out of date.
    quint64 RequestedPasses() const;

protected:
    void run() override;

private:
    // What one pass reads, taken under the lock as it starts.
    struct PassInputs {
        ZData::IDataRead* input = nullptr;
        ZData::IDataRead* partner = nullptr;
        bool inBundle = false;
        // The source types of the input and of the other of inputs 0 and 1.
        qint32 ownType = 0;
        qint32 otherType = 0;
        bool includeFlagged = false;
        bool ownSelection = false;
        bool secondSelection = false;
        bool otherSelection = false;
    };
    // How the pass reads the partner beside the input and which points it counts.
    struct PassPairing {
        bool readPartner = false;
        bool checkPartnerExcluded = false;
        bool pairArea = false;
        bool selectionActive = false;
    };

    void RunPass();
    // False when no pass may run now (the worker's state then says why).
    bool TakePassInputs(PassInputs& inputs);
    // end may shrink to the partner's count.
    PassPairing PairPass(const PassInputs& inputs, quint32& end) const;
    // Records the pass's count; false when there is nothing to count (the worker's state then
    // says why).
    bool BeginCounting(quint32 end, bool live);
    // Counts the first n points of the block into local; false when a request stopped the pass
    // (the worker's state then says so).
    bool CountBlock(const QVector<ZDataValue>& own, const QVector<ZDataValue>& partners, quint32 n,
                    const PassInputs& inputs, const PassPairing& pairing, bool live,
                    ZDataStatsAccumulator& local);
    // Posts the pass's results once every point was counted; `live` is whether the input was
    // being filled when the pass began.
    void FinishPass(quint32 end, bool selectionActive, bool live);
    void ResetStateLocked();
    void PostResults(const ZDataStatsCompleteArgs& record);
    bool StopsPass() const;
    void WakeLocked();
    void StartOrWakeLocked();

    mutable QMutex m_lock;
    QWaitCondition m_wake;
    QWaitCondition m_done;
    QMutex m_callbackLock;
    std::unique_ptr<Completion> m_callback;

    // Guarded by m_lock.
    ZDataStatsAccumulator m_accumulator;
    QList<ZPhysicalQuantity> m_lastPosted;
    ZData::IDataRead* m_input = nullptr;
    ZData::IDataRead* m_partner = nullptr;
    ZData::IDataBundle* m_bundle = nullptr;
    qint32 m_inputIndex = -1;
    bool m_continueRequested = false;
    bool m_busy = false;
    bool m_idle = false;
    bool m_stop = false;
    bool m_resetRequested = false;
    bool m_passDone = false;
    bool m_posted = false;
    // The last posted pass ran while its input was being filled (its readers took it as
    // unfinished), and has not been announced again since.
    bool m_postedWhileLive = false;
    bool m_suspended = false;
    bool m_includeFlagged = false;
    // Whether the bundle's inputs had an active selection at the last request: the input, input
    // 1 and the other of inputs 0 and 1. Asked on the requesting thread, where selections
    // change, never by the pass.
    bool m_ownSelection = false;
    bool m_secondSelection = false;
    bool m_otherSelection = false;
    // The source types of the input and of the other of inputs 0 and 1, asked with the
    // selections: the bundle's input list grows on the requesting thread.
    qint32 m_ownSourceType = 0;
    qint32 m_otherSourceType = 0;
    qint32 m_request = 0;
    quint64 m_requestedPasses = 0;
    // The worker's own: the restarts requested when the running pass began.
    quint64 m_pass = 0;
    quint32 m_nextIndex = 0;
    qint32 m_counted = 0;
    quint32 m_passCount = 0;
    QString m_name;
    std::atomic<quint64> m_examinedTotal{0};
    std::atomic<quint64> m_postedTotal{0};
};

class ZDataStats : public IInputStatistics, public ISavable, public ZEventHandlerHost {
public:
    ZDataStats();
    ~ZDataStats() override;
    ZDataStats(const ZDataStats&) = delete;
    ZDataStats& operator=(const ZDataStats&) = delete;

    // IInputStatistics
    void SetInput(ZData::IDataRead* input, qint32 inputIndex, ZData::IDataRead* partner) override;
    void SetBundle(ZData::IDataBundle* bundle) override;
    void SetDisabled(bool disabled) override;
    void SetIncludeFlagged(bool include) override;
    void Recalculate(qint32 kind, const QString& name) override;
    void Suspend() override;
    void Hold(bool held) override;
    bool ReadsAsPartner(const ZData::IDataRead* input) const override
    {
        return input && input == m_partner;
    }
    void ReleaseWorker() override;
    void GetStats(ZDataStatsValues& values) const override;
    bool IsComplete() const override { return m_complete; }
    void GetCurrentValues(QList<ZPhysicalQuantity>& values) override;

    // "StatMin", "StatMinValid" ... "StatArea", "StatAreaValid".
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // The worker's delivery on the GUI thread.
    void OnCalculationComplete(ZDataStatsCompleteArgs& record);
    const QList<ZPhysicalQuantity>& GetResults() const { return m_results; }
    ZDataStatsCalculation* GetWorker() const { return m_worker.get(); }
    // The extremes read at once; the other entries stay.
    void UpdateRangeNow();

private:
    void FullRestart(const QString& name);
    void ContinueRequest();
    void PrepareCalculation(const QString& name);
    void ResetValues();
    void StoreResults(const QList<ZPhysicalQuantity>& results, bool complete, qint32 percent);
    void RaiseInputStats(ZData::ZDataStatsEventArgs& args);
    bool InputIsLive() const;
    void FollowInput(bool follow);
    void FollowBundle(bool follow);

    void OnInputDataChanged(ZData::IDataRead* sender, ZData::ZDataChangedEventArgs& args);
    void OnInputCollectionStarted(ZData::IDataRead* sender);
    void OnInputCollectionStopped(ZData::IDataRead* sender);
    void OnBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    void OnSelectionChanged(ZData::IDataBundle& bundle, ZData::ZSelectionEventArgs& args);
    void OnSelectionUpdated(ZData::IDataBundle& bundle, ZData::ZSelectionUpdatedEventArgs& args);
    void OnSelectionGone(ZData::IDataBundle& bundle, ZData::ZSelectionEventArgs& args);
    void OnUnitChanged(ZData::IDataBundle& bundle, ZData::ZInputUnitChangedEventArgs& args);
    void OnAdapterChanged(ZData::IDataBundle& bundle, ZData::ZInputAdapterChangedEventArgs& args);
    void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);

    QList<ZPhysicalQuantity> m_results;
    QList<ZPhysicalQuantity> m_lastComplete;
    std::unique_ptr<ZDataStatsCalculation> m_worker;
    qint32 m_percent = 0;
    bool m_complete = false;
    bool m_started = true;
    ZData::IDataRead* m_input = nullptr;
    ZData::IDataRead* m_partner = nullptr;
    qint32 m_inputIndex = -1;
    ZData::IDataBundle* m_bundle = nullptr;
    bool m_suspended = false;
    // Holds for a change of the partner's chain, nested; whether the worker was counting when
    // the first began.
    int m_holds = 0;
    bool m_resumeAfterHold = false;
    bool m_holdLastResults = false;
    bool m_disabled = false;
    bool m_userEnteredGroup = false;
    bool m_clearedPending = false;
    bool m_includeFlagged = false;
    QString m_name;
    QMutex m_lock;
};

// Nearest-point search: when the user points at a graph, the bundle drawn there asks its
// controller for the data point nearest to the pointer; the controller's worker thread walks
// the bundle's points in blocks and the answer comes back as an event on the GUI thread.
// Histogram bundles have a controller of their own that searches bars.
#pragma once

#include "data/bundles/data_bundle.h"
#include "foundation/callbacks.h"
#include "foundation/events.h"
#include "foundation/message_queue.h"

#include <QMutex>
#include <QReadWriteLock>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <memory>

// A worker's answer.
class NearestDataPointFoundArgs : public ZThreadCompletionArgs {
public:
    std::int32_t Index = -1;
    double X = 0.0;
    double Y = 0.0;
    double Extra1 = 0.0;
    double Extra2 = 0.0;
    bool Found = false;
    bool Flag = false;
    bool HasPrevious = false;
    bool HasNext = false;
};

class HistogramNearestDataPointFoundArgs : public NearestDataPointFoundArgs {
public:
    // The hit is a bar of the first series of a stacked histogram: report the bin's value.
    bool HistogramValue = false;
};

namespace ZData {

class ZFindNearestPointEventArgs : public ZEventArgs {
public:
    std::int32_t Index = -1;
    double X = 0.0;
    double Y = 0.0;
    bool Found = false;
    bool Flag = false;
    // The found point's own coordinates; Y above may be a histogram bin's value instead.
    double PointX = 0.0;
    double PointY = 0.0;
    double Extra1 = 0.0;
    double Extra2 = 0.0;
    bool HasPrevious = false;
    bool HasNext = false;
};

} // namespace ZData

class ZNearestDataPointThread : public QThread {
public:
    static constexpr int BlockLength = 10000;
    static constexpr unsigned long BlockPauseMs = 10;
    static constexpr unsigned long StopWaitMs = 5000;

    ZNearestDataPointThread();
    // Sets quit, wakes the thread and waits for it.
    ~ZNearestDataPointThread() override;

    virtual void SetBundle(ZData::IDataBundle* bundle);
    // Replaces the request, clears abort, and wakes the thread. A search stopped before this
    // request stays stopped; the request is searched for afresh.
    virtual void Request(double x, double y, double sx, double sy, bool flag);
    // Ends the search under way without an answer; the thread then waits for the next request.
    virtual void Stop() { DoStop(); }
    virtual void SetAbort(bool abort) { m_abort.store(abort); }

    ZData::IDataBundle* GetBundle() const;
    bool GetAbort() const { return m_abort.load(); }
    std::int32_t GetFoundIndex() const;
    double GetFoundX() const;
    double GetFoundY() const;
    double GetExtra1() const;
    double GetExtra2() const;
    std::int32_t GetNumber1() const;
    std::int32_t GetPointCount() const;
    bool GetFlag() const;
    double GetSx() const;
    double GetSy() const;
    // True when the thread shuts down or the search under way was stopped.
    bool GetQuit() const { return m_quit.load() || m_stopCount.load() != m_searchStopCount; }
    bool GetRetry() const { return m_retry.load(); }
    double GetX() const;
    double GetY() const;

    void SetFoundIndex(std::int32_t index);
    void SetFoundX(double x);
    void SetFoundY(double y);
    void SetExtra1(double value);
    void SetExtra2(double value);
    void SetNumber1(std::int32_t value);
    void SetPointCount(std::int32_t count);
    void SetFlag(bool flag);
    void SetNumber2(std::int32_t value);
    void SetSx(double sx);
    void SetSy(double sy);
    void SetRequest(double x, double y, double sx, double sy);
    void SetRetry(bool retry) { m_retry.store(retry); }
    void SetX(double x);
    void SetY(double y);

    virtual void DoStop();
    virtual void Wake();
    virtual void Search();
    // The distance that every point beats.
    virtual double LargestDistance() const;

    // Held, a search under way ends (to be made again) and none reads the bundle until the
    // hold is released: for a change, on the calling thread, of what the search reads. Every
    // hold is released by the thread that took it.
    void HoldReads(bool hold);

    // The hand-back of plain results; owned, deleted under its own lock.
    void SetCompletion(ICallbackWithOutput<NearestDataPointFoundArgs&>* completion);
    virtual void ClearCompletion() { m_completion.Set(nullptr); }

protected:
    void run() override;
    // Ends the loop and waits for the thread; every destructor in the chain calls it first, so
    // no part of the object dies under a running search.
    void Shutdown();
    // A not-found answer built from the current found fields.
    void FillNotFound(NearestDataPointFoundArgs& result) const;
    // The request as it stands, read under the lock.
    void ReadRequest(double& x, double& y, double& sx, double& sy) const;

    ZGuardedCallbackWithOutput<NearestDataPointFoundArgs&> m_completion;

private:
    void Deliver(NearestDataPointFoundArgs& result);

    mutable QReadWriteLock m_lock;
    ZData::IDataBundle* m_bundle = nullptr;
    double m_x = 0.0;
    double m_y = 0.0;
    double m_sx = 1.0;
    double m_sy = 1.0;
    bool m_flag = false;
    std::int32_t m_pointCount = 0;
    std::int32_t m_foundIndex = -1;
    double m_foundX = 0.0;
    double m_foundY = 0.0;
    double m_extra1 = 0.0;
    double m_extra2 = 0.0;
    std::int32_t m_number1 = 0;
    std::int32_t m_number2 = 0;

    // Checked before every point without a lock.
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_quit{false}; // shutting down
    // Stops are counted: a search remembers the count its request was made under and ends
    // when it changes, so a later request cannot revive a stopped search.
    std::atomic<std::uint32_t> m_stopCount{0};
    std::uint32_t m_requestStopCount = 0; // guarded by m_wakeMutex
    std::uint32_t m_searchStopCount = 0;  // the worker thread's own
    std::atomic<bool> m_retry{false};

    // Read-held by a search for as long as it reads the bundle; written by a hold.
    QReadWriteLock m_readHold;

    QMutex m_wakeMutex;
    QWaitCondition m_wake;
    bool m_pending = false;  // a request arrived since the last search began
    bool m_shutdown = false; // the thread is being destroyed
};

class ZNearestDataPointHistogramThread : public ZNearestDataPointThread {
public:
    ~ZNearestDataPointHistogramThread() override;

    void Search() override;

    void
    SetHistogramCompletion(ICallbackWithOutput<HistogramNearestDataPointFoundArgs&>* completion);
    void ClearCompletion() override;

private:
    void DeliverNotFound();

    ZGuardedCallbackWithOutput<HistogramNearestDataPointFoundArgs&> m_histogramCompletion;
};

class ZNearestDataPoint : public ZEventHandlerHost {
public:
    ZNearestDataPoint() = default;
    ZNearestDataPoint(const ZNearestDataPoint&) = delete;
    ZNearestDataPoint& operator=(const ZNearestDataPoint&) = delete;
    ~ZNearestDataPoint() override;

    virtual void SetBundle(ZData::IDataBundle* bundle) { m_bundle = bundle; }
    // Searches for the point nearest to (x, y), the differences weighted by sx and sy; the
    // answer comes as NearestPointFound on the calling thread.
    virtual void FindNearestPoint(double x, double y, double sx, double sy, bool flag);
    virtual void StopSearch();
    virtual void OnBundleDataChanged(ZData::IDataBundle& sender,
                                     ZData::ZBundleDataChangedEventArgs& args);
    virtual void AttachBundleToThread();
    virtual void CreateThread();
    // Holds the worker's reads of the bundle over a change of what it reads (ZNearestDataPointThread::
    // HoldReads); holds nest, and a worker made or released meanwhile is held or let go with them.
    void HoldSearch(bool hold);

    ZNearestDataPointThread* Thread() const { return m_thread.get(); }

    // Sender: the bundle searched.
    ZEvent<ZData::IDataBundle*, ZData::ZFindNearestPointEventArgs&> NearestPointFound;

protected:
    void OnPointFound(NearestDataPointFoundArgs& result);
    void Raise(const NearestDataPointFoundArgs& result, double y);
    void ReleaseThread();
    void Unsubscribe();

    ZData::IDataBundle* m_bundle = nullptr;
    // The data-changed event joined; kept as the event so that a bundle destroyed first (which
    // ends the subscription itself) is never touched.
    ZData::ZBundleEvent<ZData::ZBundleDataChangedEventArgs>* m_subscribed = nullptr;
    std::unique_ptr<ZNearestDataPointThread> m_thread;
    int m_searchHolds = 0;
};

class ZNearestDataPointHistogram : public ZNearestDataPoint {
public:
    ~ZNearestDataPointHistogram() override;

    void CreateThread() override;

protected:
    void OnHistogramPointFound(HistogramNearestDataPointFoundArgs& result);
};

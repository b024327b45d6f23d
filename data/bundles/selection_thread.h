// The worker that turns a box (a value range on the x input and one on the y input of a bundle)
// into internal index selections, one per run of consecutive points inside both ranges, with a
// record of how many points it selected and which are the first, last and middle. Only the
// newest request counts: a pass in progress gives way to a newer one.
#pragma once

#include "data/bundles/selection.h"
#include "foundation/message_queue.h"

#include <QMutex>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <memory>

class ZDataInput;

class ZSelectionThread : public QThread {
public:
    static constexpr quint32 kBlockLength = 10000;
    static constexpr unsigned long kStopWaitMs = 5000;

    class ZUpdateSelectionArgs : public ZThreadCompletionArgs {
    public:
        ZSelection x;
        ZSelection y;
        ZSelectionUpdateInfo record;
    };

    ZSelectionThread();
    // Ends the loop and waits for a pass under way to stop, then lets go of the hand-back so
    // that a result already posted is dropped.
    ~ZSelectionThread() override;
    ZSelectionThread(const ZSelectionThread&) = delete;
    ZSelectionThread& operator=(const ZSelectionThread&) = delete;

    void QueueUpdate(const ZSelection& x, const ZSelection& y, ZDataInput* xInput,
                     ZDataInput* yInput);
    // Whether the thread ended within the wait.
    bool Stop();
    // The current pass ends without a result, and this returns once it has ended (or, should it
    // not end, after the stop wait, false): what the pass reads may then be changed or freed,
    // such as an input's selection adapter when the last selection of its column goes.
    bool Cancel();
    // 0 the x selection, 1 the y selection.
    ZSelection GetRequestSelection(int which) const;
    // How many passes ended with a result handed back; for tests and diagnostics.
    int GetDeliveredCount() const;

    // On the GUI thread: applies a result unless a newer request or a stop made it stale.
    void OnUpdateCompleted(ZUpdateSelectionArgs& args);

protected:
    void run() override;

private:
    // The points a pass found inside: how many, the index range, the first and the last.
    struct PassTally {
        quint32 count = 0;
        qint32 firstIndex = 0;
        qint32 lastIndex = 0;
        ZDataValue firstX;
        ZDataValue firstY;
        ZDataValue lastX;
        ZDataValue lastY;
    };

    // One pass; false when it ended without a result.
    bool ComputeSelection();
    // Hands the finished pass to the completion callback; false when there is none.
    bool DeliverPass(const PassTally& tally);
    bool FlagSet() const;
    void FindMiddlePoint(qint32 count, qint32 lastIndex, const ZDataValue& lastX,
                         const ZDataValue& lastY, qint32& middleIndex, ZDataValue& middleX,
                         ZDataValue& middleY) const;
    ZDataToken ResultToken() const;
    void ApplyResult(ZSelection x, ZSelection y, const ZSelectionUpdateInfo& record);

    ZSelection m_x;
    ZSelection m_y;
    ZDataInput* m_xInput = nullptr;
    ZDataInput* m_yInput = nullptr;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stop = false;
    bool m_pending = false;
    bool m_cancel = false;
    // Set while run() is inside a pass; m_passEnded is signalled when a pass ends.
    bool m_inPass = false;
    QWaitCondition m_passEnded;
    int m_delivered = 0;
    QVector<ZSelection> m_results;
    QMutex m_callbackMutex;
    std::unique_ptr<ZThreadCompletionCallback<ZUpdateSelectionArgs&>> m_completion;
};

// The read window of one aligned input as a processing step sees it. The step reads the input's
// independent values and finds reference values in them point after point; this window answers
// those reads from the input's own window columns (shared, not copied) without a lock per point,
// walking forward through an ascending window instead of searching it anew. Every load of the
// window still goes through the input itself, so the input's own window moves exactly when and
// where it would have moved.
#pragma once

#include "foundation/data_value.h"

#include <QVector>
#include <QtGlobal>

class ZDataAdapter;
class ZDataInput;

// Where an input's window stood when a step ended, so that the next step takes it up without
// learning it anew.
struct ZAlignedWindowState {
    const ZDataInput* input = nullptr;
    qint32 base = -1;
    int length = 0;
};

class ZAlignedReadWindow {
public:
    // Without `copies`, every read goes to the input itself, as suits a step over a few points.
    explicit ZAlignedReadWindow(ZDataInput& input, bool copies = true);
    ~ZAlignedReadWindow();
    ZAlignedReadWindow(const ZAlignedReadWindow&) = delete;
    ZAlignedReadWindow& operator=(const ZAlignedReadWindow&) = delete;
    ZAlignedReadWindow(ZAlignedReadWindow&&) = default;

    // Takes up the window where the last step left it, when the input's window still stands
    // there; otherwise the copy is learnt from the first read that moves the input's window.
    void Begin(const ZAlignedWindowState* saved);
    // False while the copy is not known to match the input's window.
    bool Save(ZAlignedWindowState& state) const;

    ZDataInput& Input() const { return m_input; }

    // The input's answers (ZDataInput's read-window reads of the same names).
    quint32 GetIndependentValue(quint32 index, ZDataValue& value);
    quint32 GetValueWindowed(quint32 index, ZDataValue& value);
    quint32 FindByIndependent(const ZDataValue& x, quint32& index, ZDataValue& value);
    quint32 GetFirstIndependent(ZDataValue& value) const;
    // Kept once read: within a step nothing empties the input's own copy of it.
    quint32 GetLastIndependent(ZDataValue& value);
    qint32 GetInterpolationIndex() const;
    void SetInterpolationIndex(qint32 index);

private:
    // Takes up the input's window, which must stand at base; false (and forgotten) otherwise.
    bool Share(qint32 base);
    void Forget();
    // Lets go of the input's columns, so that the input reloads into them without copying.
    void Release();
    void SetEmpty();
    // After a read that went to the input: a moved base means the input has just loaded its
    // window there.
    void FollowInput(qint32 baseBefore);
    quint32 ReadThrough(quint32 index, ZDataValue& value, bool independent);
    // The first position whose independent value is not below x, as a binary search over the
    // window finds it.
    int LowerBound(const ZDataValue& x);

    ZDataInput& m_input;
    const ZDataAdapter* m_upstream;
    bool m_windowed;
    bool m_known = false;
    qint32 m_base = -1;
    QVector<ZDataValue> m_values;
    QVector<ZDataValue> m_independent;
    // Every independent value valid and none below the one before: the window is ordered for
    // every x, so the search may go on from where the last one ended.
    bool m_ordered = false;
    int m_cursor = -1;
    double m_cursorX = 0.0;
    bool m_hasLast = false;
    ZDataValue m_last;
};

// The undoable change of an axis' scale: its scale state before and after. Drags, wheel turns,
// keys and the plot area's own axis changes all record themselves this way.
#pragma once

#include "graph/framework/axis/linear_scale_values.h"

#include <QPointer>
#include <QUndoCommand>

class ZLinearAxis;

class UndoLinearAxisChange : public QUndoCommand {
public:
    // Commands of one axis and kind merge under this id when made mergeable.
    static constexpr int CommandId = 727;

    // Takes the axis' present state as both states; with a null axis it changes nothing.
    UndoLinearAxisChange(ZLinearAxis* axis, bool isTranslation, bool mergeable);

    void redo() override;
    void undo() override;
    int id() const override { return CommandId; }
    bool mergeWith(const QUndoCommand* other) override;

    // Each takes the axis' state when its range differs from the before-state; false (nothing
    // taken) when it does not. True without an axis.
    bool CaptureOldState();
    bool CaptureNewState();
    void ZoomAxisAt(double factor, int pixel, bool notify);
    void NotifyAxisScaleChanged();

    ZLinearAxis* GetAxis() const;
    bool IsTranslation() const { return m_isTranslation; }

private:
    bool RangeEqualsBefore() const;

    QPointer<ZLinearAxis> m_axis;
    bool m_undone = false;
    bool m_isTranslation;
    bool m_mergeable;
    bool m_savedScalesLocked = false;
    ZLinearScaleState m_before;
    ZLinearScaleState m_after;
};

// The undo steps of a drag of the coordinates tool's marker: one per release, with or without a
// data point. Both put marker, read-out box and line back where they stood when the drag began.
// A tool deleted while its steps stay on the stack leaves them doing nothing.
#pragma once

#include "graph/tools/coordinates_tool.h"

#include <QPointer>
#include <QUndoCommand>

class ZLinearAxis;

// The release on a data point: the first redo centres the marker on the point and remembers
// the layout; later redos return to that layout.
class UndoCoordinatesToolMouseRelease : public QUndoCommand {
public:
    UndoCoordinatesToolMouseRelease(ZCoordinatesTool* tool, const ZCoordinatesToolLayout& before,
                                    const QPointF& markerUnitsAtPress, const QPointF& point,
                                    const QString& oldText, ZLinearAxis* axis);

    void redo() override;
    void undo() override;

private:
    QPointer<ZCoordinatesTool> m_tool;
    ZCoordinatesToolLayout m_before;
    QPointF m_markerUnitsAtPress;
    QPointF m_newPoint;
    bool m_firstRedo = true;
    QString m_oldText;
    QString m_newText;
    ZCoordinatesToolLayout m_after;
    QPointer<ZLinearAxis> m_newAxis;
};

// The release away from data: the marker's centre goes under the release position.
class UndoCoordinatesToolNoDataMouseRelease : public QUndoCommand {
public:
    UndoCoordinatesToolNoDataMouseRelease(ZCoordinatesTool* tool,
                                          const ZCoordinatesToolLayout& before,
                                          const QPointF& releasePosition);

    void redo() override;
    void undo() override;

private:
    QPointer<ZCoordinatesTool> m_tool;
    ZCoordinatesToolLayout m_before;
    QPointF m_releasePosition;
    // Taken by the first redo: the value on the independent axis under the release, and its
    // height as a share of the plot's.
    bool m_firstRedo = true;
    double m_releaseX = 0.0;
    double m_releaseHeightShare = -1.0;
    QPointF m_readOutPosition;
    QPointF m_boxPoint;
    QPointF m_anchorPoint;
};

// Puts marker, read-out box and line of the tool where the layout says.
void ApplyCoordinatesToolLayout(ZCoordinatesTool* tool, const ZCoordinatesToolLayout& layout);
// Holds the tool's marker, put back where the layout says, through later changes of the axes as
// it was held when the layout was taken.
void HoldCoordinatesToolMarkerAsIn(ZCoordinatesTool* tool, const ZCoordinatesToolLayout& layout);

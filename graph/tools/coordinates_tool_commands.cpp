// The coordinates tool's release steps. The annotation is reached through the tool each time:
// it goes with the tool, or before it with the data area.
#include "graph/tools/coordinates_tool_commands.h"

#include "graph/framework/axis/linear_axis.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_line.h"
#include "graph/tools/text_element.h"

#include <cmath>

namespace {

// The tool with all its parts, or null.
ZAttachableAnnotation* LiveAnnotation(ZCoordinatesTool* tool)
{
    ZAttachableAnnotation* annotation = tool ? tool->Annotation() : nullptr;
    if (!annotation || !annotation->MainBox() || !annotation->AnchorBox() || !annotation->Line())
        return nullptr;
    return annotation;
}

} // namespace

void ApplyCoordinatesToolLayout(ZCoordinatesTool* tool, const ZCoordinatesToolLayout& layout)
{
    ZAttachableAnnotation* annotation = LiveAnnotation(tool);
    if (!annotation)
        return;
    annotation->MainBox()->setGeometry(layout.marker);
    annotation->AnchorBox()->setGeometry(layout.readOut);
    annotation->Line()->SetAnchorPoint(layout.lineAnchorPoint);
    annotation->Line()->SetBoxPoint(layout.lineBoxPoint);
    annotation->Line()->UpdateDrawnSegment();
}

void HoldCoordinatesToolMarkerAsIn(ZCoordinatesTool* tool, const ZCoordinatesToolLayout& layout)
{
    ZAttachableAnnotation* annotation = LiveAnnotation(tool);
    if (!annotation)
        return;
    // The marker put back is held as it was then: else the next zoom or fit of the axes would
    // take it to the values of the step undone.
    if (layout.markerCentred && std::isfinite(layout.markerCentreUnits.x()) &&
        std::isfinite(layout.markerCentreUnits.y())) {
        annotation->HoldBoxCentreAt(layout.markerCentreUnits);
    } else {
        annotation->centreBoxInUnitSpace = false;
        annotation->RecordBoxUnits();
    }
    if (layout.markerHoldsHeight)
        annotation->HoldBoxHeight();
}

UndoCoordinatesToolMouseRelease::UndoCoordinatesToolMouseRelease(
    ZCoordinatesTool* tool, const ZCoordinatesToolLayout& before,
    const QPointF& markerUnitsAtPress, const QPointF& point, const QString& oldText,
    ZLinearAxis* axis)
    : m_tool(tool), m_before(before), m_markerUnitsAtPress(markerUnitsAtPress), m_newPoint(point),
      m_oldText(oldText), m_newAxis(axis)
{
}

void UndoCoordinatesToolMouseRelease::redo()
{
    ZAttachableAnnotation* annotation = LiveAnnotation(m_tool);
    if (!annotation)
        return;
    m_tool->DeletePreview();
    if (m_firstRedo) {
        m_firstRedo = false;
        const QVector<ZTextElement*>& lines = annotation->AnchorBox()->TextElements();
        if (!lines.isEmpty())
            m_newText = lines.first()->Text();
        annotation->SetAnchorDependentAxis(m_newAxis, true);
        annotation->SetBoxCenterInUnits(m_newPoint);
        m_after = m_tool->CurrentLayout();
        m_tool->UpdateReadOut();
    } else {
        ApplyCoordinatesToolLayout(m_tool, m_after);
        HoldCoordinatesToolMarkerAsIn(m_tool, m_after);
        m_tool->RestoreReadOutText(m_newText);
    }
    m_tool->UpdateGuideLines();
}

void UndoCoordinatesToolMouseRelease::undo()
{
    if (!LiveAnnotation(m_tool))
        return;
    m_tool->DeletePreview();
    ApplyCoordinatesToolLayout(m_tool, m_before);
    HoldCoordinatesToolMarkerAsIn(m_tool, m_before);
    m_tool->RestoreReadOutText(m_oldText);
    m_tool->UpdateGuideLines();
}

UndoCoordinatesToolNoDataMouseRelease::UndoCoordinatesToolNoDataMouseRelease(
    ZCoordinatesTool* tool, const ZCoordinatesToolLayout& before, const QPointF& releasePosition)
    : m_tool(tool), m_before(before), m_releasePosition(releasePosition)
{
    if (ZAttachableAnnotation* annotation = LiveAnnotation(tool)) {
        m_readOutPosition = annotation->AnchorBox()->geometry().topLeft();
        m_boxPoint = annotation->Line()->GetBoxPoint();
        m_anchorPoint = annotation->Line()->GetAnchorPoint();
    }
}

void UndoCoordinatesToolNoDataMouseRelease::redo()
{
    ZAttachableAnnotation* annotation = LiveAnnotation(m_tool);
    if (!annotation)
        return;
    ZSmartToolBox* marker = annotation->MainBox();
    ZLinearAxis* x = annotation->XAxis();
    ZLinearAxis* y = annotation->BoxAxis();
    QPointF release = m_releasePosition;
    const QSizeF display = marker->parentWidget() ? marker->parentWidget()->size() : QSizeF();
    if (m_firstRedo) {
        m_firstRedo = false;
        // What the read-out names is the time or wavelength where the marker was let go; its
        // height names no value, so it is kept as a share of the plot's height.
        m_releaseX = x ? x->PixelToValue(release.x()) : std::nan("");
        m_releaseHeightShare = display.height() > 0.0 ? release.y() / display.height() : -1.0;
    } else {
        // Redone after a zoom, a fit or another caption: at that time and that height again.
        if (x && std::isfinite(m_releaseX)) {
            const double pixel = x->ValueToPixel(m_releaseX);
            if (std::isfinite(pixel))
                release.setX(pixel);
        }
        if (m_releaseHeightShare >= 0.0)
            release.setY(m_releaseHeightShare * display.height());
    }
    marker->setPos(release -
                   QPointF(marker->rect().width() / 2, marker->rect().height() / 2));
    marker->update();
    annotation->Line()->update();
    annotation->MoveBy(0, QPointF());
    annotation->AnchorBox()->setPos(m_readOutPosition);
    annotation->AnchorBox()->update();
    annotation->Line()->update();
    annotation->OnAnchorMovedBy(0, QPointF());
    annotation->Line()->SetAnchorPoint(m_anchorPoint);
    annotation->Line()->SetBoxPoint(m_boxPoint);
    // The marker stands where its centre was let go, which the read-out names: kept by its
    // corner, a new scale (a zoom, the axes fitted to a run) would move the centre to another
    // time or wavelength by the marker's half width.
    if (x && y) {
        const QPointF centre(x->PixelToValue(release.x()), y->PixelToValue(release.y()));
        if (std::isfinite(centre.x()) && std::isfinite(centre.y()))
            annotation->SetBoxCenterInUnits(centre);
    }
    // Its height names no value (the read-out shows none): a zoom or fit to data far below
    // it would push it to the plot's edge. It keeps its height in the plot instead.
    annotation->HoldBoxHeight();
    m_tool->UpdateReadOut();
    m_tool->UpdateGuideLines();
}

void UndoCoordinatesToolNoDataMouseRelease::undo()
{
    if (!LiveAnnotation(m_tool))
        return;
    ApplyCoordinatesToolLayout(m_tool, m_before);
    HoldCoordinatesToolMarkerAsIn(m_tool, m_before);
    m_tool->UpdateReadOut();
    m_tool->UpdateGuideLines();
}

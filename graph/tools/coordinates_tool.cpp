// The coordinates tool: its parts, dragging and snapping to the nearest data point, the preview
// arrow, focus, guide lines, stepping through the data and refreshing from it.
#include "graph/tools/coordinates_tool.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_repository.h"
#include "foundation/data_value.h"
#include "foundation/resource_manager.h"
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/plotarea/visual_layering.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/coordinates_tool_commands.h"
#include "graph/tools/smart_tool_line.h"
#include "graph/tools/text_element.h"
#include "graph/tools/visual_control_element.h"
#include "widgets/gui_appearance.h"

#include <QPainter>
#include <QPen>
#include <QStringList>

#include <cmath>

namespace {

// Base side of the square marker before the interface scale factor is applied: with a factor of
// 1.5 the constructor makes it 30 by 30, and without an appearance object it stays 20.
constexpr double kMarkerExtent = 20.0;
// The preview arrow measures 18 plus up to 17 more as the marker closes in. The growth is rounded
// to whole units, so a closeness of 0.5 gives 18 + 9 = 27.
constexpr double kPreviewArrowExtent = 18.0;
constexpr double kPreviewArrowGrowth = 17.0;
// While data are being collected no drag supplies a distance, so RefreshFromData passes this fixed
// closeness. In ShowAtPoint it gives a line width of 6, an opacity of 112 and an arrow of 32.
constexpr double kRecordingCloseness = 0.8;

// The offset from a widget's top-left corner to its middle. Subtracting it from a target point
// gives the position that centres the widget there: an 18 by 18 arrow for pixel (100, 50) goes to
// (91, 41).
QPointF HalfOf(const QGraphicsWidget* widget)
{
    return QPointF(widget->rect().width() / 2, widget->rect().height() / 2);
}

// Empty, imaginary or marked values, and NaN, name no place on a graph.
bool IsPlaceable(const ZDataValue& value)
{
    return value.IsValid();
}

} // namespace

// Builds and places the annotation first, then the delete button, and only then subscribes to
// events and registers with the layerer. Keep that order: the later steps reach the marker, the
// read-out box and the line through m_annotation.
ZCoordinatesTool::ZCoordinatesTool(QGraphicsWidget* parent, ZPlotArea* plotArea,
                                   ZGraphVisualLayerer* layerer, int index)
    : ZGraphTool(parent, plotArea, CoordinatesToolType)
{
    QSizeF markerSize(kMarkerExtent, kMarkerExtent);
    if (IGUIAppearance* appearance = GetGUIAppearance())
        markerSize *= appearance->GetScaleFactor();

    m_annotation = new ZAttachableAnnotation(parent, plotArea, QSizeF(100, 100),
                                             QPointF(100, 100), QPointF(0, 0));
    ZAttachableAnnotation* annotation = m_annotation;
    ZSmartToolBox* marker = annotation->MainBox();
    ZSmartToolBox* readOut = annotation->AnchorBox();
    ZSmartToolLine* line = annotation->Line();

    marker->SetBoxSize(markerSize);
    marker->resize(markerSize);
    marker->update();
    marker->UpdateBorderLines();
    line->update();
    // resize and setPos act on a box directly, so after such steps the annotation is told of a
    // move with a zero delta: MoveBy for the marker, OnAnchorMovedBy for the read-out box. The
    // same pairing recurs below and in the preview code.
    annotation->MoveBy(0, QPointF());
    readOut->UpdateBorderLines();
    marker->SetFancySelectionBox(true);
    marker->UpdateBorderLines();
    marker->SetActiveBorderColor(Qt::black);
    marker->SetInactiveBorderColor(Qt::gray);

    readOut->SetActiveBorderColor(Qt::white);
    readOut->SetInactiveBorderColor(Qt::white);
    annotation->showAnchor = true;
    readOut->SetShown(true);
    readOut->update();
    readOut->SetShowText(true);
    readOut->SetBoxSize(QSizeF(90, 15));
    readOut->resize(90, 15);
    readOut->update();
    readOut->UpdateBorderLines();
    annotation->OnAnchorMovedBy(ZAttachableAnnotation::OwnerMoveFlag, QPointF());
    readOut->SetActiveBorderColor(Qt::black);
    readOut->SetInactiveBorderColor(Qt::gray);
    annotation->SetAnchorFillColors(Qt::white, Qt::white);
    readOut->SetFillOpacities(255, 255);

    line->SetOverrideStyle(true);
    line->SetPenStyle(Qt::SolidLine);

    annotation->keepBoxOnScreen = true;
    annotation->KeepAnchorInDisplayArea();

    const QRectF area = parent ? parent->geometry() : QRectF();
    // The tool's index goes into the starting position, together with the parent's area. The
    // read-out box is then placed 50 left of and 50 above the marker's corner, so the marker has
    // to be placed first.
    marker->setPos(ZSmartToolBox::DefaultBoxOrigin(index, area, QSizeF(50, 50), 30));
    marker->update();
    line->update();
    annotation->MoveBy(0, QPointF());

    const QRectF markerGeometry = marker->geometry();
    readOut->setPos(markerGeometry.left() - 50, markerGeometry.top() - 50);
    readOut->update();
    line->update();
    annotation->OnAnchorMovedBy(0, QPointF());

    annotation->showLine = true;
    line->SetShown(true);
    line->UpdateDrawnSegment();
    line->update();

    const QRectF own = geometry();
    m_firstExtraControlPosition = QPointF(own.right() - 50, own.top() - 50);
    m_secondExtraControlPosition = QPointF(own.left(), own.top() - 50);

    m_deleteControl =
        CreateControlElement(ZResourceManager::GetImagePath(QStringLiteral("deleteTool.svg")),
                             parent);
    m_deleteControl->SetFadeDelay(ZVisualControlElement::DefaultFadeDelay);
    connect(m_deleteControl, &ZVisualControlElement::SignalVisualControlElementClicked, this,
            &ZGraphTool::SlotDeleteToolPressed);
    m_controlOffset = m_deleteControl->PictureInset();
    const QPointF corner = readOut->geometry().topRight();
    // Truncated to whole coordinates: a corner at (120.7, 40.2) with an inset of 8 puts the button
    // at (120, 32). PositionControls repeats this calculation whenever the read-out box may have
    // moved, so the two must stay in step.
    m_deleteControl->setPos(int(corner.x()), int(corner.y() - m_controlOffset));
    SetControlsVisible(false);

    const double width = plotArea && plotArea->DataAreaWidget()
                             ? plotArea->DataAreaWidget()->geometry().width()
                             : 0.0;
    setGeometry(x(), y(), width, width);

    // Subscribing after the parts are placed keeps the moves made above from reaching this tool's
    // handlers, which would start searches and fades. The guide lines are therefore computed
    // explicitly at the end.
    ConnectToAnnotation();

    RegisterWithLayerer(layerer);

    UpdateGuideLines();
}

// Leaves the layerer and drops the subscriptions before the parts are deleted, so nothing that
// happens during their destruction calls back into a half-destroyed tool. Deleting a cleared
// QPointer's null is harmless.
ZCoordinatesTool::~ZCoordinatesTool()
{
    UnregisterFromLayerer();
    DisconnectFromAnnotation();
    // Both may have gone with the data area already.
    delete m_preview.data();
    delete m_annotation.data();
}

void ZCoordinatesTool::AssignLayers(QVector<ZGraphVisualLayeredItem>& items)
{
    ZGraphTool::AssignLayers(items);
    AppendAnnotationLayers(items, m_annotation, LayerType);
}

ZAttachableAnnotation* ZCoordinatesTool::Annotation() const
{
    return m_annotation;
}

ZAttachableAnnotation* ZCoordinatesTool::Preview() const
{
    return m_preview;
}

// Looked up through the annotation on each call rather than cached, because the annotation can
// disappear before the tool does. Callers have to test the result for null, as they do for
// ReadOutBox.
ZSmartToolBox* ZCoordinatesTool::Marker() const
{
    return m_annotation ? m_annotation->MainBox() : nullptr;
}

ZSmartToolBox* ZCoordinatesTool::ReadOutBox() const
{
    return m_annotation ? m_annotation->AnchorBox() : nullptr;
}

ZLinearAxis* ZCoordinatesTool::DependentAxis() const
{
    return m_dependentAxis;
}

QString ZCoordinatesTool::ToolMovedByMouseText() const
{
    return QStringLiteral("ZCoordinatesToolTextProvider Tool moved by mouse");
}

QString ZCoordinatesTool::CoordinatesText() const
{
    return QStringLiteral("ZCoordinatesToolTextProvider %1 %2");
}

// All or nothing: if one of the parts is gone, the default layout comes back with empty rectangles
// instead of a partly filled one. OnBoxPressed keeps the result as the state from which the
// release's undo command is built.
ZCoordinatesToolLayout ZCoordinatesTool::CurrentLayout() const
{
    ZCoordinatesToolLayout layout;
    if (!m_annotation || !Marker() || !ReadOutBox() || !m_annotation->Line())
        return layout;
    layout.readOut = ReadOutBox()->geometry();
    layout.marker = Marker()->geometry();
    layout.lineBoxPoint = m_annotation->Line()->GetBoxPoint();
    layout.lineAnchorPoint = m_annotation->Line()->GetAnchorPoint();
    layout.markerCentred = m_annotation->centreBoxInUnitSpace;
    layout.markerCentreUnits = m_annotation->GetBoxCenterInUnits();
    layout.markerHoldsHeight = m_annotation->HoldsBoxHeight();
    return layout;
}

// --- Graph-tool face ---------------------------------------------------------------------------

bool ZCoordinatesTool::OwnsItem(QGraphicsItem* item)
{
    return m_annotation && m_annotation->OwnsItem(item);
}

bool ZCoordinatesTool::HasFocus() const
{
    return m_annotation && m_annotation->HasFocus();
}

void ZCoordinatesTool::Hide()
{
    if (m_annotation)
        m_annotation->HideParts();
    ZSmartToolBase::SetShown(false);
}

void ZCoordinatesTool::Show()
{
    if (m_annotation)
        m_annotation->ShowParts();
    ZSmartToolBase::SetShown(true);
}

// Does nothing once the read-out box has gone. It uses the box's current geometry, so call it
// after the box has been moved, not before.
void ZCoordinatesTool::PositionControls()
{
    if (!ReadOutBox() || !m_deleteControl)
        return;
    const QPointF corner = ReadOutBox()->geometry().topRight();
    m_deleteControl->setPos(int(corner.x()), int(corner.y() - m_controlOffset));
    update();
}

// --- Subscriptions -----------------------------------------------------------------------------

void ZCoordinatesTool::ConnectToAnnotation()
{
    ZSmartToolBox* marker = Marker();
    ZSmartToolBox* readOut = ReadOutBox();
    if (!marker || !readOut)
        return;
    marker->BoxMovedBy.AddDelegate(this, &ZCoordinatesTool::OnMarkerMovedBy);
    readOut->BoxMovedBy.AddDelegate(this, &ZCoordinatesTool::OnReadOutMovedBy);
    marker->BoxDragStarted.AddDelegate(this, &ZCoordinatesTool::OnBoxPressed);
    readOut->BoxDragStarted.AddDelegate(this, &ZCoordinatesTool::OnBoxPressed);
    marker->BoxMouseReleased.AddDelegate(this, &ZCoordinatesTool::OnMarkerReleased);
    readOut->BoxMouseReleased.AddDelegate(this, &ZCoordinatesTool::OnReadOutReleased);
    readOut->BoxFocusChanged.AddDelegate(this, &ZCoordinatesTool::OnPartFocusChanged);
    marker->BoxFocusChanged.AddDelegate(this, &ZCoordinatesTool::OnPartFocusChanged);
    m_annotation->AxesRescaled.AddDelegate(this, &ZCoordinatesTool::OnAxesChanged);
    m_annotation->AxesTranslated.AddDelegate(this, &ZCoordinatesTool::OnAxesChanged);
    // The marker stands on a value of the data exactly while the tool reads a point; a free
    // marker only stands somewhere on the plot.
    m_annotation->boxOnData = [this] { return m_associatedWithData; };
}

// Mirrors ConnectToAnnotation but tests each box on its own, so what still exists is disconnected
// even when the other part is missing. Without an annotation there is nothing left to detach from.
void ZCoordinatesTool::DisconnectFromAnnotation()
{
    if (!m_annotation)
        return;
    if (ZSmartToolBox* marker = Marker()) {
        marker->BoxMovedBy.RemoveDelegate(this, &ZCoordinatesTool::OnMarkerMovedBy);
        marker->BoxDragStarted.RemoveDelegate(this, &ZCoordinatesTool::OnBoxPressed);
        marker->BoxMouseReleased.RemoveDelegate(this, &ZCoordinatesTool::OnMarkerReleased);
        marker->BoxFocusChanged.RemoveDelegate(this, &ZCoordinatesTool::OnPartFocusChanged);
    }
    if (ZSmartToolBox* readOut = ReadOutBox()) {
        readOut->BoxMovedBy.RemoveDelegate(this, &ZCoordinatesTool::OnReadOutMovedBy);
        readOut->BoxDragStarted.RemoveDelegate(this, &ZCoordinatesTool::OnBoxPressed);
        readOut->BoxMouseReleased.RemoveDelegate(this, &ZCoordinatesTool::OnReadOutReleased);
        readOut->BoxFocusChanged.RemoveDelegate(this, &ZCoordinatesTool::OnPartFocusChanged);
    }
    m_annotation->AxesRescaled.RemoveDelegate(this, &ZCoordinatesTool::OnAxesChanged);
    m_annotation->AxesTranslated.RemoveDelegate(this, &ZCoordinatesTool::OnAxesChanged);
    m_annotation->boxOnData = nullptr;
}

// --- Dragging ----------------------------------------------------------------------------------

void ZCoordinatesTool::OnBoxPressed(QPointF&)
{
    UpdateGuideLines();
    if (ZGraphVisualLayerer* layerer = GetLayerer())
        layerer->AssignZValues(this);
    m_dragging = true;
    m_pressLayout = CurrentLayout();
    if (m_annotation)
        m_markerUnitsAtPress = m_annotation->GetBoxCenterInUnits();
    if (ZSmartToolBox* readOut = ReadOutBox()) {
        if (!readOut->TextElements().isEmpty())
            m_readOutTextAtPress = readOut->TextElements().first()->Text();
    }
    PositionControls();
}

// Runs for each move of the marker. Moves flagged as an undo or redo step skip the search, since
// stepping through history must not choose a new point; guide lines and read-out are brought up to
// date in either case.
void ZCoordinatesTool::OnMarkerMovedBy(unsigned int kind, QPointF)
{
    ZPlotArea* plotArea = GetPlotArea();
    ZSmartToolBox* marker = Marker();
    if (!(kind & ZSmartToolBox::UndoRedoStep) && plotArea && marker) {
        if (ZRenderSetAggregator* aggregator = plotArea->GetRenderSetAggregator()) {
            // The marker's geometry is in the parent's coordinates, while the search is given a
            // scene position, hence the two mappings by way of the tool's own coordinates. The
            // answer comes back through OnAggregatedNearestPoint.
            const QPointF centre = mapToScene(mapFromParent(marker->geometry().center()));
            aggregator->FindNearestPointAll(centre, this, nullptr);
        }
    }
    UpdateGuideLines();
    UpdateReadOut();
    // A drag delivers many moves, and the flag lets only the first of them start the fade. Letting
    // go away from the press position clears it for the next drag.
    if (!m_controlsFading) {
        FadeOutControls();
        m_controlsFading = true;
    }
}

// Turns a search result into the tool's current point, but only during a drag; answers at other
// times are dropped. The marker itself is not moved here: the preview shows the candidate, and the
// release does the centring.
void ZCoordinatesTool::OnAggregatedNearestPoint(ZRenderSetAggregator*,
                                                ZTwoDimensionDataRender* renderer,
                                                const ZData::ZFindNearestPointEventArgs& args,
                                                int distance)
{
    if (!m_dragging || !m_annotation || !Marker())
        return;
    // The limit itself counts as too far: with the default of 100, a distance of 99 still holds
    // the point and 100 releases it. This also keeps the closeness below above zero, and a snap
    // distance of 0 returns here before it could be used as a divisor.
    if (distance >= m_snapDistance) {
        LetGoOfData();
        return;
    }
    if (!renderer || !renderer->GetXAxis() || !renderer->GetYAxis())
        return;
    // toPoint rounds each coordinate to the nearest whole pixel, so (10.6, 20.4) becomes (11, 20).
    // RefreshFromData rounds the same way, which keeps the arrow in the same place for the same
    // value.
    const QPointF pixel = QPointF(QPointF(renderer->GetXAxis()->ValueToPixel(args.X),
                                          renderer->GetYAxis()->ValueToPixel(args.Y))
                                      .toPoint());
    ZSmartToolBox* marker = Marker();
    if (marker->geometry().topLeft() == pixel)
        return;
    m_lastAnswer = args;
    m_currentColor = renderer->BaseColor;
    m_dependentAxis = renderer->GetYAxis();
    // The y value belongs to the axis of the renderer that was found, so the marker has to take
    // over that axis. RefreshFromData later converts y to pixels through this box axis.
    m_annotation->SetBoxDependentAxis(renderer->GetYAxis(), true);
    m_point = QPointF(args.X, args.Y);
    m_pointIndex = args.Index;
    m_associatedWithData = true;
    m_rendererId = renderer->GetUniqueId();
    // Closeness falls linearly with distance: at 25 of 100 it is 0.75, which ShowAtPoint turns
    // into a line width of 6, an opacity of 110 and an arrow of 31.
    ShowAtPoint(marker->geometry().topLeft(), marker->GetBoxSize(), pixel, m_currentColor,
                1.0 - double(distance) / m_snapDistance, renderer->GetYAxis());
    // Has to precede the reading of the uncertainties, because it sets m_bundle. The first
    // argument of GetInputErrorAt selects x or y, and the last one the plus or minus side.
    ConnectToBundle(renderer->GetBundle());
    if (m_bundle) {
        m_uncertainties[0] = m_bundle->GetInputErrorAt(0, m_pointIndex, 0);
        m_uncertainties[1] = m_bundle->GetInputErrorAt(0, m_pointIndex, 1);
        m_uncertainties[2] = m_bundle->GetInputErrorAt(1, m_pointIndex, 0);
        m_uncertainties[3] = m_bundle->GetInputErrorAt(1, m_pointIndex, 1);
    }
    SetBoxColors(m_currentColor, m_currentColor);
    SetDataToken(renderer->GetDataToken());
}

// Returns the tool to a free marker: no preview, no answer, default colours and an empty data
// token. The bundle pointer is kept and its DataBundleDeleted subscription stays, so the pointer
// is still cleared when the bundle goes; only the deletion of a data set no longer concerns the
// tool.
void ZCoordinatesTool::LetGoOfData()
{
    DeletePreview();
    m_lastAnswer.Index = 0;
    m_lastAnswer.Found = false;
    m_currentColor = m_noDataColor;
    m_associatedWithData = false;
    SetBoxColors(m_defaultFocusedColor, m_defaultUnfocusedColor);
    SetDataToken(ZDataToken());
    if (m_bundle)
        m_bundle->InputDataSetDeleted.RemoveDelegate(this,
                                                     &ZCoordinatesTool::OnAssociatedDataSetDeleted);
}

// Separates a click from a drag by comparing press and release positions. A click settles the tool
// in place without an undo step; a real move ends in one command on the undo stack.
void ZCoordinatesTool::OnMarkerReleased(bool& handled, ZMouseReleaseEventArgs& args)
{
    const QPointF press = args.PressPosition;
    const QPointF release = args.ReleasePosition;
    // qFuzzyCompare compares relative to the size of its operands and is unusable when one of them
    // is zero. Adding 1 to both sides lets a coordinate of 0 compare equal to 0.
    if (qFuzzyCompare(press.x() + 1, release.x() + 1) &&
        qFuzzyCompare(press.y() + 1, release.y() + 1)) {
        // Let go where it was pressed, the press still ends as a drag does: the point the marker
        // found while the button was down (dragged off it and back) is read out, where the box
        // kept the text of the moment it left it ("---"), and a tool left dragging would take
        // the answer of any later search for the nearest point as the user's choice.
        m_dragging = false;
        DeletePreview();
        if (m_associatedWithData && m_annotation)
            m_annotation->SetBoxCenterInUnits(m_point);
        UpdateReadOut();
        UpdateGuideLines();
        ShowControls();
        return;
    }
    ShowControls();
    // Cleared before the command is pushed, so a nearest-point answer that arrives while the
    // command repositions the marker is ignored and cannot replace the point being committed.
    m_dragging = false;
    m_controlsFading = false;
    QUndoCommand* command = nullptr;
    // With a point found, the command receives that point, its axis and the earlier read-out text.
    // For a free marker it receives the release position instead, as there is no value to centre
    // on.
    if (m_associatedWithData)
        command = new UndoCoordinatesToolMouseRelease(this, m_pressLayout, m_markerUnitsAtPress,
                                                      m_point, m_readOutTextAtPress,
                                                      m_dependentAxis);
    else
        command = new UndoCoordinatesToolNoDataMouseRelease(this, m_pressLayout, release);
    command->setText(ToolMovedByMouseText());
    ZUndoStack::Instance()->Push(command);
    handled = true;
}

// The delete button travels with the read-out box by the same delta. No search is made, because
// moving this box does not change which point the marker reads.
void ZCoordinatesTool::OnReadOutMovedBy(unsigned int, QPointF delta)
{
    OffsetControlElements(delta);
}

void ZCoordinatesTool::OnReadOutReleased(bool&, ZMouseReleaseEventArgs&)
{
    // The press on the read-out box began a drag as a press on the marker does; left running,
    // the answer to a search the marker started earlier would still be taken as the user's
    // choice of a point.
    m_dragging = false;
    ShowControls();
}

// The marker is pushed inside only if keepBoxOnScreen asks for it, and before the read-out box,
// which is always kept inside.
void ZCoordinatesTool::KeepPartsInDisplayArea()
{
    if (!m_annotation)
        return;
    if (m_annotation->keepBoxOnScreen)
        m_annotation->KeepBoxInDisplayArea();
    m_annotation->KeepAnchorInDisplayArea();
}

// Called for both rescaling and translation of the axes. The read-out box is brought back inside
// first, since the delete button is placed last from its final geometry.
void ZCoordinatesTool::OnAxesChanged(int*)
{
    if (m_annotation)
        m_annotation->KeepAnchorInDisplayArea();
    UpdateGuideLines();
    // A free marker reads whatever lies under it: new axes (or the marker kept inside the
    // display area) put another value there. A marker on a point reads the point, which the
    // axes do not change.
    if (!m_associatedWithData)
        UpdateReadOut();
    PositionControls();
}

// --- Preview -----------------------------------------------------------------------------------

void ZCoordinatesTool::ShowAtPoint(const QPointF& markerTopLeft, const QSizeF& markerSize,
                                   const QPointF& pointPixel, const QColor& colour,
                                   double closeness, ZLinearAxis* axis)
{
    if (!m_preview)
        CreatePreview(markerSize, axis);
    ZAttachableAnnotation* preview = m_preview;
    if (!preview || !preview->MainBox() || !preview->AnchorBox() || !preview->Line())
        return;
    // ShowParts has to come before the main box is hidden again, because it shows the parts
    // together.
    preview->ShowParts();
    preview->MainBox()->setVisible(false);
    preview->SetLineColors(colour, colour);
    preview->SetAnchorFillColors(colour, colour);

    preview->MainBox()->setPos(markerTopLeft);
    preview->MainBox()->update();
    preview->Line()->update();
    preview->MoveBy(0, QPointF());
    ZSmartToolBox* arrow = preview->AnchorBox();
    arrow->setPos(pointPixel - HalfOf(arrow));
    arrow->update();
    preview->Line()->update();
    preview->OnAnchorMovedBy(0, QPointF());

    // The conversion to int truncates: the width runs from 2 to 8 and the opacity from 80 to 120
    // as the closeness goes from 0 to 1.
    const int width = int(closeness * 6 + 2);
    preview->Line()->SetFocusedWidth(width);
    preview->Line()->SetUnfocusedWidth(width);
    const int opacity = int(closeness * 40 + 80);
    arrow->SetFillOpacities(opacity, opacity);
    preview->Line()->SetFillOpacities(opacity, opacity);

    const double extent = kPreviewArrowExtent + qRound(kPreviewArrowGrowth * closeness);
    arrow->SetBoxSize(QSizeF(extent, extent));
    arrow->resize(extent, extent);
    arrow->update();
    arrow->UpdateBorderLines();
    preview->OnAnchorMovedBy(ZAttachableAnnotation::OwnerMoveFlag, QPointF());
}

// Sets up the parts of the preview that do not depend on closeness; ShowAtPoint adjusts the rest
// on each call. The tool subscribes to none of its events, so moving the preview does not start
// searches or shift the controls.
void ZCoordinatesTool::CreatePreview(const QSizeF& markerSize, ZLinearAxis* axis)
{
    auto* parent = qobject_cast<QGraphicsWidget*>(parentWidget());
    m_preview = new ZAttachableAnnotation(parent, GetPlotArea(), QSizeF(100, 100),
                                          QPointF(100, 100), QPointF(0, 0));
    ZAttachableAnnotation* preview = m_preview;
    ZSmartToolBox* main = preview->MainBox();
    ZSmartToolBox* arrow = preview->AnchorBox();
    main->SetAllowResizing(false);
    arrow->SetAllowResizing(false);
    main->SetBoxSize(markerSize);
    main->resize(markerSize);
    main->update();
    main->UpdateBorderLines();
    preview->Line()->update();
    preview->MoveBy(0, QPointF());
    arrow->UpdateBorderLines();
    arrow->SetBoxSize(QSizeF(kPreviewArrowExtent, kPreviewArrowExtent));
    arrow->resize(kPreviewArrowExtent, kPreviewArrowExtent);
    arrow->update();
    arrow->UpdateBorderLines();
    preview->OnAnchorMovedBy(ZAttachableAnnotation::OwnerMoveFlag, QPointF());
    arrow->SetDrawBorder(false);
    main->SetAllowMouseMoving(false);
    arrow->SetAllowMouseMoving(false);
    arrow->SetFancySelectionBox(true);
    arrow->UpdateBorderLines();
    arrow->SetShape(ZSmartToolBox::ArrowShape);
    arrow->SetAttachmentType(ZSmartToolBox::FixedSpotType);
    arrow->SetFixedAttachmentSpot(9);
    // With no accepted buttons, Qt delivers no mouse presses to these two items, so the preview
    // cannot take a press meant for the marker or a control beneath it.
    main->setAcceptedMouseButtons(Qt::NoButton);
    arrow->setAcceptedMouseButtons(Qt::NoButton);
    if (ZGraphVisualLayerer* layerer = GetLayerer())
        layerer->AssignZValues(this);
    // The arrow is the preview's anchor, so the axis goes to the anchor here, whereas for the real
    // marker, a main box, it goes through SetBoxDependentAxis.
    preview->SetAnchorDependentAxis(axis, true);
}

// May be called with no preview present, since deleting null does nothing. The next ShowAtPoint
// builds a fresh one.
void ZCoordinatesTool::DeletePreview()
{
    delete m_preview.data();
    m_preview = nullptr;
}

// --- Appearance, focus and guide lines -------------------------------------------------------

void ZCoordinatesTool::SetDependentAxis(ZLinearAxis* axis)
{
    if (m_annotation)
        m_annotation->SetBoxDependentAxis(axis, true);
}

void ZCoordinatesTool::SetBoxColors(const QColor& focused, const QColor& unfocused)
{
    if (!m_annotation)
        return;
    m_annotation->SetLineColors(focused, unfocused);
    for (ZSmartToolBox* box : {Marker(), ReadOutBox()}) {
        if (!box)
            continue;
        box->SetActiveBorderColor(focused);
        box->SetInactiveBorderColor(unfocused);
    }
}

QRectF ZCoordinatesTool::ParentRect() const
{
    if (QGraphicsWidget* parent = parentWidget())
        return QRectF(QPointF(0, 0), parent->size());
    return QRectF();
}

// Tests the read-out box, not the marker. Edges count as inside: in a parent 400 wide, a box whose
// right side is at 390 may move by 10 but not by 11. Without a box or a parent the answer is
// false.
bool ZCoordinatesTool::CanMoveBoxBy(const QPointF& delta) const
{
    ZSmartToolBox* readOut = ReadOutBox();
    QGraphicsWidget* parent = readOut ? readOut->parentWidget() : nullptr;
    if (!parent)
        return false;
    const QRectF area = parent->rect();
    const QRectF moved = readOut->geometry().translated(delta);
    return area.contains(moved.topLeft()) && area.contains(moved.topRight()) &&
           area.contains(moved.bottomLeft()) && area.contains(moved.bottomRight());
}

void ZCoordinatesTool::OnPartFocusChanged(QGraphicsWidget*)
{
    UpdateFocusState();
}

// Treats the tool as one unit: focus on a part, the pointer over a control or a derived tool's own
// focus makes both boxes look focused and shows the guide lines.
void ZCoordinatesTool::UpdateFocusState()
{
    const bool focused =
        (m_annotation && m_annotation->HasFocus()) || IsPointerOverAnyControl() || HasOtherFocus();
    if (Marker())
        Marker()->SetFocused(focused);
    if (ReadOutBox())
        ReadOutBox()->SetFocused(focused);
    m_guideLinesShown = focused;
    // This event goes out on each call, even if nothing changed, while SetFocused and the
    // OnToolFocusChanged hook run only on an actual change. Listeners must cope with repeated
    // values.
    ToolFocusChangedEventArgs args(GetPlotArea(), focused, this);
    ToolFocusChanged.Raise(args);
    if (focused != IsFocused()) {
        SetFocused(focused);
        OnToolFocusChanged(focused);
    }
    if (!focused)
        SetControlsVisible(false);
    update();
}

// Recomputes both lines through the marker's centre, in the parent's coordinates. Call it after
// the marker or the parent's size changes; without a marker the previous lines are kept.
void ZCoordinatesTool::UpdateGuideLines()
{
    ZSmartToolBox* marker = Marker();
    QGraphicsWidget* parent = parentWidget();
    if (marker) {
        const QPointF c = marker->geometry().center();
        const double bottom = parent ? parent->geometry().bottom() : 0.0;
        const double right = parent ? parent->rect().right() : 0.0;
        m_guideLines[0] = QLineF(c.x(), 0, c.x(), bottom);
        m_guideLines[1] = QLineF(0, c.y(), right, c.y());
    }
    update();
    updateGeometry();
}

void ZCoordinatesTool::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!IsShown() || !m_guideLinesShown)
        return;
    painter->save();
    QPen pen(QBrush(Qt::lightGray, Qt::SolidPattern), 2, Qt::DashLine, Qt::FlatCap,
             Qt::BevelJoin);
    // Qt measures dash patterns in pen widths, so with a width of 2 each dash and each gap is 6
    // units long.
    pen.setDashPattern({3, 3});
    painter->setPen(pen);
    // The lines are in the parent's coordinates.
    painter->drawLine(mapFromParent(m_guideLines[0].p1()), mapFromParent(m_guideLines[0].p2()));
    painter->drawLine(mapFromParent(m_guideLines[1].p1()), mapFromParent(m_guideLines[1].p2()));
    painter->restore();
}

// --- The tool's data ---------------------------------------------------------------------------

void ZCoordinatesTool::SnapToDataPoint(int n, bool boxFollows)
{
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(m_bundle);
    ZSmartToolBox* marker = Marker();
    ZSmartToolBox* readOut = ReadOutBox();
    if (!points || !marker || !readOut)
        return;
    const int count = points->GetCount();
    // Clamping applies only while the current index is itself valid: with 10 points and index 4, a
    // request for 15 becomes 9, but with index 12 it stays 15 and is rejected below.
    if (m_pointIndex < count && n >= count)
        n = count - 1;
    // A negative n becomes a very large unsigned value, so this single test rejects both ends of
    // the range, and everything when the data are empty.
    if (unsigned(n) >= unsigned(count))
        return;
    ZDataValue x;
    ZDataValue y;
    points->GetPoint(n, x, y);
    m_pointIndex = n;
    // The marker is positioned in axis units, so its shift in pixels is known only by comparing
    // its position before and after. The read-out box follows by that shift only if it would stay
    // inside the parent; otherwise it stays put while the marker still moves.
    const QPointF before = marker->pos();
    m_annotation->SetBoxCenterInUnits(QPointF(x.ToDouble(), y.ToDouble()));
    const QPointF delta = marker->pos() - before;
    const QPointF moved = readOut->pos() + delta;
    if (boxFollows && moved.x() > 0 && moved.y() > 0 && CanMoveBoxBy(delta)) {
        readOut->setPos(moved);
        OffsetControlElements(delta);
    }
    UpdateGuideLines();
}

bool ZCoordinatesTool::IsCollectingData() const
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository && repository->IsCollecting();
}

// Has three outcomes: a point that cannot be read or placed removes the preview and leaves the
// marker; finished data move the marker to the new value; data still being collected only move the
// preview.
void ZCoordinatesTool::RefreshFromData()
{
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(m_bundle);
    ZSmartToolBox* marker = Marker();
    if (!points || !marker)
        return;
    ZDataValue x;
    ZDataValue y;
    // GetPoint reports success with 0. Both values must be checked as well, since a point can
    // exist with an x but no usable y.
    if (points->GetPoint(m_pointIndex, x, y) != 0 || !IsPlaceable(x) || !IsPlaceable(y)) {
        DeletePreview();
        return;
    }
    if (!IsCollectingData()) {
        m_point = QPointF(x.ToDouble(), y.ToDouble());
        m_annotation->SetBoxCenterInUnits(m_point);
        UpdateGuideLines();
        DeletePreview();
        return;
    }
    ZLinearAxis* xAxis = m_annotation->XAxis();
    ZLinearAxis* yAxis = m_annotation->BoxAxis();
    if (!xAxis || !yAxis)
        return;
    const QPointF pixel =
        QPointF(QPointF(xAxis->ValueToPixel(x.ToDouble()), yAxis->ValueToPixel(y.ToDouble()))
                    .toPoint());
    ShowAtPoint(marker->geometry().topLeft(), marker->GetBoxSize(), pixel, m_currentColor,
                kRecordingCloseness, m_dependentAxis);
}

// Removes both subscriptions but leaves m_bundle set; the callers replace or clear it straight
// afterwards.
void ZCoordinatesTool::LeaveBundle()
{
    if (!m_bundle)
        return;
    m_bundle->InputDataSetDeleted.RemoveDelegate(this,
                                                 &ZCoordinatesTool::OnAssociatedDataSetDeleted);
    m_bundle->DataBundleDeleted.RemoveDelegate(this, &ZCoordinatesTool::OnBundleDeleted);
}

// Leaving the old bundle first also covers reconnecting to the same one, as happens with repeated
// answers during a drag, so subscriptions do not pile up. Null is allowed and simply detaches the
// tool.
void ZCoordinatesTool::ConnectToBundle(ZData::IDataBundle* bundle)
{
    LeaveBundle();
    m_bundle = bundle;
    if (!bundle)
        return;
    bundle->InputDataSetDeleted.AddDelegate(this, &ZCoordinatesTool::OnAssociatedDataSetDeleted);
    // The repository deletes released bundles later; the tool must not read one that went.
    bundle->DataBundleDeleted.AddDelegate(this, &ZCoordinatesTool::OnBundleDeleted);
}

void ZCoordinatesTool::OnBundleDeleted(ZData::IDataBundle&, ZData::ZDataBundleDeletedEventArgs&)
{
    LeaveBundle();
    m_bundle = nullptr;
}

void ZCoordinatesTool::OnAssociatedDataSetDeleted(ZData::IDataBundle&,
                                                  ZData::ZInputDataSetDeletedEventArgs& args)
{
    // The x values are a set the bundle shares with other runs and takes anew when it goes
    // (a wavelength or time axis); only the data the tool reads going takes the tool with it.
    if (args.Input == 0)
        return;
    // The tool does not delete itself here; it raises a request and leaves the deletion to whoever
    // listens.
    DeleteRequested.Raise(this);
}

// The tool stores the renderer's id instead of a pointer, so it holds nothing that could dangle
// when renderers are replaced. Expect null when there is no plot area.
ZTwoDimensionDataRender* ZCoordinatesTool::FindRenderer() const
{
    ZPlotArea* plotArea = GetPlotArea();
    return plotArea ? plotArea->FindRendererById(m_rendererId) : nullptr;
}

// The spectrum coordinates tool: construction, page set-up, the monitor, arrows, typed values,
// finding and following its data, snapping to unknown-concentration points, and its saved form.
#include "app/graphs/spec_coordinates_tool.h"

#include "app/core/page_interfaces.h"
#include "app/core/page_kinds.h"
#include "app/graphs/spec_box_placement.h"
#include "app/graphs/spec_independent_entry.h"
#include "app/graphs/spec_multi_value_renderer.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrum_graph_services.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "foundation/adapter_change_request.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/typed_number.h"
#include "foundation/xml_helpers.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area_owner.h"
#include "graph/framework/render/render_set.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"
#include "graph/tools/visual_control_element.h"
#include "widgets/gui_appearance.h"

#include <QDomDocument>
#include <QDomElement>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

#include <cmath>

namespace {

// Keeps three things in step: the marker on the plot, the point record the base tool holds, and
// the number in the read-out box's entry line. SetUpForPageType creates the line renderer that
// carries the editor and the accept control, so much of the code allows for its being absent.
// Arrow clicks and typed numbers move the marker, refresh the read-out and then call
// UpdateAcceptState, which decides whether the accept control is offered; accepting signals the
// value to the outside. Two timers run beside this: one closes the entry line a moment after the
// focus goes, the other retries attaching to an awaited run. Save and Restore carry the state
// over, with typed text taking precedence over the marker's number.
const QString CoordinatesElement = QStringLiteral("CoordinatesTool");

// v wrapped into [a, b).
double CoordinatesWrap(double v, double a, double b)
{
    // An empty range would divide by zero below.
    if (a == b)
        return b;
    // Floor, unlike truncation, also lifts values below a: with a = 5 and b = 299, v = -70 gives
    // floor(-75 / 294) = -1, and so 224.
    return v - std::floor((v - a) / (b - a)) * (b - a);
}

// GetPoint fills both coordinates, and the y is dropped here. The result is GetPoint's own status:
// callers use x only when it is 0.
int CoordinatesReadX(ZData::IDataBundle2D* points, int index, ZDataValue& x)
{
    ZDataValue y;
    return points->GetPoint(index, x, y);
}

} // namespace

// The base class makes the annotation with its marker and box; this adds the arrows, the look, the
// first position and the connections. The plot area is kept a second time as its spectrometer
// type, null for any other kind, in which case the axis connection is skipped. There is no entry
// line yet: SetUpForPageType creates it.
SpecCoordinatesTool::SpecCoordinatesTool(QGraphicsWidget* parent, ZPlotArea* plotArea,
                                         ZGraphVisualLayerer* layerer, int index)
    : ZCoordinatesTool(parent, plotArea, layerer, index),
      m_spectrumPlotArea(dynamic_cast<SpectrometerPlotArea*>(plotArea))
{
    double scale = 1.0;
    if (IGUIAppearance* appearance = GetGUIAppearance())
        scale = appearance->GetScaleFactor();
    // Without an appearance service the marker is 25 by 25; a scale factor of 2 makes it 50 by 50.
    const QSizeF markerSize(25.0 * scale, 25.0 * scale);
    ZAttachableAnnotation* annotation = Annotation();
    ZSmartToolBox* marker = Marker();
    ZSmartToolBox* box = ReadOutBox();

    m_rightArrow =
        CreateControlElement(ZResourceManager::GetImagePath(QStringLiteral("arrow-right-blue.svg")),
                             parent);
    m_leftArrow =
        CreateControlElement(ZResourceManager::GetImagePath(QStringLiteral("arrow-left-blue.svg")),
                             parent);
    for (ZVisualControlElement* arrow : {m_rightArrow, m_leftArrow}) {
        arrow->SetFadeDelay(3000);
        connect(arrow, &ZVisualControlElement::SignalVisualControlElementFocusOut, this,
                &SpecCoordinatesTool::SlotControlElementFocusOut);
    }
    connect(m_rightArrow, &ZVisualControlElement::SignalVisualControlElementClicked, this,
            &SpecCoordinatesTool::SlotRightArrowPressed);
    connect(m_leftArrow, &ZVisualControlElement::SignalVisualControlElementClicked, this,
            &SpecCoordinatesTool::SlotLeftArrowPressed);

    // Each delegate added here is removed in the destructor. A new one needs its removal there
    // too, or the box could call into a tool that is gone.
    if (annotation && marker && box) {
        marker->BoxMovedBy.AddDelegate(this, &SpecCoordinatesTool::OnAnchorDragged);
        marker->BoxMouseReleased.AddDelegate(this, &SpecCoordinatesTool::OnAnchorReleased);
        box->BoxMouseReleased.AddDelegate(this, &SpecCoordinatesTool::OnBoxReleased);

        marker->SetBoxSize(markerSize);
        marker->resize(markerSize);
        marker->UpdateBorderLines();
        marker->update();
        box->SetFocusedBorderWidth(3);
        box->SetUnfocusedBorderWidth(2);
        box->SetTextMargins(1, 1);
        SetBoxColors(Qt::black, QColor(40, 40, 40, 255));
        // Left out of autoscaling, so that dragging the marker does not stretch the axes.
        annotation->includeInAutoscale = false;

        // New tools stagger down and to the right, wrapped back inside the data area.
        const QRectF area = parent ? parent->rect() : QRectF();
        const double w = area.width();
        const double h = area.height();
        double x = w - 370.0;
        double y = 10.0;
        if (w > 5.0 && h > 80.0) {
            // On an area of 1000 by 600, index 0 starts at (635, 90). Index 7 would start at y =
            // 650, past the bottom, and wraps into 80 to 599 as 131.
            x = w - 370.0 + 5.0 * (index + 1);
            y = 10.0 + 80.0 * (index + 1);
        }
        if (x > w - 1.0)
            x = CoordinatesWrap(x, 5.0, w - 1.0);
        if (y > h - 1.0)
            y = CoordinatesWrap(y, 80.0, h - 1.0);
        marker->setPos(x, y);
        annotation->MoveBy(0, QPointF());
        // The box opens up and to the right of the marker: y grows downwards, so -60 lifts it. It
        // is set after the marker, since it takes its place from the marker's.
        box->setPos(marker->pos() + QPointF(80.0, -60.0));
        annotation->OnAnchorMovedBy(0, QPointF());
    }
    // The arrows start hidden; OnAnchorReleased and OnBoxReleased show them when the tool is on
    // data and no collection is running.
    SetArrowsShown(false);

    if (m_spectrumPlotArea) {
        if (auto* axis = dynamic_cast<SpectrometerLinearAxis*>(m_spectrumPlotArea->GetLeftAxis(0)))
            connect(axis, &SpectrometerLinearAxis::SignalQuickCalcChosenOnAxis, this,
                    &SpecCoordinatesTool::SlotQuickCalcChosenOnAxis);
    }
    // The arrows came after the framework tool registered: they take their layer now.
    if (ZGraphVisualLayerer* layerer = GetLayerer())
        layerer->AssignZValues(this);
    UpdateReadOut();
}

// The order matters. The timers stop first, then the box lets go of the line renderer before that
// is freed, so that the box is not left with a pointer to a deleted object. The data watches and
// the delegates are released after that.
SpecCoordinatesTool::~SpecCoordinatesTool()
{
    StopRetry();
    StopHideTimer();
    if (ZSmartToolBox* box = ReadOutBox())
        box->SetCustomLineRenderer(nullptr);
    m_lineRenderer.reset();
    Follow(nullptr);
    WatchReadBundles({});
    AwaitAxisBundle(nullptr);
    if (ZSmartToolBox* marker = Marker()) {
        marker->BoxMovedBy.RemoveDelegate(this, &SpecCoordinatesTool::OnAnchorDragged);
        marker->BoxMouseReleased.RemoveDelegate(this, &SpecCoordinatesTool::OnAnchorReleased);
    }
    if (ZSmartToolBox* box = ReadOutBox())
        box->BoxMouseReleased.RemoveDelegate(this, &SpecCoordinatesTool::OnBoxReleased);
}

std::unique_ptr<SpecCoordinatesToolWavelengthLineRenderer>
SpecCoordinatesTool::CreateLineRenderer(ZSmartToolBox* box, int pageType)
{
    // Without a box there is nothing to draw in; SetUpForPageType accepts the null and goes on
    // without an entry line.
    if (!box)
        return nullptr;
    return std::make_unique<SpecCoordinatesToolWavelengthLineRenderer>(box, pageType);
}

// --- Set-up, font, monitor ---------------------------------------------------------------------

bool SpecCoordinatesTool::SetUpForPageType(int pageType)
{
    m_pageType = pageType;
    m_editable = EntersWavelengths(pageType);
    m_independentDecimals = EntersWavelengths(pageType) ? 1 : 3;
    // Set-up may run again, as Restore calls it on a tool that may already have been set up. The
    // renderer is made and connected once, so that one entry does not reach the slots twice; it
    // keeps the page type it was created with.
    if (!m_lineRenderer) {
        m_lineRenderer = CreateLineRenderer(ReadOutBox(), pageType);
        if (SpecCoordinatesToolWavelengthLineRenderer* line = m_lineRenderer.get()) {
            connect(line, &SpecCoordinatesToolWavelengthLineRenderer::SignalIndependentEditorFocused,
                    this, &SpecCoordinatesTool::SlotIndependentEditorFocused);
            connect(line, &SpecCoordinatesToolWavelengthLineRenderer::DigitsEditingFinished, this,
                    &SpecCoordinatesTool::SlotIndependentValueEntered);
            connect(line, &SpecCoordinatesToolWavelengthLineRenderer::SignalWavelenthAccepted, this,
                    &SpecCoordinatesTool::SlotWaveLenthAccepted);
            line->ShowLine(!m_monitor);
        }
    }
    // Either branch leaves the tool expanded with its renderer in the box. The toggle turns false
    // into true, and also sets the font and places the controls.
    if (m_expanded)
        InstallLineRenderer(true);
    else
        SlotToggleExpandedFormat();
    if (m_monitor) {
        // Restore turns a tool into a monitor before this set-up, when there may be no editor to
        // write to. The text MakeMonitorTool puts into an existing editor is therefore written
        // here as well.
        if (SpecIndependentEdit* editor = m_lineRenderer ? m_lineRenderer->Editor() : nullptr) {
            editor->ClearForEntry();
            editor->SetShowingPrompt(false);
            editor->setPlainText(ZResourceManager::GetString(STR_COORDINATE_TOOL_INVALID_VALUE_TEXT));
        }
        UpdateReadOut();
    }
    return true;
}

// Puts the entry line into the box or takes it out. Taking it out detaches the renderer without
// destroying it, so the editor's text is still there when the tool is expanded again. The editor,
// unit label and accept control are hidden one by one, since detaching alone is not relied on to
// hide them.
void SpecCoordinatesTool::InstallLineRenderer(bool install)
{
    SpecCoordinatesToolWavelengthLineRenderer* line = m_lineRenderer.get();
    if (!line)
        return;
    ZSmartToolBox* box = ReadOutBox();
    if (install) {
        if (box)
            box->SetCustomLineRenderer(line);
        line->ShowLine(!m_monitor);
        return;
    }
    if (box)
        box->SetCustomLineRenderer(nullptr);
    if (line->Editor())
        line->Editor()->hide();
    if (line->UnitLabel())
        line->UnitLabel()->hide();
    if (line->AcceptControl())
        line->AcceptControl()->hide();
}

// Empty both when nothing is entered and when there is no line renderer. Callers treat the two
// alike and fall back to the saved text or to the point's x.
QString SpecCoordinatesTool::EditorText() const
{
    return m_lineRenderer ? m_lineRenderer->EnteredText() : QString();
}

void SpecCoordinatesTool::PutIntoEditor(const QString& text)
{
    SpecIndependentEdit* editor = m_lineRenderer ? m_lineRenderer->Editor() : nullptr;
    if (!editor)
        return;
    // The prompt has to go first: while the editor counts as showing it, TargetX ignores the
    // editor's text.
    if (editor->IsShowingPrompt()) {
        editor->ClearForEntry();
        editor->SetShowingPrompt(false);
    }
    // Equal text is not set again, because setPlainText replaces the whole content and would
    // disturb the cursor of someone typing. Restore can therefore call this repeatedly without
    // harm.
    if (editor->toPlainText() != text)
        editor->setPlainText(text);
}

void SpecCoordinatesTool::ApplyFontSize()
{
    QFont font = Font();
    const int size = m_expanded ? 24 : 18;
    // A QFont sized in pixels reports a point size of -1, so the new size is set in the unit the
    // font already uses.
    if (font.pointSize() > 0)
        font.setPointSize(size);
    else
        font.setPixelSize(size);
    SetFont(font);
    UpdateReadOut();
}

// The flag flips first because ApplyFontSize reads it to choose between 24 and 18. The controls
// are placed last, once the box has its new font and content.
void SpecCoordinatesTool::SlotToggleExpandedFormat()
{
    m_expanded = !m_expanded;
    InstallLineRenderer(m_expanded);
    m_skipEditorSync = true;
    ApplyFontSize();
    PositionControls();
}

void SpecCoordinatesTool::MakeMonitorTool()
{
    m_monitor = true;
    // The loop runs over the addresses of the members, so that the members themselves become null
    // and not a copy. SetArrowsShown, SetArrowsHeld and PlaceArrows test for that null, and a
    // second call finds nothing left to delete. Each arrow is taken off the tool's controls before
    // it is deleted.
    for (ZVisualControlElement** arrow : {&m_rightArrow, &m_leftArrow}) {
        if (!*arrow)
            continue;
        RemoveControlElement(*arrow);
        delete *arrow;
        *arrow = nullptr;
    }
    if (ZAttachableAnnotation* annotation = Annotation()) {
        annotation->showAnchor = false;
        annotation->showLine = false;
        Marker()->SetShown(false);
        Marker()->setVisible(false);
        annotation->Line()->SetShown(false);
        annotation->Line()->setVisible(false);
    }
    if (SpecIndependentEdit* editor = m_lineRenderer ? m_lineRenderer->Editor() : nullptr) {
        if (!editor->IsShowingPrompt())
            editor->setPlainText(ZResourceManager::GetString(STR_COORDINATE_TOOL_INVALID_VALUE_TEXT));
    }
    UpdateReadOut();
}

void SpecCoordinatesTool::SetMonitorVisible(bool visible)
{
    if (!m_monitor)
        return;
    m_monitorVisible = visible;
    // Named by its base class, the call passes over any nearer override, and the box is then shown
    // or hidden on its own below.
    ZSmartToolBase::SetShown(visible);
    if (ZSmartToolBox* box = ReadOutBox()) {
        box->SetShown(visible);
        box->setVisible(visible);
    }
    // The read-out opens beside the live-scan inset and whatever else lies over the plot.
    if (visible)
        SpecBoxPlacement::KeepReadablesInSight(GetPlotArea());
    if (ZAttachableAnnotation* annotation = Annotation()) {
        // Hidden on each call, whichever way the monitor is switched, and after the showing above,
        // so that a monitor has a read-out but no marker or guide line.
        Marker()->setVisible(false);
        annotation->Line()->setVisible(false);
    }
    if (!visible)
        SetControlsVisible(false);
}

// --- Arrows and controls -----------------------------------------------------------------------

void SpecCoordinatesTool::SetArrowsShown(bool shown)
{
    for (ZVisualControlElement* arrow : {m_rightArrow, m_leftArrow}) {
        if (arrow)
            SetControlShown(arrow, shown);
    }
}

void SpecCoordinatesTool::SetArrowsHeld(bool held)
{
    // A held arrow keeps its place when PlaceArrows runs. Arrow clicks and a typed value that
    // lands on a data point set the hold; an arrow losing the focus or a drag of the marker ends
    // it.
    for (ZVisualControlElement* arrow : {m_rightArrow, m_leftArrow}) {
        if (arrow)
            arrow->SetHeld(held);
    }
}

void SpecCoordinatesTool::PlaceArrows()
{
    ZSmartToolBox* box = ReadOutBox();
    ZVisualControlElement* remove = DeleteControl();
    if (!box || !remove)
        return;
    // The delete control's size stands for the arrows' own. With a 20 by 20 control and a box 150
    // wide at (100, 200), the right arrow goes to (230, 180) and the left one to (100, 180), both
    // just above the box.
    const QSizeF control = remove->effectiveSizeHint(Qt::PreferredSize);
    const QRectF r = box->geometry();
    const int h = int(control.height());
    // An arrow being clicked stays under the pointer while the box changes its width (the
    // accept control comes and goes with each step), so that the next click steps again.
    if (m_rightArrow && !m_rightArrow->IsHeld())
        m_rightArrow->setPos(r.x() + r.width() - control.width(), r.y() - h);
    if (m_leftArrow && !m_leftArrow->IsHeld())
        m_leftArrow->setPos(r.x(), r.y() - h);
}

// The area less a strip at the right, as wide as the delete control, and the control's picture
// inset at the top. An area of 600 by 400 with a control 24 wide and an inset of 6 leaves x from 0
// to 576 and y from 6 to 400. Without a delete control the whole area is room.
QRectF SpecCoordinatesTool::ReadOutRoom(const QRectF& area) const
{
    ZVisualControlElement* remove = DeleteControl();
    if (!remove)
        return area;
    const double width = remove->effectiveSizeHint(Qt::PreferredSize).width();
    return area.adjusted(0.0, remove->PictureInset(), -width, 0.0);
}

void SpecCoordinatesTool::KeepBoxAndControlsInside()
{
    ZSmartToolBox* box = ReadOutBox();
    QGraphicsItem* area = box ? box->parentItem() : nullptr;
    if (!box || !DeleteControl() || !area)
        return;
    const QRectF room = ReadOutRoom(area->boundingRect());
    const QRectF r = box->geometry();
    QPointF position = r.topLeft();
    // The far edges are corrected before the near ones, so a box too large for the room ends at
    // its left or top edge. In a room from 0 to 576, a box 600 wide at x = 10 is first moved to
    // -24 and then to 0.
    if (r.right() > room.right())
        position.setX(room.right() - r.width());
    if (position.x() < room.left())
        position.setX(room.left());
    if (r.bottom() > room.bottom())
        position.setY(room.bottom() - r.height());
    if (position.y() < room.top())
        position.setY(room.top());
    if (position == r.topLeft())
        return;
    if (ZAttachableAnnotation* annotation = Annotation())
        annotation->PushAnchorTo(position);
}

void SpecCoordinatesTool::PositionControls()
{
    // The box goes first because the arrows take their places from its geometry; the base class
    // then places the remaining controls.
    KeepBoxAndControlsInside();
    PlaceArrows();
    ZCoordinatesTool::PositionControls();
}

void SpecCoordinatesTool::SlotRightArrowPressed()
{
    // The typed digits no longer describe the marker once it steps. Kept, they would be what Save
    // writes and what EntryLineX falls back to.
    m_savedIndependentText.clear();
    SetArrowsShown(true);
    SetArrowsHeld(true);
    if (Bundle()) {
        SnapToDataPoint(PointIndex() + 1);
        RefreshPointRecord();
    }
    RefreshFromData();
    UpdateReadOut();
    UpdateAcceptState(true);
}

void SpecCoordinatesTool::SlotLeftArrowPressed()
{
    m_savedIndependentText.clear();
    SetArrowsShown(true);
    SetArrowsHeld(true);
    if (ZAttachableAnnotation* annotation = Annotation())
        annotation->KeepAnchorInDisplayArea();
    // The first point has none to its left, so the marker stays there, while the read-out and the
    // accept state are still refreshed.
    if (Bundle() && PointIndex() > 0) {
        SnapToDataPoint(PointIndex() - 1);
        RefreshPointRecord();
    }
    RefreshFromData();
    UpdateReadOut();
    UpdateAcceptState(true);
}

void SpecCoordinatesTool::SlotControlElementFocusOut()
{
    // The hold must end before the arrows are placed, since PlaceArrows skips held ones. This is
    // where they catch up with a box that changed its width during the clicks.
    SetArrowsHeld(false);
    PlaceArrows();
}

void SpecCoordinatesTool::OnAnchorDragged(unsigned int kind, QPointF)
{
    // A move replayed by undo or redo is not a fresh drag: the typed text and the unplaced state
    // are left as they are.
    if (kind & ZSmartToolBox::UndoRedoStep)
        return;
    m_savedIndependentText.clear();
    // The first drag places the tool. The prompt gives way to a number, paint begins to draw the
    // guide lines and Save begins to write a target.
    if (m_uninitialized) {
        m_uninitialized = false;
        if (SpecIndependentEdit* editor = m_lineRenderer ? m_lineRenderer->Editor() : nullptr) {
            editor->ClearForEntry();
            editor->SetShowingPrompt(false);
        }
    }
    SetArrowsHeld(false);
    PlaceArrows();
    UpdateAcceptState(true);
}

void SpecCoordinatesTool::OnAnchorReleased(bool&, ZMouseReleaseEventArgs&)
{
    SpectrumGraphServices::Get().MarkExperimentModified();
    SetArrowsShown(IsAssociatedWithData() && !IsCollectingData());
    PositionControls();
}

void SpecCoordinatesTool::OnBoxReleased(bool&, ZMouseReleaseEventArgs&)
{
    SetArrowsShown(IsAssociatedWithData() && !IsCollectingData());
    SpectrumGraphServices::Get().MarkExperimentModified();
}

// --- Values typed and accepted -----------------------------------------------------------------

QString SpecCoordinatesTool::IndependentText() const
{
    ZNumberFormatter formatter = IndependentFormatter();
    return formatter.FormatValue(Point().x());
}

// Handles a typed number in one of three ways. With data points loaded, the marker goes to one of
// them. With none and no run awaited, it stands free at the number typed. With a run awaited, the
// number goes along with an attempt to attach to that run. A bundle without points counts as no
// data.
void SpecCoordinatesTool::SlotIndependentValueEntered(double value)
{
    // The text is kept as the user typed it, so that Save writes the same digits; the number is
    // formatted only when there is no text to keep.
    m_savedIndependentText = m_lineRenderer && !EditorText().isEmpty()
                                 ? EditorText()
                                 : ZNumberFormatter::FormatNumber(value, true, 6, false, false);
    // Cleared again only where a data point is found. In the other two cases the value still has
    // to meet its data, and the flag stays set.
    m_pendingAttach = true;
    m_uninitialized = false;
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(Bundle());
    const int n = points ? points->GetCount() : 0;
    if (points && n > 0) {
        ZDataValue first;
        ZDataValue last;
        int index = -1;
        bool exact = false;
        // A value outside the data goes to the end point on its side: for x from 380 to 950, 300
        // takes index 0 and 1000 takes index n - 1. This relies on x rising with the index.
        if (CoordinatesReadX(points, 0, first) == 0 && value < first.ToDouble()) {
            index = 0;
        } else if (CoordinatesReadX(points, n - 1, last) == 0 && value > last.ToDouble()) {
            index = n - 1;
        } else {
            index = NearestIndex(points, n - 1, value);
            exact = true;
        }
        if (index >= 0) {
            if (ZAttachableAnnotation* annotation = Annotation())
                annotation->KeepBoxInDisplayArea();
            SetArrowsHeld(true);
            SetPointRecord(index, Point());
            // The marker goes to the point; the box the value was typed into stays where the
            // user is working, with its entry line and accept control under the pointer.
            SnapToDataPoint(index, false);
            RefreshPointRecord();
            // Within the range the typed digits are to stay in the editor. A number beyond the
            // ends is not where the marker went, so the refresh is left free to replace it.
            m_skipEditorSync = exact;
            RefreshFromData();
            DeletePreview();
            UpdateReadOut();
            m_pendingAttach = false;
        }
    } else if (m_pendingRunId.isNull()) {
        // Digits beyond the range of a double read as infinity, which has no place on the graph.
        ZAttachableAnnotation* annotation = std::isfinite(value) ? Annotation() : nullptr;
        if (annotation) {
            // The number the box shows for where the marker stands, entered unchanged (the field
            // left without a change, as when a document opens), leaves the marker where it is:
            // taken at its shown digits it would move by up to half the last digit's step.
            const double at = annotation->GetBoxCenterInUnits().x();
            ZNumberFormatter format = IndependentFormatter();
            // With one decimal shown, a marker at 450.04 reads 450.0: entering 450.0 keeps 450.04,
            // while entering 450.1 moves the marker to 450.1.
            const double x =
                std::isfinite(at) && format.FormatValue(at) == format.FormatValue(value) ? at
                                                                                          : value;
            annotation->SetBoxCenterInUnits(QPointF(x, annotation->GetBoxCenterInUnits().y()));
            // A place beyond the axes is drawn against the plot's edge, as new axes push a
            // marker there; the marker keeps the place typed, which the read-out names.
            KeepPartsInDisplayArea();
            // Free, it reads no value at its height, which it keeps in the plot.
            if (!IsAssociatedWithData())
                annotation->HoldBoxHeight();
            SetPointRecord(PointIndex(), QPointF(x, annotation->GetBoxCenterInUnits().y()));
            // The guide lines cross where the marker now stands.
            UpdateGuideLines();
        }
        m_skipEditorSync = true;
        UpdateReadOut();
    } else {
        // The number is tried against the awaited run at once; timerEvent makes the same attempt
        // later with whatever number the entry line then holds.
        AttachToRun(QUuid(), m_pendingRunId, value, true, QString());
    }
    UpdateAcceptState(false);
}

// Leaves the accept control pending unless the run already stores the current wavelength. After a
// move the numbers are compared, to within 0.001. After typing the texts are compared, so a stored
// 450.0 and a typed 450 differ. Without a run or a stored value there is nothing to match, and it
// stays pending. Pages that do not record solution runs are left untouched.
void SpecCoordinatesTool::UpdateAcceptState(bool afterNumericChange)
{
    SpecCoordinatesToolWavelengthLineRenderer* line = m_lineRenderer.get();
    if (!PageKind::Of(GraphPageType()).RecordsSolutionRuns() || !line)
        return;
    // Read before SetAcceptPending changes it, so that the end of the method can tell whether the
    // control came or went.
    const bool wasShown = line->IsActive() && line->IsAcceptPending();
    bool pending = true;
    ZData::IDataBundle* bundle = Bundle();
    ZData::IDataInfo* run = bundle ? bundle->GetInputDataSet(1) : nullptr;
    if (run) {
        ISpectrumGraphServices& services = SpectrumGraphServices::Get();
        const quint32 number = quint32(run->GetDataGroupNumber());
        if (afterNumericChange) {
            double stored = 0.0;
            if (services.RunWavelength(number, stored) && std::abs(stored - Point().x()) < 0.001)
                pending = false;
        } else {
            QString stored;
            if (services.RunWavelengthText(number, stored) && stored == EditorText())
                pending = false;
        }
    }
    line->SetAcceptPending(pending);
    const bool shown = pending && line->IsActive();
    if (ZVisualControlElement* accept = line->AcceptControl())
        accept->setVisible(shown);
    // The control's coming or going alters the box's width, so the box is drawn and placed again,
    // but only on a change.
    if (shown != wasShown) {
        m_skipEditorSync = true;
        UpdateReadOut();
        KeepBoxAndControlsInside();
        ZCoordinatesTool::PositionControls();
    }
}

void SpecCoordinatesTool::SlotWaveLenthAccepted()
{
    // A collapsed tool has no entry line in use, so it publishes the point's x as formatted, and
    // so does an expanded one whose editor is empty.
    QString text = m_expanded ? EditorText() : QString();
    if (text.isEmpty())
        text = IndependentText();
    // The tool remembers the value it published, so that a reopened experiment shows it there.
    m_savedIndependentText = text;
    ZTwoDimensionDataRender* renderer = FindRenderer();
    // When the tool finds a spectrum's renderer, the signal names that curve too; otherwise the
    // value goes out alone.
    if (auto* spectrum = dynamic_cast<SpectrometerTwoDimensionDataRender*>(renderer))
        emit SignalWavelengthChanged(text, spectrum);
    else
        emit SignalWavelengthSpecified(text);
    if (SpecCoordinatesToolWavelengthLineRenderer* line = m_lineRenderer.get()) {
        line->SetAcceptPending(false);
        if (line->AcceptControl())
            line->AcceptControl()->hide();
    }
    if (m_expanded)
        m_skipEditorSync = true;
    SpectrumGraphServices::Get().MarkExperimentModified();
}

void SpecCoordinatesTool::SlotIndependentEditorFocused(bool)
{
    UpdateFocusState();
}

// Focus in the entry line counts as the tool's own, so that typing there is not taken for leaving
// the tool.
bool SpecCoordinatesTool::HasOtherFocus() const
{
    return m_lineRenderer && m_lineRenderer->ShowAsFocused();
}

void SpecCoordinatesTool::OnToolFocusChanged(bool focused)
{
    SpecCoordinatesToolWavelengthLineRenderer* line = m_lineRenderer.get();
    if (line && m_editable) {
        // The focus came back before the line went: the next loss gives it its whole moment
        // again, so that a click from the editor onto the accept control still finds it there.
        if (focused && m_hideTimer != 0 && !m_hideTimerFiring)
            StopHideTimer();
        // An unplaced tool keeps its line open without the focus, ready for its first value.
        const bool wanted = focused || m_uninitialized;
        // The first loss of focus only starts the timer. When it fires, timerEvent calls again
        // with m_hideTimer still set, so this test fails and the line is closed below. Were the id
        // cleared before that call, each firing would start a new timer and the line would stay
        // open.
        if (!focused && !m_uninitialized && m_hideTimer == 0) {
            m_hidePending = true;
            m_hideTimer = startTimer(HideInterval, Qt::CoarseTimer);
            return;
        }
        if (line->IsActive() != wanted)
            ShowEntryLine(wanted);
    }
}

void SpecCoordinatesTool::ShowEntryLine(bool shown)
{
    SpecCoordinatesToolWavelengthLineRenderer* line = m_lineRenderer.get();
    if (!line)
        return;
    // A monitor gets no entry line whatever the caller asks. The box changes its size with the
    // line, so it is brought back inside and its controls are placed again afterwards.
    line->ShowLine(shown && !m_monitor);
    m_skipEditorSync = true;
    UpdateReadOut();
    KeepBoxAndControlsInside();
    ZCoordinatesTool::PositionControls();
}

void SpecCoordinatesTool::StopHideTimer()
{
    if (m_hideTimer != 0)
        killTimer(m_hideTimer);
    m_hideTimer = 0;
    m_hidePending = false;
}

void SpecCoordinatesTool::SlotQuickCalcChosenOnAxis(int)
{
    m_skipEditorSync = true;
    UpdateReadOut();
}

// --- Timers and painting -----------------------------------------------------------------------

void SpecCoordinatesTool::StartRetry(const QUuid& runId)
{
    // One wait at a time: a new run replaces the one awaited before, along with its timer.
    StopRetry();
    m_pendingRunId = runId;
    m_retryTimer = startTimer(RetryInterval, Qt::CoarseTimer);
}

// Leaves m_pendingRunId set, because timerEvent stops the timer first and then still needs the id
// for its attempt.
void SpecCoordinatesTool::StopRetry()
{
    if (m_retryTimer != 0)
        killTimer(m_retryTimer);
    m_retryTimer = 0;
}

void SpecCoordinatesTool::timerEvent(QTimerEvent* event)
{
    if (m_hideTimer != 0 && event->timerId() == m_hideTimer) {
        killTimer(m_hideTimer);
        // Still set while the focus is looked at again, so that an unfocused tool now hides.
        m_hideTimerFiring = true;
        OnToolFocusChanged(IsFocused());
        m_hideTimerFiring = false;
        m_hideTimer = 0;
        m_hidePending = false;
        m_skipEditorSync = true;
        UpdateReadOut();
        return;
    }
    // Timers that are neither of the two kept here belong to the base class.
    if (event->timerId() != m_retryTimer) {
        ZCoordinatesTool::timerEvent(event);
        return;
    }
    // The attempt runs with the timer off and only a failure starts it again, so a success ends
    // the waiting.
    StopRetry();
    if (!AttachToRun(QUuid(), m_pendingRunId, EntryLineX(), true, QString()))
        m_retryTimer = startTimer(RetryInterval, Qt::CoarseTimer);
}

// Looks in the editor first, then in the saved text. When both are empty, or the text is no finite
// number, the point's x serves, so the caller gets a usable place even from half-typed input.
double SpecCoordinatesTool::EntryLineX() const
{
    QString typed = EditorText();
    if (typed.isEmpty())
        typed = m_savedIndependentText;
    bool invalid = false;
    const double x = ZNumberFormatter::ParseNumber(typed, &invalid);
    return typed.isEmpty() || invalid || !std::isfinite(x) ? Point().x() : x;
}

void SpecCoordinatesTool::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                                QWidget* widget)
{
    // An unplaced tool and a monitor draw no guide lines.
    if (m_uninitialized || m_monitor)
        return;
    // The guide lines stop at the read-out box: through it they would run over its text.
    ZSmartToolBox* box = ReadOutBox();
    if (!painter || !box || !box->isVisible()) {
        ZCoordinatesTool::paint(painter, option, widget);
        return;
    }
    painter->save();
    QPainterPath around;
    around.addRect(mapRectFromParent(parentItem() ? parentItem()->boundingRect() : QRectF())
                       .united(boundingRect()));
    QPainterPath readOut;
    readOut.addRect(mapRectFromItem(box, box->boundingRect()));
    // The clip is everything the tool may draw on less the read-out's rectangle, in the tool's own
    // coordinates. IntersectClip narrows a clip already in force and does not replace it; save and
    // restore keep it from reaching what is painted next.
    painter->setClipPath(around.subtracted(readOut), Qt::IntersectClip);
    ZCoordinatesTool::paint(painter, option, widget);
    painter->restore();
}

// --- Saving ------------------------------------------------------------------------------------

void SpecCoordinatesTool::Save(QDomNode& parent)
{
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(CoordinatesElement);
    ZCoordinatesTool::Save(element);
    const ZDataToken& token = GetDataToken();
    element.setAttribute(QStringLiteral("AdapterToken"), m_adapterToken.toString());
    XmlWriteBool(element, QStringLiteral("AdapterTokenVisibility"), m_adapterTokenVisible);
    XmlWriteBool(element, QStringLiteral("TokenAttachedToUnknownConcentration"),
                 token.EUID().isNull() && token.DataSetID().isNull() && token.UnitType() == -1);
    element.setAttribute(QStringLiteral("SnapToPixelDistance"), SnapDistance());
    XmlWriteBool(element, QStringLiteral("ActsAsMonitorTool"), m_monitor);
    if (m_monitor)
        XmlWriteBool(element, QStringLiteral("MonitorToolVisible"), m_monitorVisible);
    XmlWriteBool(element, QStringLiteral("IsUninitialized"), m_uninitialized);
    XmlWriteBool(element, QStringLiteral("AssociatedWith2ndAxis"), m_secondAxis);
    // An unplaced tool has no target to keep, and Restore reads none for it.
    if (!m_uninitialized) {
        // Typed text is written as it stands, and the number only in its absence. Its 17
        // significant digits are enough to bring back the same double.
        if (!m_savedIndependentText.isEmpty())
            element.setAttribute(QStringLiteral("SavedIndependentText"), m_savedIndependentText);
        else
            element.setAttribute(QStringLiteral("TargetXValue"),
                                 QString::number(TargetX(), 'g', 17));
        const QPointF anchor = Annotation() ? Annotation()->GetBoxCenterInUnits() : Point();
        element.setAttribute(QStringLiteral("TargetYValue"), QString::number(anchor.y(), 'g', 17));
    }
    parent.appendChild(element);
}

// The order of the steps carries the result. The base class reads its part first. The monitor
// state comes before the set-up, which then creates the entry line closed for a monitor. The saved
// place is applied before the data is bound or looked for, and the visibility of a monitor comes
// last.
void SpecCoordinatesTool::Restore(const QDomNode& node)
{
    const QDomElement element = node.toElement();
    if (element.isNull())
        return;
    ZCoordinatesTool::Restore(element);
    // No quick calculation on the data is saved as empty text, and reads back as none.
    const QString adapterToken = element.attribute(QStringLiteral("AdapterToken"));
    m_adapterToken = adapterToken.isEmpty() ? QVariant() : QVariant(adapterToken);
    XmlReadBool(element, QStringLiteral("AdapterTokenVisibility"), m_adapterTokenVisible);
    XmlReadBool(element, QStringLiteral("TokenAttachedToUnknownConcentration"), m_attachedToUnknown);
    ApplyFontSize();
    bool monitor = false;
    XmlReadBool(element, QStringLiteral("ActsAsMonitorTool"), monitor);
    if (monitor) {
        XmlReadBool(element, QStringLiteral("MonitorToolVisible"), m_monitorVisible);
        MakeMonitorTool();
    }
    SetUpForPageType(GraphPageType());
    m_uninitialized = false;
    m_secondAxis = false;
    XmlReadBool(element, QStringLiteral("IsUninitialized"), m_uninitialized);
    XmlReadBool(element, QStringLiteral("AssociatedWith2ndAxis"), m_secondAxis);
    // A placed tool comes back as the box it was saved as: its entry line opens when the tool
    // is clicked, as it closed when the tool lost the focus. Closed before the box is placed,
    // the box keeps the size it was saved with.
    if (!m_uninitialized && m_editable && !IsFocused() && m_lineRenderer &&
        m_lineRenderer->IsActive())
        ShowEntryLine(false);

    if (!m_uninitialized) {
        bool haveX = false;
        bool haveY = false;
        double x = 0.0;
        double y = 0.0;
        const QString saved = element.attribute(QStringLiteral("SavedIndependentText"));
        // Saved text takes precedence over TargetXValue. Text that gives no finite number is still
        // kept and shown in the editor, but yields no x, so the marker is not moved by it.
        if (!saved.isEmpty()) {
            bool invalid = false;
            const double number = ZNumberFormatter::ParseNumber(saved, &invalid);
            m_savedIndependentText = saved;
            if (!invalid && std::isfinite(number))
                x = number, haveX = true;
        } else if (element.hasAttribute(QStringLiteral("TargetXValue"))) {
            bool ok = false;
            x = element.attribute(QStringLiteral("TargetXValue")).toDouble(&ok);
            haveX = ok && std::isfinite(x);
        }
        if (element.hasAttribute(QStringLiteral("TargetYValue"))) {
            bool ok = false;
            y = element.attribute(QStringLiteral("TargetYValue")).toDouble(&ok);
            haveY = ok && std::isfinite(y);
        }
        if (!m_savedIndependentText.isEmpty())
            PutIntoEditor(m_savedIndependentText);
        if (haveX && haveY) {
            // A free marker saved by its centre stands where it was let go; the digits its field
            // shows are that place rounded, which would move it at every open.
            ZAttachableAnnotation* held = Annotation();
            if (held && !IsAssociatedWithData() && held->centreBoxInUnitSpace) {
                const double at = held->GetBoxCenterInUnits().x();
                ZNumberFormatter format = IndependentFormatter();
                if (std::isfinite(at) && format.FormatValue(at) == format.FormatValue(x))
                    x = at;
            }
            SetPointRecord(PointIndex(), QPointF(x, y));
            if (ZAttachableAnnotation* annotation = Annotation())
                annotation->SetBoxCenterInUnits(QPointF(x, y));
            SpecIndependentEdit* editor = m_lineRenderer ? m_lineRenderer->Editor() : nullptr;
            // With saved text the editor is already filled. Without it, x goes in, except when
            // there is no data and the editor still shows its prompt, which then stays.
            if (m_savedIndependentText.isEmpty() && editor &&
                (Bundle() || !editor->IsShowingPrompt()))
                PutIntoEditor(ZNumberFormatter::FormatNumber(x, true, 1, false, false));
            m_skipEditorSync = true;
            UpdateReadOut();
        }
    }
    if (Bundle()) {
        if (!m_savedIndependentText.isEmpty())
            PutIntoEditor(m_savedIndependentText);
        BindToBundle(GetDataToken(), Bundle());
        TakeSavedPointFromData();
    } else {
        RefreshDataAssociation();
        // Put in again after the search for data, so that the saved digits win over anything the
        // search left in the editor.
        if (!m_savedIndependentText.isEmpty())
            PutIntoEditor(m_savedIndependentText);
    }
    if (element.hasAttribute(QStringLiteral("SnapToPixelDistance"))) {
        bool ok = false;
        const int pixels = element.attribute(QStringLiteral("SnapToPixelDistance")).toInt(&ok);
        // A distance that is malformed, zero or negative is ignored, and the one in force stays.
        if (ok && pixels > 0)
            SetSnapDistance(pixels);
    }
    if (ZAttachableAnnotation* annotation = Annotation()) {
        annotation->KeepBoxInDisplayArea();
        UpdateGuideLines();
    }
    // Saved text has already filled the editor, and an unplaced tool without data keeps its
    // prompt. In the remaining cases the editor takes the marker's x as it now stands, after the
    // box was kept inside the display area.
    const bool filledFromText =
        !m_savedIndependentText.isEmpty() || (!Bundle() && m_uninitialized);
    if (!filledFromText && m_lineRenderer) {
        if (ZAttachableAnnotation* annotation = Annotation())
            PutIntoEditor(IndependentFormatter().FormatValue(annotation->GetBoxCenterInUnits().x()));
    }
    if (m_secondAxis) {
        // A tool saved on the second axis needs a right axis to be read against. On a plot without
        // one, its entry line is taken out of the box as well.
        const bool rightAxis = GetPlotArea() && GetPlotArea()->GetRightAxis(0);
        ShowForSecondAxis(rightAxis);
        if (!rightAxis)
            InstallLineRenderer(false);
    }
    // Last, so that the placing and refreshing above cannot leave a monitor's marker or line
    // showing.
    if (m_monitor)
        SetMonitorVisible(m_monitorVisible);
}

// A number standing in the editor wins over the point, so one typed but not yet taken up is saved
// too. The prompt, text that does not read as a number and an infinite value fall back to the
// point's x.
double SpecCoordinatesTool::TargetX() const
{
    SpecIndependentEdit* editor = m_lineRenderer ? m_lineRenderer->Editor() : nullptr;
    if (editor && !editor->IsShowingPrompt()) {
        double x = 0.0;
        if (ReadTypedNumber(editor->toPlainText(), &x) && std::isfinite(x))
            return x;
    }
    return Point().x();
}

// --- Page information ---------------------------------------------------------------------------

int SpecCoordinatesTool::GraphPageType() const
{
    // The plot area's owner is asked on each call, so the answer follows the page. The type given
    // to SetUpForPageType serves when the owner offers no page information.
    ZPlotArea* plotArea = GetPlotArea();
    auto* info = plotArea ? dynamic_cast<ISpectrometerPageInfo*>(plotArea->GetOwner()) : nullptr;
    return info ? info->GetPageType() : m_pageType;
}

int SpecCoordinatesTool::GraphTabType() const
{
    // There is no stored tab type to fall back on, so -1 stands for an owner without page
    // information.
    ZPlotArea* plotArea = GetPlotArea();
    auto* info = plotArea ? dynamic_cast<ISpectrometerPageInfo*>(plotArea->GetOwner()) : nullptr;
    return info ? info->GetTabType() : -1;
}

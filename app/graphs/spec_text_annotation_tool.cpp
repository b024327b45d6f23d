// The spectrum graphs' text note.
#include "app/graphs/spec_text_annotation_tool.h"

#include "app/graphs/spec_box_placement.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/graphs/spec_multi_value_renderer.h"
#include "app/graphs/spectrometer_data_area.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_text_edit.h"
#include "app/graphs/spectrum_graph_services.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/adapter_change_request.h"
#include "foundation/xml_helpers.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"
#include "graph/tools/text_item_widget.h"
#include "widgets/gui_appearance.h"

#include <QDomDocument>
#include <QDomElement>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QString NoteElement = QStringLiteral("TextAnnotation");
const QString NoteAttached = QStringLiteral("TextAnnotationToolAssociatedWithData");
const QString NoteOnUnknown = QStringLiteral("TokenAttachedToUnknownConcentration");
const QString NoteRendererId = QStringLiteral("ZTDDRUniqueId");
const QString NotePoint = QStringLiteral("BoxAssociatedPointUnitSpace");
const QString NoteAdapter = QStringLiteral("AdapterToken");
const QString NoteAdapterShown = QStringLiteral("AdapterTokenVisibility");
// How far inside the data area's left edge a new note's anchor stands.
constexpr double kAnchorInset = 10.0;

QPointF NoteCentre(const QGraphicsWidget* widget)
{
    return widget->geometry().center();
}

// The result boxes of the fits shown on the data area, in its coordinates, for a graph that no
// page lays out: a spectrum data area knows them; any other is searched.
QVector<QRectF> ShownFitBoxes(const QGraphicsItem* dataArea)
{
    QVector<QRectF> boxes;
    if (!dataArea)
        return boxes;
    if (const auto* spectrum = dynamic_cast<const SpectrometerDataArea*>(dataArea)) {
        for (const QGraphicsItem* box : spectrum->FitBoxes()) {
            if (box->isVisible())
                boxes.append(box->mapRectToParent(box->boundingRect()));
        }
        return boxes;
    }
    for (const QGraphicsItem* child : dataArea->childItems()) {
        if (!child->isVisible())
            continue;
        const QList<QGraphicsItem*> inner = child->childItems();
        if (std::any_of(inner.cbegin(), inner.cend(), [](const QGraphicsItem* item) {
                return dynamic_cast<const SpectrometerLinearFitContentWidget*>(item);
            }))
            boxes.append(child->mapRectToParent(child->boundingRect()));
    }
    return boxes;
}

} // namespace

SpecTextAnnotationTool::SpecTextAnnotationTool(QGraphicsWidget* dataArea,
                                               ZGraphVisualLayerer* layerer, int index,
                                               ZPlotArea* plotArea, bool openBesideShown)
    : ZTextAnnotationTool(dataArea, layerer, plotArea,
                          [](ZSmartToolBox* box) { return new SpectrometerTextEdit(box); }),
      m_spectrumPlotArea(dynamic_cast<SpectrometerPlotArea*>(plotArea))
{
    if (IGUIAppearance* appearance = GetGUIAppearance())
        m_scale = appearance->GetScaleFactor();
    ZAttachableAnnotation* annotation = Annotation();
    if (!annotation)
        return;
    ZSmartToolBox* box = annotation->MainBox();
    ZSmartToolBox* anchor = annotation->AnchorBox();
    const QSizeF anchorSize(20.0 * m_scale, 20.0 * m_scale);

    ZTextEditGraphicsItem* editor = Editor();
    connect(editor, &ZTextEditGraphicsItem::TextChanged, this,
            &SpecTextAnnotationTool::OnWordsChanged);
    box->setMinimumHeight(m_scale * editor->effectiveSizeHint(Qt::PreferredSize).height() + 20.0);
    box->setMinimumWidth(m_scale * 100.0);
    FitEditorToBox();

    anchor->SetFillOpacities(30, 30);
    anchor->SetDrawBorder(true);
    anchor->SetFancySelectionBox(true);
    annotation->Line()->SetFocusedWidth(2);
    annotation->Line()->SetUnfocusedWidth(1);
    anchor->SetBoxSize(anchorSize);
    anchor->resize(anchorSize);
    anchor->UpdateBorderLines();
    annotation->boxFollowsAnchor = false;
    // A note counts in the axes' extent only while it stands on data; until then it stays where
    // it stands on the screen, whatever the axes show (another caption's values would take it
    // off the plot).
    annotation->includeInAutoscale = false;
    annotation->ignoreAxesChanges = true;
    // A plot made smaller (a smaller window) brings the anchor in with it: a note whose anchor
    // were left beyond the plot's new edge would be hidden.
    annotation->keepAnchorOnScreen = true;

    anchor->BoxMovedBy.AddDelegate(this, &SpecTextAnnotationTool::OnAnchorDragged);
    anchor->BoxMouseReleased.AddDelegate(this, &SpecTextAnnotationTool::OnAnchorDropped);
    box->BoxMovedBy.AddDelegate(this, &SpecTextAnnotationTool::OnBoxDragged);
    box->BoxMouseReleased.AddDelegate(this, &SpecTextAnnotationTool::OnBoxDropped);
    anchor->BoxMousePressed.AddDelegate(this, &SpecTextAnnotationTool::OnPartPressed);
    box->BoxMousePressed.AddDelegate(this, &SpecTextAnnotationTool::OnPartPressed);

    const QRectF area = dataArea ? dataArea->rect() : QRectF();
    QPointF origin = ZSmartToolBox::DefaultBoxOrigin(index, area, QSizeF(50, 50), 30);
    // The anchor stands left of the box: a box near the data area's left edge would put it
    // outside, where the note hides itself and the user could neither see nor drag it.
    const QPointF anchorOffset(-40.0, 60.0);
    origin.rx() = std::max(origin.x(), area.left() + kAnchorInset - anchorOffset.x());
    box->setPos(origin);
    if (openBesideShown)
        OpenBesideShownBoxes(box, area, anchorOffset, anchorSize);
    annotation->MoveBy(0, QPointF());
    anchor->setPos(box->pos() + anchorOffset);
    annotation->OnAnchorMovedBy(0, QPointF());
    UpdateVisibility();
}

void SpecTextAnnotationTool::OpenBesideShownBoxes(QGraphicsItem* box, const QRectF& area,
                                                  const QPointF& anchorOffset,
                                                  const QSizeF& anchorSize)
{
    // A new note is the last of what lies over the plot: it opens where nothing the graph
    // shows lies under it (the fit's result, whose formula would be read through the note, the
    // live-scan inset, the read-outs, the other notes, the standards' points), as far as the
    // graph has room, and with room left for the anchor beside it.
    ISpectrometerPlotAreaHost* host = m_spectrumPlotArea ? m_spectrumPlotArea->GetHost() : nullptr;
    QVector<QRectF> laid;
    QVector<QRectF> points;
    if (host) {
        host->ReadablesOnPlot(laid, points);
    } else {
        // A graph without a page: the fits' boxes and the points are what the note must leave
        // in sight.
        laid = ShownFitBoxes(box->parentItem());
        if (m_spectrumPlotArea)
            points = m_spectrumPlotArea->PointSymbolRects();
    }
    const QRectF note = box->mapRectToParent(box->boundingRect());
    const double below = std::max(0.0, anchorOffset.y() + anchorSize.height() - note.height());
    const QRectF room = area.adjusted(kAnchorInset - anchorOffset.x(), 0.0, 0.0, -below);
    const QPointF place = SpecBoxPlacement::ClearPlace(note, room, laid, points);
    box->setPos(box->pos() + (place - note.topLeft()));
}

SpecTextAnnotationTool::~SpecTextAnnotationTool()
{
    WatchBundle(nullptr);
    DeleteMarker();
    if (ZAttachableAnnotation* annotation = Annotation()) {
        ZSmartToolBox* anchor = annotation->AnchorBox();
        ZSmartToolBox* box = annotation->MainBox();
        if (anchor) {
            anchor->BoxMovedBy.RemoveDelegate(this, &SpecTextAnnotationTool::OnAnchorDragged);
            anchor->BoxMouseReleased.RemoveDelegate(this, &SpecTextAnnotationTool::OnAnchorDropped);
            anchor->BoxMousePressed.RemoveDelegate(this, &SpecTextAnnotationTool::OnPartPressed);
        }
        if (box) {
            box->BoxMovedBy.RemoveDelegate(this, &SpecTextAnnotationTool::OnBoxDragged);
            box->BoxMouseReleased.RemoveDelegate(this, &SpecTextAnnotationTool::OnBoxDropped);
            box->BoxMousePressed.RemoveDelegate(this, &SpecTextAnnotationTool::OnPartPressed);
        }
    }
}

SpectrometerTextEdit* SpecTextAnnotationTool::TextEdit() const
{
    return qobject_cast<SpectrometerTextEdit*>(Editor());
}

ZAttachableAnnotation* SpecTextAnnotationTool::Marker() const
{
    return m_marker.data();
}

int SpecTextAnnotationTool::ClickThreshold(double dotsPerInch, int scaleFactor)
{
    return dotsPerInch > 100.0 ? 16 : scaleFactor;
}

SpecTextAnnotationTool::MarkerLook SpecTextAnnotationTool::MarkerLookAt(int distance)
{
    const double a = 1.0 - double(distance) / CaptureDistance;
    const double r = std::floor(17.0 * a + 0.5);
    return {r + 18.0, int(40.0 * a + 80.0), int(6.0 * a + 2.0)};
}

// --- Searching while the anchor is dragged -----------------------------------------------------

void SpecTextAnnotationTool::OnAnchorDragged(unsigned int kind, QPointF)
{
    if (kind & ZSmartToolBox::UndoRedoStep)
        return;
    StartSearch();
}

void SpecTextAnnotationTool::StartSearch()
{
    ZPlotArea* plotArea = GetPlotArea();
    ZAttachableAnnotation* annotation = Annotation();
    ZRenderSetAggregator* aggregator = plotArea ? plotArea->GetRenderSetAggregator() : nullptr;
    if (!aggregator || !annotation)
        return;
    ZSmartToolBox* anchor = annotation->AnchorBox();
    const QPointF centre = anchor->mapToScene(anchor->rect().center());
    m_searching = true;
    aggregator->FindNearestPointAll(centre, this, nullptr);
}

bool SpecTextAnnotationTool::FindCandidate(ZTwoDimensionDataRender* renderer, int& best,
                                           QPointF& point) const
{
    SpecMultiValueRenderer* overlay =
        m_spectrumPlotArea ? m_spectrumPlotArea->GetOverlayRenderer() : nullptr;
    ZAttachableAnnotation* annotation = Annotation();
    if (!overlay || !annotation || !renderer->GetXAxis() || !renderer->GetYAxis())
        return false;
    QVector<double> xs;
    QVector<double> ys;
    if (overlay->GetValues(xs, ys) <= 0)
        return false;
    const QPointF centre = NoteCentre(annotation->AnchorBox());
    bool found = false;
    for (int i = 0; i < xs.size() && i < ys.size(); ++i) {
        const QPointF pixel(renderer->GetXAxis()->ValueToPixel(xs.at(i)),
                            renderer->GetYAxis()->ValueToPixel(ys.at(i)));
        const int distance = int((pixel - centre).manhattanLength());
        if (distance < best && distance < CaptureDistance) {
            best = distance;
            point = QPointF(xs.at(i), ys.at(i));
            found = true;
        }
    }
    return found;
}

void SpecTextAnnotationTool::OnAggregatedNearestPoint(ZRenderSetAggregator*,
                                                      ZTwoDimensionDataRender* renderer,
                                                      const ZData::ZFindNearestPointEventArgs& args,
                                                      int distance)
{
    // An answer that comes after the drop belongs to a drag that is over.
    if (!m_searching)
        return;
    if (!renderer || !args.Found) {
        LoseCandidate();
        return;
    }
    m_quickCalcParameter = QVariant(0.0);
    int best = distance;
    QPointF candidate;
    if (FindCandidate(renderer, best, candidate)) {
        ShowCandidate(renderer, candidate, best);
        SetDataToken(renderer->GetDataToken());
        return;
    }
    if (distance >= CaptureDistance) {
        SetBoxColors(Qt::black, Qt::darkGray);
        LoseCandidate();
        return;
    }
    // A curve point within reach and no candidate nearer: while the user drags the anchor,
    // the note attaches to that point, so that it stays on it through every zoom and pan.
    m_attachedPoint = QPointF(args.X, args.Y);
    if (!m_searching || !renderer->GetYAxis() || !std::isfinite(args.X) || !std::isfinite(args.Y))
        return;
    if (ZAttachableAnnotation* annotation = Annotation()) {
        annotation->SetAnchorDependentAxis(renderer->GetYAxis(), false);
        annotation->SetBoxDependentAxis(renderer->GetYAxis(), false);
    }
    ShowCandidate(renderer, m_attachedPoint, distance);
    SetDataToken(renderer->GetDataToken());
}

void SpecTextAnnotationTool::ShowCandidate(ZTwoDimensionDataRender* renderer,
                                           const QPointF& point, int distance)
{
    m_attachedPoint = point;
    m_attached = true;
    SetBoxColors(renderer->BaseColor, renderer->BaseColor);
    WatchBundle(renderer->GetBundle());
    m_rendererId = renderer->GetUniqueId();
    auto* parent = qobject_cast<QGraphicsWidget*>(parentWidget());
    ZAttachableAnnotation* annotation = Annotation();
    if (!m_marker && parent) {
        m_marker = new ZAttachableAnnotation(parent, GetPlotArea(), QSizeF(4, 4), QPointF(0, 0),
                                             QPointF(0, 0));
        ZSmartToolBox* main = m_marker->MainBox();
        ZSmartToolBox* anchor = m_marker->AnchorBox();
        anchor->SetBoxSize(QSizeF(18, 18));
        anchor->resize(18, 18);
        anchor->SetDrawBorder(false);
        anchor->SetFancySelectionBox(true);
        anchor->SetShape(ZSmartToolBox::ArrowShape);
        anchor->SetAttachmentType(ZSmartToolBox::FixedSpotType);
        anchor->SetFixedAttachmentSpot(9);
        for (ZSmartToolBox* part : {main, anchor}) {
            part->SetAllowMouseMoving(false);
            part->setAcceptedMouseButtons(Qt::NoButton);
        }
        main->SetShown(false);
        main->setVisible(false);
    }
    if (!m_marker || !annotation || !renderer->GetXAxis() || !renderer->GetYAxis())
        return;
    const MarkerLook look = MarkerLookAt(distance);
    ZSmartToolBox* anchor = m_marker->AnchorBox();
    m_marker->SetAnchorFillColors(renderer->BaseColor, renderer->BaseColor);
    m_marker->SetLineColors(renderer->BaseColor, renderer->BaseColor);
    m_marker->MainBox()->setPos(NoteCentre(annotation->AnchorBox()));
    m_marker->Line()->SetFocusedWidth(look.width);
    m_marker->Line()->SetUnfocusedWidth(look.width);
    anchor->SetFillOpacities(look.opacity, look.opacity);
    m_marker->Line()->SetFillOpacities(look.opacity, look.opacity);
    anchor->SetBoxSize(QSizeF(look.side, look.side));
    anchor->resize(look.side, look.side);
    const QPointF pixel(renderer->GetXAxis()->ValueToPixel(point.x()),
                        renderer->GetYAxis()->ValueToPixel(point.y()));
    anchor->setPos(pixel - QPointF(look.side / 2.0, look.side / 2.0));
    anchor->UpdateBorderLines();
    m_marker->OnAnchorMovedBy(ZAttachableAnnotation::OwnerMoveFlag, QPointF());
}

// Nothing within reach of where the anchor is now: a point shown earlier in the drag is no
// longer the one the note would attach to.
void SpecTextAnnotationTool::LoseCandidate()
{
    m_attached = false;
    DeleteMarker();
    SetDataToken(ZDataToken());
    WatchBundle(nullptr);
}

void SpecTextAnnotationTool::DeleteMarker()
{
    if (ZAttachableAnnotation* marker = m_marker) {
        marker->HideParts();
        delete marker;
    }
    m_marker = nullptr;
}

void SpecTextAnnotationTool::OnAnchorDropped(bool&, ZMouseReleaseEventArgs&)
{
    FinishAttachment();
    GiveBackKeys();
}

void SpecTextAnnotationTool::FinishAttachment()
{
    DeleteMarker();
    m_searching = false;
    ZAttachableAnnotation* annotation = Annotation();
    if (annotation) {
        annotation->ignoreAxesChanges = !m_attached;
        annotation->includeInAutoscale = m_attached;
        annotation->AnchorBox()->SetFancySelectionBox(m_attached);
        if (m_attached) {
            annotation->MoveBy(0, QPointF());
            annotation->SetAnchorCenterInUnits(m_attachedPoint, true, true);
            const QRectF box = annotation->MainBox()->geometry();
            MoveControlElements(int(box.right() + 10), int(box.top() - ControlOffset()));
        }
    }
    SpectrumGraphServices::Get().MarkExperimentModified();
}

// --- Clicks on the box -------------------------------------------------------------------------

void SpecTextAnnotationTool::OnBoxDragged(unsigned int kind, QPointF delta)
{
    if (kind & ZSmartToolBox::UndoRedoStep)
        return;
    m_boxDragged = true;
    m_dragX += delta.x();
    m_dragY += delta.y();
}

void SpecTextAnnotationTool::OnBoxDropped(bool&, ZMouseReleaseEventArgs&)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int threshold =
        ClickThreshold(screen ? screen->physicalDotsPerInch() : 96.0, int(m_scale));
    HandleBoxRelease(m_boxDragged ? m_dragX : 0.0, m_boxDragged ? m_dragY : 0.0, threshold);
}

void SpecTextAnnotationTool::HandleBoxRelease(double dx, double dy, int threshold)
{
    SpectrumGraphServices::Get().MarkExperimentModified();
    const bool moved = dx != 0.0 || dy != 0.0;
    m_boxDragged = false;
    m_dragX = 0.0;
    m_dragY = 0.0;
    if (moved && dx * dx + dy * dy >= threshold) {
        GiveBackKeys();
        return;
    }
    m_writingThroughDrag = false;
    StartTyping();
}

// --- The keys through a drag -------------------------------------------------------------------

bool SpecTextAnnotationTool::eventFilter(QObject* watched, QEvent* event)
{
    // A press on an item gives it the focus before the press itself: the words' loss of the keys
    // comes just before the press on the box or anchor that took them, in the same event.
    ZTextEditGraphicsItem* editor = Editor();
    if (editor && watched == editor->TextItem() && event->type() == QEvent::FocusOut &&
        !m_wordsJustLostKeys) {
        m_wordsJustLostKeys = true;
        QTimer::singleShot(0, this, [this] { m_wordsJustLostKeys = false; });
    }
    return ZTextAnnotationTool::eventFilter(watched, event);
}

void SpecTextAnnotationTool::OnPartPressed(QGraphicsSceneMouseEvent*)
{
    // The user was writing the note and took its box or anchor to move it: the words keep the
    // keys through the move, so that what is typed next goes on.
    ZTextEditGraphicsItem* editor = Editor();
    m_writingThroughDrag =
        m_wordsJustLostKeys || (editor && editor->TextItem() && editor->TextItem()->hasFocus());
}

void SpecTextAnnotationTool::GiveBackKeys()
{
    if (!m_writingThroughDrag)
        return;
    m_writingThroughDrag = false;
    StartTyping();
}

void SpecTextAnnotationTool::StartTyping()
{
    ZAttachableAnnotation* annotation = Annotation();
    ZTextEditGraphicsItem* editor = Editor();
    if (!annotation || !editor)
        return;
    annotation->MainBox()->clearFocus();
    editor->setEnabled(true);
    editor->setFocus(Qt::OtherFocusReason);
}

// Words typed, pasted or deleted are the user's work: New, Open and Quit must ask before they
// go. The words a document brings are none.
void SpecTextAnnotationTool::OnWordsChanged()
{
    if (!m_loadingWords)
        SpectrumGraphServices::Get().MarkExperimentModified();
}

// --- The attached curve ------------------------------------------------------------------------

QVariant SpecTextAnnotationTool::QuickCalcParameter(ZData::IDataBundle* bundle) const
{
    AdapterChangeRequest option;
    if (!bundle ||
        !bundle->GetInputAdapterOption(1, AdapterChangeRequest::QuickCalcAdapterType, option))
        return QVariant(0.0);
    return option.firstParameter;
}

void SpecTextAnnotationTool::WatchBundle(ZData::IDataBundle* bundle)
{
    if (m_watched) {
        m_watched->InputDataSetDeleted.RemoveDelegate(this,
                                                      &SpecTextAnnotationTool::OnDataSetDeleted);
        m_watched->InputAdapterChanged.RemoveDelegate(this,
                                                      &SpecTextAnnotationTool::OnAdapterChanged);
        m_watched->DataBundleDeleted.RemoveDelegate(this,
                                                    &SpecTextAnnotationTool::OnWatchedBundleDeleted);
    }
    m_watched = bundle;
    if (!m_watched)
        return;
    m_watched->InputDataSetDeleted.AddDelegate(this, &SpecTextAnnotationTool::OnDataSetDeleted);
    m_watched->InputAdapterChanged.AddDelegate(this, &SpecTextAnnotationTool::OnAdapterChanged);
    m_watched->DataBundleDeleted.AddDelegate(this, &SpecTextAnnotationTool::OnWatchedBundleDeleted);
    m_quickCalcParameter = QuickCalcParameter(m_watched);
}

void SpecTextAnnotationTool::OnDataSetDeleted(ZData::IDataBundle&,
                                              ZData::ZInputDataSetDeletedEventArgs& args)
{
    // Only the run the note stands on takes it along. A run's sets share its identifier across
    // sources, and the wavelengths a spectrum is drawn against are made again, under the same
    // identifier, when another run begins: the note goes once its own set is no longer there.
    const ZDataToken attached = GetDataToken();
    if (attached.DataSetID().isNull() || args.DataSetId != attached.DataSetID())
        return;
    ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(attached.EUID());
    if (measurement && measurement->GetDataSetInfo(attached.DataSetID()))
        return;
    DeleteRequested.Raise(this);
}

void SpecTextAnnotationTool::OnWatchedBundleDeleted(ZData::IDataBundle& bundle,
                                                    ZData::ZDataBundleDeletedEventArgs&)
{
    if (&bundle == m_watched)
        WatchBundle(nullptr);
}

void SpecTextAnnotationTool::OnAdapterChanged(ZData::IDataBundle&,
                                              ZData::ZInputAdapterChangedEventArgs& args)
{
    ZPlotArea* plotArea = GetPlotArea();
    ZTwoDimensionDataRender* renderer =
        plotArea && !GetDataToken().EUID().isNull() ? plotArea->FindRenderer(GetDataToken())
                                                    : nullptr;
    if (m_attached && (!renderer || !renderer->ShowRenderer))
        return;
    const QVariant now = args.After.kind == AdapterChangeRequest::Remove
                             ? QVariant(0.0)
                             : args.After.firstParameter;
    m_quickCalcMatches = m_quickCalcParameter == now;
    ZSmartToolBase::SetShown(m_quickCalcMatches);
    if (ZAttachableAnnotation* annotation = Annotation()) {
        if (m_quickCalcMatches)
            annotation->ShowParts();
        else
            annotation->HideParts();
    }
}

void SpecTextAnnotationTool::UpdateVisibility()
{
    ZPlotArea* plotArea = GetPlotArea();
    ZTwoDimensionDataRender* renderer =
        plotArea && !GetDataToken().EUID().isNull() ? plotArea->FindRenderer(GetDataToken())
                                                    : nullptr;
    const bool shown = (renderer && renderer->ShowRenderer && m_quickCalcMatches) ||
                       !m_attached || m_attachedToUnknown;
    ZAttachableAnnotation* annotation = Annotation();
    if (shown) {
        if (!m_watched && renderer)
            WatchBundle(renderer->GetBundle());
        ZSmartToolBase::SetShown(true);
        if (annotation)
            annotation->ShowParts();
        return;
    }
    ZSmartToolBase::SetShown(false);
    if (annotation)
        annotation->HideParts();
    SetControlsVisible(false);
}

void SpecTextAnnotationTool::OnAssociatedDataChanged(const ZDataToken& token,
                                                     ZTwoDimensionDataRender* renderer)
{
    ZData::IDataBundle* bundle = renderer ? renderer->GetBundle() : nullptr;
    const QVariant parameter = QuickCalcParameter(bundle);
    if (m_attached) {
        m_quickCalcMatches = m_quickCalcParameter == parameter;
        if (bundle && token == GetDataToken()) {
            WatchBundle(bundle);
            m_quickCalcParameter = parameter;
            m_rendererId = renderer->GetUniqueId();
        }
    }
    UpdateVisibility();
}

// The renderer of the run the note was saved on. The tool's own token names that run; the
// renderer the saved identifier names may have drawn another run by the time the document was
// saved, and is taken only when it draws this one (or the document named no run).
ZTwoDimensionDataRender* SpecTextAnnotationTool::SavedRunRenderer() const
{
    ZPlotArea* plotArea = GetPlotArea();
    if (!plotArea)
        return nullptr;
    const ZDataToken saved = GetDataToken();
    const bool namesRun = !saved.EUID().isNull() && !saved.DataSetID().isNull();
    if (namesRun) {
        if (ZTwoDimensionDataRender* renderer = plotArea->FindRenderer(saved))
            return renderer;
    }
    ZTwoDimensionDataRender* named = plotArea->FindRendererById(m_rendererId);
    if (!named || !namesRun)
        return named;
    const ZDataToken drawn = named->GetDataToken();
    return drawn.EUID() == saved.EUID() && drawn.DataSetID() == saved.DataSetID() ? named
                                                                                 : nullptr;
}

// --- Saving ------------------------------------------------------------------------------------

void SpecTextAnnotationTool::Save(QDomNode& parent)
{
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(NoteElement);
    ZTextAnnotationTool::Save(element);
    if (ZAttachableAnnotation* annotation = Annotation())
        annotation->Save(element);
    if (ZTextEditGraphicsItem* editor = Editor())
        editor->SaveContent(element);
    XmlWriteBool(element, NoteAttached, m_attached);
    XmlWriteBool(element, NoteOnUnknown,
                 GetDataToken().EUID().isNull() && GetDataToken().DataSetID().isNull());
    if (m_attached) {
        element.setAttribute(NoteRendererId, m_rendererId.toString());
        QDomElement point = document.createElement(NotePoint);
        point.setAttribute(QStringLiteral("X"), QString::number(m_attachedPoint.x(), 'g', 17));
        point.setAttribute(QStringLiteral("Y"), QString::number(m_attachedPoint.y(), 'g', 17));
        element.appendChild(point);
    }
    element.setAttribute(NoteAdapter, m_quickCalcParameter.toString());
    XmlWriteBool(element, NoteAdapterShown, m_quickCalcMatches);
    parent.appendChild(element);
}

void SpecTextAnnotationTool::Restore(const QDomNode& node)
{
    const QDomElement element = node.toElement();
    if (element.isNull())
        return;
    ZTextAnnotationTool::Restore(element);
    if (ZAttachableAnnotation* annotation = Annotation())
        annotation->Restore(element);
    if (ZTextEditGraphicsItem* editor = Editor()) {
        m_loadingWords = true;
        editor->LoadContent(element);
        m_loadingWords = false;
    }
    XmlReadBool(element, NoteAttached, m_attached);
    XmlReadBool(element, NoteOnUnknown, m_attachedToUnknown);
    if (m_attached) {
        const QString id = element.attribute(NoteRendererId);
        if (!id.isEmpty())
            m_rendererId = QUuid(id);
        const QDomElement point = element.firstChildElement(NotePoint);
        bool xOk = false;
        bool yOk = false;
        const double x = point.attribute(QStringLiteral("X")).toDouble(&xOk);
        const double y = point.attribute(QStringLiteral("Y")).toDouble(&yOk);
        if (xOk && yOk && std::isfinite(x) && std::isfinite(y))
            m_attachedPoint = QPointF(x, y);
        if (ZTwoDimensionDataRender* renderer = SavedRunRenderer()) {
            WatchBundle(renderer->GetBundle());
            SetDataToken(renderer->GetDataToken());
            m_rendererId = renderer->GetUniqueId();
        }
    }
    if (element.hasAttribute(NoteAdapter))
        m_quickCalcParameter = QVariant(element.attribute(NoteAdapter));
    XmlReadBool(element, NoteAdapterShown, m_quickCalcMatches);
    UpdateVisibility();
    ZAttachableAnnotation* annotation = Annotation();
    if (annotation) {
        annotation->includeInAutoscale = m_attached;
        annotation->ignoreAxesChanges = !m_attached;
    }
    if (annotation && !annotation->IsShown() && Editor())
        Editor()->hide();
}

// The spectrum plot area: construction, layout, mouse and wheel, markers and saving.
#include "app/graphs/spectrometer_plot_area.h"

#include "app/graphs/spec_multi_value_renderer.h"
#include "app/graphs/spec_single_value_renderer.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_render_set.h"
#include "app/graphs/spectrum_graph_services.h"
#include "data/bundles/data_bundle.h"
#include "foundation/document_read_notes.h"
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/tools/data_selector_item.h"
#include "widgets/gui_appearance.h"

#include <QDebug>
#include <QDomElement>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>

#include <cmath>

namespace {

// Save writes both names on the "ZPlotArea" element and Restore looks them up again, so renaming
// either one loses the marker of documents already saved.
const QString PlotMarkerVisibleAttribute = QStringLiteral("SpecSingleValueRendererVisible");
const QString PlotMarkerWavelengthAttribute = QStringLiteral("RendererWaveLengthValue");

} // namespace

// The order of the body matters: the left axis and its render set come first, then the independent
// axis is replaced, then it gets its measurement, and the layout runs last, over finished parts.
// Virtual calls made here reach this class's overrides, not those of a class derived from it.
SpectrometerPlotArea::SpectrometerPlotArea(QGraphicsItem* parent, IPlotAreaOwner* owner,
                                           ZData::IDataBundle* displayBundle,
                                           bool createDefaultAxis, bool showAxes, bool pointMode,
                                           ZGraphVisualLayerer* layerer, int smoothingSpan)
    : ZPlotArea(parent, owner), m_displayBundle(displayBundle), m_showAxes(showAxes),
      m_pointMode(pointMode), m_spectrumDataArea(this), m_layerer(layerer),
      m_smoothingSpan(smoothingSpan)
{
    // The framework's own data area stays hidden: every drawing uses the spectrum one.
    ZPlotArea::GetDataArea()->hide();
    ZPlotArea::GetDataArea()->setEnabled(false);

    if (createDefaultAxis) {
        // Orientation 0 gives a vertical axis; the independent axis below is made by the same
        // method with 1.
        ZLinearAxis* axis = CreateDependentAxis(0);
        AttachDependentAxis(axis, ZAxisUsage(this, ZAxisUsage::LeftSide, 0));
        auto* set = new SpectrometerRenderSet(this, GetAggregator(), m_pointMode, m_layerer, false,
                                              m_smoothingSpan);
        // Axis and set are tied in both directions before the set is attached: the axis sends its
        // requests, such as a quick calculation, to its owner, and the set needs the axis it
        // scales to.
        axis->SetAxisOwner(set);
        set->SetDependentAxis(axis);
        AttachRenderSet(set);
    }

    // The independent axis in place so far is exchanged for a SpectrometerLinearAxis. This comes
    // before the measurement is set below, so that the measurement lands on the axis that stays.
    DeleteIndependentAxis();
    SetIndependentAxis(CreateDependentAxis(1));

    // The bundle is optional; without one the independent axis starts with no measurement. Its
    // input token 0 is what the axis shows.
    if (m_displayBundle) {
        ZDataToken x;
        m_displayBundle->GetInputToken(x, 0);
        SetIndependentMeasurement(x);
    }
    // May be null, as when no default axis was asked for, so each use below tests it.
    ZLinearAxis* first = GetLeftAxis(0);
    // The axes of a graph without visible axes are hidden, not left out: curves and markers still
    // need their ranges to turn values into pixels.
    if (!m_showAxes) {
        if (GetIndependentAxis())
            GetIndependentAxis()->hide();
        if (first)
            first->hide();
        m_spectrumDataArea.SetShowMajorDivisions(false);
        m_spectrumDataArea.SetShowMinorDivisions(false);
        if (first) {
            first->SetShowMajorDivisions(false);
            first->SetShowMinorDivisions(false);
        }
    }
    SetDataAreaInteractionEnabled(true);
    m_spectrumDataArea.SetEdgeFlags(false, false, false, false);
    m_spectrumDataArea.UpdateGridlines();
    // Set by field and handler rather than through SetBehaviorWhenNewDataSetAdded, which does
    // nothing on a graph that hides its axes; this way both kinds of graph start with 1.
    BehaviorWhenNewDataSetAdded = 1;
    OnBehaviorWhenNewDataSetAddedChanged(1);
    LayoutDataArea();
}

// Takes the parts down while the data area and the axes they refer to still exist. Following stops
// first, so that no new value arrives for a set already deleted.
SpectrometerPlotArea::~SpectrometerPlotArea()
{
    StopFollowingComingValues();
    // A copy of the list, since RemoveRenderSet changes the plot area's own while the loop runs.
    const QList<ZRenderSet*> sets = RenderSets();
    for (ZRenderSet* set : sets) {
        RemoveRenderSet(set);
        // Cut loose before it is deleted, so that the set's clean-up does not call back into a
        // plot area that is itself going.
        set->SetPlotArea(nullptr);
        delete set;
    }
    delete m_valueMarker;
    m_valueMarker = nullptr;
    delete m_overlay;
    m_overlay = nullptr;
}

// Sets of another type are left out, so an index into this list need not match one into
// RenderSets().
QList<SpectrometerRenderSet*> SpectrometerPlotArea::SpectrumRenderSets() const
{
    QList<SpectrometerRenderSet*> result;
    for (ZRenderSet* set : RenderSets()) {
        if (auto* spectrum = dynamic_cast<SpectrometerRenderSet*>(set))
            result.append(spectrum);
    }
    return result;
}

// --- Parts --------------------------------------------------------------------------------------

ZRenderSet* SpectrometerPlotArea::CreateRenderSet()
{
    // Gives sets made through the framework the spectrum type, which the casts elsewhere in this
    // class look for. The new set is neither attached nor tied to an axis here; that is left to
    // the caller.
    return new SpectrometerRenderSet(this, GetAggregator(), m_pointMode, m_layerer, false,
                                     m_smoothingSpan);
}

// Despite the name, this makes the independent axis too: 0 is vertical, anything else horizontal.
ZLinearAxis* SpectrometerPlotArea::CreateDependentAxis(int orientation)
{
    auto* axis = new SpectrometerLinearAxis(this, orientation != 0);
    axis->SetMajorGridColor(Qt::black);
    axis->SetScaleValueColor(Qt::black);
    axis->SetShowMinorDivisions(false);
    if (ZDataSelectorGraphicsItem* selector = axis->GetSelectorItem()) {
        if (IGUIAppearance* appearance = GetGUIAppearance())
            selector->setFont(appearance->GetGraphFont());
        selector->SetTextColor(Qt::black);
    }
    return axis;
}

int SpectrometerPlotArea::GetIndependentAxisExtent() const
{
    // Hiding an axis does not free its room. This and the two widths below report 0 on a graph
    // without axes, so that the data area can take the whole space.
    return m_showAxes ? ZPlotArea::GetIndependentAxisExtent() : 0;
}

int SpectrometerPlotArea::GetLeftAxesWidth() const
{
    return m_showAxes ? ZPlotArea::GetLeftAxesWidth() : 0;
}

int SpectrometerPlotArea::GetRightAxesWidth() const
{
    return m_showAxes ? ZPlotArea::GetRightAxesWidth() : 0;
}

void SpectrometerPlotArea::AddDependentAxis()
{
    ZLinearAxis* axis = nullptr;
    ZRenderSet* set = nullptr;
    // The axis starts with an empty token, to be given its measurement later. Both pointers stay
    // null if nothing was made, hence the tests below.
    AddAxisAndRenderSet(ZDataToken(), NextAxisUsage(1), &axis, &set);
    if (auto* spectrum = dynamic_cast<SpectrometerRenderSet*>(set))
        spectrum->SetSecondary(true);
    // With no data yet to scale to, the axis needs some valid range of its own.
    if (axis)
        axis->SetRange(0.0, 100.0);
}

void SpectrometerPlotArea::PlaceAxes(const QRectF& dataRect)
{
    // The framework places every axis first; the independent one is then placed again, m_axisGap
    // below the data. With the data ending at 300, a gap of 4 and an extent of 40, it runs from
    // 304 to 344. Without visible axes its extent is 0.
    ZPlotArea::PlaceAxes(dataRect);
    if (ZLinearAxis* x = GetIndependentAxis()) {
        QRectF g = dataRect;
        g.setTop(dataRect.bottom() + m_axisGap);
        g.setBottom(g.top() + x->GetExtent());
        x->setGeometry(g);
    }
}

void SpectrometerPlotArea::SetBehaviorWhenNewDataSetAdded(int mode)
{
    // A graph without axes ignores the request and keeps the mode its constructor set.
    if (m_showAxes)
        ZPlotArea::SetBehaviorWhenNewDataSetAdded(mode);
}

void SpectrometerPlotArea::CollectIndependentDataSetIds(QSet<QUuid>& ids) const
{
    const QUuid id = GetIndependentToken().EUID();
    // An axis without a measurement has a null id, which would otherwise count as a connected data
    // set.
    if (!id.isNull())
        ids.insert(id);
}

// --- Mouse and wheel ----------------------------------------------------------------------------

void SpectrometerPlotArea::ForwardMousePress(QGraphicsSceneMouseEvent* event)
{
    // Lets other items hand their mouse events to the protected handlers below, and so on to the
    // host.
    mousePressEvent(event);
}

void SpectrometerPlotArea::ForwardMouseMove(QGraphicsSceneMouseEvent* event)
{
    mouseMoveEvent(event);
}

void SpectrometerPlotArea::ForwardMouseRelease(QGraphicsSceneMouseEvent* event)
{
    mouseReleaseEvent(event);
}

void SpectrometerPlotArea::OnDataAreaMousePress(QGraphicsSceneMouseEvent* event)
{
    ZPlotArea::OnDataAreaMousePress(event);
    if (m_host)
        m_host->OnRepaintAll();
}

void SpectrometerPlotArea::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Ignored before the host sees it, not after: the host can still accept the event, and if it
    // does not, Qt offers the press to the items beneath. The move and release handlers keep the
    // same order.
    event->ignore();
    if (m_host)
        m_host->HostMousePress(event);
}

void SpectrometerPlotArea::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    event->ignore();
    if (m_host)
        m_host->HostMouseMove(event);
}

void SpectrometerPlotArea::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->ignore();
    if (m_host)
        m_host->HostMouseRelease(event);
}

void SpectrometerPlotArea::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (m_spectrumDataArea.CanScale(true, true)) {
        event->ignore();
        return;
    }
    ZPlotArea::wheelEvent(event);
    // Both axes have moved now: the shown run keeps them.
    StoreRunAxisRanges(FindDisplayedRun());
    SpectrumGraphServices::Get().MarkExperimentModified();
}

void SpectrometerPlotArea::CommitAxisChanges()
{
    // The framework commits first; storing before that would keep the old ranges for the shown
    // run.
    ZPlotArea::CommitAxisChanges();
    StoreRunAxisRanges(FindDisplayedRun());
}

// --- Requests of the render sets ----------------------------------------------------------------

bool SpectrometerPlotArea::CollectDataSetSelection(QVector<ZAvailableDataSetListItem>& items)
{
    // Cleared even when there is no host, so a caller that gets false holds no entries from an
    // earlier call.
    items.clear();
    return m_host && m_host->GetAvailableDataSets(items);
}

void SpectrometerPlotArea::RenderSetInputAdded(ZRenderSet*, const ZDataToken& token)
{
    if (m_host)
        m_host->OnDependentMeasurementSet(token);
}

void SpectrometerPlotArea::RendererActiveChanged(ZRenderSet*, const ZDataToken&, bool)
{
    if (m_host)
        m_host->OnRendererChanged();
}

void SpectrometerPlotArea::NotifyRendererForTokenAdded(const ZDataToken& token, bool shown)
{
    // The framework goes first, so that the renderer for the token can be found when the tools are
    // bound to its data.
    ZPlotArea::NotifyRendererForTokenAdded(token, shown);
    NotifyAxisMeasurementChanged(GetLeftAxis(0), token);
    RebindToolsToData(token);
}

void SpectrometerPlotArea::RebindToolsToData(const ZDataToken& token)
{
    if (!m_host)
        return;
    ZTwoDimensionDataRender* renderer = FindRenderer(token);
    // When no renderer draws the token the host gets a null bundle and must be ready for it.
    m_host->RebindTools(token, renderer ? renderer->GetBundle() : nullptr);
}

void SpectrometerPlotArea::RequestMeasurementChange(ZLinearAxis* axis, const ZDataToken& to,
                                                    const ZDataToken& from)
{
    ZPlotArea::RequestMeasurementChange(axis, to, from);
    QVector<ZAvailableDataSetListItem> selection;
    // The list itself is not used; what counts is whether the host offers data sets. If it does
    // not, the axis takes the default range of its new measurement.
    if (!CollectDataSetSelection(selection))
        ApplyDefaultDependentRange(axis, to);
}

// --- Wavelength markers -------------------------------------------------------------------------

void SpectrometerPlotArea::ShowSingleValueMarker(double x)
{
    // The marker is made on first use and kept from then on; later calls just move and show it.
    if (!m_valueMarker) {
        m_valueMarker = new SpecSingleValueRenderer(
            &m_spectrumDataArea, nullptr, GetIndependentAxis(), this, QStringLiteral("wavelength"),
            ZDataValue(x), Qt::black, StatisticsOpacity, GetFont(), m_layerer);
        ZNumberFormatter formatter;
        formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
        formatter.SetFixedDecimals(0);
        m_valueMarker->SetNumberFormatter(formatter);
    }
    m_valueMarker->SetValue(ZDataValue(x));
    m_valueMarker->Refresh();
    m_valueMarker->show();
    // Comes last, once the marker has its new value and is visible.
    RaiseInsetScaleBelowLabel();
}

// A null run id picks the curves now shown; any other id picks that run's curves whether shown or
// not.
void SpectrometerPlotArea::CollectCurveRenderers(
    const QUuid& runId, QList<SpectrometerTwoDimensionDataRender*>& renderers) const
{
    renderers.clear();
    for (SpectrometerRenderSet* set : SpectrumRenderSets()) {
        for (SpectrometerTwoDimensionDataRender* renderer : set->SpectrumRenderers()) {
            const bool wanted = runId.isNull() ? renderer->ShowRenderer
                                               : renderer->GetDataToken().DataSetID() == runId;
            if (wanted)
                renderers.append(renderer);
        }
    }
}

void SpectrometerPlotArea::SetSingleValueMarker(quint32 run, const QUuid& runId,
                                                const QString& label)
{
    // A placeholder that is used nowhere unless the run's wavelength is known.
    double wavelength = -1.0;
    const bool known = SpectrumGraphServices::Get().RunWavelength(run, wavelength);
    QList<SpectrometerTwoDimensionDataRender*> renderers;
    CollectCurveRenderers(runId, renderers);
    for (SpectrometerTwoDimensionDataRender* renderer : renderers) {
        // Active is a plain field, so its handler has to be called for the change to take effect.
        renderer->Active = true;
        renderer->OnActiveChanged();
        if (known) {
            renderer->SetWavelength(wavelength);
            // An empty label leaves the one the renderer already has.
            if (!label.isEmpty())
                renderer->SetLabel(label);
            renderer->GetMarker()->hide();
        }
    }
    // Several curves can belong to one run and would each draw the same label at the same
    // wavelength. With all of them hidden above, the first curve alone may show its marker, if it
    // wants one.
    if (!renderers.isEmpty() && renderers.first()->GetMarker())
        renderers.first()->GetMarker()->setVisible(renderers.first()->IsMarkerWanted());
}

// --- Saving -------------------------------------------------------------------------------------

void SpectrometerPlotArea::Save(QDomNode& parent) const
{
    ZPlotArea::Save(parent);
    if (!m_tabPageMode || !m_valueMarker)
        return;
    // The framework has just added its element to the parent, which may hold others of that name;
    // the last one is this plot area's.
    QDomElement element = parent.lastChildElement(QStringLiteral("ZPlotArea"));
    if (element.isNull())
        return;
    const bool visible = m_valueMarker->isVisible();
    element.setAttribute(PlotMarkerVisibleAttribute,
                         visible ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    const double value = m_valueMarker->GetValue().ToDouble();
    // A hidden marker is saved as FALSE with no wavelength, and so is not brought back by Restore.
    if (visible && std::isfinite(value))
        element.setAttribute(PlotMarkerWavelengthAttribute, value);
}

void SpectrometerPlotArea::SetAutoScalingBehaviorWhenDataPointChanges(int code)
{
    // Restore comes through here as well, so the setting for code 3 is applied again after a
    // document is read.
    AutoScalingBehaviorWhenDataPointChanges = code;
    ZPlotArea::SetAutoScalingBehaviorWhenDataPointChanges(code);
    // Widened exactly to a new point, an axis would put it on the plot's edge, where its line is
    // drawn half cut off: the axes keep five pixels to spare beyond it.
    if (code == 3)
        SetAxisAutoScalingBehaviorWhenDataPointChanges(0, 2);
}

void SpectrometerPlotArea::Restore(const QDomNode& parent)
{
    // Stays raised until the last line; any early return added between must lower it too.
    m_restoring = true;
    // How the axes follow new points and new runs is the graph's own, set when it was built: a
    // document's values do not change it. Documents written before the graphs kept it carry the
    // framework's 3 on every graph, and those written before Time's axes followed its points
    // carry 0 on Time's.
    const int following = AutoScalingBehaviorWhenDataPointChanges;
    // Both values are read before the framework's Restore, which replaces them with the
    // document's.
    const int followingRuns = AutoScalingBehaviorWhenNewDataSetAdded;
    ZPlotArea::Restore(parent);
    SetAutoScalingBehaviorWhenDataPointChanges(following);
    SetAutoScalingBehaviorWhenNewDataSetAdded(followingRuns);
    // The inset's top, raised over the scale below its label row, comes back as it was saved.
    ZLinearAxis* insetScale = m_showAxes ? nullptr : GetLeftAxis(0);
    // Recorded after the framework has restored the ranges and before the marker is shown below,
    // since ShowSingleValueMarker may raise the inset's scale.
    m_insetHeldKnown = insetScale != nullptr;
    if (insetScale) {
        m_insetHeldMinimum = insetScale->GetMinimum();
        m_insetHeldMaximum = insetScale->GetMaximum();
    }
    if (m_tabPageMode) {
        const QDomElement element = parent.lastChildElement(QStringLiteral("ZPlotArea"));
        const bool visible = element.attribute(PlotMarkerVisibleAttribute)
                                 .compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
        bool parsed = false;
        // A missing or unreadable value gives 0 with parsed false: no marker and no note. Text
        // such as "nan" parses but is not finite, and a number too large comes back infinite; both
        // are noted below.
        const double value = element.attribute(PlotMarkerWavelengthAttribute).toDouble(&parsed);
        // A wavelength that is no finite number would put the marker nowhere: none is shown.
        const bool finite = std::isfinite(value);
        if (!finite && element.hasAttribute(PlotMarkerWavelengthAttribute)) {
            qDebug().noquote() << QStringLiteral("Plot area marker at \"%1\" not shown: not a "
                                                 "finite number")
                                      .arg(element.attribute(PlotMarkerWavelengthAttribute));
            DocumentReadNotes::NoteValuesNotFinite();
        }
        if (visible && parsed && finite)
            ShowSingleValueMarker(value);
    } else {
        // Outside tab page mode the shown run takes over the ranges just restored, as it does
        // after a wheel turn.
        StoreRunAxisRanges(FindDisplayedRun());
    }
    m_restoring = false;
}

// The spectrum renderer.
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/graphs/spec_single_value_renderer.h"
#include "app/graphs/spec_smart_tool_owner.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrum_graph_services.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "foundation/data_source_types.h"
#include "foundation/document_read_notes.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/curve_fit_display_item.h"
#include "graph/framework/render/render_set.h"
#include "graph/tools/graph_tool.h"
#include "widgets/gui_appearance.h"

#include <QDebug>
#include <QDomElement>
#include <QPainter>

#include <cmath>

namespace {

// These names are the document format: Save writes them and Restore looks them up, so a changed
// spelling would make the marker of documents already saved unreadable.
const QString CurveWavelengthAttribute = QStringLiteral("RendererWaveLengthValue");
const QString CurveMarkerVisibleAttribute = QStringLiteral("SpecSingleValueRendererVisible");
const QString CurveMarkerTag = QStringLiteral("SpecSingleValueRenderer");

// Falls back to Qt's default font when no appearance object exists, so callers need no check of
// their own.
QFont GraphTextFont()
{
    IGUIAppearance* appearance = GetGUIAppearance();
    return appearance ? appearance->GetGraphFont() : QFont();
}

} // namespace

// Builds the curve with its wavelength marker. Both the layerer and the plot area may be null; a
// null layerer only means the curve isn't registered for stacking.
SpectrometerTwoDimensionDataRender::SpectrometerTwoDimensionDataRender(
    QGraphicsItem* parent, ZData::IDataBundle* bundle, ZRenderSet* owner, ZLinearAxis* xAxis,
    ZLinearAxis* yAxis, IRenderSetPlotArea* plotArea, ZTwoDimensionDataRenderAggregator* aggregator,
    bool shown, bool pointMode, ZGraphVisualLayerer* layerer)
    : ZTwoDimensionDataRender(parent, bundle, owner, owner, xAxis, yAxis, plotArea, aggregator,
                              false, shown),
      ZGraphVisualLayeringManagedElement(layerer), m_spectrumPlotArea(plotArea),
      m_pointMode(pointMode)
{
    if (layerer)
        layerer->AddElement(this);
    m_minimumBatchSize = DrawingThreshold;
    m_batchSize = DrawingThreshold;

    // Each setting is written first and its handler called right after, so the handler sees the
    // new value. Keep the pairs together when adding a setting.
    ColorChoiceStrategy = 0;
    OnColorChoiceStrategyChanged();
    ShowDataSymbol = false;
    OnShowDataSymbolChanged();
    ShowDataPoints = false;
    OnShowDataPointsChanged();
    LineThicknessSetting = 2;
    OnLineThicknessSettingChanged();
    if (bundle)
        bundle->SetOption(1);
    LineThicknessSetting = 3;
    OnLineThicknessSettingChanged();
    // Point mode overrides the choices made above: the connecting lines go and the data points,
    // just turned off, come back on. This block must therefore stay after the common settings.
    if (m_pointMode) {
        ShowConnectingLines = false;
        OnShowConnectingLinesChanged();
        ShowDataPoints = true;
        OnShowDataPointsChanged();
        DataPointSize = PointSize;
        OnDataPointSizeChanged();
        // Points stand for kept readings; the reading being taken is the orange head alone.
        SetDrawsPreviewPoints(false);
    }

    // Without a plot area the marker gets no data area and uses the x axis passed in; otherwise
    // the plot area's independent axis decides.
    QGraphicsWidget* dataArea = plotArea ? plotArea->DataAreaWidget() : nullptr;
    ZLinearAxis* axis = plotArea ? plotArea->GetIndependentAxis() : xAxis;
    m_marker = new SpecSingleValueRenderer(dataArea, this, axis, plotArea,
                                           QStringLiteral("wavelength"), ZDataValue(0.0), Qt::black,
                                           StatisticsOpacity, GraphTextFont(), layerer);
    // With no decimals a wavelength of 450.3 would read as 450. SetLabel can put the text entered
    // for the run in its place.
    ZNumberFormatter formatter;
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetFixedDecimals(0);
    m_marker->SetNumberFormatter(formatter);
    m_marker->Refresh();
    // The marker starts at a placeholder value of 0, so it stays hidden until SetWavelength gives
    // it a real one.
    m_marker->hide();
    if (bundle)
        bundle->InputDataSetFollowed.AddDelegate(
            this, &SpectrometerTwoDimensionDataRender::OnInputDataSetFollowed);
}

// Runs when an input of the bundle moves to another data set. Takes the marker from the new run
// and hides the fits that belonged to the old one.
void SpectrometerTwoDimensionDataRender::OnInputDataSetFollowed(
    ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args)
{
    // Input 1 holds the values drawn; input 0 is the wavelength or the concentrations.
    constexpr int valuesInput = 1;
    if (args.Input != valuesInput || args.NewDataSet == args.OldDataSet)
        return;
    double wavelength = 0.0;
    QString text;
    // Run 0 stands for "no run": the new data set is null or belongs to a group that isn't a run.
    // The lookup below is then skipped.
    const quint32 run = args.NewDataSet && args.NewDataSet->GetDataGroupKind() == DataGroup::Run
                            ? quint32(args.NewDataSet->GetDataGroupNumber())
                            : 0;
    // The old run's marker is cleared before the lookup, so a run without a wavelength ends with
    // no marker instead of the previous one. Clearing the flag also keeps ShowMarkerIfWanted from
    // bringing it back.
    m_markerWanted = false;
    m_markerWavelength = 0.0;
    if (m_marker)
        m_marker->hide();
    if (run != 0 && SpectrumGraphServices::Get().RunWavelength(run, wavelength)) {
        // The wavelength comes before the text because SetLabel shows the marker only if the
        // wanted flag is set, and SetWavelength sets it.
        SetWavelength(wavelength);
        if (SpectrumGraphServices::Get().RunWavelengthText(run, text))
            SetLabel(text);
    }
    // A fit drawn for the run before stays with that run, not with this one; a curve of the
    // whole measurement had none of its own.
    if (!args.OldDataSet || args.OldDataSet->GetDataGroupKind() != DataGroup::Run)
        return;
    // The fits are hidden, not deleted: ToggleCurveFit still finds them by kind and can show them
    // again.
    for (ICurveFitDisplayItem* fit : CurveFits()) {
        fit->SetCurveFitShown(false);
        fit->SetCurveFitVisible(false);
    }
    if (ShowCurveFits) {
        ShowCurveFits = false;
        OnShowCurveFitsChanged();
    }
}

SpectrometerTwoDimensionDataRender::~SpectrometerTwoDimensionDataRender()
{
    if (ZGraphVisualLayerer* layerer = GetLayerer())
        layerer->RemoveItem(this);
    // The marker was created by the constructor and is owned here.
    delete m_marker;
    m_marker = nullptr;
}

void SpectrometerTwoDimensionDataRender::SetPlotArea(IRenderSetPlotArea* plotArea)
{
    ZTwoDimensionDataRender::SetPlotArea(plotArea);
    m_spectrumPlotArea = plotArea;
}

ZGraphVisualLayeredItem SpectrometerTwoDimensionDataRender::LayerInfo()
{
    return ZGraphVisualLayeredItem(3, this);
}

// Adds the tools bound to the same data as this curve's values, so that they can be layered along
// with it. The list is only appended to; without a suitable host or a bundle it stays as it was.
void SpectrometerTwoDimensionDataRender::Companions(
    QVector<ZGraphVisualLayeringManagedElement*>& elements)
{
    auto* plotArea = dynamic_cast<SpectrometerPlotArea*>(m_spectrumPlotArea);
    auto* owner = plotArea ? dynamic_cast<SpecSmartToolOwner*>(plotArea->GetHost()) : nullptr;
    ZData::IDataBundle* bundle = GetBundle();
    if (!owner || !bundle)
        return;
    ZDataToken token;
    // Input 1 holds the values drawn, so a tool matches by the y data and not by the wavelengths
    // on input 0.
    bundle->GetInputToken(token, 1);
    for (ZGraphTool* tool : owner->ToolList()) {
        if (tool->GetDataToken() == token)
            elements.append(tool);
    }
}

// Records the wavelength and the wish to show it even when there is no marker object; SetLabel,
// ShowMarkerIfWanted and Restore rely on that flag later.
void SpectrometerTwoDimensionDataRender::SetWavelength(double x)
{
    m_markerWavelength = x;
    m_markerWanted = true;
    if (m_marker) {
        m_marker->SetValue(ZDataValue(x));
        m_marker->Refresh();
        m_marker->show();
    }
    update();
}

// Changes only the text, not the stored wavelength. A label given before any wavelength leaves the
// marker hidden.
void SpectrometerTwoDimensionDataRender::SetLabel(const QString& text)
{
    if (m_marker) {
        m_marker->SetValueText(text);
        m_marker->Refresh();
        m_marker->setVisible(m_markerWanted);
    }
    update();
}

// Only ever shows the marker: an inactive curve or an unwanted marker is left in its present
// state, not hidden.
void SpectrometerTwoDimensionDataRender::ShowMarkerIfWanted()
{
    if (m_marker && m_markerWanted && Active)
        m_marker->show();
}

// Returns a fit only when it creates one. For a new kind with showOnGraph true, the first call
// adds a shown fit and returns it, the second hides it and returns null, and the third shows it
// again, also returning null.
ICurveFitDisplayItem* SpectrometerTwoDimensionDataRender::ToggleCurveFit(int fitKind, int,
                                                                         bool showOnGraph)
{
    for (ICurveFitDisplayItem* fit : CurveFits()) {
        if (fit->GetCurveFitType() != fitKind)
            continue;
        fit->SetRendererActive(showOnGraph);
        // The state is read once before it is changed, so both setters below get the same opposite
        // value.
        const bool visible = fit->IsCurveFitShown();
        fit->SetCurveFitShown(!visible);
        fit->SetCurveFitVisible(!visible);
        if (ITwoDimensionDataRendererOwner* owner = GetOwner())
            owner->OnRendererCurveFitsChanged(this, 2, fitKind);
        return nullptr;
    }
    return AddCurveFit(fitKind, showOnGraph, 0);
}

// Doesn't look for an existing fit of the same kind; ToggleCurveFit does that before calling, and
// a direct call would add a second one.
ICurveFitDisplayItem* SpectrometerTwoDimensionDataRender::AddCurveFit(int fitKind, bool shown, int)
{
    auto* fit = new SpecLinearCurveFit(parentItem(), GetBundle(), this, GetOwner(),
                                       GetCurveFitOwner(), m_spectrumPlotArea, GetYAxis(), fitKind,
                                       false);
    // While readings are kept by hand the newest ones show beside the kept points: the line is
    // the kept points' alone.
    fit->SetSkipMarkedPoints(true);
    fit->SetCurveFitActive(true);
    fit->SetRendererActive(true);
    fit->SetCurveFitShown(shown);
    fit->SetCurveFitVisible(shown);
    if (SpectrometerLinearFitAnnotation* box = fit->Annotation()) {
        if (SpectrometerLinearFitContentWidget* content = box->Content()) {
            const QFont font = GraphTextFont();
            QFont bold = font;
            bold.setBold(true);
            content->SetFonts(font, bold, font);
        }
    }
    // The fit is adopted before the owner is told, so the owner's handler runs with the fit
    // already in place.
    AdoptCurveFit(fit);
    if (ITwoDimensionDataRendererOwner* owner = GetOwner())
        owner->OnRendererCurveFitsChanged(this, 0, fitKind);
    return fit;
}

// The requested size is ignored: the batch stays at the minimum, which the constructor set to
// DrawingThreshold.
void SpectrometerTwoDimensionDataRender::SetBatchSize(unsigned)
{
    m_batchSize = m_minimumBatchSize;
}

void SpectrometerTwoDimensionDataRender::paint(QPainter* painter,
                                               const QStyleOptionGraphicsItem* option,
                                               QWidget* widget)
{
    ZTwoDimensionDataRender::paint(painter, option, widget);
    // Points still left to draw ask for another paint. With a last index of 999, a next index of
    // 400 schedules one more pass and 1000 ends the chain. A hidden or suspended curve schedules
    // none, so it doesn't repaint without end.
    if (GetFirstIndex() >= 0 && GetNextIndex() >= 0 && GetNextIndex() <= GetLastIndex() &&
        isVisible() && !IsPaintingSuspended())
        update();
}

void SpectrometerTwoDimensionDataRender::DrawHeadOfData(QPainter* painter)
{
    // An ordinary curve keeps the framework's head; only point mode draws its own.
    if (!m_pointMode) {
        ZTwoDimensionDataRender::DrawHeadOfData(painter);
        return;
    }
    ZData::IDataBundle* bundle = GetBundle();
    if (!ShowHeadOfDataWhenRecording || !bundle || !bundle->IsAnyInputLive())
        return;
    // The test below depends on its left-to-right order: the count guards the index, ReadPointAt
    // fills x and y before their flags are read, and the pixel is mapped last. With 5 points, row
    // 4 is read, and the preview flag on either x or y is enough.
    const int count = bundle->GetCount();
    ZDataValue x;
    ZDataValue y;
    QPointF pixel;
    // The head is the reading shown live beside the points kept. Once the next keep has no row
    // to go to (no concentration typed there), there is none: the last point is then a reading
    // kept, drawn as such.
    if (count <= 0 || !ReadPointAt(count - 1, x, y) || !x.IsValid() || !y.IsValid() ||
        !((x.header | y.header) & ZDataValue::PreviewFlag) || !MapPointToPixel(x, y, pixel))
        return;
    const QColor orange(QStringLiteral("darkorange"));
    painter->save();
    DrawDataPoints(painter, {pixel}, orange);
    painter->restore();
}

void SpectrometerTwoDimensionDataRender::OnShowRendererChanged()
{
    ZTwoDimensionDataRender::OnShowRendererChanged();
    // Only the visible state follows the curve; the shown state that ToggleCurveFit reads is left
    // alone.
    for (ICurveFitDisplayItem* fit : CurveFits())
        fit->SetCurveFitVisible(ShowRenderer);
    // Called for hiding as well as showing, with the second argument telling which.
    if (m_spectrumPlotArea)
        m_spectrumPlotArea->NotifyRendererForTokenAdded(GetDataToken(), ShowRenderer);
}

void SpectrometerTwoDimensionDataRender::OnActiveChanged()
{
    ZTwoDimensionDataRender::OnActiveChanged();
    // Stacking is reassigned only on activation; a curve that becomes inactive keeps its place
    // until something else reorders the items.
    if (Active) {
        if (ZGraphVisualLayerer* layerer = GetLayerer())
            layerer->AssignZValues(this);
    }
}

// Writes into the given node itself, which must be an element for the marker's part to be stored.
void SpectrometerTwoDimensionDataRender::Save(QDomNode& parent) const
{
    ZTwoDimensionDataRender::Save(parent);
    QDomElement element = parent.toElement();
    if (element.isNull())
        return;
    element.setAttribute(CurveWavelengthAttribute, m_markerWavelength);
    // Stores whether the marker is visible at this moment, not whether it is wanted.
    element.setAttribute(CurveMarkerVisibleAttribute, m_marker && m_marker->isVisible()
                                                          ? QStringLiteral("TRUE")
                                                          : QStringLiteral("FALSE"));
    if (m_marker) {
        QDomElement child = element.ownerDocument().createElement(CurveMarkerTag);
        // The qualified call picks the basic properties' own Save, bypassing any override in the
        // marker's class. Restore makes the matching call, so the two must change together.
        m_marker->ZDataRenderBasicProperties::Save(child);
        element.appendChild(child);
    }
}

void SpectrometerTwoDimensionDataRender::Restore(const QDomNode& parent)
{
    ZTwoDimensionDataRender::Restore(parent);
    const QDomElement element = parent.toElement();
    if (element.isNull())
        return;
    // A missing attribute reads as an empty string and so counts as not visible.
    const bool visible = element.attribute(CurveMarkerVisibleAttribute)
                             .compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
    bool isNumber = false;
    // Text such as "abc" gives 0 with isNumber false and passes the finite check, while "1e999"
    // gives infinity and is noted and not shown.
    double wavelength = element.attribute(CurveWavelengthAttribute).toDouble(&isNumber);
    // One that is no finite number (also one past the largest, which reads as no number) would
    // put the marker nowhere: it is not shown.
    bool shown = visible;
    if (!std::isfinite(wavelength)) {
        qDebug().noquote() << QStringLiteral("Curve marker at \"%1\" not shown: not a finite "
                                             "number")
                                  .arg(element.attribute(CurveWavelengthAttribute));
        DocumentReadNotes::NoteValuesNotFinite();
        shown = false;
    }
    if (!isNumber || !shown)
        wavelength = 0.0;
    const QDomElement child = element.firstChildElement(CurveMarkerTag);
    // The marker's saved look is read before its visibility and value are set, so those later
    // steps have the last word.
    if (m_marker && !child.isNull())
        m_marker->ZDataRenderBasicProperties::Restore(child);
    if (m_marker)
        m_marker->setVisible(shown && m_markerWanted);
    if (shown)
        SetWavelength(wavelength);

    // A restored spectrum shows its run's wavelength as it was entered.
    const ZData::IDataInfo* info = DataSetInfoOfToken(GetDataToken());
    QString text;
    // Runs after SetWavelength so that the entered text replaces the formatted number. Without
    // data info or a stored text the marker keeps what it has.
    if (m_marker && info &&
        SpectrumGraphServices::Get().RunWavelengthText(quint32(info->GetDataGroupNumber()), text)) {
        m_marker->SetValueText(text);
        m_marker->Refresh();
        m_marker->setVisible(m_markerWanted);
        update();
    }
}

// The spectrum coordinates tool's read-out: the independent value and every dependent value at
// the tool's point, with their symbols, units and number formats.
#include "app/graphs/spec_coordinates_tool.h"

#include "app/core/page_kinds.h"
#include "app/core/tab_spectrum.h"
#include "app/graphs/spec_independent_entry.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrum_graph_services.h"
#include "data/bundles/data_bundle.h"
#include "data/bundles/quick_calc_adapter.h"
#include "data/repository/data_interfaces.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"

#include <cmath>

namespace {

// Has to equal the constant FindBundleOnAxis uses for a calculated source, or the symbol and the
// tool's data would disagree about what the axis shows.
constexpr int ReadOutCalculatedSource = 1007;

QString ReadOutText(int id)
{
    return ZResourceManager::GetString(id);
}

// Chained arg calls fill the lowest-numbered place still open, so the resource text must number
// symbol, value and unit in this order.
QString ReadOutQuantity(const QString& symbol, const QString& value, const QString& unit)
{
    return ReadOutText(STR_COORDINATE_TOOL_MEASUREMENT_VALUE_FORMAT)
        .arg(symbol, 0, QLatin1Char(' '))
        .arg(value, 0, QLatin1Char(' '))
        .arg(unit, 0, QLatin1Char(' '));
}

// The same rule holds for four places: x, its unit, y, its unit.
QString ReadOutCompact(const QString& x, const QString& xUnit, const QString& y,
                       const QString& yUnit)
{
    return ReadOutText(STR_FORMAT_CSDELTATOOL_VALUE_UNIT_VALUE_UNIT)
        .arg(x, 0, QLatin1Char(' '))
        .arg(xUnit, 0, QLatin1Char(' '))
        .arg(y, 0, QLatin1Char(' '))
        .arg(yUnit, 0, QLatin1Char(' '));
}

// Starts from the format the bundle gives the input, where 0 is the independent and 1 the
// dependent side, then fixes the decimals so that values keep one width while the tool moves.
// Without a bundle a default formatter takes the same settings.
ZNumberFormatter ReadOutFormatter(ZData::IDataBundle* bundle, int input, int decimals)
{
    ZNumberFormatter formatter;
    if (bundle)
        formatter = bundle->GetInputNumberFormatter(input);
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetFixedDecimals(decimals);
    formatter.SetZLThresholdAllowed(false);
    return formatter;
}

} // namespace

ZNumberFormatter SpecCoordinatesTool::IndependentFormatter() const
{
    return ReadOutFormatter(Bundle(), 0, m_independentDecimals);
}

ZNumberFormatter SpecCoordinatesTool::DependentFormatter() const
{
    // ValueOnAxis repeats these settings for bundles of other axes; change both, or the lines of
    // one read-out will differ in decimals.
    return ReadOutFormatter(Bundle(), 1, 3);
}

QString SpecCoordinatesTool::IndependentSymbol() const
{
    switch (PageKind::Of(GraphPageType()).HorizontalAxis()) {
    case PageKind::Horizontal::Wavelength:
        return ReadOutText(STR_REPOSITORY_WAVELENGTH_SYMBOL_NAME);
    case PageKind::Horizontal::Concentration:
        return ReadOutText(STR__DATA_SOURCE_KNOWN_CONCENTRATION_SYMBOL_NAME);
    case PageKind::Horizontal::Time:
        return ReadOutText(STR_REPOSITORY_TIME_SYMBOL_NAME);
    case PageKind::Horizontal::None:
        break;
    }
    // A page without a horizontal quantity falls back to a small Greek lambda.
    return QString(QChar(0x03BB));
}

// An empty result means the axis names no known quantity, and DependentSymbol then falls back to
// the page. The order counts: a calculated source is settled first, then a fluorescence tab
// overrides the kind, and only then does the switch decide.
QString SpecCoordinatesTool::MeasurementSymbol(ZLinearAxis* axis) const
{
    ISpectrumGraphServices& services = SpectrumGraphServices::Get();
    if (!axis || !services.HasController())
        return QString();
    const ZDataToken token = axis->CurrentDataToken();
    if (token.SourceType() == ReadOutCalculatedSource)
        return ReadOutText(STR__DATA_SOURCE_KNOWN_CONCENTRATION_SYMBOL_NAME);
    const int kind = services.MeasurementKind(token);
    // A fluorescence tab shows fluorescence alone: the sensor's intensities there are that tab's
    // fluorescence, and an axis not bound yet is answered as an absorbance spectrum.
    if (TabSpectrum::Of(GraphTabType()).IsFluorescence() && kind >= 0 && kind <= 9)
        return ReadOutText(STR_DATA_SOURCE_FLUORESCENCE_SYMBOL_NAME);
    const ZDatasheetStrings& strings = ZDatasheetStrings::Instance();
    switch (kind) {
    // The same kind reads differently by page: on one that records solution runs it gets the
    // symbol A, elsewhere that of light intensity.
    case 0:
    case 5:
        return strings.SymbolName(PageKind::Of(GraphPageType()).RecordsSolutionRuns()
                                      ? QStringLiteral("A")
                                      : QStringLiteral("IntensityLight"));
    case 1:
    case 6:
        return strings.SymbolName(QStringLiteral("A"));
    case 2:
    case 7:
        return strings.SymbolName(QStringLiteral("Transmittance"));
    case 3:
    case 4:
    case 8:
    case 9:
        return ReadOutText(STR_DATA_SOURCE_FLUORESCENCE_SYMBOL_NAME);
    default:
        return QString();
    }
}

// Side 0 is the left axis and any other value the right one, which GetDependentAxis numbers 1 and
// 2. The axis is asked first, then the page, and on a time axis the quick calculation is wrapped
// around the result.
QString SpecCoordinatesTool::DependentSymbol(int side) const
{
    ZPlotArea* plotArea = GetPlotArea();
    QString text;
    if (SpectrumGraphServices::Get().HasController() && plotArea)
        text = MeasurementSymbol(plotArea->GetDependentAxis(side == 0 ? 1 : 2, 0));
    const PageKind& page = PageKind::Of(GraphPageType());
    if (text.isEmpty()) {
        // Returns at once, so the quick-calculation step below does not apply to this fallback. A
        // page with neither light sources nor tabs leaves the text empty.
        if (page.RecordsLightSources())
            return ZDatasheetStrings::Instance().SymbolName(QStringLiteral("IntensityLight"));
        if (page.HasTabs())
            text = TabSpectrum::Of(GraphTabType()).IsAbsorbance()
                       ? ZDatasheetStrings::Instance().SymbolName(QStringLiteral("A"))
                       : ReadOutText(STR_DATA_SOURCE_FLUORESCENCE_SYMBOL_NAME);
    }
    // Time's axis may show a quick calculation of the values; the symbol names it.
    if (page.HorizontalAxis() == PageKind::Horizontal::Time) {
        ZAttachableAnnotation* annotation = Annotation();
        // The calculation is taken from the axis the box stands on, whichever side was asked for.
        if (auto* axis =
                dynamic_cast<SpectrometerLinearAxis*>(annotation ? annotation->BoxAxis() : nullptr))
            text = ZQuickCalcAdapter::FormatQuickCalcName(axis->GetQuickCalcType(), text, false);
    }
    return text;
}

QString SpecCoordinatesTool::DependentUnit() const
{
    ZAttachableAnnotation* annotation = Annotation();
    ZLinearAxis* axis = annotation ? annotation->BoxAxis() : nullptr;
    if (!axis)
        return QString();
    const QString unit = axis->GetMeasurementText();
    // The last argument asks for the unit form of the quick calculation; DependentSymbol passes
    // false for the symbol form.
    if (auto* spectrum = dynamic_cast<SpectrometerLinearAxis*>(axis))
        return ZQuickCalcAdapter::FormatQuickCalcName(spectrum->GetQuickCalcType(), unit, true);
    return unit;
}

QString SpecCoordinatesTool::XUnit() const
{
    ZAttachableAnnotation* annotation = Annotation();
    ZLinearAxis* axis = annotation ? annotation->XAxis() : nullptr;
    return axis ? axis->GetMeasurementText() : QString();
}

// Reads another axis' value at the tool's index, not at its x, so it relies on the runs of both
// sources holding their points in the same order. The run id comes from the connected bundle and
// the source from the axis. Anything missing on the way gives the missing-value text.
QString SpecCoordinatesTool::ValueOnAxis(ZLinearAxis* axis,
                                         QVector<ZData::IDataBundle*>* read) const
{
    const QString missing = ReadOutText(STR_COORDINATE_TOOL_INVALID_VALUE_TEXT);
    ZPlotArea* plotArea = GetPlotArea();
    ZData::IDataBundle* bundle = Bundle();
    if (!axis || !bundle || !plotArea)
        return missing;
    ZData::IDataInfo* run = bundle->GetInputDataSet(1);
    if (!run)
        return missing;
    ZData::IDataInfo* info =
        DataSetInfoOfToken(ZDataToken(axis->CurrentDataToken().EUID(), run->GetDataSetID(), 0, 0));
    ZTwoDimensionDataRender* renderer = info ? plotArea->FindRenderer(info->GetDataToken())
                                             : nullptr;
    auto* points = renderer ? dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle()) : nullptr;
    // Noted before the point is read, so a bundle that is still too short is watched as well and
    // its later points rebuild the read-out.
    if (points && read && !read->contains(points))
        read->append(points);
    ZDataValue x;
    ZDataValue y;
    if (!points || points->GetPoint(PointIndex(), x, y) != 0)
        return missing;
    ZNumberFormatter formatter = points->GetInputNumberFormatter(1);
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetFixedDecimals(3);
    formatter.SetZLThresholdAllowed(false);
    return formatter.FormatValue(y.ToDouble());
}

bool SpecCoordinatesTool::OnStoredPoint() const
{
    // A value read out comes from a point a run holds: a run deleted, or a monitor waiting for
    // the first point of its run, leaves none. A point of the unknowns is held by their table.
    if (!IsAssociatedWithData())
        return false;
    double x = 0.0;
    double y = 0.0;
    // The unknowns are tested first because their index says nothing about the connected bundle.
    return m_attachedToUnknown || ReadPoint(Bundle(), PointIndex(), x, y);
}

// Compares the place the marker was given with where it is drawn and yields the given x only if
// the two differ. Otherwise it returns false and leaves x untouched.
bool SpecCoordinatesTool::PushedMarkerOwnX(double& x) const
{
    ZAttachableAnnotation* annotation = Annotation();
    ZSmartToolBox* marker = Marker();
    ZLinearAxis* axis = annotation ? annotation->XAxis() : nullptr;
    if (!axis || !marker || !annotation->BoxAxis() || annotation->ignoreAxesChanges)
        return false;
    const QRectF drawn = marker->geometry();
    double own = 0.0;
    if (annotation->centreBoxInUnitSpace) {
        own = annotation->GetBoxCenterInUnits().x();
    } else {
        // The stored origin is the box's corner. Half the width is in pixels, so it is added on
        // the pixel side and the sum converted back: a corner at pixel 100 and a width of 20 put
        // the centre at pixel 110.
        const double corner = axis->ValueToPixel(annotation->BoxOrigin().x());
        own = axis->PixelToValue(corner + drawn.width() / 2);
    }
    // Half a pixel absorbs rounding in the layout. In the example above, a box drawn around 110.3
    // is in place, while one drawn around 98 has been pushed.
    if (!std::isfinite(own) || std::abs(axis->ValueToPixel(own) - drawn.center().x()) <= 0.5)
        return false;
    x = own;
    return true;
}

QString SpecCoordinatesTool::IndependentLine(const QString& at)
{
    const QString symbol = IndependentSymbol();
    // A monitor still waiting for its first point would otherwise print the zero of its
    // placeholder record as if it had been measured.
    if (m_monitor && !OnStoredPoint())
        return ReadOutQuantity(symbol, ReadOutText(STR_COORDINATE_TOOL_INVALID_VALUE_TEXT),
                               XUnit());
    SpecCoordinatesToolWavelengthLineRenderer* line = m_lineRenderer.get();
    // The entry line lays the value out itself; the box only shows the label.
    if ((line && line->IsActive()) ||
        (m_editable && !m_monitor && (m_uninitialized || IsFocused() || m_hidePending)))
        return ReadOutText(STR_COORDINATE_TOOL_MEASUREMENT_SYMBOL_FORMAT)
            .arg(symbol, 0, QLatin1Char(' '));
    // An attached tool passes nothing and uses its own text. A free tool passes the x of its
    // marker.
    const QString own = at.isEmpty() ? IndependentText() : at;
    QString value = line ? EditorText() : own;
    // With an entry line the editor's text is what is shown, and an empty editor is filled first
    // so that box and editor agree.
    if (value.isEmpty() && line) {
        value = own;
        PutIntoEditor(value);
    }
    return ReadOutQuantity(symbol, value, XUnit());
}

// Rebuilds all lines from the present state. m_skipEditorSync works for one call only: whoever
// sets it protects the editor's text from the next read-out, and this method clears it. Setting it
// long before the call would spend it on an unrelated rebuild.
void SpecCoordinatesTool::UpdateReadOut()
{
    ZSmartToolBox* box = ReadOutBox();
    ZPlotArea* plotArea = GetPlotArea();
    ZNumberFormatter xFormat = IndependentFormatter();
    ZNumberFormatter yFormat = DependentFormatter();
    QStringList lines;
    QVector<ZData::IDataBundle*> read;
    const QString missing = ReadOutText(STR_COORDINATE_TOOL_INVALID_VALUE_TEXT);
    if (IsAssociatedWithData()) {
        const QPointF point = Point();
        const QString yText = OnStoredPoint() ? yFormat.FormatValue(point.y()) : missing;
        // Has to run before IndependentLine below, which takes its value from the editor.
        if (m_skipEditorSync)
            m_skipEditorSync = false;
        else if (m_lineRenderer)
            PutIntoEditor(xFormat.FormatValue(point.x()));
        if (m_expanded) {
            lines << IndependentLine();
            const int axes = plotArea ? plotArea->LeftAxes().size() + plotArea->RightAxes().size()
                                      : 0;
            // With one axis the recorded point supplies the value. With two, each is looked up on
            // its own axis, and the bundles used are collected for watching.
            if (axes < 2) {
                lines << ReadOutQuantity(DependentSymbol(0), yText, DependentUnit());
            } else {
                ZLinearAxis* right = plotArea->GetRightAxis(0);
                lines << ReadOutQuantity(DependentSymbol(0),
                                         ValueOnAxis(plotArea->GetLeftAxis(0), &read),
                                         DependentUnit());
                lines << ReadOutQuantity(DependentSymbol(1), ValueOnAxis(right, &read),
                                         right ? right->GetMeasurementText() : QString());
            }
        } else {
            const QString typed = EditorText();
            // Typed text is preferred, so the compact box shows the number as the user wrote it.
            lines << ReadOutCompact(typed.isEmpty() ? xFormat.FormatValue(point.x()) : typed,
                                    XUnit(), yText, DependentUnit());
        }
    } else {
        QVector<double> values;
        QStringList units;
        double x = 0.0;
        QString xName;
        ZSmartToolBox* marker = Marker();
        // Asks the plot for the axes under the marker's centre. Only the number of values is used,
        // along with x and the units; without a plot area the list stays empty and no dependent
        // line is written.
        if (m_spectrumPlotArea && marker)
            m_spectrumPlotArea->GetAxisValuesAt(marker->mapToScene(marker->rect().center()),
                                                values, units, x, xName);
        // A marker only pushed against an edge of the plot still stands for the place it was
        // given, and comes back there: the read-out, the entry line and the document name that
        // place, not the edge's value, which would become its place at the next open.
        double own = 0.0;
        if (PushedMarkerOwnX(own))
            x = own;
        // A tool on no point reads no data: the height of its own marker is no value of any
        // run, so every dependent value shows as missing. Its x is where the marker stands (the
        // tool's own x is that of no point), and the editor takes it before the line is written
        // from it.
        if (m_expanded) {
            SpecIndependentEdit* editor = m_lineRenderer ? m_lineRenderer->Editor() : nullptr;
            const QString at = xFormat.FormatValue(x);
            if (m_skipEditorSync)
                m_skipEditorSync = false;
            else if (editor && !editor->IsShowingPrompt())
                PutIntoEditor(at);
            lines << IndependentLine(at);
            for (int i = 0; i < values.size(); ++i)
                lines << ReadOutQuantity(DependentSymbol(i == 0 ? 0 : 1), missing, units.value(i));
        } else {
            for (int i = 0; i < values.size(); ++i)
                lines << ReadOutCompact(xFormat.FormatValue(x), xName, missing, units.value(i));
        }
    }
    // Outside the two-axis read-out the list is empty, which ends the watching of bundles from an
    // earlier one.
    WatchReadBundles(read);
    // Kept even when there is no box, so the lines stay available to the rest of the tool.
    m_readOutLines = lines;
    if (!box)
        return;
    // The single-text form is used only for exactly one compact line, so first() is not called on
    // an empty list.
    if (m_expanded || lines.size() != 1)
        box->SetTextLines(lines, Font());
    else
        box->SetText(lines.first(), Font());
    PositionControls();
}

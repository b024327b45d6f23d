// The two-dimensional renderer: construction, its owner and aggregator, its axes and data area,
// the hooks of its properties, curve fits, error bars, hit tests and the single-value renderer.
#include "graph/framework/render/two_dimension_data_render.h"

#include "data/bundles/data_bundle.h"
#include "data/measurements/single_value_sources.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/data_source_types.h"
#include "foundation/geometry.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_owner.h"
#include "graph/framework/render/curve_fit_display_item.h"
#include "graph/framework/render/renderer_owner.h"
#include "graph/framework/render/single_value_data_renderer.h"
#include "graph/framework/render/two_dimension_data_render_aggregator.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int g_rendererCounter = 0;

struct CycleStyle {
    const char* colour;
    Qt::PenStyle lineStyle;
};

// Renderers made one after the other differ in colour and dash.
const CycleStyle RendererCycle[11] = {
    {"mediumseagreen", Qt::DotLine},     {"mediumvioletred", Qt::DashLine},
    {"darkorchid", Qt::DashDotLine},     {"darkolivegreen", Qt::DashDotDotLine},
    {"purple", Qt::SolidLine},           {"springgreen", Qt::DotLine},
    {"saddlebrown", Qt::DashLine},       {"thistle", Qt::DashDotLine},
    {"yellowgreen", Qt::DashDotDotLine}, {"slateblue", Qt::SolidLine},
    {"forestgreen", Qt::DotLine},
};

ZDataToken BundleInputToken(const ZData::IDataBundle* bundle, int input)
{
    ZDataToken token;
    if (bundle)
        bundle->GetInputToken(token, input);
    return token;
}

QString SourceTypeText(qint32 type)
{
    switch (type) {
    case DataSourceType::SingleValue:
        return QStringLiteral("SingleValue");
    case DataSourceType::ImmediateCalculation:
        return QStringLiteral("ImmediateCalculation");
    case DataSourceType::VideoData:
        return QStringLiteral("VideoData");
    case DataSourceType::AudioData:
        return QStringLiteral("AudioData");
    case DataSourceType::SnapshotData:
        return QStringLiteral("SnapshotData");
    case DataSourceType::SensorMeasurement:
        return QStringLiteral("SensorMeasurement");
    case DataSourceType::UserEnteredData:
        return QStringLiteral("UserEnteredData");
    case DataSourceType::TimeMeasurement:
        return QStringLiteral("TimeMeasurment"); // this code's text name lacks the second e
    case DataSourceType::ClockTimerMeasurement:
        return QStringLiteral("ClockTimerMeasurement");
    case DataSourceType::DataTimer:
        return QStringLiteral("DataTimer");
    case DataSourceType::ModelRange:
        return QStringLiteral("ModelRange");
    case DataSourceType::IndexMeasurement:
        return QStringLiteral("IndexMeasurement");
    case DataSourceType::DataCalculation:
        return QStringLiteral("DataCalculation");
    default:
        return QStringLiteral("Unrecognized Type");
    }
}

QString GroupText(qint32 kind)
{
    switch (kind) {
    case DataGroup::Run:
        return QStringLiteral("Run");
    case DataGroup::Trial:
        return QStringLiteral("Trial");
    case DataGroup::None:
        return QStringLiteral("None");
    case DataGroup::UserDefined:
        return QStringLiteral("UserDefined");
    default:
        return QStringLiteral("Unknown Group");
    }
}

bool IsSensorMeasurementInput(const ZData::IDataBundle* bundle, int input)
{
    const ZData::IDataSource* source = bundle ? bundle->GetInputSource(input) : nullptr;
    return source && source->GetSourceType() == DataSourceType::SensorMeasurement;
}

double Distance(const QPointF& a, const QPointF& b)
{
    return std::sqrt(SquaredDistance(a, b));
}

} // namespace

ZTwoDimensionDataRender::ZTwoDimensionDataRender(QGraphicsItem* parent, ZData::IDataBundle* bundle,
                                                 ITwoDimensionDataRendererOwner* owner,
                                                 ICurveFitDisplayItemOwner* curveFitOwner,
                                                 ZLinearAxis* xAxis, ZLinearAxis* yAxis,
                                                 IRenderSetPlotArea* plotArea,
                                                 ZTwoDimensionDataRenderAggregator* aggregator,
                                                 bool defaultRanges, bool shown)
    : QGraphicsWidget(parent), m_serialNumber(g_rendererCounter++), m_owner(owner),
      m_curveFitOwner(curveFitOwner), m_aggregator(aggregator), m_bundle(bundle)
{
    setFocusPolicy(Qt::NoFocus);
    setAcceptHoverEvents(false);
    const CycleStyle& cycle = RendererCycle[m_serialNumber % 11];

    SetYAxis(yAxis);
    SetXAxis(xAxis);
    m_plotArea = plotArea;
    m_dataArea = plotArea ? plotArea->DataAreaWidget() : nullptr;
    if (m_dataArea) {
        setParentItem(m_dataArea);
        setGeometry(m_dataArea->rect());
    }
    SubscribeToBundle();

    if (m_bundle) {
        if (ZData::IDataSource* source = m_bundle->GetInputSource(0))
            m_independentName = source->GetDisplayShortName();
        if (m_bundle->GetInputSource(1)) {
            m_dependentName = DescribeInput(1);
            CreateSingleValueRenderer(m_bundle->GetInputSource(1));
            UsageName = DescribeInput(m_usageIndex);
        }
    }
    BaseColor = QColor(QLatin1String(cycle.colour));
    TakeDataInfoAppearance();
    OnBaseColorChanged();
    m_dependentName = DescribeInput(1);

    if (defaultRanges) {
        if (m_yAxis && IsSensorMeasurementInput(m_bundle, 1))
            m_yAxis->ExtendToInclude(-7.0, 7.0);
        if (m_xAxis && IsSensorMeasurementInput(m_bundle, 0))
            m_xAxis->ExtendToInclude(0.0, 17.0);
    }

    if (m_owner)
        m_owner->OnRendererCreated(this);
    LineStyle = cycle.lineStyle;
    OnLineStyleChanged();
    if (ZDataRenderBasicProperties* appearance =
            m_plotArea ? m_plotArea->GetAppearanceTemplate() : nullptr)
        CopyAppearance(*appearance);
    ShowRenderer = shown;
    OnShowRendererChanged();
    if (ZDataRenderBasicProperties* appearance =
            m_plotArea ? m_plotArea->GetAppearanceTemplate() : nullptr) {
        ShowAreaUnderCurve = appearance->ShowAreaUnderCurve;
        OnShowAreaUnderCurveChanged();
    }
    m_uniqueId = QUuid::createUuid();
}

ZTwoDimensionDataRender::~ZTwoDimensionDataRender()
{
    m_destroying = true;
    m_paintingSuspended = true;
    StopPaintTimer();
    m_image.reset();
    const ZDataToken token = GetDataToken();
    if (m_owner)
        m_owner->OnRendererRemoved(this, token);
    ShowRenderer = false;
    OnShowRendererChanged();
    if (ZTwoDimensionDataRenderAggregator* aggregator = m_aggregator.Get())
        aggregator->RemoveRenderer(this);
    UnsubscribeFromBundle();
    if (m_bundle)
        GraphDataServices().ReleaseDataBundle(m_bundle);
    m_bundle = nullptr;
    delete m_singleValue.data();
    DeleteStatisticMarkers(true, true);
    qDeleteAll(m_curveFits);
    m_curveFits.clear();
    SetXAxis(nullptr);
    SetYAxis(nullptr);
}

void ZTwoDimensionDataRender::TakeDataInfoAppearance()
{
    m_dataSetId = QUuid();
    ZData::IDataInfo* info = DataSetInfoOfToken(BundleInputToken(m_bundle, 1));
    if (!info) {
        BaseColor.setAlpha(255);
        return;
    }
    BaseColor = QColor::fromRgb(info->GetColor());
    if (ZDataSymbol* symbol = info->GetDataSymbol())
        SetDataSymbol(*symbol);
    m_dataSetId = info->GetDataToken().DataSetID();
}

// --- Single-value data ---------------------------------------------------------------------------

void ZTwoDimensionDataRender::CreateSingleValueRenderer(ZData::IDataSource* source)
{
    if (m_singleValue || !m_yAxis)
        return;
    if (!source || source->GetSourceCategory() != 0 ||
        !dynamic_cast<ZData::ISingleValueDataSource*>(source))
        return;
    m_singleValue = new ZSingleValueDataRenderer(parentWidget(), this, m_yAxis, m_plotArea,
                                                 m_dependentName, ZDataValue(0.0), 0, BaseColor,
                                                 StatisticsOpacity, GetFont(), source);
}

ZSingleValueDataRenderer* ZTwoDimensionDataRender::GetSingleValueRenderer() const
{
    return m_singleValue.data();
}

void ZTwoDimensionDataRender::ForgetSingleValueRenderer()
{
    m_singleValue = nullptr;
}

bool ZTwoDimensionDataRender::SingleValueRendererShown() const
{
    return m_singleValue && m_singleValue->isVisible();
}

ZDataToken ZTwoDimensionDataRender::GetDataToken() const
{
    if (SingleValueRendererShown())
        return m_singleValue->SourceDataToken();
    return BundleInputToken(m_bundle, 1);
}

void ZTwoDimensionDataRender::RefreshSingleValueLabel()
{
    if (m_singleValue) {
        m_singleValue->UpdateLabel();
        m_singleValue->UpdateGeometry();
    }
}

bool ZTwoDimensionDataRender::IsSameData(const ZDataToken& token) const
{
    if (m_bundle && GraphDataServices().CompareTokens(GetDataToken(), token, 0x30))
        return true;
    return m_singleValue && m_singleValue->IsSameSource(token);
}

// --- Plot area and geometry
// -----------------------------------------------------------------------

void ZTwoDimensionDataRender::SetPlotArea(IRenderSetPlotArea* plotArea)
{
    m_plotArea = plotArea;
    m_dataArea = plotArea ? plotArea->DataAreaWidget() : nullptr;
    if (m_dataArea)
        setParentItem(m_dataArea);
    for (auto& side : m_markers) {
        for (ZSingleValueRenderer* marker : side) {
            if (marker)
                marker->SetPlotArea(plotArea);
        }
    }
    if (m_singleValue)
        m_singleValue->SetPlotArea(plotArea);
    FitToDataArea();
}

void ZTwoDimensionDataRender::FitToDataArea()
{
    if (!m_dataArea)
        return;
    setGeometry(m_dataArea->rect());
    const QRectF area = m_dataArea->geometry();
    for (ICurveFitDisplayItem* fit : m_curveFits)
        fit->SetItemGeometry(area);
    if (m_singleValue)
        m_singleValue->setGeometry(area);
    for (auto& side : m_markers) {
        for (ZSingleValueRenderer* marker : side) {
            if (marker)
                marker->setGeometry(area);
        }
    }
}

void ZTwoDimensionDataRender::SetXAxis(ZLinearAxis* axis)
{
    if (m_xAxis)
        m_xAxis->RemoveCustomer(this);
    m_xAxis = axis;
    if (m_xAxis)
        m_xAxis->AddCustomer(this);
}

void ZTwoDimensionDataRender::SetYAxis(ZLinearAxis* axis)
{
    if (m_yAxis)
        m_yAxis->RemoveCustomer(this);
    m_yAxis = axis;
    if (m_yAxis)
        m_yAxis->AddCustomer(this);
}

void ZTwoDimensionDataRender::OnAxisGone(ZLinearAxis* axis)
{
    if (axis == m_xAxis)
        m_xAxis = nullptr;
    if (axis == m_yAxis)
        m_yAxis = nullptr;
}

void ZTwoDimensionDataRender::OnAxisScaleChanged(ZLinearAxis*)
{
    SetHoverMarker(NoHover, m_hoverTo, m_hoverTo);
    RequestRepaint();
}

void ZTwoDimensionDataRender::OnAxisTranslated(ZLinearAxis*)
{
    SetHoverMarker(NoHover, m_hoverTo, m_hoverTo);
    RequestRepaint();
}

void ZTwoDimensionDataRender::SetHoverMarker(int kind, const QPointF& from, const QPointF& to)
{
    if (kind == NoHover && m_hoverKind == NoHover)
        return;
    m_hoverKind = kind;
    m_hoverFrom = from;
    m_hoverTo = to;
    update();
}

// --- Owner, units and adapters
// --------------------------------------------------------------------

void ZTwoDimensionDataRender::SetCurveFitOwner(ICurveFitDisplayItemOwner* owner)
{
    m_curveFitOwner = owner;
    for (ICurveFitDisplayItem* fit : m_curveFits)
        fit->SetCurveFitOwner(owner);
}

void ZTwoDimensionDataRender::SetDependentUnit(int unit)
{
    if (m_bundle)
        m_bundle->SetInputUnit(1, unit);
    if (m_singleValue)
        m_singleValue->SetUnit(unit);
}

void ZTwoDimensionDataRender::SetDependentAdapterSetting(const AdapterChangeRequest& setting)
{
    if (m_bundle)
        m_bundle->SetInputAdapterOption(1, setting);
    if (m_singleValue)
        m_singleValue->SetAdapterSetting(setting);
}

void ZTwoDimensionDataRender::SendAdapterSetting(int input, const AdapterChangeRequest& setting)
{
    if (m_bundle)
        m_bundle->SetInputAdapterOption(input, setting);
}

// --- Property hooks ------------------------------------------------------------------------------

void ZTwoDimensionDataRender::OnShowRendererChanged()
{
    ZTwoDimensionDataRenderAggregator* aggregator = m_aggregator.Get();
    if (ShowRenderer) {
        FitToDataArea();
        if (aggregator)
            aggregator->ActivateRenderer(this);
        // A single-value source shows as its marker instead.
        if (m_singleValue) {
            m_singleValue->show();
            hide();
        } else {
            show();
        }
        RequestRepaint();
    } else {
        if (aggregator)
            aggregator->DeactivateRenderer(this);
        hide();
        if (m_singleValue)
            m_singleValue->hide();
    }
    UpdateStatisticMarkerVisibility();
    if (m_owner)
        m_owner->OnRendererVisibilityChanged(this, GetDataToken(), ShowRenderer);
}

void ZTwoDimensionDataRender::OnLockRendererChanged()
{
    if (m_owner)
        m_owner->OnRendererLockChanged(this, GetDataToken(), LockRenderer);
}

void ZTwoDimensionDataRender::OnActiveChanged()
{
    UpdateStatisticMarkerVisibility();
    if (m_singleValue) {
        m_singleValue->Active = Active && ShowRenderer;
        m_singleValue->OnActiveChanged();
    }
    for (ICurveFitDisplayItem* fit : m_curveFits)
        fit->SetRendererActive(Active && ShowRenderer);
    if (m_owner)
        m_owner->OnRendererActiveChanged(this, Active);
    RequestRepaint();
}

void ZTwoDimensionDataRender::OnShowStandardDeviationStatisticGradientChanged()
{
    if (ZSingleValueRenderer* marker = m_markers[DependentSide][DeviationMarker])
        marker->SetGradient(ShowStandardDeviationStatisticGradient);
}

void ZTwoDimensionDataRender::OnStatisticsOpacityChanged()
{
    for (auto& side : m_markers) {
        for (ZSingleValueRenderer* marker : side) {
            if (marker)
                marker->SetOpacity(StatisticsOpacity);
        }
    }
    if (m_singleValue)
        m_singleValue->SetOpacity(StatisticsOpacity);
}

void ZTwoDimensionDataRender::OnDataSmoothingSpanChanged()
{
    SendAdapterSetting(
        1, DataSmoothingSpan < 2
               ? AdapterChangeRequest::RemoveAdapterRequest(AdapterChangeRequest::SmoothAdapterType)
               : AdapterChangeRequest::SmoothingRequest(DataSmoothingSpan));
}

void ZTwoDimensionDataRender::OnIndependentOffsetChanged()
{
    SendAdapterSetting(
        0, IndependentOffset == 0.0
               ? AdapterChangeRequest::RemoveAdapterRequest(AdapterChangeRequest::OffsetAdapterType)
               : AdapterChangeRequest::OffsetRequest(IndependentOffset));
}

void ZTwoDimensionDataRender::OnDependentOffsetChanged()
{
    SendAdapterSetting(
        1, DependentOffset == 0.0
               ? AdapterChangeRequest::RemoveAdapterRequest(AdapterChangeRequest::OffsetAdapterType)
               : AdapterChangeRequest::OffsetRequest(DependentOffset));
}

void ZTwoDimensionDataRender::OnShowCurveFitsChanged()
{
    for (ICurveFitDisplayItem* fit : m_curveFits)
        fit->SetCurveFitVisible(ShowCurveFits);
}

void ZTwoDimensionDataRender::CopyAppearance(const ZDataRenderBasicProperties& from)
{
    LineThicknessSetting = from.LineThicknessSetting;
    OnLineThicknessSettingChanged();
    ShowConnectingLines = from.ShowConnectingLines;
    OnShowConnectingLinesChanged();
    ConnectingLineStyle = from.ConnectingLineStyle;
    OnConnectingLineStyleChanged();
    ColorChoiceStrategy = from.ColorChoiceStrategy;
    OnColorChoiceStrategyChanged();
    ShowDataPoints = from.ShowDataPoints;
    OnShowDataPointsChanged();
    DataPointSize = from.DataPointSize;
    OnDataPointSizeChanged();
    ShowHeadOfDataWhenRecording = from.ShowHeadOfDataWhenRecording;
    OnShowHeadOfDataWhenRecordingChanged();
    DataPointAppearance = from.DataPointAppearance;
    OnDataPointAppearanceChanged();
    UseSolidLine = from.UseSolidLine;
    OnUseSolidLineChanged();
    ApplyMasterOpacity = from.ApplyMasterOpacity;
    OnApplyMasterOpacityChanged();
    AntialiasedDrawing = from.AntialiasedDrawing;
    OnAntialiasedDrawingChanged();
    ShowDataSymbol = from.ShowDataSymbol;
    OnShowDataSymbolChanged();
    DataSymbolSize = from.DataSymbolSize;
    OnDataSymbolSizeChanged();
    ShowSelectedStatistics = from.ShowSelectedStatistics;
    OnShowSelectedStatisticsChanged();
    ShowMinimumStatistic = from.ShowMinimumStatistic;
    OnShowMinimumStatisticChanged();
    ShowMaximumStatistic = from.ShowMaximumStatistic;
    OnShowMaximumStatisticChanged();
    ShowMeanStatistic = from.ShowMeanStatistic;
    OnShowMeanStatisticChanged();
    ShowStandardDeviationStatistic = from.ShowStandardDeviationStatistic;
    OnShowStandardDeviationStatisticChanged();
    ShowStandardDeviationStatisticGradient = from.ShowStandardDeviationStatisticGradient;
    OnShowStandardDeviationStatisticGradientChanged();
    SetStatisticsOpacity(from.StatisticsOpacity);
    ShowNonTimeIndependentStatistics = from.ShowNonTimeIndependentStatistics;
    OnShowNonTimeIndependentStatisticsChanged();
    ZDataRenderBasicProperties::SetFont(from.GetFont());
    UseBlackForConnectingLine = from.UseBlackForConnectingLine;
    OnUseBlackForConnectingLineChanged();
    FillDescenderOrRectangle = from.FillDescenderOrRectangle;
    OnFillDescenderOrRectangleChanged();
    SetShowIndependentUncertainty(from.GetShowIndependentUncertainty());
    OnShowIndependentUncertaintyChanged();
    SetShowDependentUncertainty(from.GetShowDependentUncertainty());
    OnShowDependentUncertaintyChanged();
}

// --- Curve fits
// -----------------------------------------------------------------------------------

ICurveFitDisplayItem* ZTwoDimensionDataRender::AddCurveFit(int, bool, int)
{
    if (m_owner)
        m_owner->OnRendererCurveFitsChanged(this, 0, 0);
    return nullptr;
}

void ZTwoDimensionDataRender::RemoveCurveFit(int fitType)
{
    for (int i = m_curveFits.size() - 1; i >= 0; --i) {
        if (m_curveFits.at(i)->GetCurveFitType() == fitType)
            delete m_curveFits.takeAt(i);
    }
    if (m_owner)
        m_owner->OnRendererCurveFitsChanged(this, 0, 1);
}

bool ZTwoDimensionDataRender::IsCurveFitLineVisible(int fitType) const
{
    for (const ICurveFitDisplayItem* fit : m_curveFits) {
        if (fit->GetCurveFitType() == fitType)
            return fit->IsCurveFitVisible();
    }
    return false;
}

void ZTwoDimensionDataRender::SetCurveFitShown(int fitType, bool shown)
{
    for (ICurveFitDisplayItem* fit : m_curveFits) {
        if (fit->GetCurveFitType() == fitType)
            fit->SetCurveFitShown(shown);
    }
}

bool ZTwoDimensionDataRender::IsCurveFitShown(int fitType) const
{
    for (const ICurveFitDisplayItem* fit : m_curveFits) {
        if (fit->GetCurveFitType() == fitType)
            return fit->IsCurveFitShown();
    }
    return false;
}

void ZTwoDimensionDataRender::CollectCurveFitTypes(QVector<int>& types) const
{
    for (const ICurveFitDisplayItem* fit : m_curveFits) {
        if (fit->IsCurveFitActive())
            types.append(fit->GetCurveFitType());
    }
}

void ZTwoDimensionDataRender::AdoptCurveFit(ICurveFitDisplayItem* fit)
{
    if (!fit || m_curveFits.contains(fit))
        return;
    m_curveFits.append(fit);
    fit->SetCurveFitOwner(m_curveFitOwner);
}

ICurveFitDisplayItem* ZTwoDimensionDataRender::LastCurveFit() const
{
    return m_curveFits.isEmpty() ? nullptr : m_curveFits.last();
}

// --- Error bars
// -----------------------------------------------------------------------------------

void ZTwoDimensionDataRender::SetShowDependentUncertainty(bool show)
{
    ShowDependentUncertainty = show;
    if (m_bundle)
        m_bundle->SetInputErrorBarsShown(1, show);
    RequestRepaint();
}

bool ZTwoDimensionDataRender::GetShowDependentUncertainty() const
{
    return m_bundle ? m_bundle->AreInputErrorBarsShown(1) : false;
}

void ZTwoDimensionDataRender::SetShowIndependentUncertainty(bool show)
{
    ShowIndependentUncertainty = show;
    if (m_bundle)
        m_bundle->SetInputErrorBarsShown(0, show);
    RequestRepaint();
}

bool ZTwoDimensionDataRender::GetShowIndependentUncertainty() const
{
    return m_bundle ? m_bundle->AreInputErrorBarsShown(0) : false;
}

void ZTwoDimensionDataRender::SetUncertaintyMode(int input, int mode)
{
    if (!m_bundle)
        return;
    m_bundle->SetInputErrorMode(input, mode);
    // The bundle keeps the amounts of the present mode only: it gets the new mode's.
    if (mode == 1 || mode == 2) {
        for (int side = 0; side < 2; ++side)
            m_bundle->SetInputErrorValue(input, side, m_uncertaintyAmounts[input][mode - 1][side]);
    }
    RequestRepaint();
}

int ZTwoDimensionDataRender::GetUncertaintyMode(int input) const
{
    return m_bundle ? m_bundle->GetInputErrorMode(input) : 0;
}

void ZTwoDimensionDataRender::SetUncertaintyAmount(int input, int mode, int side, double value)
{
    m_uncertaintyAmounts[input][mode - 1][side] = value;
    if (m_bundle && m_bundle->GetInputErrorMode(input) == mode)
        m_bundle->SetInputErrorValue(input, side, value);
    RequestRepaint();
}

double ZTwoDimensionDataRender::UncertaintyAmount(int input, int mode, int side) const
{
    if (!m_bundle)
        return 0.0;
    if (m_bundle->GetInputErrorMode(input) == mode)
        return m_bundle->GetInputErrorValue(input, side);
    return m_uncertaintyAmounts[input][mode - 1][side];
}

void ZTwoDimensionDataRender::SetUncertaintySource(int input, int side, const ZDataToken& token)
{
    if (m_bundle)
        m_bundle->SetInputErrorToken(input, side, token);
    RequestRepaint();
}

ZDataToken ZTwoDimensionDataRender::UncertaintySource(int input, int side) const
{
    ZDataToken token;
    if (m_bundle)
        m_bundle->GetInputErrorToken(token, input, side);
    return token;
}

void ZTwoDimensionDataRender::ErrorInterval(int input, double value, double& low,
                                            double& high) const
{
    const double plus = m_bundle->GetInputErrorValue(input, 0);
    const double minus = m_bundle->GetInputErrorValue(input, 1);
    if (m_bundle->GetInputErrorMode(input) == 1) {
        low = value - minus * 0.01 * std::fabs(value);
        high = value + plus * 0.01 * std::fabs(value);
    } else {
        low = value - std::fabs(minus);
        high = value + std::fabs(plus);
    }
}

bool ZTwoDimensionDataRender::GetErrorBarExtent(QPointF& low, QPointF& high) const
{
    if (!m_bundle)
        return false;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    low = QPointF(nan, nan);
    high = QPointF(nan, nan);
    bool shown = false;
    for (int input = 0; input < 2; ++input) {
        if (!m_bundle->AreInputErrorBarsShown(input))
            continue;
        shown = true;
        ZDataStatsValues stats;
        m_bundle->GetInputStatsValues(stats, input);
        double lowest = nan;
        double highest = nan;
        for (int entry = 0; entry < 2 && entry < stats.values.size(); ++entry) {
            if (!stats.values.at(entry).IsValid())
                continue;
            double a = 0.0;
            double b = 0.0;
            ErrorInterval(input, stats.values.at(entry).ToDouble(), a, b);
            lowest = std::isnan(lowest) ? a : std::min(lowest, a);
            highest = std::isnan(highest) ? b : std::max(highest, b);
        }
        if (input == 0) {
            low.setX(lowest);
            high.setX(highest);
        } else {
            low.setY(lowest);
            high.setY(highest);
        }
    }
    return shown;
}

// --- Description ---------------------------------------------------------------------------------

QString ZTwoDimensionDataRender::DescribeInput(int input) const
{
    if (!m_bundle)
        return QStringLiteral("No Description");
    const ZDataToken token = BundleInputToken(m_bundle, input);
    const ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(token.EUID());
    const QString sourceName =
        source ? source->GetDisplayShortName() : QStringLiteral("No Associated Measurement");
    const QString unitName = source ? source->GetUnitName() : QStringLiteral("uninitialized Units");

    QString setName;
    QString group = QStringLiteral("Unknown Group");
    if (token.DataSetID().isNull()) {
        setName = QStringLiteral("General Measurement Token");
    } else {
        if (!GraphDataServices().GetDataSetName(setName, token))
            setName = QStringLiteral("No Name Availaible");
        if (const ZData::IDataInfo* info = DataSetInfoOfToken(token))
            group = GroupText(info->GetDataGroupKind());
    }
    return QStringLiteral("%1 (%2) Set: \"%3\" Group: \"%4\" SourceType: \"%5\"")
        .arg(sourceName, unitName, setName, group, SourceTypeText(token.SourceType()));
}

// --- Hit tests
// ------------------------------------------------------------------------------------

bool ZTwoDimensionDataRender::ReadPoint(int index, ZDataValue& x, ZDataValue& y) const
{
    ZData::IDataBundle2D* points = Points();
    if (!points || index < 0)
        return false;
    std::vector<ZDataValue> xs;
    std::vector<ZDataValue> ys;
    int count = 1;
    if (points->GetPoints(index, count, xs, ys) != 0 || count < 1 || xs.empty() || ys.empty())
        return false;
    x = xs.front();
    y = ys.front();
    return true;
}

bool ZTwoDimensionDataRender::HitTestPoint(int index, const QPointF& scenePoint, double tolerance,
                                           QPointF& pixel) const
{
    if (!m_bundle || !m_xAxis || !m_yAxis || index == -1)
        return false;
    const QPointF at = mapFromScene(scenePoint);
    ZDataValue x;
    ZDataValue y;
    if (!ReadPoint(index, x, y))
        return false;
    const QPointF point(m_xAxis->ValueToPixel(x.ToDouble()), m_yAxis->ValueToPixel(y.ToDouble()));
    if (Distance(point, at) > tolerance)
        return false;
    pixel = point;
    return true;
}

int ZTwoDimensionDataRender::HitTestSegment(int index, const QPointF& scenePoint, double tolerance,
                                            QPointF& pixel) const
{
    if (!m_bundle || !m_xAxis || !m_yAxis || index == -1)
        return NoHover;
    const QPointF at = mapFromScene(scenePoint);
    const auto pixelOf = [this](int i, QPointF& p) {
        ZDataValue x;
        ZDataValue y;
        if (!ReadPoint(i, x, y))
            return false;
        p = QPointF(m_xAxis->ValueToPixel(x.ToDouble()), m_yAxis->ValueToPixel(y.ToDouble()));
        return true;
    };
    QPointF here;
    if (!pixelOf(index, here))
        return NoHover;
    double best = std::numeric_limits<double>::infinity();
    int kind = NoHover;
    QPointF neighbour;
    QPointF foot;
    if (pixelOf(index - 1, neighbour) && ClosestPointOnSegment(at, QLineF(neighbour, here), foot)) {
        best = Distance(foot, at);
        kind = HoverSegmentBefore;
        pixel = foot;
    }
    if (pixelOf(index + 1, neighbour) && ClosestPointOnSegment(at, QLineF(here, neighbour), foot)) {
        const double distance = Distance(foot, at);
        if (!(best < distance)) {
            best = distance;
            kind = HoverSegmentAfter;
            pixel = foot;
        }
    }
    return best <= tolerance ? kind : NoHover;
}

// The two-dimensional renderer: construction, its owner and aggregator, its axes and data area,
// the hooks of showing, locking and activity, and its saved form.
#include "graph/framework/render/two_dimension_data_render.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/data_source_types.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_owner.h"
#include "graph/framework/render/renderer_owner.h"
#include "graph/framework/render/two_dimension_data_render_aggregator.h"

#include <QDomDocument>
#include <QDomElement>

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

const QString CurveFitTag = QStringLiteral("ZRSCurveFit");
const QString CurveFitTypeAttribute = QStringLiteral("ZCFDICurveFitType");
const QString LayeringAttribute = QStringLiteral("ZTDDRVisualLayeringZValue");
const QString UniqueIdAttribute = QStringLiteral("ZTDDRUniqueId");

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
    case DataSourceType::TimeMeasurment:
        return QStringLiteral("TimeMeasurment");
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

} // namespace

ZTwoDimensionDataRender::ZTwoDimensionDataRender(QGraphicsItem* parent, ZData::IDataBundle* bundle,
                                                 ITwoDimensionDataRendererOwner* owner,
                                                 ICurveFitDisplayItemOwner* curveFitOwner,
                                                 ZLinearAxis* xAxis, ZLinearAxis* yAxis,
                                                 IRenderSetPlotArea* plotArea,
                                                 ZTwoDimensionDataRenderAggregator* aggregator,
                                                 bool /*defaultRanges*/, bool shown)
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
            UsageName = DescribeInput(m_usageIndex);
        }
    }
    BaseColor = QColor(QLatin1String(cycle.colour));
    TakeDataInfoAppearance();
    OnBaseColorChanged();
    m_dependentName = DescribeInput(1);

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

ZDataToken ZTwoDimensionDataRender::GetDataToken() const
{
    return BundleInputToken(m_bundle, 1);
}

bool ZTwoDimensionDataRender::IsSameData(const ZDataToken& token) const
{
    return m_bundle && GraphDataServices().CompareTokens(GetDataToken(), token, 0x30);
}

void ZTwoDimensionDataRender::SetPlotArea(IRenderSetPlotArea* plotArea)
{
    m_plotArea = plotArea;
    m_dataArea = plotArea ? plotArea->DataAreaWidget() : nullptr;
    if (m_dataArea)
        setParentItem(m_dataArea);
    FitToDataArea();
}

void ZTwoDimensionDataRender::FitToDataArea()
{
    if (m_dataArea)
        setGeometry(m_dataArea->rect());
}

ZCurveFitDisplayItem* ZTwoDimensionDataRender::AddCurveFit(int, bool, int)
{
    if (m_owner)
        m_owner->OnRendererCurveFitsChanged(this, 0, 0);
    return nullptr;
}

ZCurveFitDisplayItem* ZTwoDimensionDataRender::LastCurveFit() const
{
    return m_curveFits.isEmpty() ? nullptr : m_curveFits.last();
}

bool ZTwoDimensionDataRender::GetMarkerMargins(int& left, int& right, int& bottom, int& top) const
{
    left = right = bottom = top = 0;
    return false;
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

void ZTwoDimensionDataRender::SetDependentUnit(int unit)
{
    if (m_bundle)
        m_bundle->SetInputUnit(1, unit);
}

void ZTwoDimensionDataRender::SetDependentAdapterSetting(const AdapterChangeRequest& setting)
{
    if (m_bundle)
        m_bundle->SetInputAdapterOption(1, setting);
}

void ZTwoDimensionDataRender::OnShowRendererChanged()
{
    ZTwoDimensionDataRenderAggregator* aggregator = m_aggregator.Get();
    if (ShowRenderer) {
        FitToDataArea();
        if (aggregator)
            aggregator->ActivateRenderer(this);
        show();
        update();
    } else {
        if (aggregator)
            aggregator->DeactivateRenderer(this);
        hide();
    }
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
    if (m_owner)
        m_owner->OnRendererActiveChanged(this, Active);
    update();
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

void ZTwoDimensionDataRender::SubscribeToBundle()
{
    if (m_bundle)
        m_bundle->DataBundleDeleted.AddDelegate(this, &ZTwoDimensionDataRender::OnBundleDeleted);
}

void ZTwoDimensionDataRender::UnsubscribeFromBundle()
{
    if (m_bundle)
        m_bundle->DataBundleDeleted.RemoveDelegate(this, &ZTwoDimensionDataRender::OnBundleDeleted);
}

void ZTwoDimensionDataRender::OnBundleDeleted(ZData::IDataBundle&,
                                              ZData::ZDataBundleDeletedEventArgs&)
{
    m_bundle = nullptr;
}

void ZTwoDimensionDataRender::Save(QDomNode& parent) const
{
    ZDataRenderBasicProperties::Save(parent);
    QDomElement element = parent.toElement();
    if (element.isNull())
        return;
    if (m_bundle)
        m_bundle->Save(element);
    element.setAttribute(LayeringAttribute, zValue());
    element.setAttribute(UniqueIdAttribute, m_uniqueId.toString());
}

void ZTwoDimensionDataRender::Restore(const QDomNode& parent)
{
    ZDataRenderBasicProperties::Restore(parent);
    const QDomElement element = parent.toElement();
    if (element.isNull())
        return;
    if (m_bundle)
        m_bundle->Load(element);
    m_dependentName = DescribeInput(1);
    UsageName = m_dependentName;
    if (const ZData::IDataInfo* info = DataSetInfoOfToken(BundleInputToken(m_bundle, 1)))
        m_dataSetId = info->GetDataToken().DataSetID();

    bool isNumber = false;
    const double layer = element.attribute(LayeringAttribute).toDouble(&isNumber);
    if (isNumber)
        setZValue(layer);
    m_uniqueId = QUuid(element.attribute(UniqueIdAttribute));
    if (m_uniqueId.isNull())
        m_uniqueId = QUuid::createUuid();

    SubscribeToBundle();
    for (QDomElement fit = element.firstChildElement(CurveFitTag); !fit.isNull();
         fit = fit.nextSiblingElement(CurveFitTag)) {
        // The renderers that draw curve fits make the items and restore them.
        AddCurveFit(fit.attribute(CurveFitTypeAttribute).toInt(), true, 0);
    }
    update();
    OnShowRendererChanged();
}

// The line graph while its spectrum plot area is not built: it keeps the measurements, flags and
// selectors the pages set, saves and loads its flags, and records every run, marker, tool and
// scaling request (line_graph_recording.h) instead of drawing.
#include "app/graphs/spectrometer_line_graph.h"

#include "app/graphs/line_graph_recording.h"
#include "app/pages/data_selector.h"
#include "foundation/data_source_types.h"
#include "foundation/xml_helpers.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

const QString LineGraphElement = QStringLiteral("LineGraph");

void RecordCall(const SpectrometerLineGraph* graph, const char* name, const QUuid& sourceId = {},
                const QUuid& runId = {}, int number = 0, bool flag = false)
{
    LineGraphRecording::Record(graph, {QLatin1String(name), sourceId, runId, number, flag});
}

SpectrometerDataSelector* MakeAxisSelector(SpectrometerLineGraph* graph)
{
    auto* selector = new SpectrometerDataSelector(graph, 1);
    selector->SetUnitEditable(true);
    selector->SetDataSetNameEditable(false);
    selector->SetDisplayOption(true);
    return selector;
}

} // namespace

SpectrometerLineGraph::SpectrometerLineGraph(QGraphicsItem* parent,
                                             ISpectrometerRunLegendListener* runSource,
                                             ISpectrometerPageInfo* pageInfo, bool mainGraph,
                                             bool pointMode, bool quickCalcButton,
                                             double dependentMinimum, double dependentMaximum,
                                             int smoothingSpan)
    : QGraphicsWidget(parent), m_runSource(runSource), m_pageInfo(pageInfo),
      m_identifier(QUuid::createUuid()), m_mainGraph(mainGraph), m_pointMode(pointMode)
{
    Q_UNUSED(quickCalcButton);
    Q_UNUSED(dependentMinimum);
    Q_UNUSED(dependentMaximum);
    setFlag(QGraphicsItem::ItemIsFocusable);
    setAcceptDrops(false);
    m_dependentSelector = MakeAxisSelector(this);
    m_independentSelector = MakeAxisSelector(this);
    RecordCall(this, "SetSmoothingSpan", {}, {}, smoothingSpan);
}

SpectrometerLineGraph::~SpectrometerLineGraph()
{
    LineGraphRecording::Forget(this);
}

void SpectrometerLineGraph::ShowToolControls(ZPlotArea*, bool show)
{
    RecordCall(this, "ShowToolControls", {}, {}, 0, show);
}

SpecSelectionTool* SpectrometerLineGraph::ActiveSelectionTool()
{
    return nullptr;
}

void SpectrometerLineGraph::ShowRun(const QUuid& sourceId, const QUuid& runId, bool show)
{
    RecordCall(this, "ShowRun", sourceId, runId, 0, show);
}

void SpectrometerLineGraph::SetSecondAxisEnabled(bool enabled)
{
    m_secondAxisEnabled = enabled;
    RecordCall(this, "SetSecondAxisEnabled", {}, {}, 0, enabled);
}

void SpectrometerLineGraph::ShowCurveFitForRun(ZData::ZRunNumber run)
{
    RecordCall(this, "ShowCurveFitForRun", {}, {}, static_cast<int>(run));
}

void SpectrometerLineGraph::ApplyMeasurementChange(const QVector<ZDataToken>& tokens, bool replace)
{
    if (replace)
        m_dependentMeasurement = ZDataToken();
    if (!tokens.isEmpty() && !tokens.contains(m_dependentMeasurement))
        m_dependentMeasurement = tokens.first();
    RecordCall(this, "ApplyMeasurementChange", m_dependentMeasurement.EUID(), {}, tokens.size(),
               replace);
    StartStatisticsRequest();
}

void SpectrometerLineGraph::StartStatisticsRequest()
{
    if (!m_noRescaleOnMeasurementChange)
        RecordCall(this, "StartStatisticsRequest");
}

void SpectrometerLineGraph::ApplyCurveFitToAllRenderSets(bool on)
{
    RecordCall(this, "ApplyCurveFitToAllRenderSets", {}, {}, 0, on);
}

SpectrometerTwoDimensionDataRender* SpectrometerLineGraph::FindRunRenderer(const QUuid&)
{
    return nullptr;
}

SpectrometerTwoDimensionDataRender* SpectrometerLineGraph::CurrentRunRenderer()
{
    return nullptr;
}

SpectrometerTwoDimensionDataRender* SpectrometerLineGraph::CurrentRunSecondRenderer()
{
    return nullptr;
}

bool SpectrometerLineGraph::ToggleCoordinatesTool(const QUuid& runId, bool& created)
{
    created = false;
    RecordCall(this, "ToggleCoordinatesTool", {}, runId);
    return false;
}

void SpectrometerLineGraph::CopyCoordinatesToolsToRun(const QUuid& newRunId, const QUuid& oldRunId,
                                                      int, int pageType, QObject*)
{
    RecordCall(this, "CopyCoordinatesToolsToRun", oldRunId, newRunId, pageType);
}

void SpectrometerLineGraph::ReattachCoordinatesTools(const QUuid& runId)
{
    RecordCall(this, "ReattachCoordinatesTools", {}, runId);
}

void SpectrometerLineGraph::ShowRunMarker(ZData::ZRunNumber run, const QUuid& runId)
{
    RecordCall(this, "ShowRunMarker", {}, runId, static_cast<int>(run));
}

void SpectrometerLineGraph::SetSmoothingSpan(int span)
{
    RecordCall(this, "SetSmoothingSpan", {}, {}, span);
}

bool SpectrometerLineGraph::SelectRenderSetByToken(const QUuid& runId)
{
    if (runId.isNull())
        return false;
    ShowRun(QUuid(), runId, true);
    return true;
}

ZGraphTool* SpectrometerLineGraph::CreateToolOnPlotArea(int code)
{
    RecordCall(this, "CreateToolOnPlotArea", {}, {}, code);
    return nullptr;
}

void SpectrometerLineGraph::ShowReferenceSpectrum(const ZDataToken& token)
{
    m_referenceToken = token;
    RecordCall(this, "ShowReferenceSpectrum", token.EUID(), token.DataSetID());
}

void SpectrometerLineGraph::SetVisibleSpectrumShown(bool shown)
{
    m_visibleSpectrum = shown;
}

bool SpectrometerLineGraph::IsVisibleSpectrumShown() const
{
    return m_visibleSpectrum;
}

void SpectrometerLineGraph::SetDependentMeasurement(const ZDataToken& token)
{
    m_busy = true;
    if (token != m_dependentMeasurement) {
        m_dependentMeasurement = token;
        RecordCall(this, "SetDependentMeasurement", token.EUID(), token.DataSetID());
        StartStatisticsRequest();
    }
    m_busy = false;
}

bool SpectrometerLineGraph::SetMeasurements(const ZDataToken& independent,
                                            const ZDataToken& dependent)
{
    m_busy = true;
    m_dependentMeasurement = dependent;
    m_independentMeasurement = independent;
    RecordCall(this, "SetMeasurements", independent.EUID(), dependent.EUID());
    m_busy = false;
    return independent.SourceType() == DataSourceType::WavelengthMeasurement;
}

void SpectrometerLineGraph::SetSecondAxisMeasurement(const ZDataToken& token)
{
    m_secondAxisMeasurement = token;
}

bool SpectrometerLineGraph::GetAxisSourceId(bool dependent, QUuid& sourceId)
{
    const QUuid& id = dependent ? m_dependentMeasurement.EUID() : m_independentMeasurement.EUID();
    if (id.isNull())
        return false;
    sourceId = id;
    return true;
}

ZDataToken SpectrometerLineGraph::GetAxisToken(bool dependent)
{
    return dependent ? m_dependentMeasurement : m_independentMeasurement;
}

IExtendedDataSelector* SpectrometerLineGraph::GetAxisSelector(bool dependent)
{
    return qobject_cast<SpectrometerDataSelector*>(dependent ? m_dependentSelector
                                                             : m_independentSelector);
}

void SpectrometerLineGraph::Save(QDomElement& element) const
{
    QDomElement graph = element.ownerDocument().createElement(LineGraphElement);
    XmlWriteBool(graph, QStringLiteral("SecondAxisEnabled"), m_secondAxisEnabled);
    XmlWriteBool(graph, QStringLiteral("DrawVisibileSpectrum"), m_visibleSpectrum);
    element.appendChild(graph);
    if (m_supportsInvisibleCurveFits)
        XmlWriteBool(element, QStringLiteral("SupportsInvisibleCurveFits"), true);
}

void SpectrometerLineGraph::Load(const QDomElement& element)
{
    const QDomElement graph = element.firstChildElement(LineGraphElement);
    if (graph.isNull())
        return;
    XmlReadBool(graph, QStringLiteral("SecondAxisEnabled"), m_secondAxisEnabled);
    XmlReadBool(graph, QStringLiteral("DrawVisibileSpectrum"), m_visibleSpectrum);
}

int SpectrometerLineGraph::GetPageType()
{
    return m_pageInfo ? m_pageInfo->GetPageType() : -1;
}

int SpectrometerLineGraph::GetTabType()
{
    return m_pageInfo ? m_pageInfo->GetTabType() : -1;
}

bool SpectrometerLineGraph::GetTitles(QString& pageTitle, QString& tabTitle)
{
    return m_pageInfo && m_pageInfo->GetTitles(pageTitle, tabTitle);
}

void SpectrometerLineGraph::SlotUpdateColorAppearance(bool)
{
    for (ZDataSelectorGraphicsItem* selector : {m_independentSelector, m_dependentSelector}) {
        if (selector)
            selector->SetTextColor(Qt::black);
    }
}

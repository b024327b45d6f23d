// The run legend's runs: activation and selection, recorded and deleted runs, the analysis runs
// of a solution run, calculated data on the Time page, and persistence.
#include "app/pages/legend/run_legend.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/run_legend_listener.h"
#include "app/core/tab_spectrum.h"
#include "app/pages/legend/spectrometer_text_editor.h"
#include "data/measurements/data_measurement.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"
#include "foundation/resource_manager.h"
#include "foundation/xml_helpers.h"
#include "widgets/gui_appearance.h"

#include <QDomDocument>
#include <QDomElement>
#include <QSvgRenderer>

namespace {

const QString LegendElement = QStringLiteral("RunLegend");
const QString ItemsElement = QStringLiteral("RunItems");
const QString ItemElement = QStringLiteral("RunItem");

// The tab of a measurement type; raw intensity belongs to the absorbance tab.
int TabOfMeasurementType(int type)
{
    const int tab = TabSpectrum::TabOfMeasurementType(type);
    return tab < 0 ? int(SpectrometerTypes::AbsorbanceTransmittanceTab) : tab;
}

// The runs (their sets) of the items that the selection picks, by either of their sets.
QList<QUuid> SelectedRuns(const QList<SpectrometerRunLegend::RunItem>& items,
                          const QList<QUuid>& selection)
{
    QList<QUuid> runs;
    for (const SpectrometerRunLegend::RunItem& item : items) {
        if (selection.contains(item.dataSetId) ||
            (!item.calculationDataSetId.isNull() && selection.contains(item.calculationDataSetId)))
            runs.append(item.dataSetId);
    }
    return runs;
}

} // namespace

SpectrometerRunLegend::SpectrometerRunLegend(ISpectrometerRunLegendListener* listener,
                                             int measurementType, int legendMode, QGraphicsItem*,
                                             Qt::WindowFlags flags)
    : QGraphicsWidget(nullptr, flags), m_listener(listener), m_measurementType(measurementType),
      m_legendMode(legendMode),
      m_editIcon(std::make_unique<QSvgRenderer>(
          ZResourceManager::GetImagePath(QStringLiteral("editNameTool.svg")))),
      m_deleteIcon(std::make_unique<QSvgRenderer>(
          ZResourceManager::GetImagePath(QStringLiteral("deleteTool.svg"))))
{
    setAcceptHoverEvents(true);
    if (IGUIAppearance* appearance = GetGUIAppearance())
        m_font = appearance->GetBaseDisplayFont();
}

SpectrometerRunLegend::~SpectrometerRunLegend()
{
    StopButtonTimer();
    delete m_nameEditor;
}

ZData::IDataMeasurement* SpectrometerRunLegend::Measurement() const
{
    if (m_measurementId.isNull())
        return nullptr;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return nullptr;
    return repository->FindMeasurement(m_measurementId);
}

ZData::IDataInfo* SpectrometerRunLegend::DataSetOf(const RunItem& item) const
{
    ZData::IDataMeasurement* measurement = Measurement();
    return measurement && !item.dataSetId.isNull() ? measurement->GetDataSetInfo(item.dataSetId)
                                                   : nullptr;
}

QUuid SpectrometerRunLegend::RunIdOf(const RunItem& item) const
{
    return m_usingCalculations ? item.calculationDataSetId : item.dataSetId;
}

int SpectrometerRunLegend::IndexOfRunId(const QUuid& id) const
{
    for (int index = 0; index < m_items.size(); ++index) {
        if (RunIdOf(m_items[index]) == id)
            return index;
    }
    return -1;
}

void SpectrometerRunLegend::TrackMeasurement(const QUuid& measurementId)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return;
    auto follow = [this, repository](const QUuid& id) {
        ZData::IDataMeasurement* measurement =
            id.isNull() ? nullptr : repository->FindMeasurement(id);
        if (!measurement)
            return;
        // Subscribing twice would deliver each event twice.
        measurement->DataSetAdded.RemoveDelegate(this, &SpectrometerRunLegend::OnDataSetAdded);
        measurement->DataSetAdded.AddDelegate(this, &SpectrometerRunLegend::OnDataSetAdded);
        measurement->DataSetDeleted.RemoveDelegate(this, &SpectrometerRunLegend::OnDataSetDeleted);
        measurement->DataSetDeleted.AddDelegate(this, &SpectrometerRunLegend::OnDataSetDeleted);
    };
    follow(measurementId);
    if (m_measurementType == SpectrometerTypes::AbsorbanceSpectrum) {
        if (IPageController* controller = PageServices::Controller())
            follow(controller->GetMeasurementToken(SpectrometerTypes::TransmittanceSpectrum, false)
                       .EUID());
    }
}

void SpectrometerRunLegend::OnDataSetAdded(ZData::IDataMeasurement* measurement,
                                           ZData::ZDataSetAddedEventArgs& args)
{
    if (args.dataGroupKind != 1)
        return;
    if (!PageServices::IsDocumentOpening()) {
        m_pendingRunNumber = args.runNumber;
        // The recording writes the run's parameters only after the data set exists, so the run
        // is looked up once this event has been handled.
        QMetaObject::invokeMethod(
            this, [this] { AddPendingRun(); }, Qt::QueuedConnection);
    }
    if (IPageController* controller = PageServices::Controller()) {
        ZData::IDataInfo* set = measurement ? measurement->GetDataSetInfo(args.dataSetId) : nullptr;
        controller->AssignRunColor(
            measurement, set, SpectrometerTypes::MeasurementType(m_measurementType), m_legendMode);
    }
    update();
}

void SpectrometerRunLegend::AddPendingRun()
{
    const int run = m_pendingRunNumber;
    if (run == 0)
        return;
    m_pendingRunNumber = 0;
    IPageController* controller = PageServices::Controller();
    QUuid dataSetId;
    if (!controller ||
        !controller->FindRunId(ZData::ZRunNumber(run), m_measurementType, m_legendMode, dataSetId))
        return;
    RunItem item;
    item.nameWidth = kRecordedWidth;
    item.runNumber = run;
    item.dataSetId = dataSetId;
    if (m_usingCalculations || m_measurementType > SpectrometerTypes::Intensity) {
        ZDataToken calculation;
        if (controller->GetCalculationToken(SolutionRunNumber(m_solutionRunNumber),
                                            ZData::ZRunNumber(run), calculation)) {
            item.calculationSourceId = calculation.EUID();
            item.calculationDataSetId = calculation.DataSetID();
        }
    }
    m_items.append(item);
    const int index = m_items.size() - 1;
    UpdateItemWidths(index);
    if (m_comparisonMode) {
        ToggleComparisonMode();
        if (ISpectrometerPageOwner* owner = PageServices::PageOwner())
            owner->SetDisplayToolChecked(SpectrometerTypes::ComparisonMode, false);
    }
    if (UpdateScrollState(+1, false))
        update();
    SetActiveItem(index, false);
    EnsureActiveItemVisible();
    QUuid previousId;
    int previousRun = 0;
    for (int other = m_items.size() - 1; other >= 0; --other) {
        const RunItem& candidate = m_items[other];
        if (candidate.runNumber < run && candidate.runNumber > previousRun) {
            previousRun = candidate.runNumber;
            previousId = candidate.dataSetId;
        }
    }
    if (m_listener)
        m_listener->OnRunShown(dataSetId, run, previousId, previousRun);
    update();
}

void SpectrometerRunLegend::OnDataSetDeleted(ZData::IDataMeasurement* measurement,
                                             ZData::ZDataSetDeletedEventArgs& args)
{
    int index = -1;
    for (int candidate = 0; candidate < m_items.size(); ++candidate) {
        if (m_items[candidate].dataSetId == args.dataSetId) {
            index = candidate;
            break;
        }
    }
    if (index < 0)
        return;
    const int active = m_activeItemIndex;
    const RunItem removed = m_items.takeAt(index);
    UpdateScrollState(-1, false);
    if (m_selection.removeAll(args.dataSetId) > 0 && m_listener)
        m_listener->OnRunVisibilityChanged(measurement ? measurement->GetEUID() : m_measurementId,
                                           args.dataSetId, removed.runNumber, false, false);
    if (index < active)
        m_activeItemIndex = active - 1;
    if (index == active || !HasActiveItem()) {
        if (!m_items.isEmpty()) {
            SetActiveItem(m_items.size() - 1, false);
        } else {
            m_activeItemIndex = -1;
            ISpectrometerPageOwner* owner = PageServices::PageOwner();
            const bool typed = m_measurementType != SpectrometerTypes::IntensitySpectrum &&
                               m_measurementType != SpectrometerTypes::Intensity;
            if (owner && typed && m_legendMode == SolutionLegend)
                owner->ResetSolutionWavelength(TabOfMeasurementType(m_measurementType));
            else if (owner && typed && m_legendMode == TimeLegend)
                owner->RefreshTimeConcentration(TabOfMeasurementType(m_measurementType));
        }
    }
    if (m_legendMode == LightLegend || m_legendMode == SolutionLegend) {
        if (IPageController* controller = PageServices::Controller())
            controller->OnRunDataSetDeleted(measurement, args.dataSet, m_legendMode);
    }
    update();
}

void SpectrometerRunLegend::SetActiveItem(int index, bool showButtons)
{
    StopButtonTimer();
    m_activeItemIndex = index;
    if (!HasActiveItem()) {
        m_buttonsShown = false;
        update();
        return;
    }
    if (m_pendingComparisonMode) {
        m_pendingComparisonMode = false;
        SelectItem(index);
        ToggleComparisonMode();
    } else if (m_comparisonMode) {
        SelectItem(index);
    }
    if (!m_comparisonMode && DeselectAllExcept(RunIdOf(m_items[index])))
        SelectItem(index);
    if (m_listener)
        m_listener->OnRunActivated(m_items[index].runNumber);
    if (showButtons)
        StartButtonTimer();
    m_buttonsShown = showButtons;
    update();
}

bool SpectrometerRunLegend::GetActiveRunId(QUuid& id) const
{
    if (!HasActiveItem())
        return false;
    id = RunIdOf(m_items[m_activeItemIndex]);
    return true;
}

void SpectrometerRunLegend::SelectItem(int index)
{
    if (!IsValidIndex(index))
        return;
    const RunItem& item = m_items[index];
    const QUuid id = RunIdOf(item);
    const bool present = m_selection.contains(id);
    if (!present)
        m_selection.append(id);
    if (present && index != m_activeItemIndex)
        return;
    if (m_listener)
        m_listener->OnRunVisibilityChanged(m_usingCalculations ? item.calculationSourceId : QUuid(),
                                           id, item.runNumber, true, index == m_activeItemIndex);
}

void SpectrometerRunLegend::SelectionSourceOf(const QUuid& id, QUuid& source, int& runNumber) const
{
    source = QUuid();
    runNumber = 0;
    if (!m_usingCalculations)
        return;
    for (const RunItem& item : m_items) {
        if (item.calculationDataSetId == id) {
            source = item.calculationSourceId;
            runNumber = item.runNumber;
            return;
        }
    }
}

bool SpectrometerRunLegend::DeselectAllExcept(const QUuid& id)
{
    const int selected = m_selection.size();
    for (int position = m_selection.size() - 1; position >= 0; --position) {
        const QUuid removed = m_selection[position];
        if (removed == id)
            continue;
        m_selection.removeAt(position);
        QUuid source;
        int runNumber = 0;
        SelectionSourceOf(removed, source, runNumber);
        if (m_listener)
            m_listener->OnRunVisibilityChanged(source, removed, runNumber, false, false);
    }
    if (m_selection.size() != selected)
        PageServices::MarkExperimentModified();
    return m_selection.isEmpty();
}

bool SpectrometerRunLegend::ToggleComparisonMode()
{
    if (!HasActiveItem()) {
        m_comparisonMode = !m_comparisonMode;
    } else if (m_comparisonMode) {
        m_comparisonMode = false;
        if (DeselectAllExcept(RunIdOf(m_items[m_activeItemIndex])))
            SelectItem(m_activeItemIndex);
    } else {
        m_comparisonMode = true;
        for (int index = 0; index < m_items.size(); ++index) {
            if (index != m_activeItemIndex)
                SelectItem(index);
        }
    }
    update();
    return true;
}

void SpectrometerRunLegend::Rebuild(int solutionRunNumber)
{
    const int previousSolution = m_solutionRunNumber;
    const int previousActive = m_activeItemIndex;
    const QList<RunItem> previousItems = m_items;
    const QList<QUuid> previousSelection = m_selection;
    const bool previousComparison = m_comparisonMode;
    m_solutionRunNumber = solutionRunNumber;
    const bool sameSolution = previousSolution == solutionRunNumber;
    while (!m_selection.isEmpty()) {
        const QUuid id = m_selection.takeFirst();
        QUuid source;
        int runNumber = 0;
        SelectionSourceOf(id, source, runNumber);
        if (m_listener)
            m_listener->OnRunVisibilityChanged(source, id, runNumber, false, false);
    }
    m_items.clear();
    m_activeItemIndex = -1;
    IPageController* controller = PageServices::Controller();
    QVector<ZData::ZRunNumber> runs;
    QList<QUuid> runIds;
    if (controller &&
        controller->GetAnalysisRuns(SolutionRunNumber(solutionRunNumber), runs, runIds)) {
        int newest = -1;
        for (int position = 0; position < runs.size() && position < runIds.size(); ++position) {
            RunItem item;
            item.runNumber = int(runs[position]);
            item.dataSetId = runIds[position];
            ZDataToken calculation;
            if ((sameSolution || m_usingCalculations) &&
                controller->GetCalculationToken(SolutionRunNumber(solutionRunNumber),
                                                runs[position], calculation)) {
                item.calculationSourceId = calculation.EUID();
                item.calculationDataSetId = calculation.DataSetID();
            }
            m_items.append(item);
            if (m_comparisonMode)
                SelectItem(m_items.size() - 1);
            if (newest < 0 || item.runNumber > m_items[newest].runNumber)
                newest = m_items.size() - 1;
        }
        const int active = sameSolution && IsValidIndex(previousActive) ? previousActive : newest;
        if (IsValidIndex(active))
            SetActiveItem(active, false);
        UpdateItemWidths(-1);
        UpdateScrollState(0, true);
    } else {
        m_comparisonMode = false;
        m_arrowsShown = false;
        m_activeItemIndex = -1;
    }
    // Showing a page rebuilds its legend: only a legend that now shows other runs, another
    // active one or another selection is a change to save. A selection is compared by the runs
    // it picks: a legend read from a document holds them by their runs' sets, and its first
    // rebuild may name them by their calculations' sets instead.
    const auto sameItems = [&] {
        if (previousItems.size() != m_items.size())
            return false;
        for (int index = 0; index < m_items.size(); ++index) {
            if (previousItems[index].runNumber != m_items[index].runNumber ||
                previousItems[index].dataSetId != m_items[index].dataSetId)
                return false;
        }
        return true;
    };
    if (!sameItems() || previousActive != m_activeItemIndex ||
        SelectedRuns(previousItems, previousSelection) != SelectedRuns(m_items, m_selection) ||
        previousComparison != m_comparisonMode)
        PageServices::MarkExperimentModified();
    update();
}

void SpectrometerRunLegend::GetSelectedRunTokens(QList<QUuid>& sourceIds, QList<QUuid>& dataSetIds,
                                                 int& seriesPerRun) const
{
    IPageController* controller = PageServices::Controller();
    auto sourceOf = [controller](SpectrometerTypes::MeasurementType type) {
        return controller ? controller->GetMeasurementToken(type, false).EUID() : QUuid();
    };
    seriesPerRun = 1;
    if (m_legendMode == SolutionLegend &&
        m_measurementType == SpectrometerTypes::AbsorbanceSpectrum)
        seriesPerRun = 2;
    else if (m_legendMode == TimeLegend)
        seriesPerRun = m_measurementType == SpectrometerTypes::Absorbance ? 3 : 2;
    for (const RunItem& item : m_items) {
        if (!m_selection.contains(RunIdOf(item)))
            continue;
        if (m_legendMode == SolutionLegend && seriesPerRun == 2) {
            sourceIds << sourceOf(SpectrometerTypes::AbsorbanceSpectrum)
                      << sourceOf(SpectrometerTypes::TransmittanceSpectrum);
            dataSetIds << item.dataSetId << item.dataSetId;
        } else if (m_legendMode == TimeLegend) {
            if (m_measurementType == SpectrometerTypes::Absorbance) {
                sourceIds << sourceOf(SpectrometerTypes::Absorbance)
                          << sourceOf(SpectrometerTypes::Transmittance);
                dataSetIds << item.dataSetId << item.dataSetId;
            } else {
                sourceIds << m_measurementId;
                dataSetIds << item.dataSetId;
            }
            if (!item.calculationSourceId.isNull()) {
                sourceIds << item.calculationSourceId;
                dataSetIds << item.calculationDataSetId;
            }
        } else {
            sourceIds << m_measurementId;
            dataSetIds << item.dataSetId;
        }
    }
}

void SpectrometerRunLegend::SlotTokenSourceTypeChange(const ZDataToken& newToken)
{
    IPageController* controller = PageServices::Controller();
    if (newToken.SourceType() == DataSourceType::DataCalculation) {
        QVector<ZData::ZRunNumber> runs;
        QVector<ZDataToken> tokens;
        if (controller && controller->GetConcentrationCalculations(
                              SolutionRunNumber(m_solutionRunNumber), runs, tokens)) {
            QVector<int> numbers;
            for (ZData::ZRunNumber run : runs)
                numbers.append(int(run));
            UpdateCalculationTokens(numbers, tokens);
            SetUsingCalculations(true);
        }
    } else if (newToken.SourceType() == DataSourceType::UserEnteredData) {
        const QUuid known = controller ? controller->GetConcentrationToken(0).EUID() : QUuid();
        SetUsingCalculations(!known.isNull() && newToken.EUID() == known);
    } else {
        SetUsingCalculations(false);
    }
}

void SpectrometerRunLegend::UpdateCalculationTokens(const QVector<int>& runNumbers,
                                                    const QVector<ZDataToken>& tokens)
{
    const int count = qMin(runNumbers.size(), tokens.size());
    int position = 0;
    for (; position < count && position < m_items.size(); ++position) {
        if (m_items[position].runNumber != runNumbers[position])
            break;
        m_items[position].calculationSourceId = tokens[position].EUID();
        m_items[position].calculationDataSetId = tokens[position].DataSetID();
    }
    for (; position < count; ++position) {
        for (RunItem& item : m_items) {
            if (item.runNumber == runNumbers[position]) {
                item.calculationSourceId = tokens[position].EUID();
                item.calculationDataSetId = tokens[position].DataSetID();
                break;
            }
        }
    }
}

void SpectrometerRunLegend::SetUsingCalculations(bool on)
{
    if (on == m_usingCalculations)
        return;
    for (QUuid& id : m_selection) {
        for (const RunItem& item : m_items) {
            const QUuid& from = on ? item.dataSetId : item.calculationDataSetId;
            if (from == id) {
                id = on ? item.calculationDataSetId : item.dataSetId;
                break;
            }
        }
    }
    m_usingCalculations = on;
}

void SpectrometerRunLegend::Save(QDomElement& element) const
{
    QDomDocument document = element.ownerDocument();
    QDomElement legend = document.createElement(LegendElement);
    legend.setAttribute(QStringLiteral("EUID"), m_measurementId.toString());
    legend.setAttribute(QStringLiteral("ItemIndexOffset"), m_itemIndexOffset);
    legend.setAttribute(QStringLiteral("ActiveItemIndex"), m_activeItemIndex);
    legend.setAttribute(QStringLiteral("SolutionRunNumber"), m_solutionRunNumber);
    XmlWriteBool(legend, QStringLiteral("ComparsionMode"), m_comparisonMode);
    XmlWriteBool(legend, QStringLiteral("UsingCalculations"), m_usingCalculations);
    if (!m_items.isEmpty()) {
        QDomElement items = document.createElement(ItemsElement);
        for (const RunItem& item : m_items) {
            QDomElement saved = document.createElement(ItemElement);
            saved.setAttribute(QStringLiteral("DataSetID"), item.dataSetId.toString());
            XmlWriteBool(saved, QStringLiteral("Selected"), m_selection.contains(RunIdOf(item)));
            items.appendChild(saved);
        }
        legend.appendChild(items);
    }
    element.appendChild(legend);
}

void SpectrometerRunLegend::Load(const QDomElement& element)
{
    m_items.clear();
    m_pendingRunNumber = 0;
    const QDomElement legend = element.firstChildElement(LegendElement);
    if (legend.isNull())
        return;
    m_measurementId = QUuid(legend.attribute(QStringLiteral("EUID")));
    m_itemIndexOffset =
        legend.attribute(QStringLiteral("ItemIndexOffset"), QStringLiteral("0")).toInt();
    m_activeItemIndex =
        legend.attribute(QStringLiteral("ActiveItemIndex"), QStringLiteral("-1")).toInt();
    m_solutionRunNumber =
        legend.attribute(QStringLiteral("SolutionRunNumber"), QStringLiteral("0")).toInt();
    XmlReadBool(legend, QStringLiteral("UsingCalculations"), m_usingCalculations);
    m_selection.clear();
    ZData::IDataMeasurement* measurement = Measurement();
    const QDomElement items = legend.firstChildElement(ItemsElement);
    for (QDomElement saved = items.firstChildElement(ItemElement); !saved.isNull();
         saved = saved.nextSiblingElement(ItemElement)) {
        RunItem item;
        item.dataSetId = QUuid(saved.attribute(QStringLiteral("DataSetID")));
        ZData::IDataInfo* set = measurement && !item.dataSetId.isNull()
                                    ? measurement->GetDataSetInfo(item.dataSetId)
                                    : nullptr;
        item.runNumber = set ? set->GetDataGroupNumber() : 0;
        m_items.append(item);
        bool selected = false;
        if (XmlReadBool(saved, QStringLiteral("Selected"), selected) && selected) {
            m_selection.append(item.dataSetId);
            if (m_activeItemIndex == -1)
                m_activeItemIndex = m_items.size() - 1;
        }
    }
    // A document may hold any offset; drawing starts at this index.
    m_itemIndexOffset = m_items.isEmpty() ? 0 : qBound(0, m_itemIndexOffset, m_items.size() - 1);
    UpdateItemWidths(-1);
    TrackMeasurement(m_measurementId);
    bool comparison = false;
    if (XmlReadBool(legend, QStringLiteral("ComparsionMode"), comparison)) {
        if (m_legendMode == TimeLegend)
            m_pendingComparisonMode = comparison;
        else
            m_comparisonMode = comparison;
    }
    if (m_itemIndexOffset > 0)
        m_arrowsShown = true;
    UpdateScrollState(0, false);
    update();
}

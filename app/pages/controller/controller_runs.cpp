// The controller's bookkeeping of runs: the colour each new run gets, the axis ranges and linear
// fits remembered per run, and the deletion notices of the run legend. Solution, concentration
// and time runs are tied together by later work; their operations answer "nothing" meanwhile.
#include "app/pages/controller/spectrometer_controller.h"

#include "data/repository/data_repository.h"
#include "foundation/data_symbol.h"

namespace {

constexpr QRgb kRunPalette[SpectrometerController::RunPaletteSize] = {
    0xFF5F3F80, 0xFF508080, 0xFF805F3F, 0xFFB00000, 0xFF60B000, 0xFFB04000, 0xFF0055FF, 0xFFB08000,
    0xFF800050, 0xFF00B07B, 0xFFD07300, 0xFF7457B1, 0xFF00AAFF, 0xFF700000, 0xFF82B58F, 0xFF240080,
    0xFFB0B000, 0xFF009CB0, 0xFF800080, 0xFF607000, 0xFF004080, 0xFF704000, 0xFFAAAAFF, 0xFFD5A6A2};

// The legend modes of the run legend.
constexpr int kLegendModeLight = 1;
constexpr int kLegendModeSolution = 2;
// Runs whose axis ranges are remembered.
constexpr int kSolutionRunType = 2;

// An index a document may carry brought into the palette, negative ones too.
int PaletteIndex(int index)
{
    const int reduced = index % SpectrometerController::RunPaletteSize;
    return reduced < 0 ? reduced + SpectrometerController::RunPaletteSize : reduced;
}

} // namespace

QRgb SpectrometerController::RunPaletteColor(int index)
{
    if (index < 0 || index >= RunPaletteSize)
        return qRgb(0, 0, 0);
    return kRunPalette[index];
}

void SpectrometerController::AssignRunColor(ZData::IDataSource* source, ZData::IDataInfo* dataSet,
                                            SpectrometerTypes::MeasurementType legendType,
                                            int legendMode)
{
    if (IsOpening() || !source || !dataSet)
        return;
    QUuid first;
    QUuid second;
    if (m_currentTab == SpectrometerTypes::AbsorbanceTransmittanceTab) {
        first = m_currentPage == SpectrometerTypes::AnalyzeSolutionPage ? m_absorbanceSpectrumID
                                                                        : m_absorbanceID;
    } else if (m_currentPage == SpectrometerTypes::AnalyzeLightPage &&
               legendMode == kLegendModeLight) {
        second = m_intensitySpectrumID;
    } else {
        int legendTab = SpectrometerTypes::NoTab;
        if (legendType == SpectrometerTypes::Fluorescence405Spectrum ||
            legendType == SpectrometerTypes::Fluorescence405)
            legendTab = SpectrometerTypes::Fluorescence405Tab;
        else if (legendType == SpectrometerTypes::Fluorescence500Spectrum ||
                 legendType == SpectrometerTypes::Fluorescence500)
            legendTab = SpectrometerTypes::Fluorescence500Tab;
        if (legendTab == m_currentTab)
            second = m_currentPage > SpectrometerTypes::AnalyzeSolutionPage ? m_intensityID
                                                                            : m_intensitySpectrumID;
    }
    const QUuid id = source->GetEUID();
    if (id.isNull() || (id != first && id != second))
        return;
    const ZDataSymbol* current = dataSet->GetDataSymbol();
    ZDataSymbol symbol = current ? *current : ZDataSymbol();
    const int index = PaletteIndex(m_nextRunColorIndex);
    m_nextRunColorIndex = (index + 1) % RunPaletteSize;
    symbol.SetColor(kRunPalette[index]);
    dataSet->SetDataSymbol(symbol);
}

void SpectrometerController::OnRunDataSetDeleted(ZData::IDataSource* source,
                                                 ZData::IDataInfo* dataSet, int legendMode)
{
    Q_UNUSED(source);
    if (!dataSet)
        return;
    const ZData::ZRunNumber run = ZData::ZRunNumber(dataSet->GetDataGroupNumber());
    if (legendMode == kLegendModeSolution) {
        emit SignalSolutionRunDeleted(dataSet->GetDataSetID(), run);
        CompleteSolutionRunDeletion(run);
    } else if (legendMode == kLegendModeLight) {
        emit SignalSourceRunDeleted(dataSet->GetDataSetID(), run);
    } else {
        return;
    }
    m_experimentModified = true;
}

// ---- per-run memory of the graphs ----

void SpectrometerController::SetLinearFitShown(ZData::ZRunNumber run, bool shown)
{
    m_linearFitShownMap[run] = shown;
}

bool SpectrometerController::IsLinearFitShown(ZData::ZRunNumber run)
{
    return m_linearFitShownMap.value(run, false);
}

void SpectrometerController::GraphAxisScales::SetSlot(int slot, const QUuid& source, double xMin,
                                                      double xMax, double yMin, double yMax)
{
    (slot == 0 ? dataSource1 : dataSource2) = source;
    (slot == 0 ? xMin1 : xMin2) = xMin;
    (slot == 0 ? xMax1 : xMax2) = xMax;
    (slot == 0 ? yMin1 : yMin2) = yMin;
    (slot == 0 ? yMax1 : yMax2) = yMax;
}

void SpectrometerController::GraphAxisScales::GetSlot(int slot, double& xMin, double& xMax,
                                                      double& yMin, double& yMax) const
{
    xMin = slot == 0 ? xMin1 : xMin2;
    xMax = slot == 0 ? xMax1 : xMax2;
    yMin = slot == 0 ? yMin1 : yMin2;
    yMax = slot == 0 ? yMax1 : yMax2;
}

bool SpectrometerController::SetGraphAxisScales(ZData::ZRunNumber run, const QUuid& sourceId,
                                                double xMin, double xMax, double yMin, double yMax)
{
    int runType = -1;
    if (run == 0 || sourceId.isNull() || !ReadInt(run, SpecRunTypeParam, runType) ||
        runType != kSolutionRunType)
        return false;
    // A new entry takes the first slot; the second stays empty until another source comes.
    auto found = m_graphAxisScalesMap.find(run);
    int slot = 0;
    if (found == m_graphAxisScalesMap.end()) {
        found = m_graphAxisScalesMap.insert(run, GraphAxisScales());
    } else if (found->Source(0) != sourceId) {
        if (found->Source(1) != sourceId && !found->Source(1).isNull())
            return false;
        slot = 1;
    }
    found->SetSlot(slot, sourceId, xMin, xMax, yMin, yMax);
    return true;
}

bool SpectrometerController::GetGraphAxisScales(ZData::ZRunNumber run, const QUuid& sourceId,
                                                double& xMin, double& xMax, double& yMin,
                                                double& yMax)
{
    const auto found = m_graphAxisScalesMap.constFind(run);
    if (found == m_graphAxisScalesMap.constEnd() || sourceId.isNull())
        return false;
    for (int slot : {0, 1}) {
        if (found->Source(slot) == sourceId) {
            found->GetSlot(slot, xMin, xMax, yMin, yMax);
            return true;
        }
    }
    return false;
}

// ---- solution, concentration and time runs, answered empty until they are built ----

void SpectrometerController::CreateReferenceSpectra() {}

void SpectrometerController::AddNitrogenReferenceSpectrum(const QUuid& refSpectraSrcId)
{
    Q_UNUSED(refSpectraSrcId);
}

QUuid SpectrometerController::CreateConcentrationDataSet(int group, int* groupNumber)
{
    Q_UNUSED(group);
    if (groupNumber)
        *groupNumber = 0;
    return QUuid();
}

void SpectrometerController::CreateUnknownConcentrationSet(const QUuid& concentrationSet)
{
    Q_UNUSED(concentrationSet);
}

QUuid SpectrometerController::CreateConcentrationCalculation(ZData::ZRunNumber solutionRun,
                                                             ZData::ZRunNumber analysisRun)
{
    Q_UNUSED(solutionRun);
    Q_UNUSED(analysisRun);
    return QUuid();
}

void SpectrometerController::CompleteSolutionRunDeletion(ZData::ZRunNumber run)
{
    m_pendingSolutionDeletions.remove(run);
}

void SpectrometerController::PrepareSolutionRunDeletion(const ZData::ZDataSetID& set)
{
    Q_UNUSED(set);
}

void SpectrometerController::ReleaseAnalysisRunCalculation(const ZData::ZDataSetID& set)
{
    Q_UNUSED(set);
}

void SpectrometerController::SetSolutionRunSlopeAndIntercept(
    SolutionRunNumber run, double slope, double intercept,
    SpectrometerTypes::SlopeInterceptSource source)
{
    Q_UNUSED(run);
    Q_UNUSED(slope);
    Q_UNUSED(intercept);
    Q_UNUSED(source);
}

bool SpectrometerController::GetSolutionRunSlopeAndIntercept(
    SolutionRunNumber run, double& slope, double& intercept,
    SpectrometerTypes::SlopeInterceptSource& source)
{
    Q_UNUSED(run);
    Q_UNUSED(slope);
    Q_UNUSED(intercept);
    Q_UNUSED(source);
    return false;
}

bool SpectrometerController::GetAnalysisRuns(SolutionRunNumber run,
                                             QVector<ZData::ZRunNumber>& runs, QList<QUuid>& runIds)
{
    Q_UNUSED(run);
    Q_UNUSED(runs);
    Q_UNUSED(runIds);
    return false;
}

bool SpectrometerController::GetConcentrationCalculations(SolutionRunNumber run,
                                                          QVector<ZData::ZRunNumber>& runs,
                                                          QVector<ZDataToken>& tokens)
{
    Q_UNUSED(run);
    Q_UNUSED(runs);
    Q_UNUSED(tokens);
    return false;
}

bool SpectrometerController::GetCalculationToken(SolutionRunNumber run,
                                                 ZData::ZRunNumber analysisRun, ZDataToken& token)
{
    Q_UNUSED(run);
    Q_UNUSED(analysisRun);
    Q_UNUSED(token);
    return false;
}

bool SpectrometerController::FindConcentrationCalculation(const QUuid& calculationId,
                                                          ZData::ZRunNumber& analysisRun,
                                                          QUuid& runId)
{
    Q_UNUSED(calculationId);
    Q_UNUSED(analysisRun);
    Q_UNUSED(runId);
    return false;
}

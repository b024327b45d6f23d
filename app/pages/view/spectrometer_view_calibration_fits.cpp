// The page view's calibration lines on the Concentration page: the fit observers it makes for
// the analysed run (on the graph, or of its own over the tables' values) and for the fluorescence
// runs of a document, and whether the graph shows the measurement they fit.
#include "app/pages/view/spectrometer_view.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/tab_spectrum.h"
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/view/spectrometer_curve_fit_observer.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_repository.h"
#include "graph/framework/render/curve_fit_display_item.h"

#include <memory>

bool SpectrometerView::IsConcentrationMeasurementShown()
{
    IPageController* controller = PageServices::Controller();
    if (!m_profile.watchesCalibrationFits || !m_mainGraph || !controller)
        return false;
    const auto kind = TabSpectrum::Of(m_tabType).StandardValueType();
    QUuid shown;
    return m_mainGraph->GetAxisSourceId(true, shown) &&
           shown == controller->GetMeasurementToken(kind, false).EUID();
}

SpectrometerCurveFitObserver* SpectrometerView::FindObserver(ZData::ZRunNumber run) const
{
    for (SpectrometerCurveFitObserver* observer : m_observers)
        if (observer->Run() == int(run))
            return observer;
    return nullptr;
}

void SpectrometerView::RefreshFitState()
{
    int filled = 0;
    if (!m_knownTable || !m_knownTable->CountCompleteRows(filled))
        return;
    if (filled >= 2)
        EnsureConcentrationFit();
    if (m_unknownTable)
        if (SpectrometerContentTable* content = m_unknownTable->Content())
            content->SetFirstColumnEditable(filled >= 2);
}

void SpectrometerView::EnsureConcentrationFit()
{
    if (TabSpectrum::Of(m_tabType).IsAbsorbance()) {
        if (m_analysisRun != 0 && !FindObserver(m_analysisRun))
            CreateStandaloneFitObserver();
        return;
    }
    QUuid runId;
    if (!m_mainGraph || !GetCurrentRun(runId))
        return;
    SpectrometerTwoDimensionDataRender* renderer = m_mainGraph->FindRunRenderer(runId);
    if (!renderer || !renderer->CurveFits().isEmpty())
        return;
    ICurveFitDisplayItem* made = renderer->ToggleCurveFit(1, 0, false);
    if (!made)
        return;
    if (auto* linear = dynamic_cast<SpecLinearCurveFit*>(made))
        linear->SetDisplaySuppressed(true);
    m_mainGraph->SetSupportsInvisibleCurveFits(true);
    if (!renderer->CurveFits().isEmpty() && IsConcentrationMeasurementShown()) {
        if (auto* controls = dynamic_cast<ICurveFitControls*>(made)) {
            auto* observer =
                new SpectrometerCurveFitObserver(int(m_analysisRun), controls, m_mainGraph, this);
            observer->AttachTo(controls, false);
            m_observers.append(observer);
        }
    }
    IPageController* controller = PageServices::Controller();
    int runNumber = 0;
    if (controller && GetCurrentRunNumber(runNumber))
        controller->SetLinearFitShown(ZData::ZRunNumber(runNumber), false);
}

void SpectrometerView::CreateStandaloneFitObserver()
{
    IPageController* controller = PageServices::Controller();
    ZDataRepository* repository = ZDataRepository::Instance();
    int group = 0;
    if (!controller || !repository || !controller->GetConcGroupNum(m_analysisRun, group))
        return;
    const ZDataToken absorbance = controller->GetDataSetToken(
        controller->GetMeasurementToken(SpectrometerTypes::Absorbance, false).EUID(),
        m_concentrationRun);
    const ZDataToken known = controller->GetConcentrationToken(ZData::ZRunNumber(group));
    auto observer =
        std::make_unique<SpectrometerCurveFitObserver>(int(m_analysisRun), nullptr, nullptr, this);
    ZData::IDataBundle* bundle = repository->CreateDataBundle2D(observer.get());
    if (!bundle)
        return;
    // Input 0 (x) the standards' concentrations, input 1 (y) the run's absorbance.
    bundle->SetInputToken(0, known);
    bundle->SetInputToken(1, absorbance);
    auto* fit = new SpecLinearCurveFit(nullptr, bundle, nullptr, nullptr, observer.get(), nullptr,
                                       nullptr, CurveFitDisplayLinear, false);
    // The readings shown while standards are kept are no standards.
    fit->SetSkipMarkedPoints(true);
    fit->SetCurveFitActive(true);
    observer->SetOwnBundle(bundle);
    observer->AttachTo(fit, true);
    fit->StartCurveFit();
    m_observers.append(observer.release());
}

void SpectrometerView::CreateRunFitObservers()
{
    const TabSpectrum& tab = TabSpectrum::Of(m_tabType);
    if (!tab.IsFluorescence())
        return;
    IPageController* controller = PageServices::Controller();
    if (!controller || !m_mainGraph)
        return;
    const int type = tab.SpectrumType();
    QList<int> runs;
    QStringList texts;
    if (!controller->FindRuns(type, SpectrometerTypes::SolutionRunType, true, runs, texts))
        return;
    for (int run : qAsConst(runs)) {
        ZData::ZRunNumber concentrationRun = 0;
        int kindCode = 0;
        if (!controller->GetConcentrationRun(ZData::ZRunNumber(run), concentrationRun, kindCode) ||
            concentrationRun == 0)
            continue;
        const auto kind =
            SpectrometerTypes::MeasurementType(ConcentrationKindToDataSetKind(kindCode));
        const ZDataToken token = controller->GetDataSetToken(
            controller->GetMeasurementToken(kind, false).EUID(), concentrationRun);
        SpectrometerTwoDimensionDataRender* renderer =
            token.DataSetID().isNull() ? nullptr : m_mainGraph->FindRunRenderer(token.DataSetID());
        if (!renderer || renderer->CurveFits().isEmpty())
            continue;
        auto* controls = dynamic_cast<ICurveFitControls*>(renderer->CurveFits().front());
        if (!controls)
            continue;
        auto* observer = new SpectrometerCurveFitObserver(run, controls, m_mainGraph, this);
        observer->AttachTo(controls, false);
        m_observers.append(observer);
    }
}

void SpectrometerView::DeleteObservers()
{
    while (!m_observers.isEmpty())
        delete m_observers.takeFirst();
}

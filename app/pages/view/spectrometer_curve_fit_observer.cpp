// The concentration fit observer: hands a run's calibration line to the controller.
#include "app/pages/view/spectrometer_curve_fit_observer.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/view/spectrometer_view.h"
#include "data/bundles/curve_fit.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_repository.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/render/curve_fit_display_item.h"

#include <cstdint>
#include <limits>

namespace {

// Whether the fit's values are the solution's own concentration run's: a graph's inputs follow
// their measurement to every new run, a Time run or another solution's standards too, and a fit
// of those values is no line of the solution. A fit whose run the controller knows no type of is
// taken as it comes.
bool FitsConcentrationRun(ICurveFitControls* controls, IPageController& controller,
                          ZData::ZRunNumber solution)
{
    auto* item = dynamic_cast<ICurveFitDisplayItem*>(controls);
    ZData::IDataBundle* bundle = item ? item->GetSourceBundle() : nullptr;
    if (!bundle)
        return true;
    ZDataToken measured;
    bundle->GetInputToken(measured, 1);
    const ZData::IDataInfo* set = DataSetInfoOfToken(measured);
    int measurementType = 0;
    int runType = 0;
    if (!set)
        return true;
    const ZData::ZRunNumber run = ZData::ZRunNumber(set->GetDataGroupNumber());
    if (!controller.GetRunTypes(run, measurementType, runType))
        return true;
    if (runType != SpectrometerTypes::ConcentrationRunType)
        return false;
    ZData::ZRunNumber own = 0;
    int kind = 0;
    return !controller.GetConcentrationRun(solution, own, kind) || own == 0 || own == run;
}

// Whether the fit has ended and found no curve: its worker is done and said that the points
// give none. A fit still running, cancelled to start again, or never run says nothing yet.
bool FitEndedWithoutCurve(const ICurveFitControls& controls)
{
    const ZData::IDataBundleCurveFit* fit = controls.GetCurveFitBundle();
    if (!fit || fit->IsFitting())
        return false;
    const std::int32_t status = fit->GetFitStatus();
    return status > 3 && status < CurveFitCancelled;
}

} // namespace

int ConcentrationKindToDataSetKind(int kindCode)
{
    switch (kindCode) {
    case 1:
        return 6;
    case 2:
        return 7;
    case 3:
        return 8;
    case 4:
        return 9;
    case 5:
        return 0;
    case 6:
        return 1;
    case 7:
        return 2;
    case 8:
        return 3;
    case 9:
        return 4;
    default:
        return 5;
    }
}

SpectrometerCurveFitObserver::SpectrometerCurveFitObserver(int run, ICurveFitControls* controls,
                                                           SpectrometerLineGraph* graph,
                                                           SpectrometerView* view)
    : m_lastSlope(std::numeric_limits<double>::max()),
      m_lastIntercept(std::numeric_limits<double>::max()), m_run(run), m_controls(controls),
      m_graph(graph), m_view(view)
{
}

SpectrometerCurveFitObserver::~SpectrometerCurveFitObserver()
{
    ICurveFitControls* controls = m_controls;
    m_controls = nullptr;
    if (!controls)
        return;
    controls->RemoveCurveFitUser(this);
    if (!m_ownsFit)
        return;
    // The fit goes before its input bundle, which it follows.
    delete dynamic_cast<SpecLinearCurveFit*>(controls);
    if (m_ownBundle)
        if (ZDataRepository* repository = ZDataRepository::Instance())
            repository->DeleteDataBundle(m_ownBundle);
}

void SpectrometerCurveFitObserver::AttachTo(ICurveFitControls* controls, bool ownsFit)
{
    m_controls = controls;
    m_ownsFit = ownsFit;
    if (m_controls)
        m_controls->AddCurveFitUser(this);
}

void SpectrometerCurveFitObserver::OnCurveFitUpdated()
{
    if (!m_controls || m_controls->GetParameterCount() <= 1)
        return;
    // While a fit runs its parameters are the starting guesses, and a progress report of the fit
    // before may still arrive and call it successful: only a fit's taken results are a line.
    if (!m_controls->AreResultsCurrent())
        return;
    const bool ended = FitEndedWithoutCurve(*m_controls);
    if (!ended && !m_controls->IsCurveFitSuccessful())
        return;
    IPageController* controller = PageServices::Controller();
    if (controller && !FitsConcentrationRun(m_controls, *controller, ZData::ZRunNumber(m_run)))
        return;
    const double slope = ended ? 0.0 : m_controls->GetParameterValue(0);
    const double intercept = ended ? 0.0 : m_controls->GetParameterValue(1);
    // Standards that give no line (too few of them, all at one concentration, or a line no
    // concentration can be computed through) leave the solution without the line of their
    // fit: Time would otherwise go on with the line of standards that are no longer there.
    if (ended || slope == 0.0 || !IsUsableLine(slope, intercept)) {
        // The fit's line went, so the same line coming back when the standards are put right
        // is reported again. A line typed on Time stays, and so does what the fit last gave:
        // standards put back as they were are no new fit and leave the typed line in force.
        double heldSlope = 0.0;
        double heldIntercept = 0.0;
        auto source = SpectrometerTypes::NoSlopeIntercept;
        const bool typed = controller &&
                           controller->GetSolutionRunSlopeAndIntercept(
                               ZData::ZRunNumber(m_run), heldSlope, heldIntercept, source) &&
                           source == SpectrometerTypes::SlopeInterceptEntered;
        if (!typed) {
            m_lastSlope = std::numeric_limits<double>::max();
            m_lastIntercept = std::numeric_limits<double>::max();
        }
        if (controller)
            controller->DropSolutionRunFitLine(ZData::ZRunNumber(m_run));
        ShowRunLine();
        return;
    }
    if (slope == m_lastSlope && intercept == m_lastIntercept)
        return;
    m_lastSlope = slope;
    m_lastIntercept = intercept;
    if (controller)
        controller->SetSolutionRunSlopeAndIntercept(ZData::ZRunNumber(m_run), slope, intercept,
                                                    SpectrometerTypes::SlopeInterceptFromFit);
    ShowRunLine();
}

// The unknown samples are coloured by the line the run now has.
void SpectrometerCurveFitObserver::ShowRunLine()
{
    if (m_graph) {
        m_graph->ShowCurveFitForRun(ZData::ZRunNumber(m_run));
        return;
    }
    if (m_view && m_view->AnalysisRun() == ZData::ZRunNumber(m_run) && m_view->MainGraph())
        m_view->MainGraph()->ShowCurveFitForRun(ZData::ZRunNumber(m_run));
}

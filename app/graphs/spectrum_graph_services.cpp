// The spectrum graphs' way to the controller.
#include "app/graphs/spectrum_graph_services.h"

#include "app/core/application_services.h"
#include "app/core/controller_interfaces.h"
#include "app/core/page_interfaces.h"
#include "app/core/page_services.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "graph/framework/axis/graph_data_services.h"
#include "hardware/kestrom/i_interface.h"

namespace {

// The application's own controller: a controller given to the pages alone is not the graphs'.
IPageController* TheController()
{
    return AppServices::Controller();
}

} // namespace

bool ControllerGraphServices::HasController()
{
    return TheController() != nullptr;
}

void ControllerGraphServices::MarkExperimentModified()
{
    if (IPageController* controller = TheController())
        controller->SetExperimentModified(true);
}

bool ControllerGraphServices::GetAxisRanges(quint32 run, const QUuid& sourceId, double& xMin,
                                            double& xMax, double& yMin, double& yMax)
{
    IPageController* controller = TheController();
    return controller && controller->GetGraphAxisScales(run, sourceId, xMin, xMax, yMin, yMax);
}

bool ControllerGraphServices::StoreAxisRanges(quint32 run, const QUuid& sourceId, double xMin,
                                              double xMax, double yMin, double yMax)
{
    IPageController* controller = TheController();
    return controller && controller->SetGraphAxisScales(run, sourceId, xMin, xMax, yMin, yMax);
}

int ControllerGraphServices::MeasurementKind(const ZDataToken& token)
{
    IPageController* controller = TheController();
    return controller ? int(controller->GetMeasurementType(token)) : -1;
}

int ControllerGraphServices::SpectrometerModel()
{
    IPageController* controller = TheController();
    Kestrom::IInterface* spectrometer = controller ? controller->GetSpectrometer() : nullptr;
    return spectrometer ? spectrometer->GetKind() : 0;
}

bool ControllerGraphServices::RunWavelength(quint32 run, double& nm)
{
    IPageController* controller = TheController();
    nm = -1.0;
    return controller && controller->GetWavelength(run, nm);
}

bool ControllerGraphServices::RunWavelengthText(quint32 run, QString& text)
{
    IPageController* controller = TheController();
    return controller && controller->GetWavelengthText(run, text) && !text.isEmpty();
}

bool ControllerGraphServices::IsConcentrationPage()
{
    IPageController* controller = TheController();
    return controller && controller->IsConcentrationPage();
}

int ControllerGraphServices::RecordingPage()
{
    IPageController* controller = TheController();
    return controller ? controller->CurrentPage() : -1;
}

bool ControllerGraphServices::IsLinearFitShown(quint32 run)
{
    IPageController* controller = TheController();
    return controller && controller->IsLinearFitShown(run);
}

bool ControllerGraphServices::SolutionRunFit(quint32 run, double& slope, double& intercept)
{
    IPageController* controller = TheController();
    SpectrometerTypes::SlopeInterceptSource source = SpectrometerTypes::NoSlopeIntercept;
    return controller && controller->GetSolutionRunSlopeAndIntercept(SolutionRunNumber(run), slope,
                                                                     intercept, source);
}

bool ControllerGraphServices::RunOfSource(const QUuid& sourceId, quint32& runNumber,
                                          QUuid& runId)
{
    IPageController* controller = TheController();
    ZData::ZRunNumber run = 0;
    if (!controller || !controller->FindConcentrationCalculation(sourceId, run, runId))
        return false;
    runNumber = run;
    return true;
}

bool ControllerGraphServices::CalculationLine(const QUuid& sourceId, double& slope,
                                              double& intercept)
{
    IPageController* controller = TheController();
    ZData::ZRunNumber run = 0;
    QUuid runId;
    int solution = 0;
    SpectrometerTypes::SlopeInterceptSource source = SpectrometerTypes::NoSlopeIntercept;
    return controller && controller->FindConcentrationCalculation(sourceId, run, runId) &&
           controller->FindSolutionRunOfAnalysisRun(run, solution) && solution > 0 &&
           controller->GetSolutionRunSlopeAndIntercept(SolutionRunNumber(solution), slope,
                                                       intercept, source);
}

ZDataToken ControllerGraphServices::UnknownPointsThirdToken(const ZDataToken& absorbance)
{
    IPageController* controller = TheController();
    if (!controller || controller->GetTabMeasurementType(absorbance) != SpectrometerTypes::Transmittance)
        return ZDataToken();
    const ZDataToken counterpart = controller->GetCounterpartToken(absorbance.EUID(), 2);
    ZData::IDataInfo* set = DataSetInfoOfToken(absorbance);
    ZData::IDataMeasurement* measurement =
        counterpart.EUID().isNull() ? nullptr
                                    : GraphDataServices().FindMeasurement(counterpart.EUID());
    if (!set || !measurement)
        return ZDataToken();
    // The counterpart's data set of the same group.
    ZData::IDataInfo* third =
        measurement->FindDataSetInfo(set->GetDataGroupKind(), set->GetDataGroupNumber());
    return third ? third->GetDataToken() : ZDataToken();
}

ZDataToken ControllerGraphServices::StandardsTokenFor(const ZDataToken& readings)
{
    IPageController* controller = TheController();
    return controller ? controller->GetStandardsToken(readings) : ZDataToken();
}

void ControllerGraphServices::SetDisplayToolChecked(int type, bool checked)
{
    if (ISpectrometerPageOwner* owner = PageServices::PageOwner())
        owner->SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType(type), checked);
}

namespace SpectrumRanges {

void DefaultWavelengthRange(double& minimum, double& maximum)
{
    const bool ultraviolet = SpectrumGraphServices::Get().SpectrometerModel() == UltravioletModel;
    minimum = ultraviolet ? 175.0 : 350.0;
    maximum = ultraviolet ? 1040.0 : 1000.0;
}

void DefaultDependentRange(int kind, double& minimum, double& maximum)
{
    const bool absorbance = kind == 1 || kind == 6;
    minimum = absorbance ? -0.1 : -1.0;
    maximum = absorbance ? 4.2 : 101.0;
}

} // namespace SpectrumRanges

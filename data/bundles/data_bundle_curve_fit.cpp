// The curve-fit bundle.
#include "data/bundles/data_bundle_curve_fit.h"

#include "data/bundles/curve_fit.h"
#include "data/repository/data_results.h"

#include <cmath>
#include <limits>

// Hands the settings, control and results of a curve fit to the ZCurveFit in m_worker, so the
// bundle keeps no second copy that could drift from it. The fitted bundle, function and parameters
// are set on the worker, StartFit runs it, and its reports come back through OnCurveFitProgress
// and OnCurveFitFinished. Those two turn reports of the current run into events.
// LookupDependentValue then evaluates the function with the parameters the worker holds at that
// moment. Requests for stored points, snapshots or input ranges are answered with
// InvalidOperation.
ZDataBundleCurveFit::ZDataBundleCurveFit(ZData::IDataBundleOwner* owner)
    : ZDataBundle(owner), m_worker(std::make_unique<ZCurveFit>(this))
{
}

ZDataBundleCurveFit::~ZDataBundleCurveFit()
{
    // These steps run here and not in the base destructor, because virtual calls made there would
    // no longer reach this class's overrides.
    Dispose();
    AnnounceDeletion();
    RemoveAllInputs();
    // Stops a running fit and waits for it before the bundle it reports to goes.
    m_worker.reset();
}

void ZDataBundleCurveFit::SetFittedBundle(ZData::IDataBundle2D* bundle)
{
    m_worker->SetBundle(bundle);
}

ZData::IDataBundle2D* ZDataBundleCurveFit::GetFittedBundle() const
{
    return m_worker->GetBundle();
}

QString ZDataBundleCurveFit::GetFittedSourceName() const
{
    const ZData::IDataBundle2D* fitted = m_worker->GetBundle();
    // Needs both a fitted bundle and a source at its input 0; if either is absent the name is an
    // empty string, not an error.
    const ZData::IDataSource* source = fitted ? fitted->GetInputSource(0) : nullptr;
    return source ? source->GetDisplayLongName() : QString();
}

void ZDataBundleCurveFit::SetFitFunction(ZData::IDataCurveFitFunction* model)
{
    m_worker->SetFunction(model);
}

ZData::IDataCurveFitFunction* ZDataBundleCurveFit::GetFitFunction() const
{
    return m_worker->GetFunction();
}

void ZDataBundleCurveFit::SetParameters(const CurveFitParameters& parameters)
{
    m_worker->SetParameters(parameters);
}

void ZDataBundleCurveFit::SetParametersWithStatus(const CurveFitParameters& parameters,
                                                  std::int32_t status, double meanSquareError,
                                                  double correlation)
{
    m_worker->SetParametersAndStatus(parameters, status, meanSquareError, correlation);
}

CurveFitParameters ZDataBundleCurveFit::GetParameters() const
{
    return m_worker->GetParameters();
}

bool ZDataBundleCurveFit::GetSkipFlaggedPoints() const
{
    return m_worker->GetSkipPreviewPoints();
}

void ZDataBundleCurveFit::SetSkipFlaggedPoints(bool skip)
{
    m_worker->SetSkipPreviewPoints(skip);
}

void ZDataBundleCurveFit::SetCallLimit(std::int32_t limit)
{
    m_worker->SetPatience(limit);
}

std::int32_t ZDataBundleCurveFit::GetCallLimit() const
{
    return m_worker->GetPatience();
}

std::int32_t ZDataBundleCurveFit::GetFitStatus() const
{
    return m_worker->GetStatus();
}

double ZDataBundleCurveFit::GetMeanSquareError() const
{
    return m_worker->GetMeanSquareError();
}

double ZDataBundleCurveFit::GetCorrelation() const
{
    return m_worker->GetCorrelation();
}

void ZDataBundleCurveFit::StopFit()
{
    m_worker->Cancel();
}

bool ZDataBundleCurveFit::IsFitting() const
{
    return m_worker->IsRunning();
}

void ZDataBundleCurveFit::StartFit()
{
    m_worker->Start();
}

ZData::IDataInfo* ZDataBundleCurveFit::GetFittedDataObject() const
{
    const ZData::IDataBundle2D* fitted = m_worker->GetBundle();
    return fitted ? fitted->GetInputDataSet(0) : nullptr;
}

void ZDataBundleCurveFit::OnCurveFitProgress(ZData::ZCurveFitUpdateCallbackArgs& args)
{
    // With run 4 current, a late report that carries run 3 ends here and raises nothing.
    if (args.Run != m_worker->GetRunNumber())
        return;
    // Tested before the arguments are filled, so a suppressed event or one without listeners costs
    // no further work.
    if (IsEventSuppressed() || CurveFitProgress.Count() == 0)
        return;
    ZData::ZCurveFitBundleProgressEventArgs progress;
    // The status is read from the worker now, while the value is the evaluation count carried by
    // the report.
    progress.Status = GetFitStatus();
    progress.Value = args.Evaluations;
    CurveFitProgress.Raise(*this, progress);
}

void ZDataBundleCurveFit::OnCurveFitFinished(ZData::ZCurveFitUpdateCallbackArgs& args)
{
    if (args.Run != m_worker->GetRunNumber())
        return;
    ZData::ZBundleDataChangedEventArgs changed;
    // The index range is a fixed 0 to 0 because there are no points to name. A listener has to
    // read the curve again through LookupDependentValue, as GetPoints refuses.
    changed.FirstIndex = 0;
    changed.LastIndex = 0;
    changed.PreviousLastIndex = GetLastIndex() - 1;
    changed.ChangeKind = ZData::ZBundleDataChangedEventArgs::AdapterOptionChanged;
    changed.RecordKind = 10;
    changed.RecordReason = 3;
    changed.Flag = false;
    RaiseBundleDataChanged(changed);
}

int ZDataBundleCurveFit::LookupDependentValue(const ZDataValue& x, ZDataValue& y)
{
    ZData::IDataCurveFitFunction* model = m_worker->GetFunction();
    if (!model) {
        y.Clear();
        return ZData::UndefinedResult;
    }
    const CurveFitParameters parameters = m_worker->GetParameters();
    const double fitted = model->Evaluate(x.ToDouble(), parameters);
    const double largest = std::numeric_limits<double>::max();
    // NaN needs its own test because it compares false with both limits, while an infinity fails
    // one of them. A model that overflows to +inf thus gives an empty y, yet the call still
    // returns NoError, so callers must check y as well as the code.
    if (std::isnan(fitted) || fitted > largest || fitted < -largest)
        y.Clear();
    else
        y = ZDataValue(fitted);
    return ZData::NoError;
}

int ZDataBundleCurveFit::GetPoints(int, int& count, std::vector<ZDataValue>& x,
                                   std::vector<ZDataValue>& y)
{
    // The outputs are emptied before the refusal, so a caller that ignores the code finds no stale
    // points.
    count = 0;
    x.clear();
    y.clear();
    return ZData::InvalidOperation;
}

int ZDataBundleCurveFit::GetLastPoint(ZDataValue& x, ZDataValue& y) const
{
    x.Clear();
    y.Clear();
    return ZData::InvalidOperation;
}

int ZDataBundleCurveFit::TakeScopeSnapshot(QUuid&, qint32, const QString&)
{
    return ZData::InvalidOperation;
}

void ZDataBundleCurveFit::GetInputStatsValues(ZDataStatsValues& values, int) const
{
    values = ZDataStatsValues();
}

int ZDataBundleCurveFit::GetInputStatsRange(int, ZDataValue& low, ZDataValue& high) const
{
    low.Clear();
    high.Clear();
    return ZData::InvalidOperation;
}

int ZDataBundleCurveFit::SetInputUnit(int, int)
{
    return ZData::InvalidOperation;
}

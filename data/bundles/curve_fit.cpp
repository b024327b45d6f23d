// The curve-fit worker: reading the usable points, the closed-form line, Levenberg-Marquardt
// on a private copy of the parameters, the standard errors and their sanity check, and the
// hand-back of the completions.
#include "data/bundles/curve_fit.h"

#include "platform/allocation_failure.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double Epsilon = 2.220446049250313e-16; // 2^-52
constexpr double kFitLargest = std::numeric_limits<double>::max();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double CorrelationTolerance = 1.1102230246251565e-15;
// Points whose residuals the model gives at a time; a cancel is noticed between runs.
constexpr int ResidualRun = 256;

} // namespace

double ZCurveFit::ErrorLimit(double value)
{
    // An infinite value cannot be scaled into [1, 10), and neither it nor NaN has an error worth
    // keeping: every error reaches a limit of 0.
    if (!std::isfinite(value))
        return 0.0;
    double v = std::fabs(value);
    double scale = 1.0;
    if (v >= Epsilon) {
        while (v < 1.0 - Epsilon) {
            v *= 10.0;
            scale /= 10.0;
        }
        while (v >= 10.0 - Epsilon) {
            v /= 10.0;
            scale *= 10.0;
        }
    }
    return scale * std::floor(v + Epsilon) * 10.0;
}

ZCurveFit::ZCurveFit(ZData::IDataBundleCurveFit* owner) : m_owner(owner)
{
    if (m_owner) {
        m_completion.Set(new ZThreadCompletionCallback<ZData::ZCurveFitUpdateCallbackArgs&>(
            m_owner, &ZData::IDataBundleCurveFit::OnCurveFitProgress));
        m_finish.Set(new ZThreadCompletionCallback<ZData::ZCurveFitUpdateCallbackArgs&>(
            m_owner, &ZData::IDataBundleCurveFit::OnCurveFitFinished));
    }
}

ZCurveFit::~ZCurveFit()
{
    StopAndWait();
    Unsubscribe(m_bundle);
    m_bundle = nullptr;
}

void ZCurveFit::StopAndWait()
{
    m_running.store(false);
    if (!isRunning() || wait(StopWaitMs))
        return;
    // The run checks the flag after every model evaluation, so it ends; its points and
    // parameters must stay put until it has.
    qWarning().noquote() << "ZCurveFit: the fit thread did not stop within 5000 ms; waiting for it";
    wait();
}

void ZCurveFit::SetBundle(ZData::IDataBundle2D* bundle)
{
    Unsubscribe(m_bundle);
    m_bundle = bundle;
    Subscribe(m_bundle);
}

void ZCurveFit::Subscribe(ZData::IDataBundle2D* bundle)
{
    if (!bundle)
        return;
    bundle->BundleDataChanged.AddDelegate(this, &ZCurveFit::OnBundleDataChanged);
    bundle->DataBundleDeleted.AddDelegate(this, &ZCurveFit::OnBundleDeleted);
    bundle->SelectionUpdated.AddDelegate(this, &ZCurveFit::OnSelectionUpdated);
    bundle->SelectionAdded.AddDelegate(this, &ZCurveFit::OnSelectionAdded);
    bundle->SelectionActivated.AddDelegate(this, &ZCurveFit::OnSelectionActivated);
    bundle->SelectionDeactivated.AddDelegate(this, &ZCurveFit::OnSelectionDeactivated);
    bundle->SelectionRemoved.AddDelegate(this, &ZCurveFit::OnSelectionRemoved);
    bundle->ErrorOptionsChanged.AddDelegate(this, &ZCurveFit::OnErrorOptionsChanged);
}

void ZCurveFit::Unsubscribe(ZData::IDataBundle2D* bundle)
{
    if (!bundle)
        return;
    bundle->BundleDataChanged.RemoveDelegate(this, &ZCurveFit::OnBundleDataChanged);
    bundle->DataBundleDeleted.RemoveDelegate(this, &ZCurveFit::OnBundleDeleted);
    bundle->SelectionUpdated.RemoveDelegate(this, &ZCurveFit::OnSelectionUpdated);
    bundle->SelectionAdded.RemoveDelegate(this, &ZCurveFit::OnSelectionAdded);
    bundle->SelectionActivated.RemoveDelegate(this, &ZCurveFit::OnSelectionActivated);
    bundle->SelectionDeactivated.RemoveDelegate(this, &ZCurveFit::OnSelectionDeactivated);
    bundle->SelectionRemoved.RemoveDelegate(this, &ZCurveFit::OnSelectionRemoved);
    bundle->ErrorOptionsChanged.RemoveDelegate(this, &ZCurveFit::OnErrorOptionsChanged);
}

void ZCurveFit::SetFunction(ZData::IDataCurveFitFunction* model)
{
    QMutexLocker runLock(&m_runLock);
    m_model = model;
    QMutexLocker lock(&m_parameterLock);
    UpdateLineFlags();
}

void ZCurveFit::UpdateLineFlags()
{
    m_isLine = m_model && m_model->GetType() == CurveFitPolynomial && m_given.size() == 2;
    m_bothFree = m_isLine && !m_given[0].fixed && !m_given[1].fixed;
}

CurveFitParameters ZCurveFit::GetParameters() const
{
    QMutexLocker lock(&m_parameterLock);
    return m_parameters;
}

void ZCurveFit::SetParameters(const CurveFitParameters& parameters)
{
    StopAndWait();
    QMutexLocker lock(&m_parameterLock);
    m_parameters = parameters;
    m_given = parameters;
    UpdateLineFlags();
}

void ZCurveFit::SetParametersAndStatus(const CurveFitParameters& parameters, std::int32_t status,
                                      double meanSquareError, double correlation)
{
    StopAndWait();
    QMutexLocker lock(&m_parameterLock);
    m_parameters = parameters;
    QMutexLocker state(&m_stateLock);
    m_status = status;
    m_meanSquareError = meanSquareError;
    m_correlation = correlation;
}

std::int32_t ZCurveFit::GetStatus() const
{
    QMutexLocker lock(&m_stateLock);
    return m_status;
}

double ZCurveFit::GetMeanSquareError() const
{
    QMutexLocker lock(&m_stateLock);
    return m_meanSquareError;
}

double ZCurveFit::GetCorrelation() const
{
    QMutexLocker lock(&m_stateLock);
    return m_correlation;
}

void ZCurveFit::Start()
{
    // Whether or not the flag is still set, a run may still be reading the points.
    StopAndWait();
    // A start supersedes every report still on its way, also when nothing can be fitted now:
    // those reports would speak of the parameters and status the start replaced.
    m_plan.number = m_runNumber.fetch_add(1) + 1;
    if (!m_model)
        return;
    // Without its bundle (it went while the fit stayed) the start has no points to read: it ends
    // as such a start does, finding no curve. The fit before's outcome must not stay in place
    // with the parameters given since, and nothing else would end what users show as running.
    if (!m_bundle) {
        FinishEarly(CurveFitImproperInput);
        return;
    }

    m_running.store(true);
    {
        QMutexLocker lock(&m_stateLock);
        m_status = CurveFitRunning;
        m_correlation = 0.0;
    }
    {
        QMutexLocker lock(&m_parameterLock);
        const std::size_t count = std::min(m_parameters.size(), m_given.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (m_parameters[i].guess)
                m_parameters[i] = m_given[i];
        }
    }

    m_stats.xMax = m_stats.yMax = -kFitLargest;
    m_stats.xMin = m_stats.yMin = kFitLargest;
    m_stats.meanX = m_stats.meanY = m_stats.sdX = 0.0;
    m_smallestSigma = kFitLargest;

    m_plan.model = m_model;
    m_plan.parameterCount = m_model->GetParameterCount();
    m_plan.isLine = m_isLine;
    m_plan.closedForm = m_isLine && m_bothFree;
    m_plan.weighted = m_isLine && m_model->IsWeighted();
    const unsigned type = m_model->GetType();
    m_plan.countMayChange = type >= CurveFitTypeCount || type == CurveFitPolynomial ||
                            type == CurveFitSine || type == CurveFitUser;

    if (!ReadPoints()) {
        FinishEarly(CurveFitImproperInput);
        return;
    }
    ApplyInitialGuesses();
    start(QThread::InheritPriority);
}

bool ZCurveFit::UseSelection() const
{
    if (m_bundle->GetInputCount() < 2)
        return false;
    if (m_bundle->GetSelectionCount(0) <= 0 && m_bundle->GetSelectionCount(1) <= 0)
        return false;
    std::vector<ZSelection> selections;
    m_bundle->GetSelections(selections, 0);
    const ZSelection first0 = selections.empty() ? ZSelection() : selections.front();
    selections.clear();
    m_bundle->GetSelections(selections, 1);
    const ZSelection first1 = selections.empty() ? ZSelection() : selections.front();
    return (!first0.IsEmpty() || !first1.IsEmpty()) && first1.Active;
}

bool ZCurveFit::ReadPoints()
{
    const int n = std::max(m_bundle->GetCount(), 0);
    const bool useSelection = UseSelection();
    const bool weighted = m_plan.weighted;
    m_pointCount = 0;
    m_x.resize(static_cast<std::size_t>(n));
    m_y.resize(static_cast<std::size_t>(n));
    m_sigma.resize(weighted ? static_cast<std::size_t>(n) : 0);

    const double xOffset =
        m_bundle->IsInputDateTimeSource(0) ? m_bundle->GetInputTimeOffset(0) : 0.0;
    const double yOffset =
        m_bundle->IsInputDateTimeSource(1) ? m_bundle->GetInputTimeOffset(1) : 0.0;
    const std::uint32_t ignored = m_skipPreviewPoints ? ZDataValue::PreviewFlag : 0u;

    std::vector<ZDataValue> xs;
    std::vector<ZDataValue> ys;
    double sumX = 0.0;
    double sumY = 0.0;
    int first = 0;
    while (first < n) {
        const int length = std::min(n - first, BlockLength);
        int count = length;
        if (m_bundle->GetPoints(first, count, xs, ys) != 0 ||
            static_cast<int>(xs.size()) != length || static_cast<int>(ys.size()) != length)
            return false;
        for (int i = 0; i < length; ++i) {
            const ZDataValue& xv = xs[i];
            const ZDataValue& yv = ys[i];
            const std::uint32_t flags = xv.header | yv.header;
            if (flags & ignored)
                continue;
            if (xv.IsEmpty() || yv.IsEmpty())
                continue;
            const double x = xv.ToDouble() - xOffset;
            const double y = yv.ToDouble() - yOffset;
            if (!IsUsableNumber(x) || !IsUsableNumber(y))
                continue;
            if (flags & ZDataValue::ExcludedFlag)
                continue;
            if (useSelection && !(flags & ZDataValue::SelectedFlag))
                continue;

            m_x[m_pointCount] = x;
            m_y[m_pointCount] = y;
            if (weighted) {
                double sigma = m_bundle->GetInputErrorAt(1, first + i, 0);
                if (!IsUsableNumber(sigma))
                    sigma = 0.0;
                m_sigma[m_pointCount] = sigma;
                if (sigma != 0.0 && sigma < m_smallestSigma)
                    m_smallestSigma = sigma;
            }
            m_stats.xMax = std::max(m_stats.xMax, x);
            m_stats.xMin = std::min(m_stats.xMin, x);
            m_stats.yMax = std::max(m_stats.yMax, y);
            m_stats.yMin = std::min(m_stats.yMin, y);
            sumX += x;
            sumY += y;
            ++m_pointCount;
        }
        first += length;
    }

    if (m_pointCount > 0) {
        m_stats.meanX = sumX / m_pointCount;
        m_stats.meanY = sumY / m_pointCount;
        m_stats.midY = (m_stats.yMax - m_stats.yMin) * 0.5 + m_stats.yMin;
        const unsigned type = m_model->GetType();
        if ((type == CurveFitGaussian || type == CurveFitGaussianNormalized) && m_pointCount >= 2) {
            double sum = 0.0;
            for (std::uint32_t i = 0; i < m_pointCount; ++i)
                sum += (m_x[i] - m_stats.meanX) * (m_x[i] - m_stats.meanX);
            m_stats.sdX = std::sqrt(sum / (m_pointCount - 1));
        }
    }
    return true;
}

void ZCurveFit::FinishEarly(std::int32_t status)
{
    ReleasePoints();
    {
        QMutexLocker lock(&m_stateLock);
        m_running.store(false);
        m_status = status;
    }
    DeliverFinished();
}

void ZCurveFit::ApplyInitialGuesses()
{
    CurveFitSamples samples;
    samples.x = m_x.data();
    samples.y = m_y.data();
    samples.count = m_pointCount;
    samples.xMin = m_stats.xMin;
    samples.xMax = m_stats.xMax;
    samples.yMin = m_stats.yMin;
    samples.yMax = m_stats.yMax;
    samples.meanX = m_stats.meanX;
    samples.meanY = m_stats.meanY;
    samples.midY = m_stats.midY;
    samples.sdX = m_stats.sdX;
    QMutexLocker lock(&m_parameterLock);
    ::ApplyInitialGuesses(m_model->GetType(), samples, m_parameters);
}

void ZCurveFit::ReleasePoints()
{
    std::vector<double>().swap(m_x);
    std::vector<double>().swap(m_y);
    std::vector<double>().swap(m_sigma);
    m_pointCount = 0;
}

void ZCurveFit::run()
{
    bool fitted = false;
    int evaluations = 0;
    const bool ran =
        Platform::RunReportingAllocationFailure("a curve fit", [&] { fitted = Fit(evaluations); });
    if (!ran) {
        // Out of memory: the points go, the fit ends as one whose points could not be read.
        QMutexLocker runLock(&m_runLock);
        ReleasePoints();
        QMutexLocker lock(&m_stateLock);
        m_running.store(false);
        m_status = CurveFitImproperInput;
        fitted = false;
    }
    // Telling of the end needs memory too; where there is none left the failure is reported and
    // the thread still ends.
    Platform::RunReportingAllocationFailure("a curve fit", [&] {
        if (fitted)
            DeliverProgress(evaluations);
        DeliverFinished();
    });
}

bool ZCurveFit::Fit(int& evaluations)
{
    bool fitted = false;
    {
        QMutexLocker runLock(&m_runLock);
        {
            QMutexLocker lock(&m_parameterLock);
            m_work = m_parameters;
        }
        // A model exchanged since the start, or one that no longer has the parameters the run
        // was given, is not fitted.
        if (!m_plan.model || m_plan.model != m_model || m_work.size() != m_plan.parameterCount ||
            !ModelStillMatches()) {
            // Nothing to fit: the status stays "running", only the end is announced.
            ReleasePoints();
            m_running.store(false);
        } else {
            fitted = true;
            m_free.clear();
            for (std::size_t i = 0; i < m_work.size(); ++i) {
                if (!m_work[i].fixed)
                    m_free.push_back(static_cast<int>(i));
            }
            std::int32_t status = CurveFitRunning;
            double correlation = 0.0;
            const bool closedForm = m_plan.closedForm;
            if (closedForm)
                FitLine(status, correlation);
            else
                FitLevenbergMarquardt(status, evaluations);
            // A minimisation that ends on parameters that are no finite numbers found no curve,
            // whatever its outcome says.
            if (ZData::FitFoundCurve(status) &&
                std::any_of(m_work.begin(), m_work.end(), [](const CurveFitParameter& p) {
                    return !std::isfinite(p.value);
                }))
                status = CurveFitImproperInput;

            double sse = 0.0;
            unsigned k = 0;
            double residuals[ResidualRun];
            for (std::uint32_t first = 0; first < m_pointCount; first += ResidualRun) {
                if (!m_running.load(std::memory_order_relaxed) || !ModelStillMatches())
                    break;
                const int length = static_cast<int>(
                    std::min<std::uint32_t>(ResidualRun, m_pointCount - first));
                m_plan.model->Residuals(m_x.data() + first, m_y.data() + first, length, m_work,
                                        residuals);
                for (int i = 0; i < length; ++i)
                    sse += residuals[i] * residuals[i];
                k += static_cast<unsigned>(length);
            }
            ScaleAndCheckErrors(sse, k, !closedForm);
            {
                QMutexLocker lock(&m_parameterLock);
                m_parameters = m_work;
            }
            ReleasePoints();
            QMutexLocker lock(&m_stateLock);
            m_running.store(false);
            m_status = m_free.empty() ? CurveFitNoFreeParameter : status;
            m_meanSquareError = k > 0 ? sse / k : NaN;
            m_correlation = correlation;
        }
    }
    return fitted;
}

void ZCurveFit::FitLevenbergMarquardt(std::int32_t& status, int& evaluations)
{
    std::vector<double> values;
    for (int index : m_free)
        values.push_back(m_work[index].value);
    LmControl control;
    control.patience = m_patience;
    std::vector<double> rawErrors;
    const LmStatus result = Minimize(static_cast<int>(m_free.size()), values.data(),
                                     static_cast<int>(m_pointCount), control, rawErrors);
    for (std::size_t j = 0; j < m_free.size(); ++j) {
        m_work[m_free[j]].value = values[j];
        m_work[m_free[j]].error = rawErrors[j];
    }
    evaluations = result.evaluations;
    status = result.outcome;
}

bool ZCurveFit::ModelStillMatches() const
{
    return !m_plan.countMayChange || m_plan.model->GetParameterCount() == m_plan.parameterCount;
}

void ZCurveFit::evaluate(const double* parameters, int dataCount, double* residuals, int& stop)
{
    for (std::size_t j = 0; j < m_free.size(); ++j)
        m_work[m_free[j]].value = parameters[j];
    // Held in locals: the model's calls could change any member as far as the compiler knows,
    // which would reload each of them on every point.
    const ZData::IDataCurveFitFunction& model = *m_plan.model;
    const unsigned parameterCount = m_plan.parameterCount;
    const bool countMayChange = m_plan.countMayChange;
    const CurveFitParameters& work = m_work;
    const double* x = m_x.data();
    const double* y = m_y.data();
    // A run of points at a time: the model answers a run from one loop, and a cancel, or a model
    // that changed under the run, breaks the minimisation off between runs.
    for (int first = 0; first < dataCount; first += ResidualRun) {
        if (!m_running.load(std::memory_order_relaxed) ||
            (countMayChange && model.GetParameterCount() != parameterCount)) {
            stop = -1;
            return;
        }
        const int length = std::min(ResidualRun, dataCount - first);
        model.Residuals(x + first, y + first, length, work, residuals + first);
    }
}

void ZCurveFit::FitLine(std::int32_t& status, double& correlation)
{
    const bool weighted = m_plan.weighted;
    const std::uint32_t n = m_pointCount;
    double replacement = 2.220446049250313e-16;
    if (m_smallestSigma != kFitLargest)
        replacement = m_smallestSigma / 1000.0;

    double s = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        double w = 1.0;
        if (weighted) {
            const double sigma = m_sigma[i] != 0.0 ? m_sigma[i] : replacement;
            w = 1.0 / (sigma * sigma);
        }
        const double x = m_x[i];
        const double y = m_y[i];
        s += w;
        sx += w * x;
        sy += w * y;
        sxx += w * x * x;
        syy += w * y * y;
        sxy += w * x * y;
    }
    if (!weighted)
        s = n;
    double v = 0.0;
    for (std::uint32_t i = 0; i < n; ++i)
        v += (m_x[i] - sx / n) * (m_x[i] - sx / n);
    const double delta = s * sxx - sx * sx;
    // Points that all lie at one x give no line. Their sums need not cancel to exactly 0: three
    // standards typed as 0.3 leave a delta of 2.2e-16, and a "line" of any slope would follow.
    bool oneX = true;
    for (std::uint32_t i = 1; i < n && oneX; ++i)
        oneX = m_x[i] == m_x[0];

    double p0 = 0.0;
    double p1 = 0.0;
    if (n < 2 || delta == 0.0 || oneX) {
        status = CurveFitImproperInput;
    } else {
        status = CurveFitSolved;
        p0 = (sy * sxx - sx * sxy) / delta;
        p1 = (s * sxy - sx * sy) / delta;
        // Points far from zero (x near the largest numbers) take the sums past what a double
        // holds: they give no line, as points too few to tell one do.
        if (!std::isfinite(p0) || !std::isfinite(p1)) {
            status = CurveFitImproperInput;
            p0 = p1 = 0.0;
        }
    }

    correlation = 0.0;
    if (n >= 2) {
        const double a = s * sxx - sx * sx;
        const double b = s * syy - sy * sy;
        const double d = std::sqrt(a * b);
        if (d == 0.0 || v == 0.0 || std::fabs(a) <= CorrelationTolerance ||
            std::fabs(b) <= CorrelationTolerance)
            correlation = p1 >= 0.0 ? 1.0 : -1.0;
        else
            correlation = (s * sxy - sx * sy) / d;
    }

    double e0 = 0.0;
    double e1 = 0.0;
    if (n > 2) {
        if (weighted) {
            e1 = std::sqrt(s / delta);
            e0 = std::sqrt(sxx / delta);
        } else {
            double residuals = 0.0;
            for (std::uint32_t i = 0; i < n; ++i) {
                const double r = m_y[i] - p0 - p1 * m_x[i];
                residuals += r * r;
            }
            const double spread = std::sqrt(residuals / (n - 2));
            e1 = std::sqrt(n / delta) * spread;
            e0 = std::sqrt(sxx / delta) * spread;
        }
    }
    m_work[0].value = p0;
    m_work[0].error = e0;
    m_work[1].value = p1;
    m_work[1].error = e1;
}

void ZCurveFit::ScaleAndCheckErrors(double sse, unsigned k, bool scale)
{
    if (scale) {
        // With no more points than free parameters the scatter is unknown.
        const long long freedom = static_cast<long long>(k) - static_cast<long long>(m_free.size());
        const double spread = freedom > 0 ? std::sqrt(sse / freedom) : NaN;
        for (CurveFitParameter& record : m_work)
            record.error *= spread;
    }
    if (sse == 0.0)
        return;
    for (const CurveFitParameter& record : m_work) {
        bool reject = std::isnan(record.error);
        if (!reject && !record.fixed) {
            // An error counts as 0 only next to its own value: a parameter of a small unit (the
            // x² term of x in the thousands) has an error far below 2^-52 that is still exact.
            const double error = std::fabs(record.error);
            const bool zero = error == 0.0 || error <= Epsilon * std::fabs(record.value);
            reject = zero || FuzzyCompare(error, ErrorLimit(record.value), Epsilon) >= 0;
        }
        if (reject) {
            for (CurveFitParameter& r : m_work)
                r.error = NaN;
            return;
        }
    }
}

void ZCurveFit::DeliverProgress(int evaluations)
{
    ZData::ZCurveFitUpdateCallbackArgs args;
    args.Run = m_plan.number;
    args.Evaluations = evaluations;
    m_completion.Call(args);
}

void ZCurveFit::DeliverFinished()
{
    ZData::ZCurveFitUpdateCallbackArgs args;
    args.Run = m_plan.number;
    m_finish.Call(args);
}

void ZCurveFit::OnBundleDataChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&)
{
    Start();
}

void ZCurveFit::OnBundleDeleted(ZData::IDataBundle&, ZData::ZDataBundleDeletedEventArgs&)
{
    StopAndWait();
    Unsubscribe(m_bundle);
    m_bundle = nullptr;
}

void ZCurveFit::OnSelectionUpdated(ZData::IDataBundle&, ZData::ZSelectionUpdatedEventArgs&)
{
    Start();
}

void ZCurveFit::OnSelectionAdded(ZData::IDataBundle&, ZData::ZSelectionEventArgs&) {}

void ZCurveFit::OnSelectionActivated(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs&)
{
    if (m_bundle && sender.GetBundleId() == m_bundle->GetBundleId() && m_bundle->HasSelections())
        Start();
}

void ZCurveFit::OnSelectionDeactivated(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs&)
{
    if (m_bundle && sender.GetBundleId() == m_bundle->GetBundleId())
        Start();
}

void ZCurveFit::OnSelectionRemoved(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs&)
{
    if (m_bundle && sender.GetBundleId() == m_bundle->GetBundleId())
        Start();
}

void ZCurveFit::OnErrorOptionsChanged(ZData::IDataBundle&, ZData::ZErrorOptionsChangedEventArgs&)
{
    if (m_isLine && m_model && m_model->IsWeighted())
        Start();
}

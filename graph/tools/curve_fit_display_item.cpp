// The curve-fit display item: making it with its fit bundle and fit line, following the input
// bundle and the fit's progress, the results and status, running the fit, and the number formats
// and users. Its type and terms, user formula, parameters and fit line's look have files of
// their own.
#include "graph/tools/curve_fit_display_item.h"

#include "data/bundles/data_bundle.h"
#include "data/bundles/selection.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_repository.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_owner.h"
#include "graph/framework/render/continuous_data_renderer.h"
#include "graph/framework/render/renderer_owner.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Decides which line class the constructor makes: these three types get a ZLinearCurveFitRenderer,
// the others, none included, a ZCurveFitRenderer.
bool CurveFitUsesLinearLine(int type)
{
    return type == CurveFitDisplayProportional || type == CurveFitDisplayLinear ||
           type == CurveFitDisplayWeightedLinear;
}

} // namespace

// Builds in a fixed order: the fit bundle first, because the fit line is given it; then the line;
// then the type; then the line's colour and symbol; and the fit last, once there is something to
// show it. Without a renderer owner, plot area or y axis there is no line, and then no fit is
// started here either.
ZCurveFitDisplayItem::ZCurveFitDisplayItem(QGraphicsItem* parent, ZData::IDataBundle* inputBundle,
                                           ZTwoDimensionDataRender* dataRenderer,
                                           ITwoDimensionDataRendererOwner* rendererOwner,
                                           ICurveFitDisplayItemOwner* itemOwner,
                                           IRenderSetPlotArea* plotArea, ZLinearAxis* yAxis,
                                           int type, bool loading)
    : QGraphicsWidget(parent), m_loading(loading), m_inputBundle(inputBundle),
      m_dataRenderer(dataRenderer), m_rendererOwner(rendererOwner), m_itemOwner(itemOwner)
{
    setFocusPolicy(Qt::NoFocus);
    if (m_inputBundle)
        SubscribeToInputBundle();

    // Without a repository, or when the cast fails, the fit bundle stays null. The item still
    // works as a shell: the other methods check the pointer before they use it.
    ZDataRepository* repository = ZDataRepository::Instance();
    m_curveFitBundle =
        repository
            ? dynamic_cast<ZData::IDataBundleCurveFit*>(repository->CreateDataBundleCurveFit(this))
            : nullptr;
    if (m_curveFitBundle) {
        // The cast gives null for a missing input bundle as well as for one that is not
        // two-dimensional, so the fit bundle can be handed null here.
        m_curveFitBundle->SetFittedBundle(dynamic_cast<ZData::IDataBundle2D*>(m_inputBundle));
        using Self = ZCurveFitDisplayItem;
        // Both handlers are attached before the StartFit further down, so that even a fit that
        // ends at once is heard. The destructor takes off the same two.
        m_curveFitBundle->BundleDataChanged.AddDelegate(this, &Self::OnFitDataChanged);
        m_curveFitBundle->CurveFitProgress.AddDelegate(this, &Self::OnFitProgress);
        const QString independent = m_curveFitBundle->GetFittedSourceName();
        m_independentSymbol = independent.isEmpty() ? GetDefaultIndependentSymbol() : independent;
        m_expressionSymbol = independent.isEmpty() ? GetDefaultExpressionSymbol() : independent;
    }

    if (rendererOwner && plotArea && yAxis) {
        if (CurveFitUsesLinearLine(type))
            m_renderer = new ZLinearCurveFitRenderer(parent, this, m_curveFitBundle, rendererOwner,
                                                     plotArea, yAxis);
        else
            m_renderer = new ZCurveFitRenderer(parent, this, m_curveFitBundle, rendererOwner,
                                               plotArea, yAxis);
    }

    SetCurveFitType(type);

    if (m_renderer) {
        // The line starts in the colour and symbol of the dependent data; OnDependentSymbolChanged
        // keeps both in step afterwards.
        if (ZData::IDataInfo* info = DependentInfo()) {
            m_renderer->BaseColor = QColor::fromRgb(info->GetColor());
            m_renderer->OnBaseColorChanged();
            if (ZDataSymbol* symbol = info->GetDataSymbol())
                m_renderer->SetDataSymbol(*symbol);
        }
        m_renderer->setVisible(true);
        if (m_itemOwner)
            m_itemOwner->CurveFitItemNotice2(this, 1);
        // While loading, no fit is started here, so restoring an item does not set off a
        // calculation by itself. The fit bundle is started directly, not through StartCurveFit, so
        // CurveFitStarted is not raised for this first fit.
        if (!m_loading && m_curveFitBundle)
            m_curveFitBundle->StartFit();
    }

    // Comes after SetCurveFitType and overwrites all four formatters, so a format set earlier in
    // construction would be lost.
    SetFormatterDefaults();
    // Cleared last, so that everything called during construction still sees whether the item is
    // being loaded.
    m_loading = false;
}

// Takes things apart in the reverse spirit of the constructor: events from the input off first,
// then the owner is told while line and fit bundle still exist, then the fit is stopped, the line
// deleted and the users told. The fit function is released at the very end, after the bundle has
// let go of it.
ZCurveFitDisplayItem::~ZCurveFitDisplayItem()
{
    // This leaves the deletion handler attached on purpose, so the next statement has to remove
    // it. If the bundle has already gone, OnInputBundleDeleted has cleared the pointer and both
    // steps do nothing.
    UnsubscribeFromInputBundle();
    if (m_inputBundle)
        m_inputBundle->DataBundleDeleted.RemoveDelegate(
            this, &ZCurveFitDisplayItem::OnInputBundleDeleted);
    if (m_itemOwner)
        m_itemOwner->CurveFitItemNotice4(this, 0);
    if (m_curveFitBundle) {
        // The fit is stopped before its function is taken away, and the function is detached from
        // the bundle before m_function destroys it below; in another order the bundle could be
        // left with a pointer to a deleted function.
        m_curveFitBundle->StopFit();
        m_curveFitBundle->SetFitFunction(nullptr);
        using Self = ZCurveFitDisplayItem;
        m_curveFitBundle->BundleDataChanged.RemoveDelegate(this, &Self::OnFitDataChanged);
        m_curveFitBundle->CurveFitProgress.RemoveDelegate(this, &Self::OnFitProgress);
    }
    // The line hands the fit bundle back to the repository and forgets this item.
    delete m_renderer;
    // Cleared before the users are called: one that asks the item for its curve anchor from the
    // callback gets (0, 0) instead of a read through a deleted line.
    m_renderer = nullptr;
    // A copy is walked because a user may answer by calling RemoveCurveFitUser, which changes
    // m_users.
    const QList<ICurveFitUser*> users = m_users;
    for (ICurveFitUser* user : users)
        user->OnCurveFitControlsDeleted();
    m_users.clear();
    m_userFunction = nullptr;
    m_function.reset();
}

// --- Input bundle events
// --------------------------------------------------------------------------

ZData::IDataInfo* ZCurveFitDisplayItem::DependentInfo() const
{
    // Input 1 is the dependent data and input 0 the independent, here and in the rest of the item.
    return m_inputBundle ? m_inputBundle->GetInputDataSet(1) : nullptr;
}

// Each handler added here needs its counterpart in UnsubscribeFromInputBundle, except the deletion
// handler, which the destructor removes. A handler left behind would be called on an item that no
// longer exists.
void ZCurveFitDisplayItem::SubscribeToInputBundle()
{
    if (!m_inputBundle)
        return;
    using Self = ZCurveFitDisplayItem;
    m_inputBundle->SelectionAdded.AddDelegate(this, &Self::OnInputSelectionChanged);
    m_inputBundle->SelectionUpdated.AddDelegate(this, &Self::OnInputSelectionUpdated);
    m_inputBundle->SelectionActivated.AddDelegate(this, &Self::OnInputSelectionChanged);
    m_inputBundle->SelectionDeactivated.AddDelegate(this, &Self::OnInputSelectionChanged);
    m_inputBundle->SelectionRemoved.AddDelegate(this, &Self::OnInputSelectionChanged);
    m_inputBundle->InputDataSourceChanged.AddDelegate(this, &Self::OnInputDataSourceChanged);
    m_inputBundle->DataBundleDeleted.AddDelegate(this, &Self::OnInputBundleDeleted);
    // The symbol event belongs to the data set, not to the bundle, so it is attached separately
    // and only if there is a dependent data set.
    if (ZData::IDataInfo* info = DependentInfo())
        info->DataSymbolChanged.AddDelegate(this, &Self::OnDependentSymbolChanged);
}

// The deletion handler stays while the item lives, hidden or not: without it a hidden fit would
// keep a pointer to a bundle that is gone.
void ZCurveFitDisplayItem::UnsubscribeFromInputBundle()
{
    if (!m_inputBundle)
        return;
    using Self = ZCurveFitDisplayItem;
    m_inputBundle->SelectionAdded.RemoveDelegate(this, &Self::OnInputSelectionChanged);
    m_inputBundle->SelectionUpdated.RemoveDelegate(this, &Self::OnInputSelectionUpdated);
    m_inputBundle->SelectionActivated.RemoveDelegate(this, &Self::OnInputSelectionChanged);
    m_inputBundle->SelectionDeactivated.RemoveDelegate(this, &Self::OnInputSelectionChanged);
    m_inputBundle->SelectionRemoved.RemoveDelegate(this, &Self::OnInputSelectionChanged);
    m_inputBundle->InputDataSourceChanged.RemoveDelegate(this, &Self::OnInputDataSourceChanged);
    if (ZData::IDataInfo* info = DependentInfo())
        info->DataSymbolChanged.RemoveDelegate(this, &Self::OnDependentSymbolChanged);
}

void ZCurveFitDisplayItem::OnInputSelectionChanged(ZData::IDataBundle&, ZData::ZSelectionEventArgs&)
{
    // The worker refits by itself; until its outcome arrives the fit reads as running.
    m_status = CurveFitDisplayInProgress;
}

void ZCurveFitDisplayItem::OnInputSelectionUpdated(ZData::IDataBundle&,
                                                   ZData::ZSelectionUpdatedEventArgs&)
{
    // As for the other selection events: the old outcome no longer fits the selection.
    // OnFitProgress or OnFitDataChanged replaces this status when the refit ends.
    m_status = CurveFitDisplayInProgress;
}

void ZCurveFitDisplayItem::OnInputDataSourceChanged(ZData::IDataBundle&,
                                                    ZData::ZInputDataSourceChangedEventArgs&)
{
}

void ZCurveFitDisplayItem::OnInputBundleDeleted(ZData::IDataBundle&,
                                                ZData::ZDataBundleDeletedEventArgs&)
{
    // From here on each use of the input bundle finds null and falls back: no dependent data, a
    // time offset of 0, and nothing to unsubscribe from in the destructor.
    m_inputBundle = nullptr;
}

void ZCurveFitDisplayItem::OnDependentSymbolChanged(ZData::IDataInfo*,
                                                    ZData::ZDataSymbolChangedEventArgs& args)
{
    if (m_renderer) {
        // The colour is set before OnBaseColorChanged, which tells the line of a value already in
        // place.
        m_renderer->BaseColor = QColor::fromRgb(args.newSymbol.Color());
        m_renderer->OnBaseColorChanged();
        m_renderer->SetDataSymbol(args.newSymbol);
    }
    update();
}

// --- Fit bundle events
// ----------------------------------------------------------------------------

void ZCurveFitDisplayItem::OnFitDataChanged(ZData::IDataBundle&,
                                            ZData::ZBundleDataChangedEventArgs&)
{
    // Parameters and results are taken over only when no fit is running, so that figures of an
    // unfinished fit are not marked as current. The status, the users' notice and the repaint
    // below happen in either case.
    if (m_curveFitBundle && !m_curveFitBundle->IsFitting()) {
        m_fittedParameters = m_curveFitBundle->GetParameters();
        UpdateResults();
        m_resultsCurrent = true;
        // A fit that ended before it fitted (no points to read, no memory left) announces only
        // its end; the status it ended with is shown, not "in progress" with nothing running.
        const std::int32_t ended = m_curveFitBundle->GetFitStatus();
        // Only "in progress" is replaced. An outcome that OnFitProgress has already stored stays
        // as it was reported.
        if (m_status == CurveFitDisplayInProgress && ended != CurveFitDisplayInProgress)
            m_status = ended;
    }
    OnCurveFitStatus(m_status);
    NotifyCurveFitUsers();
    update();
}

void ZCurveFitDisplayItem::OnFitProgress(ZData::IDataBundleCurveFit&,
                                         ZData::ZCurveFitBundleProgressEventArgs& args)
{
    // A fit reports once it has ended: a report that arrives while one runs is of a fit before
    // it, and its status would be shown with the running fit's starting values.
    if (IsCurveFitRunning())
        return;
    m_status = args.Status;
    // The count rises with each report accepted, even if the reported value does not: from 3, a
    // value of 5 gives 5; a following value of 2 gives 6.
    m_progressCount = args.Value > m_progressCount ? args.Value : m_progressCount + 1;
    OnCurveFitStatus(m_status);
    update();
}

// Fills the result table by position, in an order that depends on the type: correlation, mean
// squared error and its root for the two linear types with a correlation; mean squared error and
// its root for the others. ResultFigures reads by the same positions, so the two must change
// together.
void ZCurveFitDisplayItem::UpdateResults()
{
    if (!m_curveFitBundle)
        return;
    const double meanSquaredError = m_curveFitBundle->GetMeanSquareError();
    QVector<double> values;
    // The proportional type is drawn with the linear line but has no correlation, so it falls to
    // the second branch. A mean squared error of 0.04 then gives the entries 0.04 and 0.2.
    if (m_type == CurveFitDisplayLinear || m_type == CurveFitDisplayWeightedLinear)
        values = {m_curveFitBundle->GetCorrelation(), meanSquaredError,
                  std::sqrt(meanSquaredError)};
    else if (m_type != CurveFitDisplayNone && m_type >= 0 && m_type <= CurveFitDisplayTypeLast)
        values = {meanSquaredError, std::sqrt(meanSquaredError)};
    // Bounded by both sizes: a table with fewer entries than there are values is filled as far as
    // it goes, and one with no values, as for the type none, is left untouched.
    for (int i = 0; i < values.size() && i < m_results.size(); ++i) {
        m_results[i].value = values.at(i);
        m_results[i].valid = true;
    }
}

void ZCurveFitDisplayItem::ResultFigures(double& meanSquaredError, double& correlation) const
{
    // These defaults are what the caller gets when an entry is absent or not yet valid:
    // not-a-number for the error, 0 for the correlation. Types without a correlation also leave it
    // at 0.
    meanSquaredError = std::numeric_limits<double>::quiet_NaN();
    correlation = 0.0;
    const auto figure = [this](int index, double& value) {
        if (IsValidResultIndex(index) && m_results.at(index).valid)
            value = m_results.at(index).value;
    };
    if (m_type == CurveFitDisplayLinear || m_type == CurveFitDisplayWeightedLinear) {
        figure(0, correlation);
        figure(1, meanSquaredError);
    } else if (m_type != CurveFitDisplayNone && m_type >= 0 && m_type <= CurveFitDisplayTypeLast) {
        figure(0, meanSquaredError);
    }
}

// --- Status and results
// ---------------------------------------------------------------------------

bool ZCurveFitDisplayItem::IsCurveFitSuccessful() const
{
    return ZData::FitFoundCurve(m_status);
}

QString ZCurveFitDisplayItem::GetStatusText() const
{
    return StatusText(m_status);
}

bool ZCurveFitDisplayItem::IsUserExpressionError() const
{
    return m_status == CurveFitDisplayErrorUser;
}

double ZCurveFitDisplayItem::GetResultValue(int index) const
{
    // A 0.0 can be a real result or a wrong index, and an entry reset by StartCurveFit holds no
    // result at all; IsResultValid tells these apart.
    return IsValidResultIndex(index) ? m_results.at(index).value : 0.0;
}

bool ZCurveFitDisplayItem::IsResultValid(int index) const
{
    return IsValidResultIndex(index) && m_results.at(index).valid;
}

bool ZCurveFitDisplayItem::SetResultName(int index, const QString& text)
{
    if (!IsValidResultIndex(index))
        return false;
    m_results[index].name = text;
    return true;
}

QString ZCurveFitDisplayItem::GetResultName(int index) const
{
    return IsValidResultIndex(index) ? m_results.at(index).name : QString();
}

bool ZCurveFitDisplayItem::SetResultAbbreviation(int index, const QString& text)
{
    if (!IsValidResultIndex(index))
        return false;
    m_results[index].abbreviation = text;
    return true;
}

QString ZCurveFitDisplayItem::GetResultAbbreviation(int index) const
{
    return IsValidResultIndex(index) ? m_results.at(index).abbreviation : QString();
}

// --- Running the fit
// ------------------------------------------------------------------------------

bool ZCurveFitDisplayItem::IsSkippingMarkedPoints() const
{
    return m_curveFitBundle && m_curveFitBundle->GetSkipFlaggedPoints();
}

void ZCurveFitDisplayItem::SetSkipMarkedPoints(bool skip)
{
    if (m_curveFitBundle)
        m_curveFitBundle->SetSkipFlaggedPoints(skip);
}

bool ZCurveFitDisplayItem::IsCurveFitRunning() const
{
    return m_curveFitBundle && m_curveFitBundle->IsFitting();
}

// Starts a fit from the current parameters and marks the earlier results as out of date. Status
// and results are reset before the bundle starts: a fit that ended at once would otherwise have
// its outcome overwritten by the reset.
void ZCurveFitDisplayItem::StartCurveFit()
{
    m_resultsCurrent = false;
    m_status = CurveFitDisplayInProgress;
    // Until the fit ends, the fitted parameters read as the starting values; OnFitDataChanged then
    // replaces them with the bundle's.
    m_fittedParameters = m_parameters;
    for (CurveFitResultEntry& entry : m_results) {
        entry.value = 7.77;
        // The flag, not the number, says whether an entry may be shown; UpdateResults sets it
        // again.
        entry.valid = false;
    }
    if (m_curveFitBundle) {
        // Handed over before StartFit, so that the fit begins from the values set on this item.
        m_curveFitBundle->SetParameters(m_parameters);
        m_curveFitBundle->StartFit();
        ZCurveFitStartedEventArgs started;
        started.controls = this;
        // Raised after the bundle has been started, so a listener that asks IsCurveFitRunning gets
        // the bundle's answer for this fit.
        CurveFitStarted.Raise(started);
    }
}

void ZCurveFitDisplayItem::CancelCurveFit()
{
    if (m_curveFitBundle)
        m_curveFitBundle->StopFit();
}

// Gives the bundle the item's parameters without starting a fit. The geometry is updated too,
// because the layout may need to ask for the item's size again.
void ZCurveFitDisplayItem::ApplyParameters()
{
    if (m_curveFitBundle)
        m_curveFitBundle->SetParameters(m_parameters);
    update();
    updateGeometry();
}

void ZCurveFitDisplayItem::ActivateCurveFit()
{
    if (m_dataRenderer) {
        if (ITwoDimensionDataRendererOwner* owner = m_dataRenderer->GetOwner())
            owner->RequestRendererSelection(m_dataRenderer, true, true, false);
    }
    // Checked so that OnActiveChanged runs only on a real change, while the owner is notified
    // below on every call.
    if (m_renderer && !m_renderer->Active) {
        m_renderer->Active = true;
        m_renderer->OnActiveChanged();
    }
    if (m_itemOwner)
        m_itemOwner->CurveFitItemNotice1(this, 1);
}

QPointF ZCurveFitDisplayItem::GetCurveAnchorValue() const
{
    return m_renderer ? m_renderer->LabelPoint() : QPointF(0.0, 0.0);
}

// Once a curve is found, the line supplies the point. Before that, or after a failed fit, it is
// the middle of the selected data in pixels; with nothing selected or no data renderer, the middle
// of the item's own rectangle.
QPointF ZCurveFitDisplayItem::GetAnchorPoint() const
{
    if (IsCurveFitSuccessful())
        return m_renderer ? m_renderer->AnchorPoint() : rect().center();
    // A selection on one input is enough; the other input then takes its axis' range. This check
    // also guarantees a bundle for the lambda below, which uses it without asking.
    const bool selected = m_inputBundle && (m_inputBundle->HasActiveSelection(0) ||
                                            m_inputBundle->HasActiveSelection(1));
    if (!selected || !m_dataRenderer)
        return rect().center();

    // The extent of the selections of an input, else its axis' range, else the fallback.
    auto extent = [this](int input, ZLinearAxis* axis, double low, double high) {
        std::vector<ZSelection> selections;
        m_inputBundle->GetSelections(selections, input);
        if (!selections.empty()) {
            // Starting from the infinities, the first selection sets both ends and later ones only
            // widen them: 1 to 3 and 7 to 9 give 1 to 9, so the middle, 5, can lie in a gap
            // between selections.
            double first = std::numeric_limits<double>::infinity();
            double last = -std::numeric_limits<double>::infinity();
            for (const ZSelection& selection : selections) {
                ZDataValue begin;
                ZDataValue end;
                selection.GetOrderedValueRange(begin, end);
                first = std::min(first, begin.ToDouble());
                last = std::max(last, end.ToDouble());
            }
            return std::make_pair(first, last);
        }
        if (axis)
            return std::make_pair(axis->GetMinimum(), axis->GetMaximum());
        return std::make_pair(low, high);
    };
    ZLinearAxis* xAxis = m_dataRenderer->GetXAxis();
    ZLinearAxis* yAxis = m_dataRenderer->GetYAxis();
    const auto xs = extent(0, xAxis, 0.0, 10.0);
    const auto ys = extent(1, yAxis, -10.0, 10.0);
    // With no selection on x, an x axis from 0 to 10 and a y selection from 2 to 6, the centre is
    // (5, 4) in data values, turned into pixels below.
    const QPointF centre =
        QRectF(QPointF(xs.first, ys.first), QPointF(xs.second, ys.second)).normalized().center();
    // Each coordinate is converted by its own axis; one without an axis is returned as the plain
    // value.
    return QPointF(xAxis ? xAxis->ValueToPixel(centre.x()) : centre.x(),
                   yAxis ? yAxis->ValueToPixel(centre.y()) : centre.y());
}

// --- The input's unit and time offset
// ----------------------------------------------------------------

void ZCurveFitDisplayItem::SetInputUnit(int input, int unit)
{
    if (m_inputBundle)
        m_inputBundle->SetInputUnit(input, unit);
}

double ZCurveFitDisplayItem::GetIndependentTimeOffset() const
{
    // Only a date-time source has an offset to report; for others 0.0 leaves a sum unchanged.
    if (!m_inputBundle || !m_inputBundle->IsInputDateTimeSource(0))
        return 0.0;
    return m_inputBundle->GetInputTimeOffset(0);
}

// --- Number formats and users
// --------------------------------------------------------------------------------

void ZCurveFitDisplayItem::SetFormatterDefaults()
{
    m_resultsFormatter.SetOutputFormatMode(ZNumberFormatter::SignificantFiguresMode);
    m_resultsFormatter.SetSignificantFigures(3);
    m_errorsFormatter.SetOutputFormatMode(ZNumberFormatter::SignificantFiguresMode);
    m_errorsFormatter.SetSignificantFigures(2);
    // This one counts decimals, not significant figures: three fixed decimals turn 12.3456 into
    // 12.346, where three significant figures would give 12.3.
    m_regressionFormatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    m_regressionFormatter.SetFixedDecimals(3);
    m_rmsFormatter.SetOutputFormatMode(ZNumberFormatter::SignificantFiguresMode);
    m_rmsFormatter.SetSignificantFigures(3);
}

// Returns a copy, so a change to it takes effect only when passed back through SetNumberFormatter.
// An unknown kind gets a default formatter here and is ignored there.
ZNumberFormatter ZCurveFitDisplayItem::GetNumberFormatter(int kind) const
{
    switch (kind) {
    case ResultsFormat:
        return m_resultsFormatter;
    case ErrorsFormat:
        return m_errorsFormatter;
    case RegressionFormat:
        return m_regressionFormatter;
    case RMSFormat:
        return m_rmsFormatter;
    default:
        return ZNumberFormatter();
    }
}

void ZCurveFitDisplayItem::SetNumberFormatter(int kind, const ZNumberFormatter& formatter)
{
    switch (kind) {
    case ResultsFormat:
        m_resultsFormatter = formatter;
        break;
    case ErrorsFormat:
        m_errorsFormatter = formatter;
        break;
    case RegressionFormat:
        m_regressionFormatter = formatter;
        break;
    case RMSFormat:
        m_rmsFormatter = formatter;
        break;
    default:
        break;
    }
}

void ZCurveFitDisplayItem::AddCurveFitUser(ICurveFitUser* user)
{
    // Null and repeated users are turned away, so each is called once per notice and a single
    // removal is enough. The list does not own its users: one that is destroyed before the item
    // must remove itself first.
    if (user && !m_users.contains(user))
        m_users.append(user);
}

void ZCurveFitDisplayItem::RemoveCurveFitUser(ICurveFitUser* user)
{
    m_users.removeOne(user);
}

void ZCurveFitDisplayItem::NotifyCurveFitUsers()
{
    // Walks a copy, so that a user may add or remove users from within its callback; one added
    // that way is first called at the next notice.
    const QList<ICurveFitUser*> users = m_users;
    for (ICurveFitUser* user : users)
        user->OnCurveFitUpdated();
}

// Asks the users in the order they were added and stops at the first that answers true; those
// after it are not asked. With no users the answer is false.
bool ZCurveFitDisplayItem::AskCurveFitUsers(int value)
{
    const QList<ICurveFitUser*> users = m_users;
    for (ICurveFitUser* user : users) {
        if (user->AnswerQuery(value))
            return true;
    }
    return false;
}

// The curve-fit display item: building the fit of a type, its parameters and term counts, the
// user's formula through the calculator, starting the fit and taking its outcome, and the fit
// line's look.
#include "graph/tools/curve_fit_display_item.h"

#include "calculator/expressions/calc_manager.h"
#include "calculator/expressions/user_curve_fit_expression.h"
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

const QString kInitialUserFormulaTemplate = QStringLiteral("D*%1 + K");

QString& CurveFitUserFormulaTemplate()
{
    static QString text = kInitialUserFormulaTemplate;
    return text;
}

bool CurveFitUsesLinearLine(int type)
{
    return type == CurveFitDisplayProportional || type == CurveFitDisplayLinear ||
           type == CurveFitDisplayWeightedLinear;
}

} // namespace

QString ZCurveFitDisplayItem::UserFormulaTemplate()
{
    return CurveFitUserFormulaTemplate();
}

void ZCurveFitDisplayItem::SetUserFormulaTemplate(const QString& text)
{
    CurveFitUserFormulaTemplate() = text;
}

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

    ZDataRepository* repository = ZDataRepository::Instance();
    m_curveFitBundle =
        repository
            ? dynamic_cast<ZData::IDataBundleCurveFit*>(repository->CreateDataBundleCurveFit(this))
            : nullptr;
    if (m_curveFitBundle) {
        m_curveFitBundle->SetFittedBundle(dynamic_cast<ZData::IDataBundle2D*>(m_inputBundle));
        using Self = ZCurveFitDisplayItem;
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
        if (ZData::IDataInfo* info = DependentInfo()) {
            m_renderer->BaseColor = QColor::fromRgb(info->GetColor());
            m_renderer->OnBaseColorChanged();
            if (ZDataSymbol* symbol = info->GetDataSymbol())
                m_renderer->SetDataSymbol(*symbol);
        }
        m_renderer->setVisible(true);
        if (m_itemOwner)
            m_itemOwner->CurveFitItemNotice2(this, 1);
        if (!m_loading && m_curveFitBundle)
            m_curveFitBundle->StartFit();
    }

    SetFormatterDefaults();
    m_loading = false;
}

ZCurveFitDisplayItem::~ZCurveFitDisplayItem()
{
    UnsubscribeFromInputBundle();
    if (m_inputBundle)
        m_inputBundle->DataBundleDeleted.RemoveDelegate(
            this, &ZCurveFitDisplayItem::OnInputBundleDeleted);
    if (m_itemOwner)
        m_itemOwner->CurveFitItemNotice4(this, 0);
    if (m_curveFitBundle) {
        m_curveFitBundle->StopFit();
        m_curveFitBundle->SetFitFunction(nullptr);
        using Self = ZCurveFitDisplayItem;
        m_curveFitBundle->BundleDataChanged.RemoveDelegate(this, &Self::OnFitDataChanged);
        m_curveFitBundle->CurveFitProgress.RemoveDelegate(this, &Self::OnFitProgress);
    }
    // The line hands the fit bundle back to the repository and forgets this item.
    delete m_renderer;
    m_renderer = nullptr;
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
    return m_inputBundle ? m_inputBundle->GetInputDataSet(1) : nullptr;
}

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
    m_status = CurveFitDisplayInProgress;
}

void ZCurveFitDisplayItem::OnInputDataSourceChanged(ZData::IDataBundle&,
                                                    ZData::ZInputDataSourceChangedEventArgs&)
{
}

void ZCurveFitDisplayItem::OnInputBundleDeleted(ZData::IDataBundle&,
                                                ZData::ZDataBundleDeletedEventArgs&)
{
    m_inputBundle = nullptr;
}

void ZCurveFitDisplayItem::OnDependentSymbolChanged(ZData::IDataInfo*,
                                                    ZData::ZDataSymbolChangedEventArgs& args)
{
    if (m_renderer) {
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
    if (m_curveFitBundle && !m_curveFitBundle->IsFitting()) {
        m_fittedParameters = m_curveFitBundle->GetParameters();
        UpdateResults();
        m_resultsCurrent = true;
    }
    OnCurveFitStatus(m_status);
    NotifyCurveFitUsers();
    update();
}

void ZCurveFitDisplayItem::OnFitProgress(ZData::IDataBundleCurveFit&,
                                         ZData::ZCurveFitBundleProgressEventArgs& args)
{
    m_status = args.Status;
    m_progressCount = args.Value > m_progressCount ? args.Value : m_progressCount + 1;
    OnCurveFitStatus(m_status);
    update();
}

void ZCurveFitDisplayItem::UpdateResults()
{
    if (!m_curveFitBundle)
        return;
    const double meanSquaredError = m_curveFitBundle->GetMeanSquareError();
    QVector<double> values;
    if (m_type == CurveFitDisplayLinear || m_type == CurveFitDisplayWeightedLinear)
        values = {m_curveFitBundle->GetCorrelation(), meanSquaredError,
                  std::sqrt(meanSquaredError)};
    else if (m_type != CurveFitDisplayNone && m_type >= 0 && m_type <= CurveFitDisplayTypeLast)
        values = {meanSquaredError, std::sqrt(meanSquaredError)};
    for (int i = 0; i < values.size() && i < m_results.size(); ++i) {
        m_results[i].value = values.at(i);
        m_results[i].valid = true;
    }
}

// --- Type, terms and parameters
// ---------------------------------------------------------------------------

void ZCurveFitDisplayItem::ResetTermRange()
{
    m_termCountSettable = false;
    m_minimumTermCount = m_maximumTermCount = m_termCount = 1;
    if (m_type == CurveFitDisplayPolynomial) {
        m_termCountSettable = true;
        m_maximumTermCount = 7;
        // The texts are built with the model's own count, so that they match it from the start.
        m_termCount = 5;
    } else if (m_type == CurveFitDisplaySineSeries) {
        m_termCountSettable = true;
        m_maximumTermCount = 4;
        m_termCount = 2;
    }
}

void ZCurveFitDisplayItem::SetCurveFitType(int type)
{
    m_type = type;
    if (m_renderer)
        m_renderer->SetFitKind(type);
    ResetTermRange();
    BuildNameAndFormula();
    BuildParameterDescriptions();
    BuildResultDescriptions();

    m_termCount = 0;
    m_function.reset();
    m_userFunction = nullptr;
    if (type == CurveFitDisplayUserDefined) {
        std::unique_ptr<ZData::IDataUserCurveFitFunction> user = CreateUserCurveFitFunction();
        m_userFunction = user.get();
        m_function = std::move(user);
        m_termCount = 1;
        SetUserExpression(m_formula, !m_loading);
    } else if (type != CurveFitDisplayNone) {
        int model = -1;
        unsigned terms = 0;
        switch (type) {
        case CurveFitDisplayProportional:
        case CurveFitDisplayLinear:
        case CurveFitDisplayWeightedLinear:
            model = CurveFitPolynomial;
            terms = 2;
            break;
        case CurveFitDisplayQuadratic:
            model = CurveFitPolynomial;
            terms = 3;
            break;
        case CurveFitDisplayPolynomial:
            model = CurveFitPolynomial;
            terms = 5;
            break;
        case CurveFitDisplayCubic:
            model = CurveFitPolynomial;
            terms = 4;
            break;
        case CurveFitDisplayPower:
            model = CurveFitPower;
            break;
        case CurveFitDisplayInverse:
        case CurveFitDisplayInverseNoShift:
            model = CurveFitInverse;
            break;
        case CurveFitDisplayInverseSquare:
        case CurveFitDisplayInverseSquareNoShift:
            model = CurveFitInverseSquare;
            break;
        case CurveFitDisplayInverseNth:
            model = CurveFitInverseNth;
            break;
        case CurveFitDisplayNaturalExponential:
            model = CurveFitExponentialNatural;
            break;
        case CurveFitDisplayNaturalLogarithm:
            model = CurveFitLogNatural;
            break;
        case CurveFitDisplayBase10Exponential:
            model = CurveFitExponentialBase10;
            break;
        case CurveFitDisplayBase10Logarithm:
            model = CurveFitLogBase10;
            break;
        case CurveFitDisplayInverseExponential:
            model = CurveFitInverseExponential;
            break;
        case CurveFitDisplaySine:
            model = CurveFitSine;
            terms = 1;
            break;
        case CurveFitDisplaySineSeries:
            model = CurveFitSine;
            terms = 2;
            break;
        case CurveFitDisplayGaussian:
            model = CurveFitGaussian;
            break;
        case CurveFitDisplayNormalizedGaussian:
            model = CurveFitGaussianNormalized;
            break;
        case CurveFitDisplayDamped:
            model = CurveFitSineDamped;
            break;
        case CurveFitDisplayCosineSquared:
            model = CurveFitCosineSquared;
            break;
        default:
            break;
        }
        if (model >= 0)
            m_function = CreateCurveFitFunction(unsigned(model));
        if (m_function) {
            if (terms > 0)
                m_function->SetTermCount(terms);
            if (type == CurveFitDisplayWeightedLinear)
                m_function->SetWeighted(true);
            m_termCount = int(m_function->GetTermCount());
        }
    }

    SetDefaultParameters();
    m_parameters = m_defaultParameters;
    m_fittedParameters = m_parameters;
    if (m_curveFitBundle) {
        m_curveFitBundle->SetParameters(m_parameters);
        m_curveFitBundle->SetFitFunction(m_function.get());
    }
}

bool ZCurveFitDisplayItem::SetTermCount(int count)
{
    if (!m_termCountSettable || !m_function || !m_curveFitBundle || count < m_minimumTermCount ||
        count > m_maximumTermCount)
        return false;
    const CurveFitParameters previous = m_parameters;
    m_function->SetTermCount(unsigned(count));
    m_termCount = int(m_function->GetTermCount());
    BuildNameAndFormula();
    SetDefaultParameters();
    BuildParameterDescriptions();
    m_parameters = m_defaultParameters;
    const std::size_t kept = std::min(previous.size(), m_parameters.size());
    for (std::size_t i = 0; i < kept; ++i) {
        m_parameters[i].value = previous[i].value;
        m_parameters[i].fixed = previous[i].fixed;
    }
    m_curveFitBundle->SetParameters(m_parameters);
    m_fittedParameters = m_parameters;
    NotifyCurveFitUsers();
    return true;
}

int ZCurveFitDisplayItem::GetTermCount() const
{
    if (m_function && m_function->GetTermCount() != 0)
        const_cast<ZCurveFitDisplayItem*>(this)->m_termCount = int(m_function->GetTermCount());
    return m_termCount;
}

int ZCurveFitDisplayItem::GetParameterCount() const
{
    if (m_type == CurveFitDisplayPolynomial)
        return GetTermCount();
    if (m_type == CurveFitDisplaySineSeries)
        return 3 * GetTermCount() + 1;
    return m_descriptions.size();
}

// --- User formulas
// --------------------------------------------------------------------------------

ZCalcParserLib::IUserCurveFitExpressionAccess* ZCurveFitDisplayItem::GetUserExpressionAccess() const
{
    ZCalcManager* manager = ZCalcManager::GetInstance();
    if (!manager || !m_userFunction)
        return nullptr;
    return manager->AsUserCurveFitExpressionAccess(m_userFunction->GetExpression());
}

bool ZCurveFitDisplayItem::SetUserExpression(const QString& text, bool start)
{
    const QVector<CurveFitParameterDescription> oldDescriptions = m_descriptions;
    const CurveFitParameters oldParameters = m_parameters;
    bool ok = false;
    if (m_userFunction) {
        if (m_curveFitBundle)
            m_curveFitBundle->StopFit();
        ZCalcParserLib::IUserCurveFitExpressionAccess* access = GetUserExpressionAccess();
        if (access) {
            m_userExpression = text;
            access->SetFormula(m_userExpression);
            QChar unknown;
            const int code = access->GetFormulaStatus(unknown);
            ok = code == 0 || code == 1;
            if (ok || m_userFunction->GetParameterCount() != 0) {
                m_independentIndex = access->SetIndependent(m_expressionSymbol);
                m_defaultParameters.assign(m_userFunction->GetParameterCount(),
                                           CurveFitParameter());
                for (CurveFitParameter& record : m_defaultParameters) {
                    record.value = 1.0;
                    record.guess = true;
                }
                if (m_independentIndex >= 0 &&
                    std::size_t(m_independentIndex) < m_defaultParameters.size()) {
                    CurveFitParameter& independent = m_defaultParameters[m_independentIndex];
                    independent.value = 777.0;
                    independent.fixed = true;
                }
                m_parameters = m_defaultParameters;
                if (ok) {
                    m_formula = m_userExpression;
                    SetUserFormulaTemplate(access->GetFormulaTemplate());
                }
            } else {
                m_defaultParameters.clear();
                m_parameters.clear();
            }
        }
    }
    BuildParameterDescriptions();

    for (const CurveFitParameterDescription& old : oldDescriptions) {
        for (const CurveFitParameterDescription& now : qAsConst(m_descriptions)) {
            if (old.abbreviation != now.abbreviation)
                continue;
            if (old.modelIndex >= 0 && std::size_t(old.modelIndex) < oldParameters.size() &&
                now.modelIndex >= 0 && std::size_t(now.modelIndex) < m_parameters.size())
                m_parameters[now.modelIndex] = oldParameters[old.modelIndex];
        }
    }

    if (ok) {
        m_fittedParameters = m_parameters;
        if (m_curveFitBundle)
            m_curveFitBundle->SetParameters(m_parameters);
        if (start)
            StartCurveFit();
    }
    return ok;
}

int ZCurveFitDisplayItem::CheckUserExpression() const
{
    if (!m_userFunction)
        return 0;
    ZCalcParserLib::IUserCurveFitExpressionAccess* access = GetUserExpressionAccess();
    if (!access)
        return 3;
    QChar unknown;
    return access->GetFormulaStatus(unknown);
}

QString ZCurveFitDisplayItem::GetCurveFitExpression() const
{
    return m_userExpression.isEmpty() ? m_formula : m_userExpression;
}

void ZCurveFitDisplayItem::NotifyUsersExpressionChanged()
{
    const QList<ICurveFitUser*> users = m_users;
    for (ICurveFitUser* user : users)
        user->OnCurveFitExpressionChanged();
}

void ZCurveFitDisplayItem::RefreshIndependentSymbol()
{
    const QString oldExpressionSymbol = m_expressionSymbol;
    const QString independent =
        m_curveFitBundle ? m_curveFitBundle->GetFittedSourceName() : QString();
    m_independentSymbol = independent.isEmpty() ? GetDefaultIndependentSymbol() : independent;
    m_expressionSymbol = independent.isEmpty() ? GetDefaultExpressionSymbol() : independent;
    if (m_type != CurveFitDisplayUserDefined) {
        BuildStandardNameAndFormula();
    } else {
        CancelCurveFit();
        if (ZCalcParserLib::IUserCurveFitExpressionAccess* access = GetUserExpressionAccess())
            access->RenameIndependent(oldExpressionSymbol, m_expressionSymbol);
        QString formula = UserFormulaTemplate();
        formula.replace(QStringLiteral("%1"), m_independentSymbol);
        SetUserExpression(formula, !m_loading);
    }
    NotifyUsersExpressionChanged();
}

// --- Parameters by description index
// ----------------------------------------------------------------------

const CurveFitParameterDescription* ZCurveFitDisplayItem::DescriptionAt(int index) const
{
    if (m_descriptions.isEmpty() || index < 0 || index >= m_descriptions.size() ||
        m_parameters.empty())
        return nullptr;
    const CurveFitParameterDescription& description = m_descriptions.at(index);
    if (description.modelIndex < 0 || std::size_t(description.modelIndex) >= m_parameters.size())
        return nullptr;
    return &description;
}

bool ZCurveFitDisplayItem::IsValidParameterIndex(int index) const
{
    return DescriptionAt(index) != nullptr;
}

CurveFitParameter* ZCurveFitDisplayItem::ParameterAt(int index)
{
    const CurveFitParameterDescription* description = DescriptionAt(index);
    return description ? &m_parameters[std::size_t(description->modelIndex)] : nullptr;
}

const CurveFitParameter* ZCurveFitDisplayItem::ParameterAt(int index) const
{
    const CurveFitParameterDescription* description = DescriptionAt(index);
    return description ? &m_parameters[std::size_t(description->modelIndex)] : nullptr;
}

const CurveFitParameter* ZCurveFitDisplayItem::FittedAt(int index) const
{
    const CurveFitParameterDescription* description = DescriptionAt(index);
    if (!description || std::size_t(description->modelIndex) >= m_fittedParameters.size())
        return nullptr;
    return &m_fittedParameters[std::size_t(description->modelIndex)];
}

QString ZCurveFitDisplayItem::GetParameterDescription(int index) const
{
    const CurveFitParameterDescription* description = DescriptionAt(index);
    return description ? description->description : QStringLiteral("Invalid Parameter Index");
}

QString ZCurveFitDisplayItem::GetParameterAbbreviation(int index) const
{
    const CurveFitParameterDescription* description = DescriptionAt(index);
    return description ? description->abbreviation : QStringLiteral("Invalid Parameter Index");
}

bool ZCurveFitDisplayItem::SetParameterAbbreviation(int index, const QString& text)
{
    if (!DescriptionAt(index))
        return false;
    m_descriptions[index].abbreviation = text;
    return true;
}

double ZCurveFitDisplayItem::GetParameterValue(int index) const
{
    const CurveFitParameter* fitted = FittedAt(index);
    return fitted ? fitted->value : 0.0;
}

double ZCurveFitDisplayItem::GetParameterError(int index) const
{
    const CurveFitParameter* fitted = FittedAt(index);
    return fitted ? fitted->error : 0.0;
}

double ZCurveFitDisplayItem::GetParameterInitialValue(int index) const
{
    const CurveFitParameter* parameter = ParameterAt(index);
    return parameter ? parameter->value : 0.0;
}

void ZCurveFitDisplayItem::SetParameterInitialValue(int index, double value)
{
    CurveFitParameter* parameter = ParameterAt(index);
    if (!parameter)
        return;
    const std::size_t model = std::size_t(m_descriptions.at(index).modelIndex);
    parameter->value = value;
    parameter->guess =
        model < m_defaultParameters.size() && value == m_defaultParameters[model].value;
    m_resultsCurrent = false;
}

bool ZCurveFitDisplayItem::IsParameterLocked(int index) const
{
    const CurveFitParameter* parameter = ParameterAt(index);
    return parameter && parameter->fixed;
}

void ZCurveFitDisplayItem::SetParameterLocked(int index, bool locked)
{
    CurveFitParameter* parameter = ParameterAt(index);
    if (!parameter)
        return;
    const std::size_t model = std::size_t(m_descriptions.at(index).modelIndex);
    parameter->fixed = locked;
    m_resultsCurrent = false;
    parameter->guess = !locked && model < m_defaultParameters.size() &&
                       parameter->value == m_defaultParameters[model].value;
}

void ZCurveFitDisplayItem::SetEstimateInitialGuess(int index, bool estimate)
{
    if (CurveFitParameter* parameter = ParameterAt(index))
        parameter->guess = estimate;
}

bool ZCurveFitDisplayItem::GetEstimateInitialGuess(int index) const
{
    const CurveFitParameter* parameter = ParameterAt(index);
    return parameter && parameter->guess;
}

void ZCurveFitDisplayItem::ResetInitialValues()
{
    m_parameters = m_defaultParameters;
    m_fittedParameters = m_parameters;
}

// --- Status and results
// ---------------------------------------------------------------------------

bool ZCurveFitDisplayItem::IsCurveFitSuccessful() const
{
    return m_status >= 0 && m_status <= 3;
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

void ZCurveFitDisplayItem::StartCurveFit()
{
    m_resultsCurrent = false;
    m_status = CurveFitDisplayInProgress;
    m_fittedParameters = m_parameters;
    for (CurveFitResultEntry& entry : m_results) {
        entry.value = 7.77;
        entry.valid = false;
    }
    if (m_curveFitBundle) {
        m_curveFitBundle->SetParameters(m_parameters);
        m_curveFitBundle->StartFit();
        ZCurveFitStartedEventArgs started;
        started.controls = this;
        CurveFitStarted.Raise(started);
    }
}

void ZCurveFitDisplayItem::CancelCurveFit()
{
    if (m_curveFitBundle)
        m_curveFitBundle->StopFit();
}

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

QPointF ZCurveFitDisplayItem::GetAnchorPoint() const
{
    if (IsCurveFitSuccessful())
        return m_renderer ? m_renderer->AnchorPoint() : rect().center();
    const bool selected = m_inputBundle && (m_inputBundle->HasActiveSelection(0) ||
                                            m_inputBundle->HasActiveSelection(1));
    if (!selected || !m_dataRenderer)
        return rect().center();

    // The extent of the selections of an input, else its axis' range, else the fallback.
    auto extent = [this](int input, ZLinearAxis* axis, double low, double high) {
        std::vector<ZSelection> selections;
        m_inputBundle->GetSelections(selections, input);
        if (!selections.empty()) {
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
    const QPointF centre =
        QRectF(QPointF(xs.first, ys.first), QPointF(xs.second, ys.second)).normalized().center();
    return QPointF(xAxis ? xAxis->ValueToPixel(centre.x()) : centre.x(),
                   yAxis ? yAxis->ValueToPixel(centre.y()) : centre.y());
}

// --- Visibility, activity and the fit line's look
// -------------------------------------------------------------------------

void ZCurveFitDisplayItem::SetPlotArea(IRenderSetPlotArea* plotArea)
{
    if (auto* area = dynamic_cast<QGraphicsItem*>(plotArea))
        setParentItem(area);
    if (m_renderer)
        m_renderer->AttachToPlotArea(plotArea);
}

void ZCurveFitDisplayItem::SetCurveFitVisible(bool visible)
{
    if (m_renderer)
        m_renderer->setVisible(visible);
    if (visible)
        SubscribeToInputBundle();
    else
        UnsubscribeFromInputBundle();
}

bool ZCurveFitDisplayItem::IsCurveFitVisible() const
{
    return m_renderer && m_renderer->isVisible();
}

void ZCurveFitDisplayItem::SetRendererVisible(bool visible)
{
    if (m_renderer)
        m_renderer->setVisible(visible);
}

void ZCurveFitDisplayItem::SetCurveFitShown(bool shown)
{
    if (!m_active)
        return;
    m_shown = shown;
    if (m_itemOwner)
        m_itemOwner->CurveFitItemNotice3(this, shown ? 1 : 0);
}

void ZCurveFitDisplayItem::SetRendererActive(bool active)
{
    if (!m_shown || !m_renderer)
        return;
    m_renderer->Active = active;
    m_renderer->OnActiveChanged();
}

void ZCurveFitDisplayItem::SetCurveFitActive(bool active)
{
    m_active = active;
}

void ZCurveFitDisplayItem::SetInputUnit(int input, int unit)
{
    if (m_inputBundle)
        m_inputBundle->SetInputUnit(input, unit);
}

double ZCurveFitDisplayItem::GetIndependentTimeOffset() const
{
    if (!m_inputBundle || !m_inputBundle->IsInputDateTimeSource(0))
        return 0.0;
    return m_inputBundle->GetInputTimeOffset(0);
}

QColor ZCurveFitDisplayItem::RunColor() const
{
    ZData::IDataInfo* info = DependentInfo();
    return info ? QColor::fromRgb(info->GetColor()) : QColor();
}

// Without a fit line there is nothing to colour; without the run's data the run colour is
// unknown and the given colour stands.
void ZCurveFitDisplayItem::SetCurveFitColor(const QColor& colour)
{
    if (!m_renderer)
        return;
    const QColor run = RunColor();
    if (m_useRunColor && run.isValid() && colour != run)
        m_useRunColor = false;
    m_renderer->BaseColor = colour;
    m_renderer->OnBaseColorChanged();
    m_renderer->update();
}

QColor ZCurveFitDisplayItem::GetCurveFitColor() const
{
    return m_renderer ? m_renderer->BaseColor : QColor();
}

void ZCurveFitDisplayItem::SetUseRunColor(bool use)
{
    m_useRunColor = use;
    const QColor run = RunColor();
    if (!use || !m_renderer || !run.isValid())
        return;
    m_renderer->BaseColor = run;
    m_renderer->OnBaseColorChanged();
    m_renderer->update();
}

void ZCurveFitDisplayItem::SetCurveFitLineThickness(int thickness)
{
    if (!m_renderer)
        return;
    m_renderer->LineThicknessSetting = thickness;
    m_renderer->OnLineThicknessSettingChanged();
    m_renderer->update();
}

int ZCurveFitDisplayItem::GetCurveFitLineThickness() const
{
    return m_renderer ? m_renderer->LineThicknessSetting : 0;
}

void ZCurveFitDisplayItem::FitLineToDataRenderer()
{
    if (m_renderer && m_dataRenderer)
        m_renderer->setGeometry(m_dataRenderer->geometry());
}

void ZCurveFitDisplayItem::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    FitLineToDataRenderer();
}

void ZCurveFitDisplayItem::moveEvent(QGraphicsSceneMoveEvent* event)
{
    QGraphicsWidget::moveEvent(event);
    FitLineToDataRenderer();
}

// --- Number formats and users
// --------------------------------------------------------------------------------

void ZCurveFitDisplayItem::SetFormatterDefaults()
{
    m_resultsFormatter.SetOutputFormatMode(ZNumberFormatter::SignificantFiguresMode);
    m_resultsFormatter.SetSignificantFigures(3);
    m_errorsFormatter.SetOutputFormatMode(ZNumberFormatter::SignificantFiguresMode);
    m_errorsFormatter.SetSignificantFigures(2);
    m_regressionFormatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    m_regressionFormatter.SetFixedDecimals(3);
    m_rmsFormatter.SetOutputFormatMode(ZNumberFormatter::SignificantFiguresMode);
    m_rmsFormatter.SetSignificantFigures(3);
}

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
    if (user && !m_users.contains(user))
        m_users.append(user);
}

void ZCurveFitDisplayItem::RemoveCurveFitUser(ICurveFitUser* user)
{
    m_users.removeOne(user);
}

void ZCurveFitDisplayItem::NotifyCurveFitUsers()
{
    const QList<ICurveFitUser*> users = m_users;
    for (ICurveFitUser* user : users)
        user->OnCurveFitUpdated();
}

bool ZCurveFitDisplayItem::AskCurveFitUsers(int value)
{
    const QList<ICurveFitUser*> users = m_users;
    for (ICurveFitUser* user : users) {
        if (user->AnswerQuery(value))
            return true;
    }
    return false;
}

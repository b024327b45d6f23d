// The curve-fit display's user-defined formula: the template a new one starts from, reading and
// checking it through the calculator, and following the independent symbol's name.
#include "graph/tools/curve_fit_display_item.h"

#include "calculator/expressions/calc_manager.h"
#include "calculator/expressions/user_curve_fit_expression.h"
#include "data/bundles/data_bundle.h"

namespace {

// The %1 stands for the independent symbol. RefreshIndependentSymbol replaces it, so with the
// symbol T this template becomes "D*T + K".
const QString kInitialUserFormulaTemplate = QStringLiteral("D*%1 + K");

// The text lives in a function-local static, so all items share one template. It is handed out by
// reference because the setter assigns through it.
QString& CurveFitUserFormulaTemplate()
{
    static QString text = kInitialUserFormulaTemplate;
    return text;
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

// The access is looked up afresh on each call and may be null, so callers test it before use.
ZCalcParserLib::IUserCurveFitExpressionAccess* ZCurveFitDisplayItem::GetUserExpressionAccess() const
{
    ZCalcManager* manager = ZCalcManager::GetInstance();
    if (!manager || !m_userFunction)
        return nullptr;
    return manager->AsUserCurveFitExpressionAccess(m_userFunction->GetExpression());
}

// Statuses 0 and 1 count as accepted. A rejected formula that still yields parameters gets a fresh
// parameter list too, but m_formula, the shared template and the bundle keep what the last
// accepted one gave them.
bool ZCurveFitDisplayItem::SetUserExpression(const QString& text, bool start)
{
    // Copied before anything is rebuilt, because the loop near the end carries values over from
    // the old parameters by abbreviation.
    const QVector<CurveFitParameterDescription> oldDescriptions = m_descriptions;
    const CurveFitParameters oldParameters = m_parameters;
    bool ok = false;
    if (m_userFunction) {
        if (m_curveFitBundle)
            m_curveFitBundle->StopFit();
        ZCalcParserLib::IUserCurveFitExpressionAccess* access = GetUserExpressionAccess();
        if (access) {
            // Stored before the check, so GetCurveFitExpression returns the text as entered even
            // when it is rejected.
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
                // The independent symbol takes up a slot in the parameter list, and a negative
                // index means there is none to mark. With three parameters and index 1, slots 0
                // and 2 start at 1.0 and slot 1 is held fixed at 777.0.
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
    // Has to follow the changes to m_parameters and precede the matching below, which reads the
    // new model indexes.
    BuildParameterDescriptions();

    // A parameter that survives the edit keeps its whole record, flags included, even if its place
    // changes: a K at index 2 before and 0 now copies oldParameters[2] into m_parameters[0].
    for (const CurveFitParameterDescription& old : oldDescriptions) {
        for (const CurveFitParameterDescription& now : qAsConst(m_descriptions)) {
            if (old.abbreviation != now.abbreviation)
                continue;
            if (old.modelIndex >= 0 && std::size_t(old.modelIndex) < oldParameters.size() &&
                now.modelIndex >= 0 && std::size_t(now.modelIndex) < m_parameters.size())
                m_parameters[now.modelIndex] = oldParameters[old.modelIndex];
        }
    }

    // The bundle gets the parameters before the fit starts, so the fit begins from the values
    // carried over.
    if (ok) {
        m_fittedParameters = m_parameters;
        if (m_curveFitBundle)
            m_curveFitBundle->SetParameters(m_parameters);
        if (start)
            StartCurveFit();
    }
    return ok;
}

// Without a function there is nothing to check and the result is 0, which SetUserExpression would
// count as accepted. A function without access gives 3.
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
    // The loop runs over a copy, so a user that adds or removes itself in m_users during the
    // callback does not disturb it.
    const QList<ICurveFitUser*> users = m_users;
    for (ICurveFitUser* user : users)
        user->OnCurveFitExpressionChanged();
}

void ZCurveFitDisplayItem::RefreshIndependentSymbol()
{
    // Kept because RenameIndependent needs the old name as well as the new one, and
    // m_expressionSymbol is overwritten below.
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
        // The formula is rebuilt from the shared template, not from m_userExpression. While
        // loading, the fit is not started.
        QString formula = UserFormulaTemplate();
        formula.replace(QStringLiteral("%1"), m_independentSymbol);
        SetUserExpression(formula, !m_loading);
    }
    NotifyUsersExpressionChanged();
}

// A formula the user typed for a curve fit, such as a*x+b: its names become the fit's
// parameters, one of them the independent variable, and the fit evaluates it with the values
// of its parameter records. The formula lives in a private scope of its own.
#pragma once

#include "data/repository/calculation_expression.h"

#include <QChar>
#include <QString>

#include <memory>
#include <vector>

class QStringList;
class ZCalcScopeContainer;
class ZCalcScopedExpression;
class ZCalcSymbol;

namespace ZCalcParserLib {

class ICalculationManager;

// What the calculator and the curve-fit display see of a user formula.
class IUserCurveFitExpressionAccess {
public:
    virtual ~IUserCurveFitExpressionAccess() = default;
    virtual void SetFormula(const QString& text) = 0;
    virtual QString GetFormulaText(bool rich) = 0;
    // The formula with the independent variable written as %1.
    virtual QString GetFormulaTemplate() = 0;
    // The status code; the unknown character of a failed parse in character.
    virtual int GetFormulaStatus(QChar& character) = 0;
    virtual int ParameterCount(bool includeIndependent) = 0;
    virtual bool ParameterNames(bool includeIndependent, QStringList& names) = 0;
    // The independent variable's slot in the parameter vector; -1 for a name that is no
    // parameter.
    virtual int SetIndependent(const QString& name) = 0;
    virtual int RenameIndependent(const QString& oldName, const QString& newName) = 0;

protected:
    IUserCurveFitExpressionAccess() = default;
};

} // namespace ZCalcParserLib

class ZUserCurveFitExpression : public ZCalculationSupport::IUserCurveFitExpression,
                                public ZCalcParserLib::IUserCurveFitExpressionAccess {
public:
    // The manager whose parser reads the formula.
    explicit ZUserCurveFitExpression(ZCalcParserLib::ICalculationManager* manager);
    ZUserCurveFitExpression(const ZUserCurveFitExpression&) = delete;
    ZUserCurveFitExpression& operator=(const ZUserCurveFitExpression&) = delete;
    ~ZUserCurveFitExpression() override;

    int ParameterCount(bool includeIndependent) override;
    bool Evaluate(double x, const std::vector<CurveFitParameter>& parameters,
                  double& y) override;

    void SetFormula(const QString& text) override;
    QString GetFormulaText(bool rich) override;
    QString GetFormulaTemplate() override;
    int GetFormulaStatus(QChar& character) override;
    bool ParameterNames(bool includeIndependent, QStringList& names) override;
    int SetIndependent(const QString& name) override;
    int RenameIndependent(const QString& oldName, const QString& newName) override;

    // Accepted results go to the debug log.
    void SetLogging(bool on) { m_logging = on; }

private:
    ZCalcScopedExpression* Formula() const;
    int PositionOf(const ZCalcSymbol* symbol) const;
    void ParseIntoScope(const QString& text);
    void RebuildParameters();

    ZCalcParserLib::ICalculationManager* m_manager;
    bool m_logging = false;
    int m_formulaIndex = -1;
    ZCalcSymbol* m_independent = nullptr;
    std::unique_ptr<ZCalcScopeContainer> m_scope;
    std::vector<ZCalcSymbol*> m_parameters;
};

// The calculator's one entry object as the rest of the program sees it: persistence of the
// scopes, the parser and its scopes, expressions by symbol or data source, whole-scope edits,
// the expressions built for data sources, owners of expressions, keyed texts and the function
// names.
#pragma once

#include "foundation/events.h"
#include "foundation/savable.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <vector>

class ZCalcFunctionTable;
class ZCalcParser;
class ZCalcSymbol;
class ZCalcTransactionInfo;
class ZDataToken;

namespace ZCalculationSupport {
class ICalculationExpression;
class ICalculationServices;
class IUserCurveFitExpression;
} // namespace ZCalculationSupport

namespace ZCalcParserLib {

class ICalculationExpressionAccess;
class ICalculationManager;
class ICalculationParser;
class ICalculationParserTester;
class ICalculationScopeContainer;
class IUserCurveFitExpressionAccess;

// A line of a scope was restored (undeleted) with its identity; the number is the raiser's.
class ZExpressionRestoredEventArgs : public ZEventArgs {
public:
    ZExpressionRestoredEventArgs(ICalculationExpressionAccess* restored, const QUuid& id,
                                 int number)
        : expression(restored), identity(id), value(number)
    {
    }

    ICalculationExpressionAccess* expression;
    QUuid identity;
    int value;
};

// A function name an owner adds to the language, in one language.
struct ZCalcOwnerFunctionName {
    QString name;
    int functionId = 0;
    uint16_t languageId = 0;
};

// An object outside the calculator that owns expressions of its own and answers for the inputs
// and sources of its calculated measurements.
class ICalculationExpressionOwner {
public:
    virtual ~ICalculationExpressionOwner() = default;
    // True when the owner answers for the input (named by its source); kind is its answer.
    virtual bool HandlesInput(const QUuid& inputSourceId, int& kind) = 0;
    // The data set that a run reference written in a line stands for; false when unknown.
    virtual bool ResolveRunReference(const QString& reference, QUuid& dataSetId) = 0;
    virtual bool QueryInput(const QUuid& inputSourceId, int& state, bool& flag) = 0;
    // The function names the owner brings; false when it brings none.
    virtual bool FunctionNames(std::vector<ZCalcOwnerFunctionName>& names) = 0;
    virtual bool ClaimsSource(const QUuid& sourceId) = 0;
    // Answers for sources the repository does not hold; an owner declines (false) what it does
    // not know. The unit of that name among the source's units:
    virtual bool UnitOfSource(const QUuid& sourceId, const QString& name, int& unit)
    {
        (void)sourceId, (void)name, (void)unit;
        return false;
    }
    // The source's data set of a data group and number:
    virtual bool DataSetOfGroup(const QUuid& sourceId, int group, int number, QUuid& dataSetId)
    {
        (void)sourceId, (void)group, (void)number, (void)dataSetId;
        return false;
    }
    // The data group and number of one of the source's data sets:
    virtual bool GroupOfDataSet(const QUuid& sourceId, const QUuid& dataSetId, int& group,
                                int& number)
    {
        (void)sourceId, (void)dataSetId, (void)group, (void)number;
        return false;
    }

protected:
    ICalculationExpressionOwner() = default;
};

class ICalculationManager : public ISavable {
public:
    // Back to the empty calculator: every scope, expression and curve-fit formula goes.
    virtual void Clear() = 0;
    virtual ZCalcParser* GetParser() const = 0;
    virtual ICalculationParser* AsParser() const = 0;
    virtual ICalculationScopeContainer* GetScopeContainer(int scopeId) const = 0;
    virtual ICalculationExpressionAccess* ExpressionBySymbol(const ZCalcSymbol* symbol) const = 0;
    virtual ICalculationExpressionAccess* ExpressionOfDataSource(const QUuid& sourceId) const = 0;
    virtual ICalculationParserTester* AsParserTester() const = 0;
    virtual bool BeginScopeEdit(int scopeId, bool copyExpressions, bool scopeFlag) = 0;
    // identifiers: the data sources by line of the edited copy; map: copied line to identity.
    virtual bool CommitScopeEdit(const std::vector<QUuid>& identifiers,
                                 std::map<int, QUuid>* map) = 0;
    virtual bool CancelScopeEdit() = 0;
    virtual bool RemoveScopedExpression(ICalculationExpressionAccess* expression,
                                        bool release) = 0;
    // The caller owns the record.
    virtual ZCalcTransactionInfo* CreateTransactionInfo(int kind) const = 0;
    // 1 for a data-source name (with its identity), 4 for a function name (with its id), else 0.
    virtual int LookupName(const QString& name, QUuid& sourceId, int& functionId) const = 0;
    virtual bool GetSeparatorModes(bool& decimalComma, bool& argumentComma) const = 0;
    virtual ZCalcSymbol* FunctionSymbolById(int functionId, ZCalcSymbol* symbol) const = 0;
    // smooth(span, [source]) in the manager's own scope, for a column of a data source.
    virtual ICalculationExpressionAccess* ExpressionForSource(unsigned span,
                                                             const ZDataToken& token,
                                                             const QUuid& expressionId) = 0;
    virtual void RebuildExpressionForSource(ICalculationExpressionAccess* expression,
                                            unsigned span) = 0;
    virtual void RemoveExpressionOfSource(ICalculationExpressionAccess* expression) = 0;
    virtual void SetKeyedText(int key, const QString& text) = 0;
    virtual QString KeyedText(int key) const = 0;
    virtual void RegisterExpressionOwner(ICalculationExpressionOwner* owner) = 0;
    virtual void UnregisterExpressionOwner(ICalculationExpressionOwner* owner) = 0;
    virtual const std::vector<ICalculationExpressionOwner*>& Owners() const = 0;
    virtual ZCalcFunctionTable* FunctionTable() = 0;
    virtual void RegisterFunctionSymbols() = 0;
    virtual void SetLocalizedTokenMode(bool localized, bool withAliases) = 0;
    virtual void SetFunctionDisabled(int functionId, bool disabled) = 0;
    virtual ZCalculationSupport::ICalculationServices* GetCalculationServices() = 0;
    virtual ICalculationExpressionAccess*
    AsCalculationExpressionAccess(ZCalculationSupport::ICalculationExpression* expression) const = 0;
    virtual IUserCurveFitExpressionAccess*
    AsUserCurveFitExpressionAccess(ZCalculationSupport::IUserCurveFitExpression* expression) const = 0;
    virtual void RaiseExpressionRestored(ICalculationExpressionAccess* expression, int value) = 0;

    ZEvent<ICalculationManager*, ZExpressionRestoredEventArgs&> restoredEvent;
};

} // namespace ZCalcParserLib

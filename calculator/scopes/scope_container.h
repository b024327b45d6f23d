// A scope of named calculator expressions. This version keeps the scope's id and its symbol
// table; the expression lines arrive with the scope operations.
#pragma once

#include "calculator/language/symbol_table.h"

#include <cstdint>
#include <string>

class QUuid;
class ZCalcExpression;
class ZCalcParser;
class ZCalcScopedExpression;

namespace ZCalcParserLib {
class ICalculationTransactionInfo;
}

class ZCalcScopeContainer {
public:
    explicit ZCalcScopeContainer(int32_t id) : m_id(id) {}
    ZCalcScopeContainer(const ZCalcScopeContainer&) = delete;
    ZCalcScopeContainer& operator=(const ZCalcScopeContainer&) = delete;

    int32_t GetId() const { return m_id; }
    int32_t GetScopeId() const { return m_id; }
    // No lines until scopes hold lines.
    int GetCount() const { return 0; }
    ZCalcScopedExpression* GetScopedExpression(int index) const
    {
        (void)index;
        return nullptr;
    }
    ZCalcSymbol* FindSymbol(const std::string& name) const { return m_symbols.Find(name); }
    ZCalcSymbol* FindOrCreateSymbol(const std::string& name)
    {
        bool created = false;
        ZCalcSymbol* symbol = m_symbols.FindOrCreate(name, &created);
        if (created)
            symbol->scopeId = m_id;
        return symbol;
    }
    // No batch update is tracked until scopes hold lines.
    bool BeginTracking(const QUuid& id)
    {
        (void)id;
        return false;
    }
    bool EndTracking(const QUuid& id)
    {
        (void)id;
        return false;
    }
    bool IsTracked(const QUuid& id, bool mark) const
    {
        (void)id, (void)mark;
        return false;
    }
    ZCalcSymbolTable& Symbols() { return m_symbols; }
    const ZCalcSymbolTable& Symbols() const { return m_symbols; }

    void AttachParser(ZCalcParser* parser) { m_parser = parser; }
    ZCalcParser* Parser() const { return m_parser; }

    // Line operations answer -1 (nothing kept, the caller keeps the expression) until scopes
    // hold lines.
    int SetExpression(int index, ZCalcExpression* expression, ZCalcSymbol* assigned, bool force,
                      const QUuid& id, ZCalcParserLib::ICalculationTransactionInfo* transaction,
                      int* outIndex)
    {
        (void)index, (void)expression, (void)assigned, (void)force, (void)id, (void)transaction;
        return NothingKept(outIndex);
    }
    int InsertExpression(int index, ZCalcExpression* expression, ZCalcSymbol* assigned, bool flag,
                         const QUuid& id, ZCalcParserLib::ICalculationTransactionInfo* transaction,
                         int* outIndex)
    {
        (void)index, (void)expression, (void)assigned, (void)flag, (void)id, (void)transaction;
        return NothingKept(outIndex);
    }
    int AppendExpression(ZCalcExpression* expression, int* outIndex)
    {
        (void)expression;
        return NothingKept(outIndex);
    }
    int AddSourceExpression(ZCalcExpression* expression, int* outIndex)
    {
        (void)expression;
        return NothingKept(outIndex);
    }
    // The expression of a line; none until scopes hold lines.
    ZCalcExpression* ExpressionAt(int index) const
    {
        (void)index;
        return nullptr;
    }
    // The target of a failed assignment line; none until scopes hold lines.
    ZCalcSymbol* FindFailedAssignment(const ZCalcSymbol* symbol, bool flag) const
    {
        (void)symbol;
        (void)flag;
        return nullptr;
    }

    // What the data-source binder asks of the lines of a scope. Until scopes hold lines no line
    // refers to anything, so there is nothing to re-evaluate, mark or re-point.
    int PropagateChange(ZCalcSymbol* symbol, int mode,
                        ZCalcParserLib::ICalculationTransactionInfo* transaction)
    {
        (void)symbol, (void)mode, (void)transaction;
        return 0;
    }
    void SymbolChanged(ZCalcSymbol* symbol, bool stillExists) { (void)symbol, (void)stillExists; }
    void ForgetSymbol(ZCalcSymbol* symbol) { (void)symbol; }
    void MoveReferencesTo(ZCalcSymbol* from, ZCalcSymbol* to) { (void)from, (void)to; }
    void ReplaceSymbol(ZCalcSymbol* from, ZCalcSymbol* to, bool restore, bool rightSidesOnly)
    {
        (void)from, (void)to, (void)restore, (void)rightSidesOnly;
    }
    bool MatchesReplacement(const ZCalcSymbol* symbol, const std::string& name) const
    {
        (void)symbol, (void)name;
        return false;
    }
    bool PushReplacement(ZCalcSymbol* from, ZCalcSymbol* to)
    {
        (void)from, (void)to;
        return false;
    }
    void RestoreReplacement(ZCalcSymbol* from, ZCalcSymbol* to) { (void)from, (void)to; }
    void PopReplacement() {}
    int FindAssignment(const ZCalcSymbol* symbol, bool includeFailed) const
    {
        (void)symbol, (void)includeFailed;
        return -1;
    }
    int IndexOfSource(const QUuid& id) const
    {
        (void)id;
        return -1;
    }
    void MarkChanged(int index, bool announce) { (void)index, (void)announce; }
    void NotifyChanged() {}
    // The line's cached texts are dropped and the line announced.
    void RefreshLineTexts(int index) { (void)index; }
    void MarkReferencingLines(const QUuid& sourceId, const QUuid& dataSetId)
    {
        (void)sourceId, (void)dataSetId;
    }

private:
    static int NothingKept(int* outIndex)
    {
        if (outIndex)
            *outIndex = -1;
        return -1;
    }

    int32_t m_id;
    ZCalcSymbolTable m_symbols;
    ZCalcParser* m_parser = nullptr;
};

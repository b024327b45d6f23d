// A scope of named calculator expressions. This version keeps the scope's id and its symbol
// table; the expression lines arrive with the scope operations.
#pragma once

#include "calculator/language/symbol_table.h"

#include <cstdint>

class QUuid;
class ZCalcExpression;
class ZCalcParser;

namespace ZCalcParserLib {
class ICalculationTransactionInfo;
}

class ZCalcScopeContainer {
public:
    explicit ZCalcScopeContainer(int32_t id) : m_id(id) {}
    ZCalcScopeContainer(const ZCalcScopeContainer&) = delete;
    ZCalcScopeContainer& operator=(const ZCalcScopeContainer&) = delete;

    int32_t GetId() const { return m_id; }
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

// A scope of named calculator expressions. This version keeps the scope's id and its symbol
// table; the expression lines arrive with the scope operations.
#pragma once

#include "calculator/language/symbol_table.h"

#include <cstdint>

class ZCalcExpression;
class ZCalcParser;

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

    // Line operations answer -1 (nothing stored) until scopes hold lines.
    int SetExpression(int index, ZCalcExpression* expression, int* outIndex)
    {
        (void)index;
        (void)expression;
        if (outIndex)
            *outIndex = -1;
        return -1;
    }
    // The target of a failed assignment line; none until scopes hold lines.
    ZCalcSymbol* FindFailedAssignment(const ZCalcSymbol* symbol, bool flag) const
    {
        (void)symbol;
        (void)flag;
        return nullptr;
    }

private:
    int32_t m_id;
    ZCalcSymbolTable m_symbols;
    ZCalcParser* m_parser = nullptr;
};

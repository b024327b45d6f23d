// Symbols of the calculator language, the tables that own them, the lists that point at them,
// and the rules for typed names: normalisation, quote classes and the left side of assignments.
#pragma once

#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ASTNode;
class ZCalcSymbol;

struct ZCalcSymbolCell {
    ZCalcSymbol* symbol;
    ZCalcSymbolCell* next;
};

namespace ZCalcSymbolKind {
enum : int32_t {
    Undefined = 0,
    Bound = 1,
    Constant = 2,
    PlainValue = 3,
    FitParameter = 4,
    Measurement = 5,
    ModelRange = 6,
    Sensor = 7,
    Time = 8,
    Calculation = 9,
    UserEntered = 10,
    OtherSource = 11,
    BuiltInFunction = 12,
    ScopeFunction = 13,
    SourceBeingDeleted = 14
};
}

class ZCalcSymbol {
public:
    int32_t kind = 0;
    int32_t scopeId = -1;
    int32_t quoteClass = 0;
    std::string name;
    uint16_t languageId = 0;
    uint8_t bindingFlag = 0;
    // Set on data-source symbols, whose names are written in square brackets.
    bool bracketFlag = false;
    ZCalcSymbol* linked = nullptr;
    double value = 0.0;
    // The defining tree; for a built-in function its id instead.
    ASTNode* definition = nullptr;
    int32_t functionId = 0;
    // The symbols a definition depends on, or a scope function's parameters; for a built-in
    // function its arity instead.
    ZCalcSymbolCell* list = nullptr;
    int32_t arity = 0;
    QUuid sourceId;

    bool IsMeasurement() const { return kind >= 5 && kind <= 11; }
    bool IsValueKind() const { return kind >= 2 && kind <= 4; }
};

// Frees what a record owns by its kind, unlinks its partner and deletes it.
void ReleaseSymbol(ZCalcSymbol* symbol);
void FreeSymbolCells(ZCalcSymbolCell* cells);
ZCalcSymbolCell* CopySymbolCells(const ZCalcSymbolCell* cells);

class ZCalcSymbolTable {
public:
    ZCalcSymbolTable() = default;
    ZCalcSymbolTable(const ZCalcSymbolTable&) = delete;
    ZCalcSymbolTable& operator=(const ZCalcSymbolTable&) = delete;
    ~ZCalcSymbolTable();

    ZCalcSymbol* Find(const std::string& name) const;
    ZCalcSymbol* FindOrCreate(const std::string& name, bool* created = nullptr);
    void Add(ZCalcSymbol* symbol);
    void Remove(ZCalcSymbol* symbol, bool force);
    ZCalcSymbol* Take(ZCalcSymbol* symbol);
    ZCalcSymbol* Take(const std::string& name);
    ZCalcSymbol* TakeBySource(const QUuid& id);
    // Null restarts; the record returned last continues; anything else ends.
    ZCalcSymbol* Iterate(const ZCalcSymbol* previous);
    int Count() const { return int(m_symbols.size()); }
    void CollectIdentifiers(std::vector<QUuid>& list) const;
    void Clear();
    int ListSymbols(int maximum) const;

private:
    std::map<std::string, ZCalcSymbol*> m_symbols;
    std::map<std::string, ZCalcSymbol*>::const_iterator m_cursor;
    const ZCalcSymbol* m_lastReturned = nullptr;
};

// An ordered list of symbols that owns none of them.
class ZCalcSymbolList {
public:
    bool Contains(const ZCalcSymbol* symbol) const;
    bool PrependUnlessPresent(ZCalcSymbol* symbol);
    void Append(ZCalcSymbol* symbol) { m_items.push_back(symbol); }
    bool Remove(const ZCalcSymbol* symbol);
    void RemoveRange(int start, int count);
    bool RemoveByName(const std::string& name);
    bool Replace(ZCalcSymbol* oldSymbol, ZCalcSymbol* newSymbol);
    // Kind 5 stands for any measurement kind.
    ZCalcSymbol* FindByKind(int32_t kind) const;
    ZCalcSymbolCell* ToLinkedList() const;
    bool SameMembers(const ZCalcSymbolCell* cells) const;
    void ReleaseAll();
    void AppendList(const ZCalcSymbolList& other);
    void Clear() { m_items.clear(); }

    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    ZCalcSymbol* At(int index) const { return m_items[std::size_t(index)]; }
    const std::vector<ZCalcSymbol*>& Items() const { return m_items; }

private:
    std::vector<ZCalcSymbol*> m_items;
};

// Quote classes of names.
namespace ZCalcQuoteClass {
enum : int32_t { Plain = 0, QuotedWhereReferenced = 1, QuotedEverywhere = 2 };
}

using ZCalcFunctionNameTest = std::function<bool(const std::string&)>;

// The normalised form of a typed name; false when the text stays as it is. The quote class of
// the result is written either way.
bool NormalizeName(const std::string& text, std::string* normalized, int32_t* quoteClass,
                   const ZCalcFunctionNameTest& isFunction = {});
int32_t ClassifyName(const std::string& name, const ZCalcFunctionNameTest& isFunction = {});

struct ZCalcAssignmentSplit {
    int signPosition = -1;
    int leftStart = 0;
    int leftEnd = 0;
    bool trimmed = false;
};

// 0 when the text is no assignment or its left side needs no quoting, else the left side's
// quote class. The split is filled whenever the text has an assignment sign.
int32_t AnalyseAssignment(const std::string& text, ZCalcAssignmentSplit* split,
                          const ZCalcFunctionNameTest& isFunction = {});
bool HasAssignmentSign(const std::string& text, ZCalcAssignmentSplit* split);

// The binder's bookkeeping of source symbols, shaped so that taking one symbol out costs the
// same whether the experiment holds ten sources or ten thousand: an experiment is torn down one
// source at a time, and a step that walked every other source made closing a large document
// take time quadratic in its size.
#pragma once

#include <QUuid>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class ZCalcSymbol;

// Symbols in the order they joined, each at most once. Any member leaves in constant time, and
// a member is found by its name and source identifier walking only the members of that name (a
// symbol's name is fixed when it is made; its source identifier changes as it is bound).
class ZCalcSymbolSequence {
public:
    bool Contains(const ZCalcSymbol* symbol) const { return m_places.count(symbol) != 0; }
    // False when the symbol is a member already.
    bool Append(ZCalcSymbol* symbol);
    bool Remove(const ZCalcSymbol* symbol);
    // The first member, in joining order, bound to the identifier under the name.
    ZCalcSymbol* FindBySource(const std::string& name, const QUuid& id) const;
    // Every member in joining order; the sequence is left empty.
    std::vector<ZCalcSymbol*> TakeAll();
    std::vector<ZCalcSymbol*> Members() const;
    int Count() const { return int(m_places.size()); }
    bool IsEmpty() const { return m_places.empty(); }
    // How many entries the operations so far have stepped over, all told.
    std::size_t Walked() const { return m_walked; }

private:
    using NameIndex = std::multimap<std::string, const ZCalcSymbol*>;
    struct Place {
        std::size_t position;
        NameIndex::iterator indexed;
    };

    void Compact();

    // Members in joining order; null where one left.
    std::vector<ZCalcSymbol*> m_items;
    std::unordered_map<const ZCalcSymbol*, Place> m_places;
    NameIndex m_byName;
    mutable std::size_t m_walked = 0;
};

// Source identifiers to symbols, with the ways back that removing a symbol needs: the
// identifiers a symbol is mapped under, and the identifiers whose symbols carry a name, in
// identifier order. A mapped symbol keeps its name while it is mapped.
class ZCalcSourceSymbolMap {
public:
    using Entries = std::map<QUuid, ZCalcSymbol*>;

    ZCalcSymbol* Find(const QUuid& id) const;
    bool Contains(const QUuid& id) const { return m_byId.count(id) != 0; }
    // Maps the identifier to the symbol; returns the symbol it was mapped to before.
    ZCalcSymbol* Set(const QUuid& id, ZCalcSymbol* symbol);
    // Unmaps the identifier; returns the symbol it was mapped to.
    ZCalcSymbol* Erase(const QUuid& id);
    // Unmaps every identifier mapped to the symbol.
    void EraseSymbol(const ZCalcSymbol* symbol);
    // The symbol of the lowest identifier whose symbol carries the name; null when none does.
    ZCalcSymbol* FirstNamed(const std::string& name) const;
    void Clear();
    std::size_t Size() const { return m_byId.size(); }
    bool IsEmpty() const { return m_byId.empty(); }
    // How many entries the operations so far have stepped over, all told.
    std::size_t Walked() const { return m_walked; }
    // In identifier order.
    Entries::const_iterator begin() const { return m_byId.begin(); }
    Entries::const_iterator end() const { return m_byId.end(); }

private:
    void Unindex(const QUuid& id, const ZCalcSymbol* symbol);

    Entries m_byId;
    std::unordered_map<const ZCalcSymbol*, std::vector<QUuid>> m_idsOf;
    std::map<std::string, std::set<QUuid>> m_idsByName;
    std::size_t m_walked = 0;
};

// The binder's symbol sequences and its identifier map.
#include "calculator/parser/source_symbols.h"

#include "calculator/language/symbol_table.h"

#include <algorithm>

// Sequence -------------------------------------------------------------------------------------

bool ZCalcSymbolSequence::Append(ZCalcSymbol* symbol)
{
    if (!symbol || Contains(symbol))
        return false;
    m_places.emplace(symbol, Place{m_items.size(), m_byName.emplace(symbol->name, symbol)});
    m_items.push_back(symbol);
    return true;
}

bool ZCalcSymbolSequence::Remove(const ZCalcSymbol* symbol)
{
    const auto place = m_places.find(symbol);
    if (place == m_places.end())
        return false;
    m_items[place->second.position] = nullptr;
    m_byName.erase(place->second.indexed);
    m_places.erase(place);
    // The holes are closed once they are the greater part, so every removal costs a constant
    // share of one pass.
    if (m_items.size() > 32 && m_places.size() < m_items.size() / 2)
        Compact();
    return true;
}

void ZCalcSymbolSequence::Compact()
{
    m_walked += m_items.size();
    m_items.erase(std::remove(m_items.begin(), m_items.end(), nullptr), m_items.end());
    for (std::size_t position = 0; position < m_items.size(); ++position)
        m_places[m_items[position]].position = position;
}

ZCalcSymbol* ZCalcSymbolSequence::FindBySource(const std::string& name, const QUuid& id) const
{
    ZCalcSymbol* first = nullptr;
    std::size_t firstPosition = 0;
    const auto range = m_byName.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        ++m_walked;
        const std::size_t position = m_places.at(it->second).position;
        ZCalcSymbol* member = m_items[position];
        if (member->sourceId != id)
            continue;
        if (!first || position < firstPosition) {
            first = member;
            firstPosition = position;
        }
    }
    return first;
}

std::vector<ZCalcSymbol*> ZCalcSymbolSequence::Members() const
{
    std::vector<ZCalcSymbol*> members;
    members.reserve(m_places.size());
    m_walked += m_items.size();
    for (ZCalcSymbol* symbol : m_items) {
        if (symbol)
            members.push_back(symbol);
    }
    return members;
}

std::vector<ZCalcSymbol*> ZCalcSymbolSequence::TakeAll()
{
    std::vector<ZCalcSymbol*> members = Members();
    m_items.clear();
    m_places.clear();
    m_byName.clear();
    return members;
}

// Identifier map -------------------------------------------------------------------------------

ZCalcSymbol* ZCalcSourceSymbolMap::Find(const QUuid& id) const
{
    const auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : found->second;
}

ZCalcSymbol* ZCalcSourceSymbolMap::Set(const QUuid& id, ZCalcSymbol* symbol)
{
    ZCalcSymbol* previous = nullptr;
    const auto found = m_byId.find(id);
    if (found != m_byId.end()) {
        previous = found->second;
        if (previous == symbol)
            return previous;
        Unindex(id, previous);
        found->second = symbol;
    } else {
        m_byId.emplace(id, symbol);
    }
    m_idsOf[symbol].push_back(id);
    m_idsByName[symbol->name].insert(id);
    return previous;
}

ZCalcSymbol* ZCalcSourceSymbolMap::Erase(const QUuid& id)
{
    const auto found = m_byId.find(id);
    if (found == m_byId.end())
        return nullptr;
    ZCalcSymbol* symbol = found->second;
    Unindex(id, symbol);
    m_byId.erase(found);
    return symbol;
}

void ZCalcSourceSymbolMap::EraseSymbol(const ZCalcSymbol* symbol)
{
    const auto ids = m_idsOf.find(symbol);
    if (ids == m_idsOf.end())
        return;
    const std::vector<QUuid> mapped = ids->second;
    m_walked += mapped.size();
    for (const QUuid& id : mapped)
        Erase(id);
}

ZCalcSymbol* ZCalcSourceSymbolMap::FirstNamed(const std::string& name) const
{
    const auto named = m_idsByName.find(name);
    return named == m_idsByName.end() || named->second.empty() ? nullptr
                                                               : Find(*named->second.begin());
}

void ZCalcSourceSymbolMap::Clear()
{
    m_byId.clear();
    m_idsOf.clear();
    m_idsByName.clear();
}

void ZCalcSourceSymbolMap::Unindex(const QUuid& id, const ZCalcSymbol* symbol)
{
    const auto ids = m_idsOf.find(symbol);
    if (ids != m_idsOf.end()) {
        std::vector<QUuid>& list = ids->second;
        m_walked += list.size();
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
        if (list.empty())
            m_idsOf.erase(ids);
    }
    const auto named = m_idsByName.find(symbol->name);
    if (named != m_idsByName.end()) {
        named->second.erase(id);
        if (named->second.empty())
            m_idsByName.erase(named);
    }
}

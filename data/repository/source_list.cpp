#include "data/repository/source_list.h"

#include "data/repository/data_source.h"

#include <utility>

void ZSourceList::push_back(std::unique_ptr<ZDataSource> source)
{
    if (!source || m_positions.count(source.get()) != 0)
        return;
    m_positions.emplace(source.get(), m_slots.size());
    m_slots.push_back(std::move(source));
}

std::unique_ptr<ZDataSource> ZSourceList::Take(const ZDataSource* source)
{
    const auto found = m_positions.find(source);
    if (found == m_positions.end())
        return nullptr;
    const std::size_t position = found->second;
    m_positions.erase(found);
    std::unique_ptr<ZDataSource> taken = std::move(m_slots[position]);
    if (position + 1 == m_slots.size()) {
        m_slots.pop_back();
    } else {
        ++m_gaps;
        if (m_gaps > size())
            CloseGaps();
    }
    return taken;
}

void ZSourceList::CloseGaps()
{
    std::size_t kept = 0;
    for (std::size_t at = 0; at < m_slots.size(); ++at) {
        if (!m_slots[at])
            continue;
        if (at != kept) {
            m_slots[kept] = std::move(m_slots[at]);
            m_positions[m_slots[kept].get()] = kept;
        }
        ++kept;
    }
    m_slots.resize(kept);
    m_gaps = 0;
}

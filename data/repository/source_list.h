// The repository's sources in the order they were added. A source taken out leaves a gap that
// every walk steps over, and the gaps are closed together once they are as many as the sources
// left: taking out thousands of sources, in whatever order, costs in proportion to their number
// rather than to its square, and those that remain keep their order.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

class ZDataSource;

class ZSourceList {
    using Slots = std::vector<std::unique_ptr<ZDataSource>>;

public:
    // Walks the sources held, in their order, over the gaps.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::unique_ptr<ZDataSource>;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const { return *m_at; }
        pointer operator->() const { return &*m_at; }
        const_iterator& operator++()
        {
            ++m_at;
            SkipGaps();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_at == other.m_at; }
        bool operator!=(const const_iterator& other) const { return m_at != other.m_at; }

    private:
        friend class ZSourceList;
        const_iterator(Slots::const_iterator at, Slots::const_iterator end) : m_at(at), m_end(end)
        {
            SkipGaps();
        }
        void SkipGaps()
        {
            while (m_at != m_end && !*m_at)
                ++m_at;
        }

        Slots::const_iterator m_at;
        Slots::const_iterator m_end;
    };
    using iterator = const_iterator;

    const_iterator begin() const { return {m_slots.cbegin(), m_slots.cend()}; }
    const_iterator end() const { return {m_slots.cend(), m_slots.cend()}; }
    std::size_t size() const { return m_slots.size() - m_gaps; }
    bool empty() const { return size() == 0; }

    // Appends a source (not null, not held yet).
    void push_back(std::unique_ptr<ZDataSource> source);
    // The source taken out of the list; null when the list does not hold it.
    std::unique_ptr<ZDataSource> Take(const ZDataSource* source);

private:
    void CloseGaps();

    Slots m_slots;
    // Where each source held stands in m_slots.
    std::unordered_map<const ZDataSource*, std::size_t> m_positions;
    std::size_t m_gaps = 0;
};

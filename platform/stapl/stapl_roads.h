// The roads through one procedure's statements, for the checks made before a file runs:
// which statements may follow each one, and which run on every road to a statement. Not for use
// outside platform/stapl.
#pragma once

#include "platform/stapl/stapl_syntax.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace Stapl {

// The roads through one procedure's statements: which statements every road from the first to a
// statement runs before it (its dominators, found by Lengauer and Tarjan's algorithm, in time
// near the statements' count), kept as the intervals of the dominator tree so that each question
// costs the same however long the procedure.
class StaplRoads {
public:
    // next[i]: the statements that may run after statement i, -1 for none.
    explicit StaplRoads(const std::vector<std::array<int, 2>>& next);

    bool Reachable(int statement) const { return m_order[size_t(statement)] >= 0; }
    // Whether every road from the first statement to `statement` runs `before` first.
    bool AlwaysBefore(int before, int statement) const
    {
        const int a = m_order[size_t(before)];
        const int b = m_order[size_t(statement)];
        return a >= 0 && b >= 0 && a != b && m_enter[size_t(a)] <= m_enter[size_t(b)] &&
               m_leave[size_t(b)] <= m_leave[size_t(a)];
    }

private:
    // Statement -> its number in depth-first order from the first statement; -1: unreachable.
    std::vector<int> m_order;
    // By depth-first number: when the walk of the dominator tree enters and leaves it.
    std::vector<int> m_enter;
    std::vector<int> m_leave;
};

// A condition's value when the file's text fixes it, nothing otherwise.
using StaplKnownCondition = std::function<std::optional<bool>(const StaplExpr*)>;

// The statements that may run after each one of a procedure whose loops are paired (-1 for
// none). With `known`, an IF whose condition the text fixes has only the road it takes.
std::vector<std::array<int, 2>> StaplNextStatements(const StaplProcedure& proc,
                                                    const StaplKnownCondition& known = {});

} // namespace Stapl

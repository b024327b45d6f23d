// What a bundle asks of a calculated column while data are recorded by hand: whether the
// calculation's values follow values typed in by hand, so that its column previews the current
// entry as a user-entered column does instead of a window over the newest points.
#pragma once

#include <QtGlobal>

namespace ZData {

class ICalculationInputTest {
public:
    // True when the answer is known, with flag 1 when the values follow entered values and 0
    // when they do not. The calculation's own flags answer first; where they do not decide, the
    // inputs are examined when testInputs is set, else the answer is false. depth counts the
    // calculations already passed through on the way here.
    virtual bool TestInputs(qint32 depth, bool testInputs, qint32& flag) const = 0;

protected:
    ICalculationInputTest() = default;
    ~ICalculationInputTest() = default;
};

} // namespace ZData

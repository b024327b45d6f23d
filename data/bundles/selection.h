// The selection record as the analysis workers read it: which kind of range a selection
// holds, its ends, and whether it is in force.
#pragma once

#include "foundation/data_value.h"

#include <QUuid>

#include <cstdint>

class ZSelection {
public:
    enum SelectionType : std::int32_t { None = 0, ValueRange = 1, IndexRange = 2, All = 3 };

    // Nothing to select: no kind, a value range with an empty end, or an index range with an
    // index of -1.
    bool IsEmpty() const
    {
        switch (Type) {
        case ValueRange:
            return BeginValue.IsEmpty() || EndValue.IsEmpty();
        case IndexRange:
            return BeginIndex == -1 || EndIndex == -1;
        case All:
            return false;
        default:
            return true;
        }
    }

    QUuid Id;
    bool Active = false;
    std::int32_t Type = None;
    ZDataValue BeginValue;
    ZDataValue EndValue;
    std::int32_t BeginIndex = -1;
    std::int32_t EndIndex = -1;
};

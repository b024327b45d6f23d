// The event record of a bundle input whose number formatter changed; the input raises it to its
// bundle, and the bundle passes it on to its own subscribers.
#pragma once

#include "foundation/events.h"
#include "foundation/number_formatter.h"

#include <QtGlobal>

namespace ZData {

// The input's number formatter changed.
class ZInputNumberFormatterChangedEventArgs : public ZEventArgs {
public:
    qint32 inputIndex = -1;
    ZNumberFormatter oldFormatter;
    ZNumberFormatter newFormatter;
    bool usesDefault = true;
};

} // namespace ZData

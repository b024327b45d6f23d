// The scale labels' places along an axis.
#include "graph/framework/axis/scale_label_layout.h"

#include <algorithm>
#include <cmath>

namespace ZScaleLabelLayout {

QVector<Span> Place(const QVector<double>& ticks, const QVector<double>& lengths, double low,
                    double high, double roomBefore, double roomAfter, double gap)
{
    QVector<Span> spans;
    const double first = low - std::max(0.0, roomBefore);
    const double last = high + std::max(0.0, roomAfter);
    const int count = std::min(ticks.size(), lengths.size());
    for (int i = 0; i < count; ++i) {
        const double at = ticks.at(i);
        const double length = std::max(0.0, lengths.at(i));
        if (!(at > low - 2.0 && at < high + 2.0))
            continue;
        double from = at - length / 2.0;
        // Held inside the room, the far end first: a label longer than the room keeps its
        // start.
        from = std::min(from, last - length);
        from = std::max(from, first);
        if (std::fabs(from + length / 2.0 - at) > kLeewayShare * length)
            continue;
        if (!spans.isEmpty() && from < spans.last().to + gap)
            continue;
        spans.append({i, from, from + length});
    }
    return spans;
}

} // namespace ZScaleLabelLayout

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
    // Whether the last label taken was moved in from its tick.
    bool movedIn = false;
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
        const double shift = std::fabs(from + length / 2.0 - at);
        if (shift > kLeewayShare * length)
            continue;
        if (!spans.isEmpty() && from < spans.last().to + gap) {
            // An end label moved in off its tick yields to the neighbour that stands on its own.
            if (movedIn && shift == 0.0 && spans.size() == 1)
                spans.removeLast();
            else
                continue;
        }
        spans.append({i, from, from + length});
        movedIn = shift != 0.0;
    }
    return spans;
}

} // namespace ZScaleLabelLayout

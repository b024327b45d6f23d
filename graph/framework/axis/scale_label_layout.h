// Where an axis' scale labels go along the axis: plain arithmetic over the ticks' positions and
// the labels' own lengths, so that each label stands on its tick and none is dropped that fits.
#pragma once

#include <QVector>

namespace ZScaleLabelLayout {

// One label's place along the axis: the tick it belongs to (its index in the given lists) and
// the span it covers, in the same coordinates as the ticks.
struct Span {
    int tick = 0;
    double from = 0.0;
    double to = 0.0;
};

// How far a label may lie beside its tick and still be read as its tick's: its centre stays
// within this share of its length from the tick.
constexpr double kLeewayShare = 0.25;

// The labels drawn for ticks at `ticks` (ascending) whose labels are `lengths` long along the
// axis. The axis runs from `low` to `high`; labels may reach `roomBefore` beyond `low` and
// `roomAfter` beyond `high` (the room its graph leaves it there). A tick more than two units
// beyond an end gets no label. Each label is centred on its tick; one that would leave the room
// moves inward just enough, and is left out when that puts it beside its tick rather than on
// it (see kLeewayShare). A label nearer than `gap` to the label drawn before it is left out,
// but for the first label moved in off its tick, which yields to a neighbour on its own tick.
QVector<Span> Place(const QVector<double>& ticks, const QVector<double>& lengths, double low,
                    double high, double roomBefore, double roomAfter, double gap);

} // namespace ZScaleLabelLayout

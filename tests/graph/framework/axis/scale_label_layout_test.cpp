// The scale labels' places along an axis: each on its tick, none dropped that fits, an end label
// held in the room its graph leaves it, and none beside a tick it does not belong to.
#include "graph/framework/axis/scale_label_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ZScaleLabelLayout::Place;
using ZScaleLabelLayout::Span;

// Ticks from `first` every `step` pixels, `count` of them, each label `length` long.
struct Scale {
    QVector<double> ticks;
    QVector<double> lengths;
};
Scale EvenScale(double first, double step, int count, double length)
{
    Scale scale;
    for (int i = 0; i < count; ++i) {
        scale.ticks.append(first + i * step);
        scale.lengths.append(length);
    }
    return scale;
}

double Centre(const Span& span)
{
    return (span.from + span.to) / 2.0;
}

TEST(ScaleLabelLayout, EveryLabelThatFitsStandsOnItsTick)
{
    // An axis 460 pixels long with a tick every 23 (0 to 10 in steps of 0.5 at 1024x768) and
    // labels 20 long ("0.0", "0.5", ... in a small font): each one fits between its neighbours.
    // Room beyond either end holds half a label, so the end labels stand on their ticks too.
    struct Case {
        const char* name;
        double step;
        double length;
        double room;
    };
    const Case cases[] = {
        {"labels with room between them", 23.0, 18.0, 12.0},
        {"labels just a gap apart", 24.0, 20.0, 10.0},
        {"long labels far apart", 50.0, 29.0, 15.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scale scale = EvenScale(0.0, c.step, 21, c.length);
        const double high = 20 * c.step;
        const QVector<Span> spans =
            Place(scale.ticks, scale.lengths, 0.0, high, c.room, c.room, 4.0);
        ASSERT_EQ(spans.size(), scale.ticks.size());
        for (int i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].tick, i);
            EXPECT_DOUBLE_EQ(Centre(spans[i]), scale.ticks[i]) << i;
            EXPECT_DOUBLE_EQ(spans[i].to - spans[i].from, c.length) << i;
        }
    }
}

TEST(ScaleLabelLayout, AnEndLabelKeepsToTheRoomAndIsLeftOutWhenItWouldStandBesideItsTick)
{
    // Three ticks at 0, 50 and 100 on an axis from 0 to 100, labels 20 long: the first and last
    // reach 10 beyond the ends when they stand on their ticks.
    struct Case {
        const char* name;
        double room;
        bool endsDrawn;
        double endShift; // how far the end labels move inward
    };
    const Case cases[] = {
        {"room for half a label", 10.0, true, 0.0},
        {"more room than needed", 40.0, true, 0.0},
        {"a little short of room: moved by less than a quarter", 6.0, true, 4.0},
        {"a quarter short: still read as its tick's", 5.0, true, 5.0},
        {"too little room: it would stand beside its tick", 4.0, false, 0.0},
        {"no room at all", 0.0, false, 0.0},
    };
    const QVector<double> ticks = {0.0, 50.0, 100.0};
    const QVector<double> lengths = {20.0, 20.0, 20.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVector<Span> spans = Place(ticks, lengths, 0.0, 100.0, c.room, c.room, 4.0);
        if (!c.endsDrawn) {
            ASSERT_EQ(spans.size(), 1);
            EXPECT_EQ(spans[0].tick, 1);
            EXPECT_DOUBLE_EQ(Centre(spans[0]), 50.0);
            continue;
        }
        ASSERT_EQ(spans.size(), 3);
        EXPECT_DOUBLE_EQ(Centre(spans[0]), 0.0 + c.endShift);
        EXPECT_DOUBLE_EQ(Centre(spans[2]), 100.0 - c.endShift);
        EXPECT_GE(spans[0].from, -c.room);
        EXPECT_LE(spans[2].to, 100.0 + c.room);
    }
}

TEST(ScaleLabelLayout, AnEndLabelMovedInOffItsTickYieldsToItsNeighbour)
{
    // Ticks 17 apart, labels 12 long with a gap of 4: neighbours on their ticks fit. With 4 of
    // room beyond each end, the end labels move in by 2 and would touch their neighbours: the
    // ends are left out, never the neighbours standing on their ticks.
    const Scale scale = EvenScale(0.0, 17.0, 4, 12.0);
    const QVector<Span> spans = Place(scale.ticks, scale.lengths, 0.0, 51.0, 4.0, 4.0, 4.0);
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0].tick, 1);
    EXPECT_EQ(spans[1].tick, 2);
    for (const Span& span : spans)
        EXPECT_DOUBLE_EQ(Centre(span), scale.ticks[span.tick]);
    // With room for them, the ends stand on their ticks beside their neighbours.
    EXPECT_EQ(Place(scale.ticks, scale.lengths, 0.0, 51.0, 6.0, 6.0, 4.0).size(), 4);
}

TEST(ScaleLabelLayout, CrowdedLabelsLeaveOutTheOneThatWouldTouchTheLabelBeforeIt)
{
    // Labels longer than the ticks are apart: every drawn one keeps the gap to the one before
    // and stands on its own tick; a left-out label is one that would have come nearer than the
    // gap.
    const double gap = 4.0;
    struct Case {
        double step;
        double length;
    };
    const Case cases[] = {{20.0, 22.0}, {12.0, 30.0}, {30.0, 27.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " " << c.length);
        const Scale scale = EvenScale(0.0, c.step, 16, c.length);
        const double high = 15 * c.step;
        const QVector<Span> spans =
            Place(scale.ticks, scale.lengths, 0.0, high, c.length, c.length, gap);
        ASSERT_FALSE(spans.isEmpty());
        EXPECT_EQ(spans.first().tick, 0);
        for (int i = 0; i < spans.size(); ++i) {
            EXPECT_DOUBLE_EQ(Centre(spans[i]), scale.ticks[spans[i].tick]);
            if (i == 0)
                continue;
            EXPECT_GE(spans[i].from, spans[i - 1].to + gap) << i;
            // Each tick between two drawn ones was left out because it came too near.
            for (int skipped = spans[i - 1].tick + 1; skipped < spans[i].tick; ++skipped)
                EXPECT_LT(scale.ticks[skipped] - c.length / 2.0, spans[i - 1].to + gap) << skipped;
        }
    }
}

TEST(ScaleLabelLayout, TicksBeyondTheAxisGetNoLabel)
{
    // Two units of slack at each end, as the tick lines are laid out.
    const QVector<double> ticks = {-3.0, -1.5, 40.0, 81.5, 83.0};
    const QVector<double> lengths(ticks.size(), 10.0);
    const QVector<Span> spans = Place(ticks, lengths, 0.0, 80.0, 20.0, 20.0, 4.0);
    ASSERT_EQ(spans.size(), 3);
    EXPECT_EQ(spans[0].tick, 1);
    EXPECT_EQ(spans[1].tick, 2);
    EXPECT_EQ(spans[2].tick, 3);
}

} // namespace

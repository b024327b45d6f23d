// Where lines attach to a box, where a segment crosses a border, and where new boxes go.
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_geometry.h"
#include "tests/graph/tools/box_fixture.h"
#include "tests/support/qt_print.h"

namespace BoxTest {
namespace {

class BoxAttachment : public SceneFixture {
protected:
    BoxAttachment() { box->setGeometry(10, 20, 100, 50); }

    ZSmartToolBox* box = new ZSmartToolBox(parent, true, nullptr);
};

TEST_F(BoxAttachment, SpotsRunClockwiseAndMoveInwardsByTheRatio)
{
    // clang-format off
    const struct {
        double ratio;
        QPointF spots[9];
    } cases[] = {
        {0.0,
         {{10, 20}, {60, 20}, {110, 20}, {110, 45}, {110, 70}, {60, 70}, {10, 70}, {10, 45},
          {60, 45}}},
        // A fifth of the size: a tenth of the width (10) and of the height (5) inwards.
        {0.2,
         {{20, 25}, {60, 25}, {100, 25}, {100, 45}, {100, 65}, {60, 65}, {20, 65}, {20, 45},
          {60, 45}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        box->SetInnerBoundAttachmentRatio(c.ratio);
        for (int spot = 1; spot <= 9; ++spot)
            EXPECT_EQ(box->AttachmentSpotPosition(spot), c.spots[spot - 1])
                << c.ratio << " spot " << spot;
    }
    EXPECT_EQ(box->AttachmentSpotPosition(0), QPointF(60, 45));
    EXPECT_EQ(box->AttachmentSpotPosition(-3), QPointF(60, 45));
}

TEST_F(BoxAttachment, TheNearestSpotAndTheAttachmentPointByType)
{
    QPointF position;
    EXPECT_EQ(box->NearestAttachmentSpot({120, 80}, position), 5);
    EXPECT_EQ(position, QPointF(110, 70));
    EXPECT_EQ(box->NearestAttachmentSpot({0, 44}, position), 8);

    // From the centre of a square the four edge middles tie and the lowest number wins.
    box->setGeometry(0, 0, 100, 100);
    EXPECT_EQ(box->NearestAttachmentSpot({50, 50}, position), 2);
    EXPECT_EQ(position, QPointF(50, 0));

    // Defaults: the fixed spot 9, the centre.
    EXPECT_EQ(box->AttachmentPoint({500, 500}), QPointF(50, 50));
    box->SetAttachmentType(ZSmartToolBox::NearestSpotType);
    EXPECT_EQ(box->AttachmentPoint({500, 500}), QPointF(100, 100));
    box->SetAttachmentType(ZSmartToolBox::NearestBorderPointType);
    EXPECT_TRUE(Near(box->AttachmentPoint({-20, 30}), QPointF(0, 30)));
    box->SetAttachmentType(ZSmartToolBox::FixedSpotType);
    box->SetFixedAttachmentSpot(3);
    EXPECT_EQ(box->AttachmentPoint({500, 500}), QPointF(100, 0));
}

TEST_F(BoxAttachment, NearestBorderPoints)
{
    const struct {
        QPointF p;
        QPointF expected;
    } cases[] = {
        {{0, 40}, {10, 40}},    // beside the left edge: its horizontal projection
        {{0, 0}, {10, 20}},     // beyond the top-left corner: the corner
        {{130, 90}, {110, 70}}, // beyond the bottom-right corner
        {{60, 10}, {60, 20}},   // above the top edge
        {{60, 75}, {60, 70}},   // below the bottom edge
        {{105, 45}, {110, 45}}, // inside, near the right edge
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Near(box->NearestBorderPoint(c.p), c.expected));
}

TEST_F(BoxAttachment, ASegmentCrossesTheBorderWhereItEnters)
{
    QPointF crossing(-1, -1);
    EXPECT_TRUE(box->BorderCrossing({0, 45}, {200, 45}, crossing));
    EXPECT_EQ(crossing, QPointF(10, 45));
    EXPECT_TRUE(box->BorderCrossing({200, 45}, {0, 45}, crossing));
    EXPECT_EQ(crossing, QPointF(110, 45));
    EXPECT_TRUE(box->BorderCrossing({60, 0}, {60, 45}, crossing));
    EXPECT_EQ(crossing, QPointF(60, 20));

    // A segment wholly inside meets no edge.
    crossing = QPointF(-1, -1);
    EXPECT_FALSE(box->BorderCrossing({30, 30}, {50, 40}, crossing));
    EXPECT_EQ(crossing, QPointF(-1, -1));
    EXPECT_FALSE(SegmentRectCrossing({0, 0}, {5, 5}, QRectF(10, 10, 5, 5), crossing));
    EXPECT_EQ(crossing, QPointF(-1, -1));
}

TEST(SmartToolGeometry, DefaultBoxOriginsStepDiagonallyAndWrap)
{
    // Area at (50, 10), 300 x 200, boxes 100 x 50, step 30: the start (60, 20) steps by 30 and
    // the area's corner is added once more; the sixth box wraps in both directions.
    const QRectF area(50, 10, 300, 200);
    const QSizeF size(100, 50);
    const QPointF expected[] = {{110, 30}, {140, 60}, {170, 90}, {200, 120}, {230, 150}, {91, 61}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ZSmartToolBox::DefaultBoxOrigin(i, area, size, 30), expected[i]) << i;
    // Not wider than the step: the start point.
    EXPECT_EQ(ZSmartToolBox::DefaultBoxOrigin(3, QRectF(50, 10, 20, 200), size, 30),
              QPointF(60, 20));
}

TEST(SmartToolGeometry, WrappingAndDistance)
{
    EXPECT_EQ(WrapIntoRange(5, 3, 3), 3.0);
    EXPECT_EQ(WrapIntoRange(310, 30, 299), 41.0);
    EXPECT_EQ(WrapIntoRange(310, 299, 30), 41.0);
    EXPECT_EQ(WrapIntoRange(50, 30, 299), 50.0);
    EXPECT_EQ(WrapIntoRange(10, 30, 130), 110.0);
    EXPECT_EQ(PointDistance({0, 0}, {3, 4}), 5.0);
}

} // namespace
} // namespace BoxTest

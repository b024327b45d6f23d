// The box part of the tools: text layout, border lines, drags with their one undo step, focus and
// resize handles, painting by focus and shape, and the saved form.
#include "graph/tools/box_control_point.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/text_element.h"
#include "tests/graph/tools/box_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>
#include <QFocusEvent>
#include <QGraphicsSceneContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionGraphicsItem>
#include <QTouchEvent>

#include <memory>
#include <vector>

namespace BoxTest {
namespace {

// Drives a ZSmartToolBox with mouse, touch, key and focus events, or calls it directly, and checks
// its geometry, pixels, announcements, undo steps and saved XML. The SmartToolBox fixture places a
// box at (50, 40) sized 100 x 60, and its BoxListener records what the box announces, so a test
// compares the box's own state with what subscribers were told. The undo stack and the control
// point creator are shared beyond a single box: tests compare undo indexes with a starting value,
// and those that install a creator must remove it again.
struct Move {
    // Tells who moved the box and how: 0 is a plain drag or touch, 1 a drag with Ctrl, 2 an undo
    // of a plain drag and 3 an undo of a Ctrl drag.
    unsigned int kind;
    QPointF delta;
};

// Records the box's announcements; optionally claims every release.
struct BoxListener : ZEventHandlerHost {
    void OnMovedBy(unsigned int kind, QPointF delta) { moves.push_back({kind, delta}); }
    // The box passes handled by reference and reads the answer after the call, so this handler
    // decides whether the release still leads to an undo step.
    void OnReleased(bool& handled, ZMouseReleaseEventArgs& args)
    {
        handled = claimRelease;
        releases.push_back({args.PressPosition, args.ReleasePosition});
    }
    void OnFocus(QGraphicsWidget*) { ++focusChanges; }
    void OnPressed(QGraphicsSceneMouseEvent*) { ++presses; }

    void Watch(ZSmartToolBox& box)
    {
        box.BoxMovedBy.AddDelegate(this, &BoxListener::OnMovedBy);
        box.BoxMouseReleased.AddDelegate(this, &BoxListener::OnReleased);
        box.BoxFocusChanged.AddDelegate(this, &BoxListener::OnFocus);
        box.BoxMousePressed.AddDelegate(this, &BoxListener::OnPressed);
    }

    std::vector<Move> moves;
    // Press position first, release position second, one pair for each announced release.
    std::vector<std::pair<QPointF, QPointF>> releases;
    bool claimRelease = false;
    int focusChanges = 0;
    int presses = 0;
};

class SmartToolBox : public SceneFixture {
protected:
    SmartToolBox()
    {
        // The expected positions in the tests derive from this rectangle: a press at (60, 50)
        // falls on the box's local point (10, 10), and a drag by (30, 20) ends at (80, 60).
        box->setGeometry(50, 40, 100, 60);
        box->SetUndoText(QStringLiteral("Box moved"));
        listener.Watch(*box);
    }

    // The stack is one shared instance, so tests compare this with an index taken at their start.
    int UndoIndex() const { return ZUndoStack::Instance()->Index(); }

    // A QPointer does not own the box; it turns null when the box is deleted, which the test of
    // the outliving move command relies on.
    QPointer<ZSmartToolBox> box = new ZSmartToolBox(parent, true, nullptr);
    BoxListener listener;
};

// Stands in for a line renderer with a fixed size of 100 x 20, so box sizes can be checked without
// font metrics. It records each layout request, and its two flags let a test switch it off or make
// it claim the focus.
class FixedLine : public ISmartToolBoxCustomLineRenderer {
public:
    QSizeF LayoutLine(ZTextElement*, const QString& text, const QPointF& origin,
                      const QFont&) override
    {
        laidOut << text;
        origins << origin;
        return QSizeF(100, 20);
    }
    int LineIndex() override { return 0; }
    bool ShowAsFocused() override { return focused; }
    bool IsActive() override { return active; }

    QStringList laidOut;
    QList<QPointF> origins;
    bool active = true;
    bool focused = false;
};

TEST_F(SmartToolBox, TextLinesSizeTheBoxWithBorderAndMargins)
{
    FixedLine renderer;
    box->SetCustomLineRenderer(&renderer);
    box->SetText(QStringLiteral("line"), QFont());
    // 100 x 20 grows by twice the focused width (3) and the margins (4 and 1).
    EXPECT_EQ(box->size(), QSizeF(114, 28));
    EXPECT_EQ(renderer.laidOut, QStringList({"line"}));
    EXPECT_EQ(renderer.origins, QList<QPointF>({QPointF(0, 0)}));

    // An inactive renderer leaves the line to its element.
    renderer.active = false;
    // The count goes from one line to two here. The renderer is still installed but inactive, so
    // its list of laid out texts stays at the single entry from before.
    box->SetTextLines({"first", "second"}, QFont());
    ASSERT_EQ(box->TextElements().size(), 2);
    const ZTextElement* first = box->TextElements()[0];
    const ZTextElement* second = box->TextElements()[1];
    const QRectF r0 = first->TextRect("first");
    const QRectF r1 = second->TextRect("second");
    EXPECT_EQ(first->geometry(), QRectF(4, 1, r0.width(), r0.height()));
    // The second line starts directly below the first: the top margin of 1 is counted once, not
    // once per line.
    EXPECT_EQ(second->geometry(), QRectF(4, r0.height() + 1, r1.width(), r1.height()));
    // The widest line decides the width. The 14 is twice the border width 3 plus twice the side
    // margin 4; the 8 in the height is twice 3 plus twice the margin 1.
    EXPECT_DOUBLE_EQ(box->size().width(), qMax(r0.width(), r1.width()) + 14);
    EXPECT_DOUBLE_EQ(box->size().height(), r0.height() + r1.height() + 8);
    EXPECT_EQ(renderer.laidOut.size(), 1);

    // A different number of lines rebuilds every element.
    QPointer<ZTextElement> oldFirst = box->TextElements()[0];
    QPointer<ZTextElement> oldSecond = box->TextElements()[1];
    box->SetTextLines({"a", "b", "c"}, QFont());
    // Null right after the call means the old elements were destroyed at once, not left for the
    // event loop, so pointers taken from TextElements() must not be kept across a change in the
    // number of lines.
    EXPECT_TRUE(oldFirst.isNull());
    EXPECT_TRUE(oldSecond.isNull());
    ASSERT_EQ(box->TextElements().size(), 3);
    EXPECT_EQ(box->TextElements()[2]->Text(), QStringLiteral("c"));
    EXPECT_FALSE(box->TextElements()[2]->IsFitFontToRect());
}

TEST_F(SmartToolBox, BorderLinesAndCornerSegments)
{
    box->resize(100, 40);
    // Inset moves the top edge down by 2 and the right edge left by 2, while the left and bottom
    // edges stay on the box's rectangle. For 100 x 40 the lines therefore span x 0 to 98 and y 2
    // to 40.
    const struct {
        bool inset;
        QLineF top, bottom, left, right;
    } cases[] = {
        {false, {0, 0, 100, 0}, {0, 40, 100, 40}, {0, 0, 0, 40}, {100, 0, 100, 40}},
        {true, {0, 2, 98, 2}, {0, 40, 98, 40}, {0, 2, 0, 40}, {98, 2, 98, 40}},
    };
    for (const auto& c : cases) {
        box->SetInsetBorder(c.inset);
        box->SetFancySelectionBox(true);
        box->UpdateBorderLines();
        // The array has a fixed order: top, bottom, left, right. The corner segments follow it
        // with two entries for each line.
        const QLineF* lines = box->BorderLines();
        EXPECT_EQ(lines[0], c.top) << c.inset;
        EXPECT_EQ(lines[1], c.bottom) << c.inset;
        EXPECT_EQ(lines[2], c.left) << c.inset;
        EXPECT_EQ(lines[3], c.right) << c.inset;
    }
    // Inset: the top line runs 0..98, a quarter is 24.5 and the inner ends are truncated.
    const QLineF* corners = box->CornerSegments();
    EXPECT_EQ(corners[0], QLineF(0, 2, 24, 2));
    // The second piece starts at 98 - 24.5 = 73.5, truncated to 73, so it is 25 long while the
    // first piece is 24.
    EXPECT_EQ(corners[1], QLineF(73, 2, 98, 2));
    EXPECT_EQ(corners[2], QLineF(0, 40, 24, 40));
    EXPECT_EQ(corners[3], QLineF(73, 40, 98, 40));
    // The left line runs 2..40: a quarter is 9.5.
    EXPECT_EQ(corners[4], QLineF(0, 2, 0, 11));
    // The lower piece starts at 40 - 9.5 = 30.5, truncated to 30; the upper one ends at 2 + 9.5 =
    // 11.5, truncated to 11.
    EXPECT_EQ(corners[5], QLineF(0, 30, 0, 40));
    EXPECT_EQ(corners[6], QLineF(98, 2, 98, 11));
    EXPECT_EQ(corners[7], QLineF(98, 30, 98, 40));

    // Without a border nothing is recomputed.
    box->SetDrawBorder(false);
    box->resize(200, 80);
    box->UpdateBorderLines();
    // Still the line of the 100 x 40 box. A recomputation for the new width of 200 would have
    // moved its end to 198.
    EXPECT_EQ(box->BorderLines()[0], QLineF(0, 2, 98, 2));
}

TEST_F(SmartToolBox, AClickPushesNothingADragOneUndoStep)
{
    const int start = UndoIndex();
    Mouse(scene, box, QEvent::GraphicsSceneMousePress, {60, 50}, {60, 50}, Qt::LeftButton);
    Mouse(scene, box, QEvent::GraphicsSceneMouseRelease, {60, 50}, {60, 50}, Qt::NoButton);
    // A press and release at one point changes no position, so no step may be recorded, although
    // the press itself is announced.
    EXPECT_EQ(UndoIndex(), start);
    EXPECT_EQ(listener.presses, 1);

    Drag(box, {60, 50}, {90, 70});
    EXPECT_EQ(box->pos(), QPointF(80, 60));
    ASSERT_EQ(UndoIndex(), start + 1);
    EXPECT_EQ(ZUndoStack::Instance()->CanUndo(), true);
    // Both entries come from the mouse moves of the drag. A third would mean that pushing the
    // command had run its redo as a real move.
    ASSERT_EQ(listener.moves.size(), 2u);
    EXPECT_EQ(listener.moves[0].kind, 0u);
    // Only the sum is checked, so the test does not depend on how the drag is split into steps.
    EXPECT_EQ(listener.moves[0].delta + listener.moves[1].delta, QPointF(30, 20));
    // The first release belongs to the click above, the second to the drag.
    ASSERT_EQ(listener.releases.size(), 2u);
    EXPECT_EQ(listener.releases[1], std::make_pair(QPointF(60, 50), QPointF(90, 70)));

    // The push's own redo did not move the box again; undo and redo go between the exact ends.
    listener.moves.clear();
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(box->pos(), QPointF(50, 40));
    ZUndoStack::Instance()->Redo();
    EXPECT_EQ(box->pos(), QPointF(80, 60));
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(box->pos(), QPointF(50, 40));
    // One announcement each for the undo, the redo and the last undo. Each carries the whole
    // distance of the drag, not its single steps.
    ASSERT_EQ(listener.moves.size(), 3u);
    EXPECT_EQ(listener.moves[0].kind, 2u);
    EXPECT_EQ(listener.moves[0].delta, QPointF(-30, -20));
    EXPECT_EQ(listener.moves[1].delta, QPointF(30, 20));
}

TEST_F(SmartToolBox, ACtrlDragLeavesTheBoxToItsSubscribers)
{
    // With Ctrl held the box announces the distance but stays in place, leaving any movement to
    // its subscribers.
    Drag(box, {60, 50}, {90, 70}, Qt::ControlModifier);
    EXPECT_EQ(box->pos(), QPointF(50, 40));
    ASSERT_EQ(listener.moves.size(), 2u);
    EXPECT_EQ(listener.moves[0].kind, 1u);
    EXPECT_EQ(listener.moves[1].kind, 1u);
    EXPECT_EQ(listener.moves[0].delta + listener.moves[1].delta, QPointF(30, 20));

    listener.moves.clear();
    // The Ctrl drag was still recorded as a step. Undoing it announces the reverse distance with
    // its own kind, so subscribers can take back what they did, and the box again stays put.
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(box->pos(), QPointF(50, 40));
    ASSERT_EQ(listener.moves.size(), 1u);
    EXPECT_EQ(listener.moves[0].kind, 3u);
    EXPECT_EQ(listener.moves[0].delta, QPointF(-30, -20));
}

TEST_F(SmartToolBox, WithoutHorizontalMovementEveryDeltaHasNoX)
{
    box->SetAllowAxisMovementX(false);
    Drag(box, {60, 50}, {90, 70});
    // Only y follows the drag: 40 + 20 = 60, while x stays at 50.
    EXPECT_EQ(box->pos(), QPointF(50, 60));
    ZUndoStack::Instance()->Undo();
    ZUndoStack::Instance()->Redo();
    // Two moves from the drag, then one from the undo and one from the redo, so index 2 is the
    // undo.
    ASSERT_EQ(listener.moves.size(), 4u);
    for (const Move& move : listener.moves)
        EXPECT_EQ(move.delta.x(), 0.0);
    EXPECT_EQ(listener.moves[2].delta, QPointF(0, -20));
    EXPECT_EQ(box->pos(), QPointF(50, 60));
}

TEST_F(SmartToolBox, AClaimedReleaseRecordsNoUndoStep)
{
    listener.claimRelease = true;
    const int start = UndoIndex();
    Drag(box, {60, 50}, {90, 70});
    // The box moved during the mouse moves, before the release was claimed. Claiming suppresses
    // only the undo step and does not take the movement back.
    EXPECT_EQ(box->pos(), QPointF(80, 60));
    EXPECT_EQ(UndoIndex(), start);
}

TEST_F(SmartToolBox, ASuspendedBoxIgnoresPressDragReleaseAndFocus)
{
    box->SetAllowResizing(true);
    box->SetSuspended(true);
    const int start = UndoIndex();
    Drag(box, {60, 50}, {90, 70});
    EXPECT_EQ(box->pos(), QPointF(50, 40));
    EXPECT_TRUE(listener.moves.empty());
    EXPECT_TRUE(listener.releases.empty());
    EXPECT_EQ(UndoIndex(), start);

    box->setFocus();
    // Qt still gives the item the focus. Suspension only keeps the box from announcing it and from
    // growing handles.
    ASSERT_TRUE(box->hasFocus());
    EXPECT_EQ(listener.focusChanges, 0);
    EXPECT_TRUE(box->ControlPoints().isEmpty());
}

TEST_F(SmartToolBox, FocusGrowsEightHandlesOnceThatFollowTheBox)
{
    box->SetAllowResizing(true);
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    EXPECT_EQ(listener.focusChanges, 1);
    ASSERT_EQ(box->ControlPoints().size(), 8);
    EXPECT_TRUE(box->AreControlPointsShown());
    // Rect 100 x 60: corners and edge middles, each handle centred on its point.
    const QPointF expected[] = {{-22, -22}, {28, -22}, {78, -22}, {-22, 8},
                                {78, 8},    {-22, 38}, {28, 38},  {78, 38}};
    // The order runs row by row from the top left to the bottom right and leaves out the centre.
    // With handles of 44 x 44 each position is the point minus 22: the bottom right corner (100,
    // 60) gives (78, 38), the middle of the top edge (50, 0) gives (28, -22).
    for (int i = 0; i < 8; ++i) {
        const ZBoxControlPointWidget* point = box->ControlPoints()[i];
        EXPECT_EQ(point->Id(), 66536 + i);
        EXPECT_TRUE(point->IsResizable());
        EXPECT_EQ(point->size(), QSizeF(44, 44));
        EXPECT_EQ(point->pos(), expected[i]) << i;
        // A handle counts as part of its box. The cast is needed because the loop holds the handle
        // as const while ContainsItem takes a plain pointer.
        EXPECT_TRUE(box->ContainsItem(const_cast<ZBoxControlPointWidget*>(point)));
    }
    box->resize(200, 100);
    // 200 - 22 = 178 and 100 - 22 = 78. The top middle handle moves to 200 / 2 - 22 = 78 and keeps
    // its y.
    EXPECT_EQ(box->ControlPoints()[7]->pos(), QPointF(178, 78));
    EXPECT_EQ(box->ControlPoints()[1]->pos(), QPointF(78, -22));

    // Focus out hides them; focus in shows the same eight again.
    const QList<ZBoxControlPointWidget*> first = box->ControlPoints();
    box->clearFocus();
    EXPECT_FALSE(box->AreControlPointsShown());
    EXPECT_FALSE(first[0]->isVisible());
    box->setFocus();
    // The lists compare by pointer, so equality proves that the handles were reused and not
    // created again.
    EXPECT_EQ(box->ControlPoints(), first);
    EXPECT_TRUE(first[0]->isVisible());
    EXPECT_FALSE(box->ContainsItem(parent));
}

// Returns no handle for any request, to reach the box's path for failed creation.
class NoControlPoints : public ZBoxControlPointWidgetCreator {
public:
    ZBoxControlPointWidget* Create(QGraphicsItem*, ZSmartToolBox*, int, bool) override
    {
        return nullptr;
    }
};

// Counts the handles it makes through the base class and reports its own deletion through a flag.
// The flag must outlive the creator, because the destructor writes to it.
class CountingCreator : public ZBoxControlPointWidgetCreator {
public:
    explicit CountingCreator(bool* deleted) : deleted(deleted) {}
    ~CountingCreator() override { *deleted = true; }
    ZBoxControlPointWidget* Create(QGraphicsItem* parent, ZSmartToolBox* box, int id,
                                   bool allowResizing) override
    {
        ++made;
        return ZBoxControlPointWidgetCreator::Create(parent, box, id, allowResizing);
    }
    bool* deleted;
    int made = 0;
};

TEST_F(SmartToolBox, ANewCreatorReplacesAndDeletesTheOld)
{
    bool firstDeleted = false;
    bool secondDeleted = false;
    auto first = std::make_unique<CountingCreator>(&firstDeleted);
    // Install takes ownership, so this plain pointer is valid only until the next Install. The
    // count must be read before that.
    CountingCreator* installed = first.get();
    ZBoxControlPointWidgetCreator::Install(std::move(first));
    box->SetAllowResizing(true);
    // Showing the handles directly creates them too; no focus is needed.
    box->SetControlPointsVisible(true);
    EXPECT_EQ(installed->made, 8);
    ZBoxControlPointWidgetCreator::Install(std::make_unique<CountingCreator>(&secondDeleted));
    EXPECT_TRUE(firstDeleted);
    // Also needed for the cleanup: the installed creator points at a local flag and would
    // otherwise write to it after the test has returned.
    ZBoxControlPointWidgetCreator::Install(nullptr);
    EXPECT_TRUE(secondDeleted);
    // Made afresh on the next use.
    EXPECT_NE(&ZBoxControlPointWidgetCreator::Instance(), nullptr);
}

TEST_F(SmartToolBox, ACreatorWithoutHandlesIsLogged)
{
    ZBoxControlPointWidgetCreator::Install(std::make_unique<NoControlPoints>());
    TestSupport::LogCapture log;
    box->SetAllowResizing(true);
    box->setFocus();
    // Removed before the checks, so that an assertion ending the test early cannot leave this
    // creator installed for later tests.
    ZBoxControlPointWidgetCreator::Install(nullptr);
    EXPECT_TRUE(box->ControlPoints().isEmpty());
    const QStringList lines = log.Texts(QtDebugMsg);
    // One message for each of the eight handles: a failed one does not stop the attempts for the
    // rest.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[0].startsWith("failed to allocate memory for smart tool box control points"));
    EXPECT_TRUE(lines[0].contains("CreateControlPoint"));
}

// Paints the box by a direct call, without the scene, on white with a margin of 10 on each side.
// The box's point (x, y) is thus the pixel (x + 10, y + 10), and anything drawn up to 10 outside
// the box can be seen.
QImage Painted(ZSmartToolBox& box)
{
    QImage image(box.size().toSize() + QSize(20, 20), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(10, 10);
    QStyleOptionGraphicsItem option;
    box.paint(&painter, &option);
    return image;
}

TEST_F(SmartToolBox, PaintsFillAndBorderByFocus)
{
    box->resize(100, 60);
    box->UpdateBorderLines();
    // Equal widths, so that the border's pixels are solid in either state.
    box->SetUnfocusedBorderWidth(3);
    box->SetFillColors(QColor(0, 0, 255), QColor(255, 0, 0));
    box->SetActiveBorderColor(Qt::green);
    box->SetInactiveBorderColor(Qt::black);
    // Default opacities: 80 focused, 30 not, applied as the fill's alpha over white.
    const struct {
        bool focused;
        QColor fill;
        int opacity;
        QColor border;
    } cases[] = {{true, QColor(0, 0, 255), 80, QColor(Qt::green)},
                 {false, QColor(255, 0, 0), 30, QColor(Qt::black)}};
    for (const auto& c : cases) {
        box->SetFocused(c.focused);
        const QImage image = Painted(*box);
        // Pixel (60, 40) is the box's point (50, 30), its centre, well away from the border.
        const QColor inside(image.pixel(60, 40));
        // Blends a channel over white. For focused blue at 80, red and green become 255 - 255 * 80
        // / 255 = 175 and blue stays 255; for unfocused red at 30, green and blue become 225. The
        // checks allow 1 for rounding.
        const auto blend = [&](int channel) { return 255 - (255 - channel) * c.opacity / 255; };
        EXPECT_NEAR(inside.red(), blend(c.fill.red()), 1) << c.focused;
        EXPECT_NEAR(inside.green(), blend(c.fill.green()), 1) << c.focused;
        EXPECT_NEAR(inside.blue(), blend(c.fill.blue()), 1) << c.focused;
        // The left border line runs along x = 0 of the box.
        EXPECT_EQ(QColor(image.pixel(10, 40)), c.border) << c.focused;
    }

    // Opaque fills paint their colour exactly.
    box->SetFillTransparent(false);
    // Red, because the last case of the loop left the box unfocused.
    EXPECT_EQ(QColor(Painted(*box).pixel(60, 40)), QColor(255, 0, 0));

    // Not shown: nothing at all.
    box->SetShown(false);
    EXPECT_FALSE(box->isVisible());
    // The paint call bypasses the scene, which would skip a hidden item anyway, so this shows that
    // paint itself draws nothing.
    EXPECT_EQ(QColor(Painted(*box).pixel(60, 40)), QColor(Qt::white));
    EXPECT_EQ(QColor(Painted(*box).pixel(10, 40)), QColor(Qt::white));
}

TEST_F(SmartToolBox, ACalloutLosesItsBorderAfterOnePaint)
{
    box->resize(100, 60);
    box->UpdateBorderLines();
    box->SetShape(ZSmartToolBox::CalloutShape);
    // Checked before painting, because it is the paint call that switches the border off.
    ASSERT_TRUE(box->IsDrawBorder());
    const QImage image = Painted(*box);
    EXPECT_FALSE(box->IsDrawBorder());
    // The gradient's first colour fills the top, its pointer rises 10 above the box.
    EXPECT_EQ(QColor(image.pixel(60, 20)), QColor(233, 246, 253));
    // Pixel row 3 is 7 above the box's top edge and so can only be coloured by the pointer.
    EXPECT_NE(QColor(image.pixel(60, 3)), QColor(Qt::white));
}

TEST_F(SmartToolBox, ACustomRendererCanPaintTheBoxFocused)
{
    box->resize(100, 60);
    box->SetFillColors(QColor(0, 0, 255), QColor(255, 0, 0));
    box->SetFillTransparent(false);
    FixedLine renderer;
    renderer.focused = true;
    box->SetCustomLineRenderer(&renderer);
    EXPECT_EQ(QColor(Painted(*box).pixel(60, 40)), QColor(0, 0, 255));
    // The renderer changes only how the box is painted; the box's own focus state is untouched.
    EXPECT_FALSE(box->IsFocused());
}

// Returns the parent of the saved element, since Restore looks for the box's element below the
// node it is given.
QDomElement SavedBox(ZSmartToolBox& box, QDomDocument& document)
{
    QDomElement holder = document.createElement(QStringLiteral("Holder"));
    document.appendChild(holder);
    box.Save(holder);
    return holder;
}

TEST_F(SmartToolBox, SavesAndRestoresAsSpelled)
{
    box->SetInnerBoundAttachmentRatio(0.25);
    box->SetActiveBorderColor(QColor(1, 2, 3, 4));
    box->SetLabelText(QStringLiteral("label"));
    box->SetAttachmentType(2);
    box->SetFixedAttachmentSpot(5);
    box->SetAllowAxisMovementY(false);
    box->SetAllowResizing(true);
    box->SetRectToDraw(QRectF(1, 2, 3, 4));
    box->SetBoxSize(QSizeF(100, 60));
    QDomDocument document;
    const QDomElement holder = SavedBox(*box, document);
    const QDomElement element = holder.firstChildElement("SmartToolBoxElement");
    ASSERT_FALSE(element.isNull());
    QStringList children;
    for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        children << c.tagName();
    // Pins the tag names and their order letter by letter, odd spellings included. They are the
    // stored format, so correcting one would keep documents saved under the old name from being
    // read in full.
    EXPECT_EQ(children, QStringList({"SmartToolBaseElement", "SmartToolBoxGeom",
                                     "SmartToolBoxActiveBorderColor",
                                     "SmartToolBoxInactiveBorderColor", "SmartToolBoxTextColor",
                                     "SmartToolBoxSize", "SmartToolBoxRectToDrawt"}));
    EXPECT_EQ(element.attribute("SmartToolBoxmInnerBoundAttachementBoxOffsetRatio"), "0.25");
    EXPECT_EQ(element.attribute("SmartToolBoxAllowAxisMovementY"), "FALSE");
    EXPECT_EQ(element.attribute("SmartToolBoxDrawBorder"), "TRUE");
    EXPECT_EQ(element.firstChildElement("SmartToolBoxGeom").attribute("Left"), "50");

    ZSmartToolBox restored(parent, true, nullptr);
    // Hidden first, so that the visibility checked at the end can only come from Restore.
    restored.setVisible(false);
    restored.Restore(holder);
    EXPECT_EQ(restored.geometry(), QRectF(50, 40, 100, 60));
    EXPECT_EQ(restored.GetActiveBorderColor(), QColor(1, 2, 3, 4));
    EXPECT_EQ(restored.GetLabelText(), QStringLiteral("label"));
    EXPECT_EQ(restored.GetAttachmentType(), 2);
    EXPECT_EQ(restored.GetFixedAttachmentSpot(), 5);
    EXPECT_FALSE(restored.IsAllowAxisMovementY());
    EXPECT_TRUE(restored.IsAllowResizing());
    EXPECT_EQ(restored.GetRectToDraw(), QRectF(1, 2, 3, 4));
    EXPECT_EQ(restored.GetBoxSize(), QSizeF(100, 60));
    EXPECT_DOUBLE_EQ(restored.GetInnerBoundAttachmentRatio(), 0.25);
    EXPECT_TRUE(restored.isVisible());
}

TEST_F(SmartToolBox, RestoreKeepsWhatIsMissing)
{
    // Without the element nothing changes.
    QDomDocument empty;
    QDomElement nothing = empty.createElement("Holder");
    box->setVisible(false);
    box->Restore(nothing);
    // The box was hidden just before, so staying hidden shows that Restore left it alone.
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->geometry(), QRectF(50, 40, 100, 60));

    // A box saved hidden comes back visible but paints nothing.
    box->SetShown(false);
    QDomDocument document;
    QDomElement holder = SavedBox(*box, document);
    QDomElement element = holder.firstChildElement("SmartToolBoxElement");
    ZSmartToolBox restored(parent, true, nullptr);
    restored.Restore(holder);
    EXPECT_TRUE(restored.isVisible());
    EXPECT_FALSE(restored.IsShown());

    // Missing booleans and colours keep their values; missing numbers read as 0.
    for (const char* name : {"SmartToolBoxDrawBorder", "SmartToolBoxAllowMouseMoving",
                             "SmartToolBoxFixedAttachmentSpot"})
        element.removeAttribute(name);
    // QDomElement is a handle to a shared node, so removing from it changes what the holder
    // contains and what the next Restore reads.
    element.removeChild(element.firstChildElement("SmartToolBoxActiveBorderColor"));
    element.removeChild(element.firstChildElement("SmartToolBoxGeom"));
    ZSmartToolBox partial(parent, true, nullptr);
    // Values set by hand before restoring, so that a kept value can be told from a default or a
    // restored one.
    partial.SetDrawBorder(false);
    partial.SetAllowMouseMoving(false);
    partial.SetActiveBorderColor(Qt::red);
    partial.setGeometry(5, 5, 10, 10);
    partial.Restore(holder);
    EXPECT_FALSE(partial.IsDrawBorder());
    EXPECT_FALSE(partial.IsAllowMouseMoving());
    EXPECT_EQ(partial.GetActiveBorderColor(), QColor(Qt::red));
    EXPECT_EQ(partial.GetFixedAttachmentSpot(), 0);
    // A missing geometry is a null one.
    EXPECT_EQ(partial.geometry(), QRectF());
}

TEST_F(SmartToolBox, ASuspendedBoxSavesNoSharedPart)
{
    box->SetSuspended(true);
    QDomDocument document;
    const QDomElement element = SavedBox(*box, document).firstChildElement("SmartToolBoxElement");
    // Only the shared base part is left out; the box's own element and its geometry are still
    // written.
    EXPECT_TRUE(element.firstChildElement("SmartToolBaseElement").isNull());
    EXPECT_FALSE(element.firstChildElement("SmartToolBoxGeom").isNull());
}

TEST_F(SmartToolBox, DamagedGeometryRestoresWithoutHarm)
{
    // Not a number, both infinities, a finite width far too large and a negative one.
    const char* values[] = {"nan", "inf", "-inf", "1e308", "-5"};
    for (const char* value : values) {
        QDomDocument document;
        QDomElement holder = SavedBox(*box, document);
        QDomElement geometry =
            holder.firstChildElement("SmartToolBoxElement").firstChildElement("SmartToolBoxGeom");
        geometry.setAttribute("Width", value);
        ZSmartToolBox restored(parent, true, nullptr);
        restored.setGeometry(1, 2, 3, 4);
        restored.Restore(holder);
        // One bad width rejects the whole geometry: the position, saved intact as (50, 40), is not
        // taken over either. This differs from a missing geometry, which resets the box to a null
        // rectangle.
        EXPECT_EQ(restored.geometry(), QRectF(1, 2, 3, 4)) << value;
        // The image is not looked at; the point is that painting completes after such a restore.
        Painted(restored);
    }
}

// Sends a touch event with a single point straight to the item. Both positions are local to the
// item, and the scene position follows from where the item stands at the time of the call.
void Touch(QGraphicsScene& scene, QGraphicsItem* item, QEvent::Type type, const QPointF& at,
           const QPointF& last)
{
    QTouchEvent::TouchPoint point(1);
    point.setPos(at);
    point.setLastPos(last);
    point.setScenePos(item->mapToScene(at));
    const Qt::TouchPointState state = type == QEvent::TouchBegin ? Qt::TouchPointPressed
                                      : type == QEvent::TouchEnd ? Qt::TouchPointReleased
                                                                 : Qt::TouchPointMoved;
    point.setState(state);
    QTouchEvent event(type, nullptr, Qt::NoModifier, state, {point});
    scene.sendEvent(item, &event);
}

TEST_F(SmartToolBox, ATouchDragMovesWithoutAnUndoStepAndEndsMouseInput)
{
    struct Starts : ZEventHandlerHost {
        void OnStarted(QPointF& at) { points << at; }
        QList<QPointF> points;
    } starts;
    box->BoxDragStarted.AddDelegate(&starts, &Starts::OnStarted);
    const int start = UndoIndex();
    Touch(scene, box, QEvent::TouchBegin, {10, 10}, {10, 10});
    EXPECT_TRUE(box->IsTouchSeen());
    EXPECT_EQ(starts.points, QList<QPointF>({QPointF(10, 10)}));
    Touch(scene, box, QEvent::TouchUpdate, {25, 30}, {10, 10});
    // The move is the point minus the last point, (25, 30) - (10, 10) = (15, 20), added to (50,
    // 40).
    EXPECT_EQ(box->pos(), QPointF(65, 60));
    ASSERT_EQ(listener.moves.size(), 1u);
    EXPECT_EQ(listener.moves[0].kind, 0u);
    Touch(scene, box, QEvent::TouchEnd, {10, 10}, {25, 30});
    ASSERT_EQ(listener.releases.size(), 1u);
    // Announced positions are not local: the press was at (50, 40) + (10, 10), the release at (65,
    // 60) + (10, 10). The local point is the same in both because the box followed the finger.
    EXPECT_EQ(listener.releases[0], std::make_pair(QPointF(60, 50), QPointF(75, 70)));
    // No buttons were pressed: nothing to undo.
    EXPECT_EQ(UndoIndex(), start);

    // From now on the mouse is left to touch.
    Drag(box, {70, 70}, {100, 100});
    // Once a touch has been seen, the box ignores mouse presses and drags, so a single finger
    // cannot move it twice through both kinds of events.
    EXPECT_EQ(box->pos(), QPointF(65, 60));
    EXPECT_EQ(listener.presses, 0);
}

TEST_F(SmartToolBox, KeysContextMenusAndResizesAreAnnounced)
{
    struct Announcements : ZEventHandlerHost {
        void OnKey(QKeyEvent* event) { log << QStringLiteral("key %1").arg(event->key()); }
        void OnMenu(QGraphicsSceneContextMenuEvent*, ZSmartToolBox* box)
        {
            log << QStringLiteral("menu %1").arg(box != nullptr);
        }
        void OnSize(int* argument) { log << QStringLiteral("size %1").arg(argument == nullptr); }
        void OnResized(QGraphicsWidget&, const QRectF& rect)
        {
            log << QStringLiteral("resized %1x%2").arg(rect.width()).arg(rect.height());
        }
        void OnMoved(QGraphicsWidget&, const QPointF& origin)
        {
            log << QStringLiteral("moved %1,%2").arg(origin.x()).arg(origin.y());
        }
        // All handlers write to one list, so the test also checks the order between different
        // events.
        QStringList log;
    } heard;
    box->BoxKeyPressed.AddDelegate(&heard, &Announcements::OnKey);
    box->BoxContextMenu.AddDelegate(&heard, &Announcements::OnMenu);
    box->BoxSizeChanged.AddDelegate(&heard, &Announcements::OnSize);
    box->BoxResized.AddDelegate(&heard, &Announcements::OnResized);
    box->BoxMoved.AddDelegate(&heard, &Announcements::OnMoved);

    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    scene.sendEvent(box, &key);
    QGraphicsSceneContextMenuEvent menu(QEvent::GraphicsSceneContextMenu);
    scene.sendEvent(box, &menu);
    box->resize(30, 20);
    box->setPos(1, 2);
    // The size change comes before the resized event and carries a null argument. The moved event
    // reports (0, 0) although the box went to (1, 2), so a subscriber that needs the position must
    // ask the box.
    EXPECT_EQ(heard.log, QStringList({QStringLiteral("key %1").arg(int(Qt::Key_Delete)), "menu 1",
                                      "size 1", "resized 30x20", "moved 0,0"}));
}

TEST_F(SmartToolBox, TheMoveCommandOutlivesItsBox)
{
    Drag(box, {60, 50}, {90, 70});
    ASSERT_TRUE(ZUndoStack::Instance()->CanUndo());
    // Deletes the box while its command is still on the undo stack; the command must notice this
    // by itself.
    delete box.data();
    ASSERT_TRUE(box.isNull());
    // Undo and redo of the drag of a deleted box do nothing.
    ZUndoStack::Instance()->Undo();
    ZUndoStack::Instance()->Redo();
    // Still the two moves of the drag itself, so neither the undo nor the redo announced anything.
    EXPECT_EQ(listener.moves.size(), 2u);
}

} // namespace
} // namespace BoxTest

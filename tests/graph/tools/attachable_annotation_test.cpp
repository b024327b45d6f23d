// The attachable annotation: keeping its main box on screen, its box offset, following zoom and
// pan in axis values, combined focus, the line between overlapping boxes, the anchor's arrow,
// its saved form and its lifetime with its parts.
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_line.h"
#include "tests/graph/framework/plotarea/plot_area_fixture.h"

#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QPointer>

#include <cmath>
#include <memory>

namespace {

using PlotAreaTest::PlotAreaFixture;

// Checks an annotation made of a main box, an anchor box and the line between them. The first
// tests place the boxes by pixel under a plain widget and look at the result of single calls; the
// fixture further down puts the annotation on a plot area with two dependent axes, where an axis
// change has to move the boxes. Positions there exist twice, as a box's pixel and as its origin in
// axis values, and the axes turn one into the other. The save tests write into a DOM element and
// restore from it, in several cases into a fresh annotation built elsewhere. In the line and axis
// tests, a box placed with setPos is followed by a move call with a zero shift, through which the
// annotation takes up the new place.
struct KeepCase {
    const char* name;
    QPointF position;
    QSizeF size;
    bool moves;
    QPointF expected;
};

TEST(AttachableAnnotationScreen, PushesTheMainBoxBackInsideTheDisplayRectangle)
{
    // The display is 200 x 100. A box 40 wide at x = 180 ends at 220, so it goes back by 20 to
    // 160. The one 300 wide at x = -10 ends at 290 and goes back by 90 to -100: its right edge is
    // brought to 200, and the left edge is then left hanging out, so right and bottom win over
    // left and top.
    const KeepCase cases[] = {
        {"out on the right", {180, 20}, {40, 20}, true, {160, 20}},
        {"out at the bottom", {20, 90}, {40, 20}, true, {20, 80}},
        {"out at the top left", {-5, -7}, {40, 20}, true, {0, 0}},
        {"wider than the display", {-10, 20}, {300, 20}, true, {-100, 20}},
        {"touching from inside", {160, 80}, {40, 20}, false, {160, 80}},
    };
    QGraphicsScene scene;
    auto* parent = new QGraphicsWidget;
    scene.addItem(parent);
    parent->resize(200, 100);
    for (const KeepCase& c : cases) {
        // A new annotation for each case, so that no position or size carries over from the case
        // before.
        ZAttachableAnnotation annotation(parent, nullptr, QSizeF(40, 20), QPointF(10, 10),
                                         QPointF(50, 50));
        annotation.MainBox()->resize(c.size);
        annotation.MainBox()->setPos(c.position);
        // The return value tells whether the box had to move. A right edge at exactly 160 + 40 =
        // 200 and a bottom edge at 80 + 20 = 100 still count as inside, so the last case expects
        // false.
        EXPECT_EQ(annotation.KeepBoxInDisplayArea(), c.moves) << c.name;
        EXPECT_EQ(annotation.MainBox()->pos(), c.expected) << c.name;
    }
}

TEST(AttachableAnnotationScreen, WithoutAWidgetParentTheDisplayIsTheNullRectangle)
{
    ZAttachableAnnotation annotation(nullptr, nullptr, QSizeF(20, 30), QPointF(10, 10),
                                     QPointF(50, 50));
    EXPECT_EQ(annotation.DisplayRect(), QRectF(0, 0, 0, 0));
    annotation.MainBox()->setPos(10, 10);
    // Against an empty rectangle at the origin the box can only be pushed until its bottom-right
    // corner reaches (0, 0): from (10, 10) with a size of 20 x 30 that gives (-20, -30).
    EXPECT_TRUE(annotation.KeepBoxInDisplayArea());
    EXPECT_EQ(annotation.MainBox()->pos(), QPointF(-20, -30));
}

TEST(AttachableAnnotationScreen, KeepsItsOffsetWhileTheBoxTouchesTheRightOrBottomEdge)
{
    // Declared before the annotation, so it is destroyed after it. If the scene went first, it
    // would delete the parent with the boxes on it, and the annotation goes with its parts, which
    // must not happen to an object on the stack.
    QGraphicsScene scene;
    auto* parent = new QGraphicsWidget;
    scene.addItem(parent);
    parent->resize(200, 100);
    ZAttachableAnnotation annotation(parent, nullptr, QSizeF(40, 20), QPointF(10, 10),
                                     QPointF(50, 50));
    ZSmartToolBox* box = annotation.MainBox();
    box->setPos(50, 50);
    annotation.AnchorBox()->setPos(10, 10);
    // The offset is the main box's position less the anchor box's: (50, 50) - (10, 10) = (40, 40).
    // The box is well inside the display here, so the value is really taken and gives the first
    // case below something to keep.
    annotation.RecordBoxOffset();
    ASSERT_EQ(annotation.BoxOffset(), QPointF(40, 40));

    struct Case {
        QPointF position;
        QPointF offset;
    };
    // The one-pixel margin: a box whose right or bottom edge lies on the display's keeps the
    // offset it had; one pixel further in, the offset is taken anew.
    const Case cases[] = {{{160, 50}, {40, 40}},
                          {{159, 50}, {149, 40}},
                          {{50, 80}, {149, 40}},
                          {{50, 79}, {40, 69}}};
    // The cases run in order on one annotation and depend on each other. At x = 159 the right edge
    // is 199, so the offset becomes 159 - 10 = 149; the third case touches the bottom edge (80 +
    // 20 = 100) and therefore still expects that 149 from the second. Reordering them changes the
    // expected values.
    for (const Case& c : cases) {
        box->setPos(c.position);
        annotation.RecordBoxOffset();
        EXPECT_EQ(annotation.BoxOffset(), c.offset) << c.position.x() << " " << c.position.y();
    }
}

// Keeps the focus announcements in the order they arrive, so a test can tell a missing call from a
// repeated one, or from a false followed by a true.
class FocusRecorder : public ZEventHandlerHost {
public:
    void OnFocus(bool focused) { calls << focused; }
    QList<bool> calls;
};

TEST(AttachableAnnotationFocus, MovingBetweenTheBoxesRaisesNothing)
{
    QGraphicsScene scene;
    QEvent activate(QEvent::WindowActivate);
    // No view shows this scene, so the event is what makes it active. In an inactive scene,
    // setFocus only notes which item would get the focus later, and no focus change would reach
    // the boxes.
    QCoreApplication::sendEvent(&scene, &activate);
    auto* parent = new QGraphicsWidget;
    scene.addItem(parent);
    parent->resize(300, 200);
    auto* other = new QGraphicsWidget(parent);
    // A plain QGraphicsWidget takes no focus by default; without this policy the setFocus on it
    // below would do nothing and the focus would stay on the anchor box.
    other->setFocusPolicy(Qt::StrongFocus);
    ZAttachableAnnotation annotation(parent, nullptr, QSizeF(40, 20), QPointF(10, 10),
                                     QPointF(150, 100));
    FocusRecorder recorder;
    annotation.FocusChanged.AddDelegate(&recorder, &FocusRecorder::OnFocus);

    annotation.MainBox()->setFocus();
    EXPECT_EQ(recorder.calls, QList<bool>{true});
    annotation.AnchorBox()->setFocus();
    // Lets queued work run before the list is compared, so that an announcement made late, such as
    // a false for the main box's loss of focus, would be seen here too.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.calls, QList<bool>{true});
    EXPECT_TRUE(annotation.HasFocus());
    EXPECT_TRUE(annotation.Line()->IsFocused());
    // The focus now goes to an item that is not part of the annotation, and only this raises the
    // second announcement.
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.calls, (QList<bool>{true, false}));
    EXPECT_FALSE(annotation.IsFocused());
}

TEST(AttachableAnnotationLine, StaysHiddenWhileTheBoxesOverlap)
{
    QGraphicsScene scene;
    auto* parent = new QGraphicsWidget;
    scene.addItem(parent);
    parent->resize(300, 200);
    ZAttachableAnnotation annotation(parent, nullptr, QSizeF(40, 20), QPointF(10, 10),
                                     QPointF(150, 100));
    annotation.AnchorBox()->resize(30, 30);
    annotation.MainBox()->setPos(150, 100);
    annotation.AnchorBox()->setPos(20, 20);
    // A move by nothing: the boxes were placed directly, and this call has the annotation settle
    // the overlap and the line for where they stand now.
    annotation.MoveBy(0, QPointF());
    EXPECT_FALSE(annotation.BoxesOverlap());
    EXPECT_TRUE(annotation.Line()->isVisible());

    // The anchor now covers x 160 to 190 and y 105 to 135, the main box x 150 to 190 and y 100 to
    // 120, so they share the area from (160, 105) to (190, 120).
    annotation.AnchorBox()->setPos(160, 105);
    annotation.MoveBy(0, QPointF());
    EXPECT_TRUE(annotation.BoxesOverlap());
    EXPECT_FALSE(annotation.Line()->isVisible());
    // Showing the parts brings back the boxes but must not override the overlap rule: the line
    // stays hidden until the boxes are apart.
    annotation.SetPartsShown(true);
    EXPECT_FALSE(annotation.Line()->isVisible());
    EXPECT_TRUE(annotation.MainBox()->isVisible());
    EXPECT_TRUE(annotation.AnchorBox()->isVisible());
}

TEST(AttachableAnnotationLine, TurnsTheAnchorArrowTowardTheMainBox)
{
    QGraphicsScene scene;
    auto* parent = new QGraphicsWidget;
    scene.addItem(parent);
    parent->resize(400, 300);
    ZAttachableAnnotation annotation(parent, nullptr, QSizeF(40, 20), QPointF(10, 10),
                                     QPointF(150, 100));
    ZSmartToolBox* anchor = annotation.AnchorBox();
    // The size fixes the anchor's centre at 10 pixels from its corner each way, which the expected
    // angles below rely on.
    anchor->resize(20, 20);
    anchor->SetShape(ZSmartToolBox::ArrowShape);
    struct Case {
        QPointF main;
        QPointF anchor;
        double offset;
    };
    // Centres: main box (pos + (20, 10)), anchor box (pos + (10, 10)).
    const Case cases[] = {{{50, 60}, {200, 150}, 90.0}, {{250, 60}, {100, 150}, 270.0}};
    // First case: the centres are (70, 70) for the main box and (210, 160) for the anchor, so the
    // slope is 90 / 140, about 32.7 degrees, and with 90 added the arrow stands near 122.7. In the
    // second the anchor is left of the main box: 90 / -160 gives about -29.4, and 270 brings it to
    // about 240.6. The offset thus depends on which side the anchor is on, since atan alone cannot
    // tell the sides apart.
    for (const Case& c : cases) {
        annotation.MainBox()->setPos(c.main);
        anchor->setPos(c.anchor);
        annotation.MoveBy(0, QPointF());
        const QPointF a = c.anchor + QPointF(10, 10);
        const QPointF m = c.main + QPointF(20, 10);
        // EXPECT_DOUBLE_EQ allows a difference of just four units in the last place, so this
        // factor has to agree with the annotation's own to the last digits.
        const double expected =
            std::atan((a.y() - m.y()) / (a.x() - m.x())) * 57.295827908797776 + c.offset;
        EXPECT_DOUBLE_EQ(anchor->GetArrowAngle(), expected) << c.offset;
    }
    // Centres one above the other: the angle stays.
    const double before = anchor->GetArrowAngle();
    // Both centres now have x = 110 (90 + 20 and 100 + 10), so the slope would be a division by
    // zero; the arrow keeps the angle of the last case instead.
    annotation.MainBox()->setPos(90, 20);
    anchor->setPos(100, 200);
    annotation.MoveBy(0, QPointF());
    EXPECT_EQ(anchor->GetArrowAngle(), before);
}

TEST(AttachableAnnotationLifetime, GoesWithTheLastOfItsPartsAndTakesThemWithIt)
{
    QGraphicsScene scene;
    auto* parent = new QGraphicsWidget;
    scene.addItem(parent);
    parent->resize(300, 200);
    QPointer<ZAttachableAnnotation> annotation = new ZAttachableAnnotation(
        parent, nullptr, QSizeF(40, 20), QPointF(10, 10), QPointF(150, 100));
    // Deleting the parent item deletes its children, the boxes among them, and the annotation has
    // to follow by itself. It is therefore made with new here and has no other owner; the QPointer
    // turns null when it is gone.
    delete parent;
    EXPECT_TRUE(annotation.isNull());

    auto* second = new QGraphicsWidget;
    scene.addItem(second);
    auto* owned = new ZAttachableAnnotation(second, nullptr, QSizeF(40, 20), QPointF(10, 10),
                                            QPointF(150, 100));
    QPointer<ZSmartToolBox> main = owned->MainBox();
    QPointer<ZSmartToolBox> anchor = owned->AnchorBox();
    // The other direction: deleting the annotation removes its parts at once, while the parent
    // stays alive and is left to the scene. The empty child list also covers what has no pointer
    // above, such as the line.
    delete owned;
    EXPECT_TRUE(main.isNull());
    EXPECT_TRUE(anchor.isNull());
    EXPECT_TRUE(second->childItems().isEmpty());
}

// On a plot area with render sets: the boxes live in axis values.
class AttachableAnnotationOnAxes : public PlotAreaFixture {
protected:
    void SetUp() override
    {
        PlotAreaFixture::SetUp();
        first = AddAxis(0);
        second = AddAxis(0);
        // A fatal failure here leaves SetUp before the pointers are used, and GoogleTest then
        // skips the test body but still runs TearDown.
        ASSERT_TRUE(first && second);
        // The two dependent axes get different ranges, so a box measured on the wrong one lands on
        // another pixel: the middle of the plot is 25 on the first axis and 0 on the second.
        plotArea->GetIndependentAxis()->SetRange(0, 100);
        first->SetRange(0, 50);
        second->SetRange(-10, 10);
    }
    void TearDown() override
    {
        // The annotation has to go before the plot area. Its boxes are children of the data area,
        // and if that were deleted first the annotation would go with them, leaving this pointer
        // to delete it again.
        annotation.reset();
        PlotAreaFixture::TearDown();
    }
    // Takes the anchor's place first, then the main box's, both in pixels of the data area. When
    // an annotation is already held, the new one is built before the old one is deleted, so both
    // are on the data area for a moment.
    void Make(const QPointF& anchor, const QPointF& box)
    {
        annotation = std::make_unique<ZAttachableAnnotation>(
            plotArea->GetDataArea(), plotArea.get(), QSizeF(30, 20), anchor, box);
    }
    // Asks the axes as they are at the time of the call, so the same units give the new expected
    // pixel after each zoom or pan.
    QPointF Pixel(const QPointF& units, ZLinearAxis* axis) const
    {
        return QPointF(plotArea->GetIndependentAxis()->ValueToPixel(units.x()),
                       axis->ValueToPixel(units.y()));
    }

    ZLinearAxis* first = nullptr;
    ZLinearAxis* second = nullptr;
    std::unique_ptr<ZAttachableAnnotation> annotation;
};

TEST_F(AttachableAnnotationOnAxes, BothBoxesFollowZoomAndPanAtTheirUnitPositions)
{
    const QSizeF area = plotArea->GetDataArea()->size();
    // The places below are derived from the size of the area; a smaller one could have the boxes
    // pushed back inside, and their pixels would no longer match their units.
    ASSERT_GT(area.width(), 200);
    ASSERT_GT(area.height(), 100);
    Make(QPointF(area.width() / 2, area.height() / 2), QPointF(area.width() / 2 + 20, 30));
    EXPECT_EQ(annotation->BoxAxis(), first);
    EXPECT_EQ(annotation->AnchorAxis(), first);
    // Taken before any axis change: these values are the reference that zooming and panning must
    // not alter.
    const QPointF boxUnits = annotation->BoxOrigin();
    const QPointF anchorUnits = annotation->AnchorOrigin();
    EXPECT_NE(boxUnits, anchorUnits);

    // The anchor sits at about 25, half of the way along 0 to 50; on the range from -20 to 80 that
    // same value lies 45% of the way along, so its pixel must change while its units stay.
    first->SetRange(-20, 80);
    EXPECT_EQ(annotation->MainBox()->pos(), Pixel(boxUnits, first));
    EXPECT_EQ(annotation->AnchorBox()->pos(), Pixel(anchorUnits, first));

    plotArea->GetIndependentAxis()->TranslateByPixels(15, true);
    EXPECT_EQ(annotation->MainBox()->pos(), Pixel(boxUnits, first));
    EXPECT_EQ(annotation->AnchorBox()->pos(), Pixel(anchorUnits, first));
    // Moving the boxes with the axes must not write the new pixels back into the origin, or
    // rounding could add up over many zooms.
    EXPECT_EQ(annotation->BoxOrigin(), boxUnits);

    // The other render set's axis does not move the boxes.
    const QPointF before = annotation->MainBox()->pos();
    second->SetRange(-100, 100);
    EXPECT_EQ(annotation->MainBox()->pos(), before);
}

TEST_F(AttachableAnnotationOnAxes, SavesTheLastRenderSetOfEachAxisAndKeepsAnUnknownOne)
{
    Make(QPointF(100, 100), QPointF(150, 40));
    // Only the main box changes to the second axis; the anchor stays on the first, so the two
    // saved indices differ and cannot be mixed up unnoticed.
    annotation->SetBoxDependentAxis(second, true);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Tool"));
    document.appendChild(root);
    annotation->Save(root);
    QDomElement saved = root.firstChildElement(QStringLiteral("SmartTool"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.attribute(QStringLiteral("SmartToolBoxRedersetIndex")), "1");
    EXPECT_EQ(saved.attribute(QStringLiteral("SmartToolAnchorRedersetIndex")), "0");
    EXPECT_FALSE(saved.firstChildElement(QStringLiteral("SmartToolMainBox")).isNull());
    EXPECT_FALSE(saved.firstChildElement(QStringLiteral("SmartToolConnectingLine")).isNull());

    // Restored onto the first axis by the saved index.
    annotation->SetBoxDependentAxis(first, true);
    annotation->Restore(root);
    EXPECT_EQ(annotation->BoxAxis(), second);

    // An index beyond the render sets keeps the axis.
    saved.setAttribute(QStringLiteral("SmartToolBoxRedersetIndex"), 7);
    annotation->SetBoxDependentAxis(first, true);
    annotation->Restore(root);
    EXPECT_EQ(annotation->BoxAxis(), first);
    EXPECT_EQ(annotation->AnchorAxis(), first);
}

TEST_F(AttachableAnnotationOnAxes, TwoRenderSetsSharingTheAxisWriteTheSecond)
{
    // Both render sets now use the first axis. The axis matches index 0 as well as 1, and the
    // saved index is the later match, for the box and the anchor alike.
    plotArea->RenderSetAt(1)->SetDependentAxis(first);
    // The second axis belongs to no render set any more, so the pointer is dropped and nothing
    // here can use it.
    second = nullptr;
    Make(QPointF(100, 100), QPointF(150, 40));
    ASSERT_EQ(annotation->BoxAxis(), first);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Tool"));
    annotation->Save(root);
    const QDomElement saved = root.firstChildElement(QStringLiteral("SmartTool"));
    EXPECT_EQ(saved.attribute(QStringLiteral("SmartToolBoxRedersetIndex")), "1");
    EXPECT_EQ(saved.attribute(QStringLiteral("SmartToolAnchorRedersetIndex")), "1");
}

TEST_F(AttachableAnnotationOnAxes, TheLineKeepsItsStackingAndTheCentredBoxItsPoint)
{
    Make(QPointF(100, 100), QPointF(150, 40));
    annotation->Line()->setZValue(42.5);
    annotation->SetBoxCenterInUnits(QPointF(30, 20));
    EXPECT_EQ(annotation->MainBox()->geometry().center(), Pixel(QPointF(30, 20), first));
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Tool"));
    annotation->Save(root);

    // A fresh annotation at other places: the stacking value, the centred state and the point
    // checked below can only come from the document.
    Make(QPointF(60, 60), QPointF(10, 10));
    annotation->Restore(root);
    EXPECT_EQ(annotation->Line()->zValue(), 42.5);
    EXPECT_TRUE(annotation->centreBoxInUnitSpace);
    // The anchor box was placed by its corner when it was saved, and still is.
    EXPECT_FALSE(annotation->centreAnchorInUnitSpace);
    EXPECT_EQ(annotation->GetBoxCenterInUnits(), QPointF(30, 20));
    EXPECT_EQ(annotation->MainBox()->geometry().center(), Pixel(QPointF(30, 20), first));
}

// Every attribute of the saved element and of its children, in document order, each element's
// attributes by name.
QStringList Flattened(const QDomElement& element)
{
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes << map.item(i).nodeName() + QLatin1Char('=') + map.item(i).nodeValue();
    // QDomNamedNodeMap gives no dependable order for attributes; unsorted, two equal elements
    // could compare as different.
    attributes.sort();
    QStringList lines{element.tagName() + QLatin1Char(' ') + attributes.join(QLatin1Char(' '))};
    // Children keep their document order, so a changed order of elements counts as a difference,
    // while a changed order of attributes does not.
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        lines << Flattened(child);
    return lines;
}

// A document opened while its graph is laid out at another size (its axes' labels take more or
// less room with other fonts, or the window is not yet at its size), then laid out as it was
// saved: each box goes back to the very pixel it had, and the annotation saves the same again.
TEST_F(AttachableAnnotationOnAxes, ComesBackAsSavedWhateverSizeItsGraphOpensAt)
{
    const struct {
        const char* name;
        bool centred;
        bool staysPut;
        // Centred near its point and then on it again while the graph has the other size, as a
        // read-out is on its typed wavelength and then on the point its data come with.
        bool centredAgain;
    } cases[] = {
        {"boxes placed by their corners", false, false, false},
        {"main box centred on a point", true, false, false},
        {"main box centred on its point again while the graph opens", true, false, true},
        {"boxes that stay put when the axes change", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plotArea->resize(400, 300);
        Make(QPointF(120, 150), QPointF(200, 40));
        annotation->ignoreAxesChanges = c.staysPut;
        // Where the user left the boxes, the main box near the data's right edge.
        annotation->AnchorBox()->setPos(130.5, 140.25);
        // Reports a move by zero after setPos, so that the annotation takes the anchor's origin in
        // units from where it now stands.
        annotation->OnAnchorMovedBy(0, QPointF());
        if (c.centred) {
            annotation->SetBoxCenterInUnits(QPointF(85.125, 40.5));
        } else {
            // The box is 30 wide, so its right edge ends 10.25 pixels short of the display's,
            // close enough to be pushed when the graph opens narrower.
            annotation->MainBox()->setPos(annotation->DisplayRect().right() - 40.25, 35.5);
            annotation->OnBoxMovedBy(0, QPointF());
        }
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("Tool"));
        document.appendChild(root);
        annotation->Save(root);
        const QStringList saved = Flattened(root);
        // The expected pixels are copied here because the next Make deletes this annotation and
        // its boxes.
        const QPointF box = annotation->MainBox()->pos();
        const QPointF anchor = annotation->AnchorBox()->pos();

        // Opened into a narrower, lower graph, where the main box does not fit where it was.
        plotArea->resize(330, 240);
        Make(QPointF(60, 60), QPointF(10, 10));
        annotation->Restore(root);
        // Boxes that ignore axis changes are left out of this check, as they may keep a place
        // beyond the smaller display.
        if (!c.staysPut) {
            EXPECT_TRUE(annotation->DisplayRect().contains(annotation->MainBox()->geometry()));
        }
        if (c.centredAgain) {
            // The nearby point and then the saved one again: the detour must not cost the box the
            // corner it was saved with, which the resize below has to bring back.
            annotation->SetBoxCenterInUnits(QPointF(84.5, 40.25));
            annotation->SetBoxCenterInUnits(QPointF(85.125, 40.5));
        }
        plotArea->resize(400, 300);

        EXPECT_EQ(annotation->MainBox()->pos(), box);
        EXPECT_EQ(annotation->AnchorBox()->pos(), anchor);
        QDomDocument again;
        QDomElement reroot = again.createElement(QStringLiteral("Tool"));
        again.appendChild(reroot);
        // Equal pixels are not enough: the whole saved element must match, so that opening and
        // saving a document again and again does not make its values drift.
        annotation->Save(reroot);
        EXPECT_EQ(Flattened(reroot), saved);
        if (c.centredAgain) {
            // Centred on another point, its corner is where it stands now.
            annotation->SetBoxCenterInUnits(QPointF(40.25, 20.5));
            const QPointF corner = annotation->MainBox()->pos();
            EXPECT_NEAR(annotation->BoxOrigin().x(),
                        plotArea->GetIndependentAxis()->PixelToValue(corner.x()), 1e-9);
            EXPECT_NEAR(annotation->BoxOrigin().y(), first->PixelToValue(corner.y()), 1e-9);
        }
    }
}

TEST_F(AttachableAnnotationOnAxes, AnAnchorKeptOnScreenOpensInsideAsAfterNewAxes)
{
    // An anchor kept on screen, its place zoomed off the plot's right edge: the axes push it
    // inside, and it opens there, not at the place beyond the edge that it keeps.
    Make(QPointF(200, 100), QPointF(120, 40));
    annotation->keepAnchorOnScreen = true;
    // Halving the range doubles the distance of a value from the left edge: an anchor placed at
    // pixel 200 would now belong at 400.
    plotArea->GetIndependentAxis()->SetRange(0, 50);
    const QRectF display = annotation->DisplayRect();
    const QRectF shown = annotation->AnchorBox()->geometry();
    // A precondition for the rest: unless the anchor has really been pushed against the edge, the
    // comparison after the restore would prove nothing.
    ASSERT_EQ(shown.right(), display.right());
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Tool"));
    document.appendChild(root);
    annotation->Save(root);

    Make(QPointF(60, 60), QPointF(10, 10));
    // Set by hand on the new annotation too, before Restore, so the rule is already in force when
    // the anchor is placed.
    annotation->keepAnchorOnScreen = true;
    annotation->Restore(root);
    EXPECT_EQ(annotation->AnchorBox()->geometry(), shown);
}

// A box placed by its corner that grows with its text keeps its corner: the centre it saves is
// the one drawn. Reopened in a graph of another size, it saves the same again.
TEST_F(AttachableAnnotationOnAxes, ABoxThatGrowsAboutItsCornerSavesItsDrawnCentre)
{
    // Reads the saved centre, in units. A missing element or attribute would read as 0, which is
    // not where the box is drawn, so the checks below would fail.
    const auto centreSaved = [](const QDomElement& root) {
        const QDomElement tool = root.firstChildElement(QStringLiteral("SmartTool"));
        const QDomElement point = tool.firstChildElement(QStringLiteral("BoxCenterOriginInUnits"));
        return QPointF(point.attribute(QStringLiteral("X")).toDouble(),
                       point.attribute(QStringLiteral("Y")).toDouble());
    };
    plotArea->resize(400, 300);
    Make(QPointF(120, 150), QPointF(200, 40));
    annotation->MainBox()->setPos(60.5, 35.25);
    annotation->OnBoxMovedBy(0, QPointF());
    const QPointF corner = annotation->BoxOrigin();
    // With the corner held at (60.5, 35.25), growing from 30 x 20 moves the centre from (75.5,
    // 45.25) to (131.875, 59.75). A centre remembered from before the growth would be saved
    // wrongly.
    annotation->MainBox()->resize(142.75, 49);

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Tool"));
    document.appendChild(root);
    annotation->Save(root);
    const QPointF drawn = annotation->MainBox()->geometry().center();
    const QPointF centre = centreSaved(root);
    EXPECT_NEAR(plotArea->GetIndependentAxis()->ValueToPixel(centre.x()), drawn.x(), 1e-6);
    EXPECT_NEAR(first->ValueToPixel(centre.y()), drawn.y(), 1e-6);
    EXPECT_EQ(annotation->BoxOrigin(), corner);
    const QStringList saved = Flattened(root);

    plotArea->resize(330, 240);
    Make(QPointF(60, 60), QPointF(10, 10));
    annotation->Restore(root);
    plotArea->resize(400, 300);
    QDomDocument again;
    QDomElement reroot = again.createElement(QStringLiteral("Tool"));
    again.appendChild(reroot);
    annotation->Save(reroot);
    EXPECT_EQ(Flattened(reroot), saved);
}

TEST_F(AttachableAnnotationOnAxes, AutoscaleTakesTheAnchorCentre)
{
    Make(QPointF(100, 100), QPointF(150, 40));
    const QPointF centre = annotation->GetAnchorCenterInUnits();
    double low = 0;
    double high = 0;
    // The anchor counts as a single point, so low and high are equal on an axis. The call is
    // asserted because the two values mean something only when it returns true.
    ASSERT_TRUE(annotation->GetDataRangeOnAxis(first, low, high));
    EXPECT_EQ(low, centre.y());
    EXPECT_EQ(high, centre.y());
    ASSERT_TRUE(annotation->GetDataRangeOnAxis(plotArea->GetIndependentAxis(), low, high));
    EXPECT_EQ(low, centre.x());
    // Once hidden, the annotation reports no range, so it cannot stretch an axis for something
    // that is not drawn.
    annotation->HideParts();
    EXPECT_FALSE(annotation->GetDataRangeOnAxis(first, low, high));
}

} // namespace

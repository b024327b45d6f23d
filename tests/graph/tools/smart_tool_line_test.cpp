// The connecting line: clipped to its parent, hidden when both ends leave it, painted by focus
// and saved with its anchor written twice.
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"
#include "tests/graph/tools/box_fixture.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionGraphicsItem>

namespace BoxTest {
namespace {

// Drives a ZSmartToolLine through clipping, hiding, painting, destruction and an XML round trip,
// and reads the results back from its getters, a painted image or the saved elements. The geometry
// tests set both end points, then call UpdateDrawnSegment, and only then look at the drawn
// segment. The fixture makes the line a child of the base fixture's parent and hands it an owner
// that just collects the pointers of dying parts. That owner has to outlive the line, while the
// QPointer lets a test delete the line early.
struct Forgetful : ZSmartToolBaseObjectOwner {
    // The part is already being destroyed here, so its pointer is stored for comparison and not
    // dereferenced.
    void OnSmartToolObjectDestroyed(QGraphicsWidget* part) override { gone.append(part); }
    QList<QGraphicsWidget*> gone;
};

class SmartToolLine : public SceneFixture {
protected:
    // At the origin and as large as the parent, the line has the same coordinates as the parent,
    // so the points in the tests read the same in both.
    SmartToolLine() { line->setGeometry(0, 0, 400, 300); }
    // The line tells its owner when it dies, so it goes before the owner does.
    ~SmartToolLine() override { delete line.data(); }

    Forgetful owner;
    // A QPointer doesn't own its target, hence the delete in the destructor. It turns null when a
    // test deletes the line first, and that second delete then does nothing.
    QPointer<ZSmartToolLine> line = new ZSmartToolLine(parent, &owner);
};

TEST_F(SmartToolLine, ClipsItselfToTheParent)
{
    // The parent is 400 x 300.
    const struct {
        const char* what;
        QPointF anchor;
        QPointF box;
        QLineF drawn;
    } cases[] = {
        {"both inside", {10, 10}, {100, 100}, {10, 10, 100, 100}},
        {"anchor outside", {-100, 100}, {100, 100}, {0, 100, 100, 100}},
        {"box outside", {100, 100}, {500, 100}, {100, 100, 400, 100}},
        {"anchor above", {50, -50}, {50, 50}, {50, 0, 50, 50}},
    };
    // One line serves all rows, so each row sets both ends. A row needs at least one end inside,
    // because a line hidden by one row would stay hidden for the next. In the last row the line
    // runs from y = -50 to y = 50 at x = 50 and is cut where it enters the parent, at (50, 0).
    for (const auto& c : cases) {
        line->SetAnchorPoint(c.anchor);
        line->SetBoxPoint(c.box);
        line->UpdateDrawnSegment();
        EXPECT_TRUE(Near(line->GetDrawnSegment(), c.drawn)) << c.what;
        EXPECT_TRUE(line->IsShown()) << c.what;
    }
}

TEST_F(SmartToolLine, BothEndsOutsideHideItUntilTheOwnerShowsIt)
{
    // This diagonal crosses the parent from (0, 0) to (300, 300), yet it is hidden: the ends
    // decide, not whether the segment passes through.
    line->SetAnchorPoint({-10, -10});
    line->SetBoxPoint({500, 500});
    line->UpdateDrawnSegment();
    EXPECT_FALSE(line->IsShown());
    EXPECT_FALSE(line->isVisible());

    // With both ends back inside, the update refreshes the segment but leaves the shown flag off.
    // SetShown has to turn it on.
    line->SetAnchorPoint({10, 10});
    line->SetBoxPoint({20, 20});
    line->UpdateDrawnSegment();
    EXPECT_FALSE(line->IsShown());
    EXPECT_EQ(line->GetDrawnSegment(), QLineF(10, 10, 20, 20));
    line->SetShown(true);
    EXPECT_TRUE(line->isVisible());

    // Without a parent nothing lies inside.
    ZSmartToolLine orphan(nullptr, nullptr);
    orphan.SetAnchorPoint({1, 1});
    orphan.SetBoxPoint({2, 2});
    orphan.UpdateDrawnSegment();
    EXPECT_FALSE(orphan.IsShown());
}

TEST_F(SmartToolLine, TellsItsOwnerWhenItDies)
{
    // The raw copy is needed because the QPointer reads null after the delete. The one-element
    // list also proves that the owner is told once, not twice.
    ZSmartToolLine* dying = line;
    delete dying;
    EXPECT_EQ(owner.gone, QList<QGraphicsWidget*>({dying}));
}

TEST_F(SmartToolLine, PaintsTheDrawnPartInTheColourOfItsFocus)
{
    // A horizontal line at y = 20, 5 wide, covers about y 17.5 to 22.5, so pixel (50, 20) lies on
    // it and (50, 30) clear of it. Both widths are equal so that focus changes nothing but the
    // colour.
    line->SetAnchorPoint({0, 20});
    line->SetBoxPoint({100, 20});
    line->UpdateDrawnSegment();
    line->SetFocusedWidth(5);
    line->SetUnfocusedWidth(5);
    line->SetFillColors(Qt::blue, Qt::red);
    // Each call paints on a fresh white image, so no colour is left from an earlier call. Calling
    // paint directly also shows that a hidden line draws nothing by itself, without the scene
    // skipping it.
    const auto painted = [this] {
        QImage image(120, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        line->paint(&painter, &option);
        return image;
    };
    EXPECT_EQ(QColor(painted().pixel(50, 20)), QColor(Qt::red));
    EXPECT_EQ(QColor(painted().pixel(50, 30)), QColor(Qt::white));
    line->SetFocused(true);
    EXPECT_EQ(QColor(painted().pixel(50, 20)), QColor(Qt::blue));
    line->SetShown(false);
    EXPECT_EQ(QColor(painted().pixel(50, 20)), QColor(Qt::white));
}

TEST_F(SmartToolLine, SavesTheAnchorTwiceAndRestoresTheFirst)
{
    // The anchor lies left of the parent, so the drawn part starts at (0, 100) while the anchor
    // itself stays at (-100, 100).
    line->SetAnchorPoint({-100, 100});
    line->SetBoxPoint({100, 100});
    line->UpdateDrawnSegment();
    line->SetOverrideStyle(true);
    line->SetPenStyle(Qt::DashLine);
    QDomDocument document;
    QDomElement holder = document.createElement("Holder");
    document.appendChild(holder);
    line->Save(holder);
    const QDomElement element = holder.firstChildElement("SmartToolLineElement");
    QStringList children;
    for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        children << c.tagName();
    EXPECT_EQ(children, QStringList({"SmartToolBaseElement", "SmartToolLineBoxPoint",
                                     "SmartToolLineAnchorPoint", "SmartToolLineBoxPosDraw",
                                     "SmartToolLineAnchorPoint"}));
    EXPECT_EQ(element.attribute("SmartToolLineOverrideStyle"), "TRUE");
    // The style is saved as the number of the Qt::PenStyle value, and Qt::DashLine is 2.
    EXPECT_EQ(element.attribute("SmartToolLineStyle"), "2");
    EXPECT_EQ(element.lastChildElement().attribute("Y"), "100");

    // Being on the stack, this line is destroyed before the fixture's parent, which would
    // otherwise delete it as its child.
    ZSmartToolLine restored(parent, nullptr);
    restored.Restore(holder);
    EXPECT_EQ(restored.GetAnchorPoint(), QPointF(-100, 100));
    EXPECT_EQ(restored.GetBoxPoint(), QPointF(100, 100));
    // Both the anchor and the end of the drawn part come from the first element.
    EXPECT_TRUE(Near(restored.GetDrawnSegment(), QLineF(0, 100, -100, 100)));
    EXPECT_TRUE(restored.IsOverrideStyle());
    EXPECT_EQ(restored.GetPenStyle(), int(Qt::DashLine));

    // Without the element nothing changes; without the style it reads as 0.
    ZSmartToolLine untouched(parent, nullptr);
    untouched.SetAnchorPoint({7, 7});
    untouched.Restore(document.createElement("Empty"));
    EXPECT_EQ(untouched.GetAnchorPoint(), QPointF(7, 7));
    // A QDomElement is a handle to shared data, so these removals change what the holder passes to
    // the next Restore.
    QDomElement partial = holder.firstChildElement("SmartToolLineElement");
    partial.removeAttribute("SmartToolLineStyle");
    partial.removeChild(partial.firstChildElement("SmartToolLineBoxPoint"));
    // A missing box point keeps the value set here, unlike the missing style.
    untouched.SetBoxPoint({8, 8});
    untouched.Restore(holder);
    EXPECT_EQ(untouched.GetPenStyle(), 0);
    EXPECT_EQ(untouched.GetBoxPoint(), QPointF(8, 8));
}

TEST_F(SmartToolLine, DamagedPointsRestoreAsTheyWere)
{
    line->SetAnchorPoint({10, 20});
    line->SetBoxPoint({30, 40});
    QDomDocument document;
    QDomElement holder = document.createElement("Holder");
    document.appendChild(holder);
    line->Save(holder);
    // Besides nan and inf, the list has finite values so large that their difference, 2e308,
    // overflows a double. One bad coordinate rejects the whole point: the anchor's saved Y of 20
    // is valid, yet (1, 2) stays, not (1, 20).
    for (const char* value : {"nan", "inf", "1e308", "-1e308"}) {
        QDomElement element = holder.firstChildElement("SmartToolLineElement");
        element.firstChildElement("SmartToolLineAnchorPoint").setAttribute("X", value);
        element.firstChildElement("SmartToolLineBoxPoint").setAttribute("Y", value);
        ZSmartToolLine restored(parent, nullptr);
        restored.SetAnchorPoint({1, 2});
        restored.SetBoxPoint({3, 4});
        restored.Restore(holder);
        EXPECT_EQ(restored.GetAnchorPoint(), QPointF(1, 2)) << value;
        EXPECT_EQ(restored.GetBoxPoint(), QPointF(3, 4)) << value;
    }
}

} // namespace
} // namespace BoxTest

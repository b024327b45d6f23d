// The coordinates tool on a plot area whose render set draws one measurement through a fake
// bundle that answers nearest-point requests when the test says: snapping previews by distance,
// the release's undo steps, refreshing while recording, guide lines, the saved form, and tools,
// steps and previews that outlive one another.
#include "data/bundles/data_bundle.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/coordinates_tool.h"
#include "graph/tools/coordinates_tool_commands.h"
#include "graph/tools/smart_tool_line.h"
#include "tests/graph/framework/plotarea/plot_area_fixture.h"
#include "tests/support/graph/fake_graph_bundle.h"
#include "tests/support/graph/scene_events.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <limits>

namespace {

using PlotAreaTest::PlotAreaFixture;

// A tool that says whether data are being collected as the test chooses.
class CollectingTool : public ZCoordinatesTool {
public:
    using ZCoordinatesTool::ZCoordinatesTool;
    bool collecting = false;

protected:
    bool IsCollectingData() const override { return collecting; }
};

class CoordinatesToolTest : public PlotAreaFixture {
protected:
    void SetUp() override
    {
        PlotAreaFixture::SetUp();
        plotArea->SetBehaviorWhenNewDataSetAdded(2);
        axis = AddAxis(0, temperature.Token());
        ASSERT_NE(axis, nullptr);
        ZRenderSet* set = plotArea->FindRenderSetOfAxis(axis);
        ASSERT_EQ(set->GetRenderers().size(), 1);
        renderer = set->GetRenderers().first();
        bundle = dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
        ASSERT_NE(bundle, nullptr);
        renderer->BaseColor = QColor(200, 30, 40);
        xAxis = plotArea->GetIndependentAxis();
        xAxis->SetRange(0, 100);
        axis->SetRange(0, 50);
        for (int i = 0; i <= 10; ++i)
            bundle->AddPoint(i * 10.0, i * 4.0);
        tool = new CollectingTool(plotArea->GetDataArea(), plotArea.get(), nullptr, 0);
        Stack()->Clear();
    }
    void TearDown() override
    {
        delete tool.data();
        PlotAreaFixture::TearDown();
    }

    ZSmartToolBox* Marker() const { return tool->Marker(); }
    QPointF MarkerCentre() const { return Marker()->geometry().center(); }
    QPointF Pixel(const QPointF& units) const
    {
        return QPointF(xAxis->ValueToPixel(units.x()), axis->ValueToPixel(units.y()));
    }

    // A mouse event on the marker at a point of its parent, positions mapped with the marker
    // where it stands at that moment.
    void MouseOnMarker(QEvent::Type type, const QPointF& at, const QPointF& last,
                       Qt::MouseButtons buttons)
    {
        TestSupport::SendParentMouse(Marker(), type, at, last, buttons);
    }
    void Press(const QPointF& at) { MouseOnMarker(QEvent::GraphicsSceneMousePress, at, at, Qt::LeftButton); }
    void Move(const QPointF& to, const QPointF& from)
    {
        MouseOnMarker(QEvent::GraphicsSceneMouseMove, to, from, Qt::LeftButton);
    }
    void Release(const QPointF& at)
    {
        MouseOnMarker(QEvent::GraphicsSceneMouseRelease, at, at, Qt::NoButton);
    }

    // The answer to the last request: a point d pixels right of where the request was made.
    void AnswerAtDistance(int index, double d)
    {
        const double x = xAxis->PixelToValue(xAxis->ValueToPixel(bundle->requestX) + d);
        ZData::ZFindNearestPointEventArgs answer;
        answer.Index = index;
        answer.X = x;
        answer.Y = bundle->requestY;
        answer.PointX = x;
        answer.PointY = bundle->requestY;
        answer.Found = true;
        bundle->RaiseNearestPoint(answer);
    }
    // Drags the marker by its centre to the pixel of a data point and answers with that point.
    void DragOntoPoint(int index)
    {
        const QPointF from = MarkerCentre();
        const QPointF to = Pixel(QPointF(index * 10.0, index * 4.0)) + QPointF(6, 5);
        Press(from);
        Move((from + to) / 2, from);
        Move(to, (from + to) / 2);
        ZData::ZFindNearestPointEventArgs answer;
        answer.Index = index;
        answer.X = index * 10.0;
        answer.Y = index * 4.0;
        answer.Found = true;
        bundle->RaiseNearestPoint(answer);
        Release(to);
    }

    ZLinearAxis* axis = nullptr;
    ZLinearAxis* xAxis = nullptr;
    ZTwoDimensionDataRender* renderer = nullptr;
    TestSupport::FakeGraphBundle* bundle = nullptr;
    QPointer<CollectingTool> tool;
};

TEST_F(CoordinatesToolTest, ThePreviewGrowsAsTheAnswerComesNearer)
{
    struct Case {
        double distance;
        bool preview;
        int extent;
        int width;
        int opacity;
    };
    const Case cases[] = {{0, true, 35, 8, 120}, {99, true, 18, 2, 80}, {100, false, 0, 0, 0}};
    for (const Case& c : cases) {
        const QPointF from = MarkerCentre();
        Press(from);
        Move(from + QPointF(15, 12), from);
        ASSERT_GT(bundle->nearestRequests, 0);
        AnswerAtDistance(3, c.distance);
        ZAttachableAnnotation* preview = tool->Preview();
        EXPECT_EQ(preview != nullptr, c.preview) << c.distance;
        EXPECT_EQ(tool->IsAssociatedWithData(), c.preview) << c.distance;
        if (preview) {
            EXPECT_EQ(preview->AnchorBox()->size(), QSizeF(c.extent, c.extent)) << c.distance;
            EXPECT_EQ(preview->Line()->GetFocusedWidth(), c.width) << c.distance;
            EXPECT_EQ(preview->AnchorBox()->GetFocusedOpacity(), c.opacity) << c.distance;
            EXPECT_EQ(preview->Line()->GetUnfocusedOpacity(), c.opacity) << c.distance;
            EXPECT_FALSE(preview->MainBox()->isVisible());
            EXPECT_EQ(tool->CurrentColor(), renderer->BaseColor);
            EXPECT_EQ(Marker()->GetActiveBorderColor(), renderer->BaseColor);
            EXPECT_EQ(tool->GetDataToken(), renderer->GetDataToken());
            EXPECT_EQ(tool->PointIndex(), 3);
        } else {
            EXPECT_EQ(Marker()->GetActiveBorderColor(), QColor(Qt::black));
            EXPECT_EQ(Marker()->GetInactiveBorderColor(), QColor(Qt::gray));
            EXPECT_EQ(tool->GetDataToken(), ZDataToken());
        }
        Release(from + QPointF(15, 12));
    }
}

TEST_F(CoordinatesToolTest, AnAnswerAfterTheReleaseAndAClickChangeNothing)
{
    const QPointF from = MarkerCentre();
    Press(from);
    Release(from);
    EXPECT_EQ(Stack()->Index(), 0) << "a click pushes nothing";
    EXPECT_EQ(MarkerCentre(), from);

    Press(from);
    Move(from + QPointF(20, 10), from);
    Release(from + QPointF(20, 10));
    EXPECT_EQ(Stack()->Index(), 1);
    EXPECT_FALSE(tool->IsDragging());
    AnswerAtDistance(2, 0);
    EXPECT_EQ(tool->Preview(), nullptr);
    EXPECT_FALSE(tool->IsAssociatedWithData());

    // The read-out box clicked, or dragged, ends as the marker does: no drag is left running
    // for a later answer to take as the user's choice.
    ZSmartToolBox* readOut = tool->ReadOutBox();
    for (const QPointF& by : {QPointF(), QPointF(-15, 5)}) {
        SCOPED_TRACE(by.x());
        const QPointF at = readOut->geometry().center();
        TestSupport::SendParentMouse(readOut, QEvent::GraphicsSceneMousePress, at, at,
                                     Qt::LeftButton);
        if (!by.isNull())
            TestSupport::SendParentMouse(readOut, QEvent::GraphicsSceneMouseMove, at + by, at,
                                         Qt::LeftButton);
        TestSupport::SendParentMouse(readOut, QEvent::GraphicsSceneMouseRelease, at + by,
                                     at + by, Qt::NoButton);
        EXPECT_FALSE(tool->IsDragging());
        AnswerAtDistance(2, 0);
        EXPECT_EQ(tool->Preview(), nullptr);
        EXPECT_FALSE(tool->IsAssociatedWithData());
    }
}

TEST_F(CoordinatesToolTest, AReleaseOnDataCentresTheMarkerAndUndoRedoRestoreTheLayouts)
{
    const ZCoordinatesToolLayout before = tool->CurrentLayout();
    DragOntoPoint(4);
    ASSERT_TRUE(tool->IsAssociatedWithData());
    EXPECT_EQ(Stack()->Index(), 1);
    std::unique_ptr<QAction> undo(Stack()->CreateUndoAction(nullptr));
    EXPECT_EQ(undo->text(), QStringLiteral("Undo ZCoordinatesToolTextProvider Tool moved by mouse"));
    EXPECT_EQ(MarkerCentre(), Pixel(QPointF(40, 16)));
    EXPECT_EQ(tool->Preview(), nullptr);
    const ZCoordinatesToolLayout after = tool->CurrentLayout();

    Stack()->Undo();
    const ZCoordinatesToolLayout undone = tool->CurrentLayout();
    EXPECT_EQ(undone.marker, before.marker);
    EXPECT_EQ(undone.readOut, before.readOut);
    EXPECT_EQ(undone.lineBoxPoint, before.lineBoxPoint);
    EXPECT_EQ(undone.lineAnchorPoint, before.lineAnchorPoint);

    // The axis moves the marker back to its point; redo returns to the first redo's layout
    // instead of centring anew.
    axis->SetRange(-20, 60);
    ASSERT_NE(MarkerCentre(), after.marker.center());
    Stack()->Redo();
    const ZCoordinatesToolLayout redone = tool->CurrentLayout();
    EXPECT_EQ(redone.marker, after.marker);
    EXPECT_EQ(redone.readOut, after.readOut);
    EXPECT_EQ(redone.lineBoxPoint, after.lineBoxPoint);
    EXPECT_EQ(redone.lineAnchorPoint, after.lineAnchorPoint);
}

TEST_F(CoordinatesToolTest, AReleaseWithoutDataPutsTheMarkerCentreUnderThePointer)
{
    const ZCoordinatesToolLayout before = tool->CurrentLayout();
    // Held near its corner, well off the centre; no answer comes.
    const QPointF from = Marker()->geometry().topLeft() + QPointF(3, 4);
    const QPointF to = from + QPointF(60, 40);
    Press(from);
    Move(from + QPointF(30, 20), from);
    Move(to, from + QPointF(30, 20));
    Release(to);
    EXPECT_FALSE(tool->IsAssociatedWithData());
    EXPECT_EQ(Stack()->Index(), 1);
    EXPECT_EQ(MarkerCentre(), to);
    const ZCoordinatesToolLayout after = tool->CurrentLayout();

    Stack()->Undo();
    EXPECT_EQ(tool->CurrentLayout().marker, before.marker);
    EXPECT_EQ(tool->CurrentLayout().readOut, before.readOut);
    Stack()->Redo();
    EXPECT_EQ(MarkerCentre(), to);
    EXPECT_EQ(tool->CurrentLayout().readOut, after.readOut);
}

TEST_F(CoordinatesToolTest, StepsOfADeletedToolDoNothing)
{
    DragOntoPoint(2);
    const QPointF from = MarkerCentre();
    Press(from);
    Move(from + QPointF(200, 0), from);
    AnswerAtDistance(0, 150);
    Release(from + QPointF(200, 0));
    ASSERT_EQ(Stack()->Index(), 2);
    delete tool.data();
    Stack()->Undo();
    Stack()->Undo();
    Stack()->Redo();
    Stack()->Redo();
    EXPECT_EQ(Stack()->Index(), 2);
}

TEST_F(CoordinatesToolTest, RefreshingWhileRecordingKeepsTheMarkerAndPreviewsThePoint)
{
    DragOntoPoint(5);
    const QRectF marker = Marker()->geometry();
    bundle->ys[5] = ZDataValue(30.0);
    tool->collecting = true;
    tool->RefreshFromData();
    EXPECT_EQ(Marker()->geometry(), marker);
    ZAttachableAnnotation* preview = tool->Preview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->AnchorBox()->size(), QSizeF(32, 32));
    EXPECT_EQ(preview->Line()->GetFocusedWidth(), 6);
    EXPECT_EQ(preview->AnchorBox()->GetFocusedOpacity(), 112);
    // Centred on the point at the size it had, then grown from its top-left corner.
    EXPECT_EQ(preview->AnchorBox()->geometry().topLeft(),
              QPointF(Pixel(QPointF(50, 30)).toPoint()) - QPointF(9, 9));

    // An unusable value only takes the preview away.
    bundle->ys[5] = ZDataValue(std::numeric_limits<double>::quiet_NaN());
    tool->RefreshFromData();
    EXPECT_EQ(tool->Preview(), nullptr);
    EXPECT_EQ(Marker()->geometry(), marker);

    // Outside a recording the marker goes to the point.
    bundle->ys[5] = ZDataValue(30.0);
    tool->collecting = false;
    tool->RefreshFromData();
    EXPECT_EQ(MarkerCentre(), Pixel(QPointF(50, 30)));
    EXPECT_EQ(tool->Point(), QPointF(50, 30));
}

TEST_F(CoordinatesToolTest, GuideLinesArePaintedOnlyWhileFocused)
{
    Marker()->setPos(Pixel(QPointF(50, 25)) - QPointF(10, 10));
    tool->UpdateGuideLines();
    const QPointF centre = MarkerCentre();
    auto render = [this]() {
        QImage image(tool->size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        tool->paint(&painter, &option);
        return image;
    };
    // Along the vertical line, away from the marker, some dash is drawn in light gray.
    auto dashed = [&](const QImage& image) {
        for (int y = 0; y < int(centre.y()) - 20; ++y)
            if (QColor(image.pixel(int(centre.x()), y)) == QColor(Qt::lightGray))
                return true;
        return false;
    };
    EXPECT_FALSE(dashed(render()));
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    Marker()->setFocus();
    EXPECT_TRUE(tool->AreGuideLinesShown());
    EXPECT_TRUE(dashed(render()));
    Marker()->clearFocus();
    EXPECT_FALSE(tool->AreGuideLinesShown());
    EXPECT_FALSE(dashed(render()));
}

TEST_F(CoordinatesToolTest, SavesItsDataOnItsOwnElementAndFindsTheRendererAgain)
{
    DragOntoPoint(6);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("CoordinatesTool"));
    document.appendChild(element);
    tool->Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("CoordinatesToolAssociatedWithData")), "TRUE");
    EXPECT_EQ(element.attribute(QStringLiteral("CoordinatesToolAssociatedDataBundleIndexPoint")),
              "6");
    EXPECT_EQ(element.attribute(QStringLiteral("ZTDDRUniqueId")),
              renderer->GetUniqueId().toString());
    const QDomElement mark =
        element.firstChildElement(QStringLiteral("CoordinatesToolBoxAssociatedBundle"));
    ASSERT_FALSE(mark.isNull());
    EXPECT_FALSE(mark.hasAttributes());
    EXPECT_FALSE(mark.hasChildNodes());
    EXPECT_FALSE(element.firstChildElement(QStringLiteral("SmartTool")).isNull());

    auto* restored = new CollectingTool(plotArea->GetDataArea(), plotArea.get(), nullptr, 1);
    restored->Restore(element);
    EXPECT_TRUE(restored->IsAssociatedWithData());
    EXPECT_EQ(restored->RendererId(), renderer->GetUniqueId());
    EXPECT_EQ(restored->Bundle(), renderer->GetBundle());
    EXPECT_EQ(restored->PointIndex(), 6);
    EXPECT_EQ(restored->Point(), QPointF(60, 24));
    EXPECT_EQ(restored->Marker()->geometry().center(), Pixel(QPointF(60, 24)));
    delete restored;

    // An index no point has, from a damaged document, from which stepping would overflow.
    for (const char* index : {"2147483647", "-2147483648", "-2", "x"}) {
        SCOPED_TRACE(index);
        element.setAttribute(QStringLiteral("CoordinatesToolAssociatedDataBundleIndexPoint"),
                             QLatin1String(index));
        auto* damaged = new CollectingTool(plotArea->GetDataArea(), plotArea.get(), nullptr, 1);
        damaged->Restore(element);
        EXPECT_GT(damaged->PointIndex(), std::numeric_limits<int>::min());
        EXPECT_LT(damaged->PointIndex(), std::numeric_limits<int>::max());
        EXPECT_GE(damaged->PointIndex(), -1);
        delete damaged;
    }
}

TEST_F(CoordinatesToolTest, BoxesPushedInsideThePlotOpenInsideIt)
{
    // Zoomed so that the read-out's place lies half over the top, or the marker's point right
    // of the plot, the box is pushed inside; opened again, both boxes stand where they were
    // seen, as they would after any new axes; on the old range the read-out and the marker on
    // its point stand where the saved tool's do.
    const QRectF display(QPointF(0, 0), plotArea->GetDataArea()->size());
    for (const bool onPoint : {false, true}) {
        SCOPED_TRACE(onPoint ? "marker on a point out of sight" : "read-out over the top");
        xAxis->SetRange(0, 100);
        axis->SetRange(0, 50);
        if (onPoint) {
            DragOntoPoint(8);
            xAxis->SetRange(0, 60);
        } else {
            const double readOutY =
                axis->PixelToValue(tool->ReadOutBox()->geometry().center().y());
            axis->SetRange(0, readOutY);
        }
        const QRectF readOut = tool->ReadOutBox()->geometry();
        const QRectF marker = Marker()->geometry();
        ASSERT_TRUE(display.contains(readOut));
        ASSERT_TRUE(display.contains(marker));
        ASSERT_TRUE(onPoint ? marker.right() == display.right() : readOut.top() == display.top());

        QDomDocument document;
        QDomElement saved = document.createElement(QStringLiteral("CoordinatesTool"));
        tool->Save(saved);
        auto* restored = new CollectingTool(plotArea->GetDataArea(), plotArea.get(), nullptr, 1);
        restored->Restore(saved);
        EXPECT_EQ(restored->ReadOutBox()->geometry(), readOut)
            << restored->ReadOutBox()->geometry().top();
        EXPECT_EQ(restored->Marker()->geometry(), marker)
            << restored->Marker()->geometry().right();
        xAxis->SetRange(0, 100);
        axis->SetRange(0, 50);
        EXPECT_EQ(restored->ReadOutBox()->geometry(), tool->ReadOutBox()->geometry());
        if (onPoint) {
            EXPECT_EQ(restored->Marker()->geometry(), Marker()->geometry());
        }
        delete restored;
    }
}

// The data area may go before a tool that was moved off it; the tool then deletes neither the
// annotation nor the preview a second time, and a tool that goes takes its preview along.
TEST(CoordinatesToolLifetime, PartsThatWentFirstAreNotDeletedAgain)
{
    QGraphicsScene scene;
    auto* area = new QGraphicsWidget;
    scene.addItem(area);
    area->resize(400, 300);
    auto* tool = new ZCoordinatesTool(area, nullptr, nullptr, 0);
    QPointer<ZAttachableAnnotation> annotation = tool->Annotation();
    tool->ShowAtPoint(QPointF(10, 10), QSizeF(20, 20), QPointF(60, 60), Qt::red, 0.5, nullptr);
    QPointer<ZAttachableAnnotation> preview = tool->Preview();
    ASSERT_FALSE(preview.isNull());
    tool->setParentItem(nullptr);
    delete area;
    EXPECT_TRUE(annotation.isNull());
    EXPECT_TRUE(preview.isNull());
    EXPECT_EQ(tool->Annotation(), nullptr);
    tool->UpdateGuideLines();
    tool->SnapToDataPoint(0);
    delete tool;

    auto* second = new QGraphicsWidget;
    scene.addItem(second);
    auto* other = new ZCoordinatesTool(second, nullptr, nullptr, 0);
    other->ShowAtPoint(QPointF(10, 10), QSizeF(20, 20), QPointF(60, 60), Qt::red, 0.5, nullptr);
    QPointer<ZAttachableAnnotation> left = other->Preview();
    delete other;
    EXPECT_TRUE(left.isNull());
    EXPECT_TRUE(second->childItems().isEmpty());
    delete second;
}

} // namespace

TEST_F(CoordinatesToolTest, AFreeReleaseUndoneOrRedoneHoldsThroughNewAxes)
{
    // The marker before the drag stands free where it was let go, or on point 4; dragged away
    // from every point, let go, and the step undone then redone, each followed by new ranges.
    const auto dragAway = [this](const QPointF& units) {
        const QPointF from = Marker()->geometry().topLeft() + QPointF(3, 4);
        const QPointF to = Pixel(units);
        Press(from);
        Move((from + to) / 2, from);
        AnswerAtDistance(0, 150);
        Move(to, (from + to) / 2);
        Release(to);
    };
    for (const bool startOnPoint : {false, true}) {
        SCOPED_TRACE(startOnPoint ? "from a point" : "from a free place");
        xAxis->SetRange(0, 100);
        axis->SetRange(0, 50);
        if (startOnPoint)
            DragOntoPoint(4);
        else
            dragAway(QPointF(24.0, 12.0));
        const QPointF startPixel = MarkerCentre();
        const QPointF start(xAxis->PixelToValue(startPixel.x()), axis->PixelToValue(startPixel.y()));
        dragAway(QPointF(73.0, 30.0));
        ASSERT_FALSE(tool->IsAssociatedWithData());
        const double releasedX = xAxis->PixelToValue(MarkerCentre().x());
        const double releasedShare = MarkerCentre().y() / plotArea->GetDataArea()->size().height();

        Stack()->Undo();
        ASSERT_EQ(MarkerCentre(), startPixel);
        xAxis->SetRange(-50, 150);
        axis->SetRange(-20, 60);
        // Back where it stood before the drag, not at the place of the step undone: on its
        // point, or free at its time and its height in the plot.
        EXPECT_NEAR(xAxis->PixelToValue(MarkerCentre().x()), start.x(), 0.5);
        if (startOnPoint)
            EXPECT_NEAR(axis->PixelToValue(MarkerCentre().y()), start.y(), 0.5);
        else
            EXPECT_NEAR(MarkerCentre().y(), startPixel.y(), 0.5);

        Stack()->Redo();
        // At the time it was let go and the height it had in the plot, on the new ranges.
        EXPECT_NEAR(xAxis->PixelToValue(MarkerCentre().x()), releasedX, 0.5);
        EXPECT_NEAR(MarkerCentre().y() / plotArea->GetDataArea()->size().height(), releasedShare,
                    0.01);
        xAxis->SetRange(20, 120);
        EXPECT_NEAR(xAxis->PixelToValue(MarkerCentre().x()), releasedX, 0.5);

        // Fitted to data far below it (its 30 lies above 0-5): its height names no value, so
        // it keeps that height instead of going to the top edge.
        axis->SetRange(0, 5);
        const QRectF display(QPointF(0, 0), plotArea->GetDataArea()->size());
        EXPECT_NEAR(MarkerCentre().y() / display.height(), releasedShare, 0.01);
        EXPECT_NEAR(xAxis->PixelToValue(MarkerCentre().x()), releasedX, 0.5);
        EXPECT_GT(Marker()->geometry().top(), display.top());
        EXPECT_LT(Marker()->geometry().bottom(), display.bottom());
        Stack()->Undo();
        Stack()->Clear();
    }
}

TEST_F(CoordinatesToolTest, AFreeMarkerOpenedAgainSavesTheSameAndKeepsItsHeightThroughAFit)
{
    // A marker never moved is held by its corner, as free markers of older documents are; one
    // let go away from every point is held by its centre.
    for (const bool letGo : {false, true}) {
        SCOPED_TRACE(letGo ? "let go" : "held by its corner");
        xAxis->SetRange(0, 100);
        axis->SetRange(0, 50);
        if (letGo) {
            const QPointF from = Marker()->geometry().topLeft() + QPointF(3, 4);
            const QPointF to = Pixel(QPointF(61.3, 37.7));
            Press(from);
            Move(to, from);
            Release(to);
            ASSERT_FALSE(tool->IsAssociatedWithData());
        }
        QDomDocument document;
        QDomElement saved = document.createElement(QStringLiteral("CoordinatesTool"));
        tool->Save(saved);
        auto* restored = new CollectingTool(plotArea->GetDataArea(), plotArea.get(), nullptr, 1);
        restored->Restore(saved);
        const QPointF centre = restored->Marker()->geometry().center();
        EXPECT_NEAR(centre.x(), MarkerCentre().x(), 0.5);
        EXPECT_NEAR(centre.y(), MarkerCentre().y(), 0.5);
        QDomDocument again;
        QDomElement resaved = again.createElement(QStringLiteral("CoordinatesTool"));
        restored->Save(resaved);
        // The marker's part of the document, as written.
        const auto markerPart = [](const QDomElement& tool) {
            const QDomElement smart = tool.firstChildElement(QStringLiteral("SmartTool"));
            QString text = smart.attribute(QStringLiteral("SmartToolCenterBoxInUnitSpace"));
            for (const char* name : {"SmartToolMainBox", "SmartToolBoxOriginInUnits",
                                     "BoxPreferredOriginInUnits", "BoxCenterOriginInUnits"}) {
                QDomDocument part;
                part.appendChild(part.importNode(smart.firstChildElement(QLatin1String(name)), true));
                text += part.toString();
            }
            return text;
        };
        EXPECT_EQ(markerPart(resaved), markerPart(saved));

        // Fitted to data far below it, the opened marker keeps its height, off the edges.
        axis->SetRange(0, 5);
        const QRectF display(QPointF(0, 0), plotArea->GetDataArea()->size());
        EXPECT_NEAR(restored->Marker()->geometry().center().y(), centre.y(), 0.5);
        EXPECT_GT(restored->Marker()->geometry().top(), display.top());
        delete restored;
    }
}

// The data area: grid lines from the axes' scale layouts, their colours and opacity, the
// visible-spectrum band, drags committed or discarded, touch and pinch, keys and the saved
// appearance settings.
#include "tests/graph/framework/plotarea/plot_area_fixture.h"
#include "tests/support/log_capture.h"

#include <QKeyEvent>
#include <QTouchEvent>

#include <algorithm>

namespace PlotAreaTest {
namespace {

// Sets axis ranges or whole scale states, sends mouse, touch and key events, and reads the result
// from grid lines, rendered pixels, axis ranges and the undo stack. SetUp takes the data area from
// the plot area that the base fixture has built, and the tests work on that pointer. A test that
// replaces the plot area has to fetch the pointer again. The helpers convert between axis values
// and data area pixels, filter grid lines and build touch events.
class DataAreaTest : public PlotAreaFixture {
protected:
    void SetUp() override
    {
        // The base goes first because plotArea is read right after it.
        PlotAreaFixture::SetUp();
        dataArea = plotArea->GetDataArea();
    }

    // The y axis' grid: -10 to 10 in majors of 2 from -10, with 4 minor divisions.
    ZLinearAxis* GridAxisOfTen(int majors = 10, double first = -10.0, double step = 2.0)
    {
        ZLinearAxis* axis = AddAxis(0);
        // Starting from the axis' present state keeps the fields that are not set here.
        ZLinearScaleState state = axis->ScaleState();
        state.MinimumUnitValue = -10.0;
        state.MaximumUnitValue = 10.0;
        state.UnitRange = 20.0;
        // Count, first value and step are independent of the range above, so a caller can hand in
        // a layout that does not fit it, such as 101 majors or a step of 0.01.
        state.FirstMajorDivisionValue = first;
        state.MajorDivisionSize = step;
        state.NumberOfMajorDivisions = majors;
        state.NumberOfMinorDivisions = 4;
        axis->SetScaleState(state);
        return axis;
    }
    // Keeps the lines whose two ends share the same y, which drops the vertical lines of the
    // independent axis before anything is counted.
    static QVector<QLineF> Horizontal(const QVector<QLineF>& lines)
    {
        QVector<QLineF> result;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(result),
                     [](const QLineF& line) { return line.y1() == line.y2(); });
        return result;
    }
    // y of a value of the axis in the data area.
    double Pixel(ZLinearAxis* axis, double value)
    {
        // ValueToPixel answers in the axis' own coordinates; mapping the point to the data area
        // makes it comparable with the grid lines. The x of 0 plays no part, as only y is
        // returned.
        return axis->mapToItem(dataArea, QPointF(0, axis->ValueToPixel(value))).y();
    }
    // Each pair holds a finger's last and present position, and its place in the list becomes the
    // touch id. The event goes straight to the data area, and handled receives what its event
    // handler returned. An empty list makes an event without points, as used for the cancel.
    void SendTouch(QEvent::Type type, const QList<QPair<QPointF, QPointF>>& moves,
                   bool* handled = nullptr)
    {
        QList<QTouchEvent::TouchPoint> points;
        for (int i = 0; i < moves.size(); ++i) {
            QTouchEvent::TouchPoint point(i);
            point.setLastPos(moves.at(i).first);
            point.setPos(moves.at(i).second);
            point.setState(Qt::TouchPointMoved);
            points << point;
        }
        QTouchEvent event(type, nullptr, Qt::NoModifier, Qt::TouchPointMoved, points);
        const bool result = scene.sendEvent(dataArea, &event);
        if (handled)
            *handled = result;
    }

    // Not owned: it belongs to plotArea and is stale as soon as that is replaced.
    ZDataArea* dataArea = nullptr;
};

TEST_F(DataAreaTest, GridLinesSkipZeroAndRunThreeMinorsAfterEachMajor)
{
    ZLinearAxis* axis = GridAxisOfTen();
    const QVector<QLineF> majors = Horizontal(dataArea->MajorGridLines());
    const QVector<QLineF> minors = Horizontal(dataArea->MinorGridLines());
    // Ten steps of 2 from -10 give 11 values; without the one at zero, 10 lines are left.
    EXPECT_EQ(majors.size(), 10);
    // Four divisions need three lines within a major step. They follow the skipped zero and the
    // last major too: 11 x 3 = 33.
    EXPECT_EQ(minors.size(), 33);
    for (const QLineF& line : majors)
        EXPECT_GT(std::abs(line.y1() - Pixel(axis, 0.0)), 1.0);
    // Pixel y grows downwards, so a value above -10 has a smaller y than the bottom.
    const double bottom = Pixel(axis, -10.0);
    for (const QLineF& line : minors)
        EXPECT_LT(line.y1(), bottom);
    // The minors after the major at 10 stand for 10.5, 11 and 11.5, beyond the axis maximum, and
    // so have a negative y.
    EXPECT_EQ(std::count_if(minors.begin(), minors.end(),
                            [](const QLineF& line) { return line.y1() < 0.0; }),
              3);
    EXPECT_EQ(majors.first().x1(), 0.0);
    EXPECT_EQ(majors.first().x2(), dataArea->rect().right());

    // Without major divisions the majors are drawn as minors.
    dataArea->SetShowMajorDivisions(false);
    EXPECT_TRUE(Horizontal(dataArea->MajorGridLines()).isEmpty());
    // The 33 minors and the 10 majors now drawn like them.
    EXPECT_EQ(Horizontal(dataArea->MinorGridLines()).size(), 43);
    dataArea->SetShowMinorDivisions(false);
    EXPECT_TRUE(dataArea->MinorGridLines().isEmpty());
}

TEST_F(DataAreaTest, ImpossibleLayoutsAreLoggedAndRunawayGridsStopAtAHundred)
{
    TestSupport::LogCapture log;
    // One major beyond a hundred: the layout is refused as a whole, with a message and no lines.
    GridAxisOfTen(101);
    EXPECT_TRUE(
        log.Has(QStringLiteral("ComputeHorizontalGridlines INVALID Input: Major-101 Minor-4")));
    EXPECT_TRUE(Horizontal(dataArea->MajorGridLines()).isEmpty());

    // The stack is emptied before the plot area is replaced, so that no recorded command still
    // refers to the old one's axes.
    Stack()->Clear();
    plotArea = MakePlotArea(&owner);
    dataArea = plotArea->GetDataArea();
    // Drops the message of the first half, so that the next check sees the second layout alone.
    log.Clear();
    // Ten majors pass the count check, but steps of 0.01 from -10 to 10 would take 2000 lines.
    // Drawing stops at 100, and those lines are kept.
    GridAxisOfTen(10, -10.0, 0.01);
    EXPECT_TRUE(log.HasFragment(QStringLiteral("ComputeHorizontalGridlines SAFETY EXIT: First "
                                               "Major--10 Size-0.01 Unit Maximum-10")));
    EXPECT_EQ(Horizontal(dataArea->MajorGridLines()).size(), 100);
}

TEST_F(DataAreaTest, WithOpacityTheGridIsOpaque)
{
    ZLinearAxis* axis = GridAxisOfTen();
    // 4 is a major value (-10 + 7 x 2), so this row lies on a major line.
    const int y = int(Pixel(axis, 4.0));
    const int x = int(dataArea->geometry().center().x()) + 7;
    ASSERT_TRUE(dataArea->GetUseOpacity());
    // y is relative to the data area; adding the top of its geometry gives the row in the image.
    EXPECT_EQ(Render().pixelColor(x, int(dataArea->geometry().top()) + y), QColor(192, 192, 192));

    // Without it the colour's own alpha of 166 lets the white through.
    dataArea->SetUseOpacity(false);
    dataArea->update();
    // Grey 192 at alpha 166 over white comes to about 192 x 166/255 + 255 x 89/255 = 214, between
    // the two bounds below.
    const QColor blended = Render().pixelColor(x, int(dataArea->geometry().top()) + y);
    EXPECT_GT(blended.red(), 192);
    EXPECT_LT(blended.red(), 255);
}

TEST_F(DataAreaTest, TheSpectrumColoursOnlyTheVisibleWavelengths)
{
    ZLinearAxis* x = plotArea->GetIndependentAxis();
    // The range reaches past both ends of the coloured band, which leaves white columns at 385 and
    // 712 to compare with.
    x->SetRange(380.0, 720.0);
    // Grid lines are switched off so that none can cross a sampled pixel.
    dataArea->SetShowMajorDivisions(false);
    dataArea->SetShowMinorDivisions(false);
    dataArea->SetDrawVisibleSpectrum(true);
    const QImage image = Render();
    const QPointF origin = dataArea->geometry().topLeft();
    const int row = int(origin.y()) + 100;
    // Goes from wavelength to axis pixel, then to the data area, then to an image column.
    const auto column = [&](double wavelength) {
        return int(origin.x() +
                   x->mapToItem(dataArea, QPointF(x->ValueToPixel(wavelength), 0)).x());
    };
    EXPECT_EQ(image.pixelColor(column(385.0), row), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(column(712.0), row), QColor(Qt::white));
    const QColor green = image.pixelColor(column(550.0), row);
    EXPECT_EQ(green.green(), 255);
    EXPECT_EQ(green.blue(), 0);
    // A column is a whole pixel and so stands for a wavelength near 550, not exactly 550; the
    // tolerance covers that difference.
    EXPECT_NEAR(green.redF(), ZDataArea::SpectrumColor(550.0).redF(), 0.02);
    const QColor violet = image.pixelColor(column(405.0), row);
    EXPECT_EQ(violet.blue(), 255);
    EXPECT_GT(violet.red(), 100);
    EXPECT_EQ(image.pixelColor(column(680.0), row), QColor(255, 0, 0));

    // At 440 and 510 a single primary is left, so these two can be compared exactly.
    EXPECT_EQ(ZDataArea::SpectrumColor(440.0), QColor::fromRgbF(0, 0, 1));
    EXPECT_EQ(ZDataArea::SpectrumColor(510.0), QColor::fromRgbF(0, 1, 0));
}

TEST_F(DataAreaTest, ALeftDragIsOneUndoStepAndAClickNone)
{
    ZLinearAxis* y = AddAxis(0);
    ZLinearAxis* x = plotArea->GetIndependentAxis();
    y->SetRange(-10.0, 10.0);
    x->SetRange(0.0, 100.0);
    // A plot area that lays itself out pans without recording, so the undo step checked below
    // needs this off.
    plotArea->SetLaysOutItself(false);
    const QPointF centre = dataArea->rect().center();
    const int before = Stack()->Index();

    // The pointer ends 40 to the right and 30 down. The contents follow it, so the x minimum falls
    // below 0 and the y minimum rises above -10. Both moves and both axes share one undo step.
    Drag({centre, centre + QPointF(20, 10), centre + QPointF(40, 30)});
    EXPECT_EQ(Stack()->Index(), before + 1);
    EXPECT_EQ(UndoText(), QStringLiteral("Undo ZPA Data Area Translate"));
    EXPECT_LT(x->GetMinimum(), 0.0);
    EXPECT_GT(y->GetMinimum(), -10.0);
    // Kept from before the undo, to show that redo brings back exactly these values.
    const double draggedX = x->GetMinimum();
    const double draggedY = y->GetMinimum();
    EXPECT_FALSE(x->HasPendingChange());
    Stack()->Undo();
    EXPECT_DOUBLE_EQ(x->GetMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(y->GetMinimum(), -10.0);
    Stack()->Redo();
    EXPECT_DOUBLE_EQ(x->GetMinimum(), draggedX);
    EXPECT_DOUBLE_EQ(y->GetMinimum(), draggedY);

    // A click opens and drops the pending changes, the independent axis' included.
    SendMouse(QEvent::GraphicsSceneMousePress, dataArea, centre, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(x->HasPendingChange());
    EXPECT_TRUE(y->HasPendingChange());
    SendMouse(QEvent::GraphicsSceneMouseRelease, dataArea, centre, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(x->HasPendingChange());
    EXPECT_FALSE(y->HasPendingChange());
    // Still the single step of the drag: the undo and redo cancelled out, and the click added
    // nothing.
    EXPECT_EQ(Stack()->Index(), before + 1);

    // The right button only sets the anchor.
    SendMouse(QEvent::GraphicsSceneMousePress, dataArea, QPointF(7, 9), Qt::RightButton,
              Qt::RightButton);
    EXPECT_EQ(dataArea->AnchorPoint(), QPointF(7, 9));
    EXPECT_FALSE(x->HasPendingChange());
}

TEST_F(DataAreaTest, APlotAreaThatLaysItselfOutPansWithoutRecording)
{
    ZLinearAxis* x = plotArea->GetIndependentAxis();
    x->SetRange(0.0, 100.0);
    const int before = Stack()->Index();
    const QPointF centre = dataArea->rect().center();
    Drag({centre, centre + QPointF(30, 0)});
    // The axis does move; what is missing compared with a recorded drag is the undo step.
    EXPECT_LT(x->GetMinimum(), 0.0);
    EXPECT_EQ(Stack()->Index(), before);

    // A tool's mode takes the mouse.
    owner.interactionMode = 1;
    const double minimum = x->GetMinimum();
    Drag({centre, centre + QPointF(30, 0)});
    EXPECT_DOUBLE_EQ(x->GetMinimum(), minimum);
}

TEST_F(DataAreaTest, TouchPansPinchesAndGivesTheMouseBackWhenItEnds)
{
    ZLinearAxis* y = AddAxis(0);
    ZLinearAxis* x = plotArea->GetIndependentAxis();
    y->SetRange(-10.0, 10.0);
    x->SetRange(0.0, 100.0);

    bool handled = false;
    SendTouch(QEvent::TouchBegin, {{QPointF(100, 100), QPointF(100, 100)}}, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(dataArea->TouchMode(), 1);
    // One finger moving 30 to the right pans like a mouse drag and lowers the x minimum.
    SendTouch(QEvent::TouchUpdate, {{QPointF(100, 100), QPointF(130, 100)}});
    EXPECT_LT(x->GetMinimum(), 0.0);

    // Two fingers moving apart zoom in on both axes.
    const double xSpan = x->GetMaximum() - x->GetMinimum();
    const double ySpan = y->GetMaximum() - y->GetMinimum();
    // The fingers go from 100 to 120 apart horizontally and from 90 to 110 vertically, so both
    // spans have to shrink.
    SendTouch(QEvent::TouchUpdate,
              {{QPointF(100, 150), QPointF(90, 160)}, {QPointF(200, 60), QPointF(210, 50)}},
              &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(dataArea->TouchMode(), 2);
    EXPECT_LT(x->GetMaximum() - x->GetMinimum(), xSpan);
    EXPECT_LT(y->GetMaximum() - y->GetMinimum(), ySpan);
    // The step is a twentieth of the axis length, with the length taken as at least 5: a length of
    // 400 gives 20, and one of 2 gives 0.25.
    EXPECT_DOUBLE_EQ(x->GetTranslationStep(), std::max(5.0, x->GetAxisLength()) / 20.0);

    SendTouch(QEvent::TouchEnd, {{QPointF(210, 50), QPointF(210, 50)}});
    EXPECT_EQ(dataArea->TouchMode(), 0);
    const double minimum = x->GetMinimum();
    // A mouse drag pans again once the touch mode is back at 0.
    Drag({QPointF(100, 100), QPointF(150, 100)});
    EXPECT_LT(x->GetMinimum(), minimum);

    // With both axes held in place a pinch is not handled.
    x->SetTranslationLocked(true);
    y->SetTranslationLocked(true);
    SendTouch(QEvent::TouchBegin, {{QPointF(100, 100), QPointF(100, 100)}});
    SendTouch(QEvent::TouchUpdate,
              {{QPointF(100, 150), QPointF(90, 160)}, {QPointF(200, 60), QPointF(210, 50)}},
              &handled);
    EXPECT_FALSE(handled);
    // The refused pinch leaves the mode at 1, where the touch begin had put it.
    EXPECT_EQ(dataArea->TouchMode(), 1);
    SendTouch(QEvent::TouchCancel, {});
    EXPECT_EQ(dataArea->TouchMode(), 0);
}

TEST_F(DataAreaTest, KeysSwitchTheGridAndCentreTheAxes)
{
    ZLinearAxis* y = AddAxis(0);
    ZLinearAxis* x = plotArea->GetIndependentAxis();
    y->SetRange(2.0, 12.0);
    x->SetRange(10.0, 30.0);
    // The scene passes key events to its focus item, so the keys would miss the data area without
    // this.
    dataArea->setFocus();
    const auto key = [this](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(&scene, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(key(Qt::Key_G));
    EXPECT_FALSE(dataArea->GetShowMajorDivisions());
    EXPECT_TRUE(key(Qt::Key_O));
    EXPECT_FALSE(dataArea->GetUseOpacity());
    EXPECT_TRUE(key(Qt::Key_W));
    EXPECT_EQ(dataArea->GetMajorGridColor(), QColor(Qt::cyan));
    EXPECT_EQ(dataArea->GetOriginColor(), QColor(Qt::darkMagenta));
    // Ctrl+Z is left to undo: it centres nothing.
    EXPECT_FALSE(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_DOUBLE_EQ(y->GetMinimum(), 2.0);
    EXPECT_DOUBLE_EQ(x->GetMinimum(), 10.0);
    // With Shift the independent axis is centred and y left alone: 10 to 30 spans 20 and becomes
    // -10 to 10.
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ShiftModifier));
    EXPECT_DOUBLE_EQ(x->GetMinimum(), -10.0);
    EXPECT_DOUBLE_EQ(y->GetMinimum(), 2.0);
    // Without Shift it is the y axis' turn: 2 to 12 spans 10 and becomes -5 to 5.
    EXPECT_TRUE(key(Qt::Key_Z));
    EXPECT_DOUBLE_EQ(y->GetMinimum(), -5.0);
    // A key without a meaning here stays unaccepted.
    EXPECT_FALSE(key(Qt::Key_Q));
}

TEST_F(DataAreaTest, SavedSettingsKeepColoursAndFlagsButNotTheBorder)
{
    // The channels all differ, so a swapped channel or a mixed-up colour would show after the
    // restore.
    dataArea->SetMajorGridColor(QColor(1, 2, 3, 4));
    dataArea->SetMinorGridColor(QColor(5, 6, 7, 8));
    dataArea->SetOriginColor(QColor(9, 10, 11, 12));
    dataArea->SetBorderColor(QColor(13, 14, 15, 16));
    dataArea->SetShowMinorDivisions(false);
    dataArea->SetShowBorder(true);
    dataArea->SetShowHorizontalOriginLine(false);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ZPlotArea"));
    document.appendChild(element);
    dataArea->Save(element);
    const QDomElement saved =
        element.firstChildElement(QStringLiteral("ZDataAreaAppearanceSettings"));
    EXPECT_EQ(saved.attribute(QStringLiteral("ZDAASShowMinorDivisions")), "0");
    EXPECT_EQ(saved.attribute(QStringLiteral("ZDAASUseOpacity")), "1");
    // The border colour is written like the others; it is the restore that leaves it out, as the
    // check on the second plot area shows.
    EXPECT_EQ(saved.firstChildElement(QStringLiteral("ZDAASBorderColor")).attribute("B"), "15");

    // Declared before the plot area that uses it, so it is destroyed after it.
    RecordingOwner otherOwner;
    auto other = MakePlotArea(&otherOwner);
    ZDataArea* restored = other->GetDataArea();
    restored->Restore(element);
    EXPECT_EQ(restored->GetMajorGridColor(), QColor(1, 2, 3, 4));
    EXPECT_EQ(restored->GetMinorGridColor(), QColor(5, 6, 7, 8));
    EXPECT_EQ(restored->GetOriginColor(), QColor(9, 10, 11, 12));
    // Still the colour the new data area started with, not the saved 13, 14, 15, 16.
    EXPECT_EQ(restored->GetBorderColor(), QColor(188, 202, 255, 180));
    EXPECT_FALSE(restored->GetShowMinorDivisions());
    EXPECT_TRUE(restored->GetShowMajorDivisions());
    EXPECT_TRUE(restored->GetShowBorder());
    EXPECT_FALSE(restored->GetShowHorizontalOriginLine());

    // Without the attribute the origin line keeps its setting; missing flags read as off.
    const QDomDocument sparse = [] {
        QDomDocument d;
        d.setContent(QStringLiteral("<ZPlotArea><ZDataAreaAppearanceSettings/></ZPlotArea>"));
        return d;
    }();
    // The restore above left this off. Turning it on first shows that the sparse element really
    // leaves it alone, while the two flags checked last go from on to off.
    restored->SetShowHorizontalOriginLine(true);
    restored->Restore(sparse.documentElement());
    EXPECT_TRUE(restored->GetShowHorizontalOriginLine());
    EXPECT_FALSE(restored->GetShowMajorDivisions());
    EXPECT_FALSE(restored->GetUseOpacity());
}

} // namespace
} // namespace PlotAreaTest

// How an axis draws (tick lines, painted pixels, labels, date-time labels), its data selector
// and its saved form.
#include "tests/graph/framework/axis/axis_fixture.h"
#include "tests/graph/framework/axis/test_selector.h"

#include <QDomDocument>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

namespace AxisTest {
namespace {

class AxisDrawing : public AxisFixture {
protected:
    // An axis `length` long in a frame that leaves `room` beside each of its ends, as a graph
    // leaves its axes room beside the data area.
    ZLinearAxis* AxisInFrame(bool horizontal, double length, double room)
    {
        auto* frame = new QGraphicsWidget;
        scene.addItem(frame);
        frame->resize(horizontal ? QSizeF(length + 2 * room, 40.0)
                                 : QSizeF(40.0, length + 2 * room));
        ZLinearAxis* axis = MakeAxis(horizontal, length, nullptr, frame);
        axis->setPos(horizontal ? QPointF(room, 0.0) : QPointF(0.0, room));
        return axis;
    }
};

// A scale from 0 to 10 with majors every 2 and the given minor count.
ZLinearScaleState TenInSteps(double majorCount, double minorCount)
{
    ZLinearScaleState state;
    state.MinimumUnitValue = 0;
    state.MaximumUnitValue = 10;
    state.UnitRange = 10;
    state.FirstMajorDivisionValue = 0;
    state.MajorDivisionSize = 2;
    state.NumberOfMajorDivisions = majorCount;
    state.NumberOfMinorDivisions = minorCount;
    return state;
}

QImage Paint(ZLinearAxis* axis, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(axis->size().toSize(), format);
    image.fill(format == QImage::Format_RGB32 ? Qt::white : Qt::transparent);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    axis->paint(&painter, &option, nullptr);
    return image;
}

TEST_F(AxisDrawing, HorizontalTicksStopAtTheMaximumVerticalOnesCountTheMajors)
{
    struct Case {
        bool horizontal;
        bool minorTicks;
        double majorCount;
        double minorCount;
        int majors;
        int minors;
    };
    const Case cases[] = {
        {true, true, 5, 4, 6, 18}, // 0, 2, ..., 10, and three minors after each, 10 too
        {true, false, 5, 4, 6, 0},
        {true, true, 5, 1, 6, 0},
        {false, true, 4, 4, 4, 12}, // exactly the major count, whatever the maximum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << " " << c.minorTicks << " "
                                        << c.majorCount << " " << c.minorCount);
        ZLinearAxis* axis = MakeAxis(c.horizontal, 400, nullptr, nullptr, c.minorTicks);
        axis->SetScaleState(TenInSteps(c.majorCount, c.minorCount));
        QVector<QLineF> majors;
        QVector<QLineF> minors;
        axis->BuildTickLines(majors, minors);
        EXPECT_EQ(majors.size(), c.majors);
        EXPECT_EQ(minors.size(), c.minors);
    }
}

TEST_F(AxisDrawing, TicksHangFromTheEdgeFacingTheDataArea)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetScaleState(TenInSteps(5, 4));
    QVector<QLineF> majors;
    QVector<QLineF> minors;
    axis->BuildTickLines(majors, minors);
    EXPECT_EQ(majors[1], QLineF(80, 0, 80, 7));
    EXPECT_EQ(minors[0], QLineF(20, 0, 20, 3));

    axis->SetRightSide(true);
    axis->BuildTickLines(majors, minors);
    EXPECT_EQ(majors[1], QLineF(80, 33, 80, 40));
    EXPECT_EQ(minors[0], QLineF(20, 37, 20, 40));
}

TEST_F(AxisDrawing, PaintsTicksAtTheMappedValuesAndLabelsOnTheirTicks)
{
    ZLinearAxis* axis = AxisInFrame(true, 400.0, 20.0);
    axis->SetScaleState(TenInSteps(5, 4));
    const QImage image = Paint(axis);
    const QRgb major = axis->GetMajorGridColor().rgb();
    const QRgb minor = axis->GetMinorGridColor().rgb();
    for (double value : {0.0, 2.0, 4.0, 6.0, 8.0}) {
        const int x = int(axis->ValueToPixel(value));
        EXPECT_EQ(image.pixel(x, 3), major) << value;
        EXPECT_EQ(image.pixel(x, 9), qRgb(255, 255, 255)) << "below the tick " << value;
    }
    EXPECT_EQ(image.pixel(int(axis->ValueToPixel(2.5)), 1), minor);
    EXPECT_EQ(image.pixel(int(axis->ValueToPixel(2.5)), 5), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(int(axis->ValueToPixel(3.1)), 3), qRgb(255, 255, 255));

    // Six labels, each centred on its tick, the outer ones reaching into the room beside the
    // axis; each with some text painted in it within the axis.
    const QVector<QRectF>& labels = axis->LabelRectangles();
    ASSERT_EQ(labels.size(), 6);
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_DOUBLE_EQ(labels[i].center().x(), axis->ValueToPixel(2.0 * i)) << i;
    EXPECT_LT(labels.first().left(), 0.0);
    EXPECT_GT(labels.last().right(), 400.0);
    EXPECT_DOUBLE_EQ(labels[2].top(), 10.0); // the tick and the gap
    for (const QRectF& box : labels) {
        int dark = 0;
        for (int x = std::max(0, int(box.left())); x < std::min(400, int(box.right())); ++x) {
            for (int y = int(box.top()); y < int(box.bottom()); ++y)
                dark += qGray(image.pixel(x, y)) < 128;
        }
        EXPECT_GT(dark, 0) << box.left();
    }
}

// Scales as the pages show them, with a tick for every label: no label that fits between its
// neighbours is left out, each stands on its tick, the end ones too in the room their graph
// leaves them, and none touches another.
TEST_F(AxisDrawing, EveryLabelThatFitsIsDrawnOnItsTick)
{
    struct Case {
        const char* name;
        bool horizontal;
        double length;
        double low, high, step;
    };
    const Case cases[] = {
        {"concentration 0 to 10 by 0.5", true, 700.0, 0.0, 10.0, 0.5},
        {"concentration 0 to 10 by 0.5, wide", true, 900.0, 0.0, 10.0, 0.5},
        {"wavelength 350 to 1000 by 50", true, 500.0, 350.0, 1000.0, 50.0},
        {"absorbance 0 to 4 by 0.5", false, 420.0, 0.0, 4.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZLinearAxis* axis = AxisInFrame(c.horizontal, c.length, 30.0);
        ZLinearScaleState state;
        state.MinimumUnitValue = c.low;
        state.MaximumUnitValue = c.high;
        state.UnitRange = c.high - c.low;
        state.FirstMajorDivisionValue = c.low;
        state.MajorDivisionSize = c.step;
        state.NumberOfMajorDivisions = (c.high - c.low) / c.step;
        state.NumberOfMinorDivisions = 5;
        axis->SetScaleState(state);
        const QVector<ZLinearAxis::ScaleLabel> labels =
            axis->LayoutScaleLabels(QFontMetricsF(axis->GetFont()));
        const int ticks = int(std::lround((c.high - c.low) / c.step)) + (c.horizontal ? 1 : 0);
        ASSERT_EQ(labels.size(), ticks);
        for (int i = 0; i < labels.size(); ++i) {
            const double value = c.low + i * c.step;
            EXPECT_EQ(labels[i].text, axis->FormatScaleValue(value, false)) << i;
            const QPointF centre = labels[i].box.center();
            EXPECT_NEAR(c.horizontal ? centre.x() : centre.y(), axis->ValueToPixel(value), 1e-9)
                << labels[i].text.toStdString();
            if (i > 0) {
                EXPECT_FALSE(labels[i].box.intersects(labels[i - 1].box)) << i;
            }
        }
    }
}

// The first label of a scale starting at 0 hangs half out of the axis to stand on its tick; the
// scene paints it whole there, left of where the axis starts.
TEST_F(AxisDrawing, TheEndLabelIsPaintedWholeInTheRoomBesideTheAxis)
{
    ZLinearAxis* axis = AxisInFrame(true, 400.0, 20.0);
    axis->SetScaleState(TenInSteps(5, 4));
    QImage image(440, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 440, 40), QRectF(0, 0, 440, 40));
    painter.end();
    ASSERT_FALSE(axis->LabelRectangles().isEmpty());
    const QRectF first = axis->mapRectToScene(axis->LabelRectangles().first());
    ASSERT_LT(first.left(), 20.0);
    int darkBefore = 0;
    for (int x = 0; x < 20; ++x) {
        for (int y = int(first.top()); y < int(first.bottom()); ++y)
            darkBefore += qGray(image.pixel(x, y)) < 128;
    }
    EXPECT_GT(darkBefore, 0);
}

// A vertical axis lays out its whole major count: a tick that falls just past its top, in the
// room its labels may take, is not painted there (it read as a minus sign before the x axis'
// first label).
TEST_F(AxisDrawing, NoTickIsPaintedBeyondTheAxisEnds)
{
    ZLinearAxis* axis = AxisInFrame(false, 400.0, 20.0);
    ZLinearScaleState state = TenInSteps(5, 4);
    state.MaximumUnitValue = 7.9;
    state.UnitRange = 7.9;
    axis->SetScaleState(state);
    const double beyond = axis->ValueToPixel(8.0);
    ASSERT_LT(beyond, 0.0);
    ASSERT_GT(beyond, -10.0);
    QImage image(40, 440, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 40, 440), QRectF(0, 0, 40, 440));
    painter.end();
    // Painted pixels in the tick column about a value's row.
    const auto darkNear = [&](double pixel) {
        const int row = int(axis->mapToScene(QPointF(0, pixel)).y());
        int dark = 0;
        for (int y = row - 1; y <= row + 1; ++y) {
            for (int x = 30; x < 40; ++x)
                dark += image.pixel(x, y) != qRgb(255, 255, 255);
        }
        return dark;
    };
    EXPECT_EQ(darkNear(beyond), 0);
    // The tick at 6, on the axis, is painted.
    EXPECT_GT(darkNear(axis->ValueToPixel(6.0)), 0);
}

TEST_F(AxisDrawing, VerticalAxesPaintTheirMajorCountAtTheMappedValues)
{
    ZLinearAxis* axis = AxisInFrame(false, 400.0, 20.0);
    axis->SetScaleState(TenInSteps(4, 4));
    const QImage image = Paint(axis);
    const QRgb major = axis->GetMajorGridColor().rgb();
    for (double value : {2.0, 4.0, 6.0}) {
        const int y = int(axis->ValueToPixel(value));
        EXPECT_EQ(image.pixel(36, y), major) << value;
    }
    // The fifth major (8) is beyond the count: only background at its right edge.
    EXPECT_NE(image.pixel(36, int(axis->ValueToPixel(8))), major);
    EXPECT_EQ(axis->LabelRectangles().size(), 4);
}

TEST_F(AxisDrawing, WithoutScaleValuesNothingOfTheScaleIsPainted)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetScaleState(TenInSteps(5, 4));
    axis->SetShowScaleValues(false);
    const QImage image = Paint(axis);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    }
    EXPECT_TRUE(axis->LabelRectangles().isEmpty());
}

TEST_F(AxisDrawing, DimmingChangesOnlyThePaintedColours)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetScaleState(TenInSteps(5, 4));
    axis->SetDimWhenInactive(true);
    const QImage image = Paint(axis, QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(image.pixel(80, 5)), 64);

    axis->setFocus();
    EXPECT_EQ(qAlpha(Paint(axis, QImage::Format_ARGB32).pixel(80, 5)), 220);

    // The settings keep their alpha, and so does the saved axis.
    EXPECT_EQ(axis->GetMajorGridColor().alpha(), 255);
    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("Parent"));
    document.appendChild(parent);
    axis->Save(parent);
    const QDomElement saved = parent.firstChildElement(QStringLiteral("ZLinearAxis"))
                                  .firstChildElement(QStringLiteral("ZLAMajorGridColor"));
    EXPECT_EQ(saved.attribute(QStringLiteral("A")), QStringLiteral("255"));
}

TEST_F(AxisDrawing, AFocusedAxisHasAFrame)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetScaleState(TenInSteps(5, 4));
    EXPECT_EQ(Paint(axis).pixel(210, 38), qRgb(255, 255, 255));
    axis->setFocus();
    const QColor frame = QColor(Paint(axis).pixel(210, 38));
    EXPECT_GT(frame.blue(), frame.red() + 20);
}

TEST_F(AxisDrawing, DateTimeAxesShowTheDateOnTheFirstHorizontalLabelOnly)
{
    FakeOwner owner;
    ZLinearAxis* horizontal = MakeAxis(true, 600, &owner);
    ZLinearAxis* vertical = MakeAxis(false, 600, &owner);
    services.BundleOf(horizontal)->dateTime[0] = true;
    services.BundleOf(vertical)->dateTime[1] = true;
    const double start = 1700000000.0;
    for (ZLinearAxis* axis : {horizontal, vertical}) {
        SCOPED_TRACE(axis == horizontal ? "horizontal" : "vertical");
        ASSERT_TRUE(axis->UpdateTimeFlag());
        ASSERT_TRUE(axis->SetRange(start, start + 2 * 86400.0));
        const QVector<ZLinearAxis::ScaleLabel> labels =
            axis->LayoutScaleLabels(QFontMetricsF(axis->GetFont()));
        // The values of the ticks within the axis, in order.
        const ZLinearScaleState& s = axis->ScaleState();
        QVector<double> values;
        for (int i = 0; i < s.NumberOfMajorDivisions + 1; ++i) {
            const double value = s.FirstMajorDivisionValue + i * s.MajorDivisionSize;
            const double pixel = axis->ValueToPixel(value);
            if (value <= s.MaximumUnitValue && pixel > -2 && pixel < 602)
                values.append(value);
        }
        ASSERT_GE(labels.size(), 3);
        ASSERT_LE(labels.size(), values.size());
        // Labels that would overlap their predecessor are skipped: each label is that of a later
        // tick than the one before it.
        int tick = 0;
        for (int i = 0; i < labels.size(); ++i) {
            if (axis == horizontal && i == 0) {
                // The first label drawn carries the date before its tick's time: that of the
                // first tick, or of a later one when the long label does not fit at the first.
                while (tick < values.size() &&
                       !labels[i].text.endsWith(QLatin1Char(' ') +
                                                axis->FormatDateTimeLabel(values[tick], false)))
                    ++tick;
                ASSERT_LT(tick, values.size()) << labels[i].text;
                EXPECT_EQ(labels[i].text, axis->FormatDateTimeLabel(values[tick], true));
                ++tick;
                continue;
            }
            while (tick < values.size() &&
                   axis->FormatDateTimeLabel(values[tick], false) != labels[i].text)
                ++tick;
            EXPECT_LT(tick, values.size()) << i << " " << labels[i].text.toStdString();
            ++tick;
            if (i > 0) {
                EXPECT_FALSE(labels[i].box.intersects(labels[i - 1].box)) << i;
            }
        }
    }
}

TEST_F(AxisDrawing, DateTimeLabelFormatsFollowTheRangeClass)
{
    FakeOwner owner;
    ZLinearAxis* axis = MakeAxis(true, 400, &owner);
    services.BundleOf(axis)->dateTime[0] = true;
    axis->UpdateTimeFlag();
    const double start = 1700000000.0;
    axis->SetRange(start, start + 400 * 86400.0);
    // Below 730 days: "MMM yyyy" on the first label, "MMM" on the others.
    const QString first = axis->FormatDateTimeLabel(start, true);
    const QString other = axis->FormatDateTimeLabel(start, false);
    EXPECT_TRUE(first.endsWith(QStringLiteral(" 2023"))) << first;
    EXPECT_TRUE(first.startsWith(other)) << first << " " << other;
    axis->SetRange(start, start + 3000 * 86400.0);
    EXPECT_EQ(axis->FormatDateTimeLabel(start, true), QStringLiteral("2023"));
    EXPECT_EQ(axis->FormatDateTimeLabel(start, false), QStringLiteral("2023"));
}

QDomElement SavedAxis(const ZLinearAxis* axis, QDomDocument& document)
{
    QDomElement parent = document.createElement(QStringLiteral("ZPlotArea"));
    document.appendChild(parent);
    axis->Save(parent);
    return parent;
}

TEST_F(AxisDrawing, SaveAndRestoreCarryTheSettingsIntoAFreshAxis)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(-3, 97);
    axis->SetScalingLocked(true);
    axis->SetShowMinorDivisions(false);
    axis->SetMajorGridColor(QColor(10, 20, 30, 40));
    axis->SetMinorGridColor(QColor(50, 60, 70));
    axis->SetScaleValueColor(QColor(80, 90, 100));
    axis->SetShowScaleValues(false);
    axis->SetTranslationLocked(true);
    axis->SetShowCustomName(true);
    const ZDataToken token(QUuid::createUuid(), QUuid::createUuid(), 1000, 256);
    services.BundleOf(axis)->SetInputToken(0, token);

    QDomDocument document;
    const QDomElement parent = SavedAxis(axis, document);
    const QDomElement element = parent.firstChildElement(QStringLiteral("ZLinearAxis"));
    EXPECT_EQ(element.attribute(QStringLiteral("ZLAScalingLocked")), QStringLiteral("1"));
    EXPECT_EQ(element.attribute(QStringLiteral("ZLAShowMinorDivisions")), QStringLiteral("0"));
    EXPECT_EQ(element.attribute(QStringLiteral("ZLAShowMajorDivisions")), QStringLiteral("1"));
    EXPECT_EQ(element.attribute(QStringLiteral("ZLAShowScaleValues")), QStringLiteral("FALSE"));
    EXPECT_EQ(element.attribute(QStringLiteral("ZLATranslationLocked")), QStringLiteral("TRUE"));
    EXPECT_EQ(element.attribute(QStringLiteral("ZLAShowCustomName")), QStringLiteral("TRUE"));
    EXPECT_EQ(element.lastChildElement().tagName(),
              QStringLiteral("ZLinearAxisScaleValueController"));

    ZLinearAxis* fresh = MakeAxis(true);
    fresh->AddCustomer(&customer);
    fresh->Restore(parent);
    EXPECT_TRUE(fresh->IsScalingLocked());
    EXPECT_TRUE(fresh->IsTranslationLocked());
    EXPECT_FALSE(fresh->GetShowMinorDivisions());
    EXPECT_TRUE(fresh->GetShowMajorDivisions());
    EXPECT_FALSE(fresh->GetShowScaleValues());
    EXPECT_TRUE(fresh->GetShowCustomName());
    EXPECT_EQ(fresh->GetMajorGridColor(), QColor(10, 20, 30, 40));
    EXPECT_EQ(fresh->GetMinorGridColor(), QColor(50, 60, 70));
    EXPECT_EQ(fresh->GetScaleValueColor(), QColor(80, 90, 100));
    EXPECT_EQ(fresh->GetMinimum(), -3.0);
    EXPECT_EQ(fresh->GetMaximum(), 97.0);
    EXPECT_EQ(fresh->ScaleState().MajorDivisionSize, axis->ScaleState().MajorDivisionSize);
    EXPECT_EQ(fresh->ScaleState().CurrentlySelectedTickSettingsIndex,
              axis->ScaleState().CurrentlySelectedTickSettingsIndex);
    EXPECT_DOUBLE_EQ(fresh->ValueToPixel(50), axis->ValueToPixel(50));
    EXPECT_EQ(fresh->CurrentDataToken(), token);
    EXPECT_EQ(customer.Count("measurement changed"), 1);
    EXPECT_EQ(customer.Count("scale"), 1);
}

TEST_F(AxisDrawing, OlderElementsUnlockScalingHideDivisionsAndKeepTheRest)
{
    ZLinearAxis* axis = MakeAxis(true);
    axis->SetRange(0, 10);
    QDomDocument document;
    QDomElement parent = SavedAxis(axis, document);
    QDomElement element = parent.firstChildElement(QStringLiteral("ZLinearAxis"));
    for (const char* name : {"ZLAScalingLocked", "ZLAShowMinorDivisions", "ZLAShowMajorDivisions",
                             "ZLAShowScaleValues", "ZLATranslationLocked"})
        element.removeAttribute(QLatin1String(name));
    element.removeChild(element.firstChildElement(QStringLiteral("ZLAScaleValueColor")));
    QDomElement major = element.firstChildElement(QStringLiteral("ZLAMajorGridColor"));
    major.setAttribute(QStringLiteral("B"), QStringLiteral("blue"));

    ZLinearAxis* fresh = MakeAxis(true);
    fresh->SetScalingLocked(true);
    fresh->SetTranslationLocked(true);
    fresh->SetShowScaleValues(false);
    fresh->SetScaleValueColor(QColor(1, 2, 3));
    fresh->Restore(parent);
    EXPECT_FALSE(fresh->IsScalingLocked());
    EXPECT_FALSE(fresh->GetShowMinorDivisions());
    EXPECT_FALSE(fresh->GetShowMajorDivisions());
    EXPECT_FALSE(fresh->GetShowScaleValues());
    EXPECT_TRUE(fresh->IsTranslationLocked());
    EXPECT_EQ(fresh->GetScaleValueColor(), QColor(1, 2, 3));
    EXPECT_EQ(fresh->GetMajorGridColor(), QColor(192, 192, 192)); // unreadable: kept

    // Without a "ZLinearAxis" element nothing changes.
    QDomElement empty = document.createElement(QStringLiteral("Other"));
    fresh->Restore(empty);
    EXPECT_EQ(fresh->GetMaximum(), 10.0);
}

TEST_F(AxisDrawing, ARestoredAxisStepsItsTicksAsTheSavedOneDoes)
{
    for (const double maximum : {7.0, 20.0, 350.0}) {
        SCOPED_TRACE(maximum);
        ZLinearAxis* axis = MakeAxis(true);
        axis->SetRange(0, maximum);
        QDomDocument document;
        const QDomElement parent = SavedAxis(axis, document);
        ZLinearAxis* fresh = MakeAxis(true);
        fresh->Restore(parent);
        ASSERT_EQ(fresh->ScaleState().MajorDivisionSize, axis->ScaleState().MajorDivisionSize);

        // One step to larger divisions, then two to smaller ones.
        axis->SelectNextTickSetting();
        fresh->SelectNextTickSetting();
        EXPECT_EQ(fresh->ScaleState().MajorDivisionSize, axis->ScaleState().MajorDivisionSize);
        for (ZLinearAxis* each : {axis, fresh}) {
            each->SelectPreviousTickSetting();
            each->SelectPreviousTickSetting();
        }
        EXPECT_EQ(fresh->ScaleState().MajorDivisionSize, axis->ScaleState().MajorDivisionSize);
    }
}

// The ticks an axis was saved with come back as they were, whatever room the axis has while
// the document opens (its labels take more or less of it with other fonts), and stay when it is
// given the range it has: fitted again, they would change from one open and save to the next.
// An axis saved without a scale fits its own.
TEST_F(AxisDrawing, ARestoredAxisKeepsTheTicksItWasSavedWith)
{
    ZLinearAxis* axis = MakeAxis(true, 600);
    axis->SetRange(350, 1000);
    // The user's coarser ticks, which no fit to the axis' length would choose.
    axis->SelectNextTickSetting();
    const ZLinearScaleState saved = axis->ScaleState();
    QDomDocument document;
    const QDomElement parent = SavedAxis(axis, document);
    for (const double length : {600.0, 250.0, 900.0}) {
        SCOPED_TRACE(length);
        ZLinearAxis* fresh = MakeAxis(true, length);
        fresh->Restore(parent);
        const ZLinearScaleState& restored = fresh->ScaleState();
        EXPECT_EQ(restored.CurrentlySelectedTickSettingsIndex,
                  saved.CurrentlySelectedTickSettingsIndex);
        EXPECT_EQ(restored.MajorDivisionSize, saved.MajorDivisionSize);
        EXPECT_EQ(restored.NumberOfMajorDivisions, saved.NumberOfMajorDivisions);
        EXPECT_EQ(restored.NumberOfMinorDivisions, saved.NumberOfMinorDivisions);
        EXPECT_EQ(restored.FirstMajorDivisionValue, saved.FirstMajorDivisionValue);
        EXPECT_EQ(restored.UnitRangeExponent, saved.UnitRangeExponent);
        // The page giving the axis the range it has already, as pages do when they open.
        EXPECT_TRUE(fresh->SetRange(350, 1000));
        QDomDocument again;
        SavedAxis(fresh, again);
        EXPECT_EQ(again.toString(), document.toString());
    }

    QDomDocument bare;
    QDomElement empty = bare.createElement(QStringLiteral("ZPlotArea"));
    empty.appendChild(bare.createElement(QStringLiteral("ZLinearAxis")));
    ZLinearAxis* fresh = MakeAxis(true, 600);
    fresh->SetRange(350, 1000);
    const ZLinearScaleState fitted = fresh->ScaleState();
    fresh->SelectNextTickSetting();
    fresh->Restore(empty);
    EXPECT_EQ(fresh->ScaleState().MajorDivisionSize, fitted.MajorDivisionSize);
}

TEST_F(AxisDrawing, ARestoredScaleDrawsOnlyTheTicksTheAxisCouldHaveSet)
{
    ZLinearAxis* axis = MakeAxis(true, 400);
    axis->SetRange(0, 10);
    axis->SetDivisionsLocked(true);
    const double majorSize = axis->ScaleState().MajorDivisionSize;
    QDomDocument document;
    QDomElement parent = SavedAxis(axis, document);
    QDomElement scale = parent.firstChildElement(QStringLiteral("ZLinearAxis"))
                            .firstChildElement(QStringLiteral("ZLinearAxisScaleValueController"));

    // No minor divisions at all: the minor size would divide by zero.
    scale.setAttribute(QStringLiteral("ZLASVCNumberOfMinorDivisions"), 0);
    ZLinearAxis* fresh = MakeAxis(true, 400);
    fresh->Restore(parent);
    EXPECT_EQ(fresh->GetMinorDivisionSize(), majorSize / 2);

    // A thousand minors to each major tick.
    scale.setAttribute(QStringLiteral("ZLASVCNumberOfMinorDivisions"), 1000);
    fresh = MakeAxis(true, 400);
    fresh->Restore(parent);
    QVector<QLineF> majors;
    QVector<QLineF> minors;
    fresh->BuildTickLines(majors, minors);
    EXPECT_EQ(fresh->GetMaximum(), 10.0);
    EXPECT_EQ(minors.size(), majors.size() * 9);
}

TEST_F(AxisDrawing, TheSelectorIsSetUpPlacedAndItsRequestsReachTheOwner)
{
    FakeOwner owner;
    auto* axis = new SelectorAxis(nullptr, &container, &owner, true, true);
    scene.addItem(axis);
    axes.emplace_back(axis);
    axis->InitializeDataSelector();
    axis->resize(400, 40);
    TestSelector* selector = axis->Selector();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->parentItem(), axis);
    EXPECT_FALSE(selector->menuSuppressed);
    EXPECT_EQ(selector->namingConvention, 2);
    EXPECT_EQ(selector->boundInput, 0);
    EXPECT_EQ(selector->boundBundle, axis->GetDataBundle());
    EXPECT_EQ(selector->pos(), QPointF(170, 40 - 14 - 5));
    EXPECT_EQ(axis->GetSelectorText(), QStringLiteral("input 0"));
    axis->SetShowCustomName(true);
    EXPECT_EQ(selector->namingConvention, 5);
    axis->SetShowCustomName(false);
    EXPECT_EQ(selector->namingConvention, 0); // the owner's kind

    ZDataToken token(QUuid::createUuid(), QUuid::createUuid(), 1000, 256);
    ZDataToken old;
    emit selector->UserRequestMeasurementChange(selector, token);
    emit selector->UserRequestAddMeasurement(selector, token);
    emit selector->UserRequestUnitChange(selector, ZData::UnitType::Enum(259));
    emit selector->ReplaceAddedMeasurement(selector, token, old, true);
    emit selector->ReplaceAddedMeasurement(selector, token, old, false);
    EXPECT_EQ(owner.requests, QStringList({"change", "add", "unit 259", "replace added"}));
    EXPECT_EQ(owner.lastToken, token);

    // A token the axis already shows as its second input is not asked for again.
    services.BundleOf(axis)->SetInputToken(1, token);
    emit selector->ReplaceAddedMeasurement(selector, token, old, false);
    EXPECT_EQ(owner.requests.size(), 4);

    // The selector's own state goes into the element that holds the axis'.
    QDomDocument document;
    const QDomElement parent = SavedAxis(axis, document);
    EXPECT_EQ(parent.attribute(QStringLiteral("TestSelectorSaved")), QStringLiteral("1"));
    axis->Restore(parent);
    EXPECT_EQ(selector->loadedFrom, QStringLiteral("ZPlotArea"));
}

TEST_F(AxisDrawing, WithoutOwnerTheAxisAppliesSelectorRequestsItself)
{
    auto* axis = new SelectorAxis(nullptr, &container, nullptr, false, true);
    scene.addItem(axis);
    axes.emplace_back(axis);
    axis->InitializeDataSelector();
    axis->resize(40, 400);
    TestSelector* selector = axis->Selector();
    TestSupport::FakeGraphBundle* bundle = services.BundleOf(axis);
    bundle->inputs[1].unit = 256;

    ZDataToken token(QUuid::createUuid(), QUuid::createUuid(), 1000, 256);
    ZDataToken old;
    emit selector->UserRequestAddMeasurement(selector, token);
    EXPECT_EQ(axis->CurrentDataToken(), ZDataToken());
    emit selector->ReplaceMeasurement(selector, token, old, true);
    EXPECT_EQ(axis->CurrentDataToken(), ZDataToken());
    emit selector->UserRequestMeasurementChange(selector, token);
    EXPECT_EQ(axis->CurrentDataToken(), token);

    axis->SetRange(0, 120);
    emit selector->UserRequestUnitChange(selector, ZData::UnitType::Enum(259));
    EXPECT_EQ(bundle->inputs[1].unit, 259);
    EXPECT_DOUBLE_EQ(axis->GetMaximum(), 2.0);

    const AdapterChangeRequest offset = AdapterChangeRequest::OffsetRequest(1.5);
    emit selector->UserRequestAdapterChange(selector, offset);
    ASSERT_EQ(bundle->inputs[1].adapters.size(), 1u);
    EXPECT_EQ(bundle->inputs[1].adapters[0].adapterType, offset.adapterType);
    // The vertical selector lies along the axis, at its left edge, centred.
    const QRectF placed = selector->mapRectToParent(selector->boundingRect());
    EXPECT_DOUBLE_EQ(placed.left(), 5.0);
    EXPECT_DOUBLE_EQ(placed.center().y(), 200.0);
}

} // namespace
} // namespace AxisTest

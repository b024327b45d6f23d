// The plot area's "ZPlotArea" element: what it writes, how restoring rebuilds axes and render
// sets, the older curve-fit layout and damaged documents; and where drops go.
#include "tests/graph/framework/plotarea/plot_area_fixture.h"
#include "tests/support/log_capture.h"

#include <QMimeData>

namespace PlotAreaTest {
namespace {

using PlotAreaSaving = PlotAreaFixture;

// Looks only at direct children of the document element and gives back a null element when none
// matches, so a caller checks isNull() before it trusts any attribute.
QDomElement PlotAreaElement(const QDomDocument& document)
{
    return document.documentElement().firstChildElement(QStringLiteral("ZPlotArea"));
}

// Malformed XML marks the calling test as failed but does not stop it; the test then goes on with
// a document that has no document element.
QDomDocument Parse(const QString& xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml));
    return document;
}

// Saves a plot area with two left axes and one right axis, then reads the element tree back
// directly, without Restore, so that the written names, values and order are pinned down by
// themselves.
TEST_F(PlotAreaSaving, SavesCountsLocksCurveFitsAndItsPartsInOrder)
{
    AddAxis(0, temperature.Token());
    AddAxis(0, pressure.Token());
    AddAxis(1);
    plotArea->SetOriginLockedForMultiAxis(true);
    ZCheckList fits;
    fits.names = QStringList{"a", "b", "c", "d", "e"};
    fits.checkedStates[0] = true;
    // A state that is present but false must be treated like a missing one: position 2 leaves no
    // element in the saved selections.
    fits.checkedStates[2] = false;
    fits.checkedStates[3] = true;
    fits.checkedStates[9] = true; // beyond the names: not saved
    fits.enabled = true;
    plotArea->SetCurveFitSelection(fits);

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("LineGraph"));
    document.appendChild(root);
    plotArea->Save(root);
    const QDomElement element = PlotAreaElement(document);
    ASSERT_FALSE(element.isNull());
    // This test sets none of these three behaviours, so the numbers are the ones the plot area
    // holds as the fixture leaves it.
    EXPECT_EQ(element.attribute(QStringLiteral("ZPAAutoScalingBehaviorWhenDataPointChanges")), "3");
    EXPECT_EQ(element.attribute(QStringLiteral("ZPAAutoScalingBehaviorWhenNewDataSetAdded")), "1");
    EXPECT_EQ(element.attribute(QStringLiteral("ZPABehaviorWhenNewDataSetAdded")), "0");
    EXPECT_EQ(element.attribute(QStringLiteral("ZPALeftSideDependentAxisCount")), "2");
    EXPECT_EQ(element.attribute(QStringLiteral("ZPARightSideDependentAxisCount")), "1");
    EXPECT_EQ(element.attribute(QStringLiteral("ZPAOriginLockedForMultiAxis")), "TRUE");
    EXPECT_EQ(element.attribute(QStringLiteral("ZPAScalesLockedForMultiAxis")), "FALSE");
    EXPECT_EQ(element.attribute(QStringLiteral("ZPASavedCurveFitTypeNotMenuIndex")), "1");

    QStringList children;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        children << child.tagName();
    // The order of the children is part of the expectation. Three dependent axes were added, yet
    // there is a single direct ZLinearAxis: the added axes show up as the two count attributes and
    // through one ZPlotAreaRenderSet each, including the right axis that was added without a
    // token.
    EXPECT_EQ(children,
              (QStringList{"ZDataAreaAppearanceSettings", "ZLinearAxis", "ZPACurveFitSelections",
                           "ZTwoDimensionDataRenderBasicProperties", "ZPlotAreaRenderSet",
                           "ZPlotAreaRenderSet", "ZPlotAreaRenderSet"}));
    const QDomElement selections =
        element.firstChildElement(QStringLiteral("ZPACurveFitSelections"));
    EXPECT_EQ(selections.attribute(QStringLiteral("ZPACurveFitState")), "TRUE");
    QStringList types;
    for (QDomElement checked = selections.firstChildElement(); !checked.isNull();
         checked = checked.nextSiblingElement())
        types << checked.tagName() + " " + checked.attribute(QStringLiteral("ZPACurveFitType"));
    // Fits are written by type and not by their position in the list: the checked positions 0 and
    // 3 become types 1 and 31. Position 2 is unchecked and position 9 lies past the five names, so
    // neither appears.
    EXPECT_EQ(types, (QStringList{"ZPACurveFitChecked 1", "ZPACurveFitChecked 31"}));
}

// A round trip into a plot area that already has an axis. Two left axes and one right axis are
// saved and one left axis exists, so restoring has to make one on each side and then attach the
// three render sets by side and index.
TEST_F(PlotAreaSaving, RestoringMakesMissingAxesAndRenderSetsAndKeepsWhatIsThere)
{
    AddAxis(0, temperature.Token());
    AddAxis(0, pressure.Token());
    AddAxis(1);
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    plotArea->SetScalesLockedForMultiAxis(true);
    ZCheckList fits;
    fits.names = QStringList{"a", "b", "c", "d"};
    fits.checkedStates[1] = true;
    fits.checkedStates[3] = true;
    fits.enabled = true;
    plotArea->SetCurveFitSelection(fits);
    plotArea->GetIndependentAxis()->SetRange(-20.0, 80.0);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("LineGraph"));
    document.appendChild(root);
    plotArea->Save(root);
    Stack()->Clear();

    // A fresh plot area with one left axis of its own.
    RecordingOwner freshOwner;
    auto fresh = MakePlotArea(&freshOwner);
    fresh->AddDependentAxis();
    // Remembered by pointer, so that the test can tell whether restoring kept this very axis or
    // replaced it with another.
    ZLinearAxis* existing = fresh->GetLeftAxis(0);
    fresh->Restore(root);

    ASSERT_EQ(fresh->LeftAxes().size(), 2);
    ASSERT_EQ(fresh->RightAxes().size(), 1);
    // The new left axis went before the existing one.
    EXPECT_EQ(fresh->GetLeftAxis(1), existing);
    EXPECT_EQ(fresh->GetBehaviorWhenNewDataSetAdded(), 2);
    EXPECT_TRUE(fresh->GetScalesLockedForMultiAxis());
    // Nothing here sets the mode directly; it reads 1 once the scales lock has been restored.
    EXPECT_EQ(fresh->GetSynchronisationMode(), 1);
    EXPECT_TRUE(fresh->GetShowCurveFits());
    // Positions 1 and 3 were saved as fit types, and the fresh owner has to turn those types back
    // into the same positions.
    EXPECT_EQ(fresh->GetCurveFitSelection().checkedStates.keys(), (QList<int>{1, 3}));
    EXPECT_DOUBLE_EQ(fresh->GetIndependentAxis()->GetMinimum(), -20.0);

    // Three render sets, each on the axis of its saved place, with its measurement.
    ASSERT_EQ(fresh->RenderSets().size(), 3);
    EXPECT_EQ(freshOwner.notices.count("render set restored"), 3);
    // The saved order is left 0, left 1, right 0. As the axis made by restoring took place 0, the
    // temperature set sits on the new axis and the pressure set on the one that existed before.
    EXPECT_EQ(fresh->RenderSets().at(0)->GetDependentAxis(), fresh->GetLeftAxis(0));
    EXPECT_EQ(fresh->RenderSets().at(1)->GetDependentAxis(), fresh->GetLeftAxis(1));
    EXPECT_EQ(fresh->RenderSets().at(2)->GetDependentAxis(), fresh->GetRightAxis(0));
    EXPECT_EQ(fresh->RenderSets().at(0)->GetPrimaryInputToken(), temperature.Token());
    EXPECT_EQ(fresh->RenderSets().at(1)->GetPrimaryInputToken(), pressure.Token());
    // The link has to hold in both directions: the render set knows its axis, and the axis names
    // that render set as its owner.
    EXPECT_EQ(fresh->GetLeftAxis(0)->GetAxisOwner(), fresh->RenderSets().at(0));
    EXPECT_EQ(fresh->GetLeftAxis(1)->GetAxisOwner(), fresh->RenderSets().at(1));
}

// An axis a document brings back is drawn in the plot area's font, as one added by hand is, and
// not in whatever font the view it lands in happens to have.
TEST_F(PlotAreaSaving, RestoredAxesAreSetInThePlotAreasFont)
{
    AddAxis(0, temperature.Token());
    AddAxis(1, pressure.Token());
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("LineGraph"));
    document.appendChild(root);
    plotArea->Save(root);

    RecordingOwner freshOwner;
    auto fresh = MakePlotArea(&freshOwner);
    const QFont font(QStringLiteral("DejaVu Serif"), 17);
    // The font is set before restoring, because the axes under test come into being during Restore
    // and have to take it up then.
    fresh->SetFont(font);
    fresh->Restore(root);
    // Makes sure that the loop below has at least one restored axis to look at.
    ASSERT_EQ(fresh->RightAxes().size(), 1);
    for (ZLinearAxis* axis : fresh->LeftAxes() + fresh->RightAxes()) {
        EXPECT_EQ(axis->GetFont().toString(), font.toString());
        // toString() compares the font's values only. The resolve mask tells which of them were
        // set explicitly; one missing from the mask could still be replaced by the font of the
        // surroundings, even though the strings match now.
        EXPECT_EQ(axis->GetFont().resolve(), font.resolve());
    }
}

// The two kinds of attribute differ when absent: a number is read as zero and overwrites what was
// set, so 2 becomes 0, while a lock keeps its present state.
TEST_F(PlotAreaSaving, MissingAttributesReadAsZeroAndLeaveTheLocksAlone)
{
    plotArea->SetOriginLockedForMultiAxis(true);
    plotArea->SetBehaviorWhenNewDataSetAdded(2);
    plotArea->Restore(
        Parse("<G><ZPlotArea ZPASavedCurveFitTypeNotMenuIndex=\"1\"/></G>").documentElement());
    EXPECT_TRUE(plotArea->GetOriginLockedForMultiAxis());
    EXPECT_EQ(plotArea->GetBehaviorWhenNewDataSetAdded(), 0);
    EXPECT_EQ(plotArea->GetAutoScalingBehaviorWhenNewDataSetAdded(), 0);
    EXPECT_EQ(plotArea->GetAutoScalingBehaviorWhenDataPointChanges(), 0);
    EXPECT_TRUE(plotArea->LeftAxes().isEmpty());

    // Without the element nothing changes at all.
    plotArea->SetBehaviorWhenNewDataSetAdded(1);
    plotArea->Restore(Parse("<G><Other/></G>").documentElement());
    EXPECT_EQ(plotArea->GetBehaviorWhenNewDataSetAdded(), 1);
}

// Without ZPASavedCurveFitTypeNotMenuIndex the selections are read in the older form, with Enabled
// and CheckedItem entries. Without any selections element the owner is asked for its default fits
// instead.
TEST_F(PlotAreaSaving, OlderCurveFitLayoutsAndMissingChoicesGoThroughTheOwner)
{
    plotArea->Restore(Parse("<G><ZPlotArea><ZPACurveFitSelections NumberOfNames=\"3\" "
                            "Enabled=\"1\"><CheckedItem Name=\"x\" Index=\"2\" IsChecked=\"1\"/>"
                            "<CheckedItem Name=\"y\" Index=\"0\" IsChecked=\"0\"/>"
                            "</ZPACurveFitSelections></ZPlotArea></G>")
                          .documentElement());
    EXPECT_TRUE(plotArea->GetShowCurveFits());
    // The saved index 2 comes back as 102, which shows that it went through the owner's
    // translation and was not used as it stood. The item with IsChecked 0 leaves no key at all,
    // not a key with a false state.
    EXPECT_EQ(plotArea->GetCurveFitSelection().checkedStates.keys(), QList<int>{102});

    RecordingOwner otherOwner;
    auto other = MakePlotArea(&otherOwner);
    other->Restore(Parse("<G><ZPlotArea/></G>").documentElement());
    EXPECT_TRUE(otherOwner.notices.contains("default fits"));
    EXPECT_EQ(other->GetCurveFitSelection().checkedStates.keys(), QList<int>{7});
}

// Type 21 leads to position 2, while type 5 has no position. A skipped type must not end up as a
// key of -1, nor stop the types after it from being read.
TEST_F(PlotAreaSaving, FitTypesWithoutAMenuEntryAreSkipped)
{
    // 5 is no type the owner knows (-1); without an owner no type has an entry.
    const QDomDocument document =
        Parse("<G><ZPlotArea ZPASavedCurveFitTypeNotMenuIndex=\"1\"><ZPACurveFitSelections "
              "ZPACurveFitState=\"TRUE\"><ZPACurveFitChecked ZPACurveFitType=\"5\"/>"
              "<ZPACurveFitChecked ZPACurveFitType=\"21\"/></ZPACurveFitSelections>"
              "</ZPlotArea></G>");
    plotArea->Restore(document.documentElement());
    EXPECT_EQ(plotArea->GetCurveFitSelection().checkedStates.keys(), QList<int>{2});

    auto orphan = MakePlotArea(nullptr);
    orphan->Restore(document.documentElement());
    // Whether fits are shown is read from the element itself and needs no owner; only the
    // translation of the types does.
    EXPECT_TRUE(orphan->GetShowCurveFits());
    EXPECT_TRUE(orphan->GetCurveFitSelection().checkedStates.isEmpty());
}

// The counts come straight from the document, so a damaged one could ask for any number of axes.
// Too large a count is cut to MaximumAxesPerSide, and a negative one makes no axes.
TEST_F(PlotAreaSaving, AxisCountsBeyondTheLimitAreCappedAndLogged)
{
    // Has to exist before Restore runs, since the message is logged during that call.
    TestSupport::LogCapture log;
    plotArea->Restore(Parse("<G><ZPlotArea ZPALeftSideDependentAxisCount=\"100000\" "
                            "ZPARightSideDependentAxisCount=\"-3\"/></G>")
                          .documentElement());
    EXPECT_EQ(plotArea->LeftAxes().size(), ZPlotArea::MaximumAxesPerSide);
    EXPECT_TRUE(plotArea->RightAxes().isEmpty());
    EXPECT_TRUE(log.HasFragment(QStringLiteral("100000")));
}

using PlotAreaDrops = PlotAreaFixture;

// Distances are squared and measured to the edge of the zone, not to its centre. From x = 160 to
// the right edge at 110 is 50, giving 2500, which is just out of reach; from 159 it is 49, giving
// 2401, which is within reach.
TEST_F(PlotAreaDrops, AZoneIsWithinReachBelowFiftyPixels)
{
    QVector<ZPlotAreaDropTarget> zones(2);
    zones[0].zone = QRectF(100, 100, 10, 10);
    zones[1].zone = QRectF(300, 100, 10, 10);
    // A leftover flag from an earlier search. The search has to clear it in the caller's own list,
    // or two zones could seem chosen at once.
    zones[1].flag = ZPlotAreaDropTarget::WithinReach;
    const ZPlotAreaDropTarget far = plotArea->FindNearestDropZone(QPointF(160, 105), zones);
    EXPECT_DOUBLE_EQ(far.distance, 2500.0);
    EXPECT_EQ(far.zone, zones[0].zone);
    EXPECT_EQ(far.flag, ZPlotAreaDropTarget::NoFlag);
    EXPECT_EQ(zones[1].flag, ZPlotAreaDropTarget::NoFlag);
    const ZPlotAreaDropTarget near = plotArea->FindNearestDropZone(QPointF(159, 105), zones);
    EXPECT_DOUBLE_EQ(near.distance, 2401.0);
    EXPECT_EQ(near.flag, ZPlotAreaDropTarget::WithinReach);
    // A tie goes to the first zone.
    EXPECT_EQ(plotArea->FindNearestDropZone(QPointF(205, 105), zones).zone, zones[0].zone);
    QVector<ZPlotAreaDropTarget> none;
    // With no zones the starting distance comes back unchanged, a number far above the limit of
    // reach.
    EXPECT_DOUBLE_EQ(plotArea->FindNearestDropZone(QPointF(0, 0), none).distance, 1234567890.0);
}

TEST_F(PlotAreaDrops, DataDropsOfferStripsAndTheAxesOfAJoinableUnit)
{
    ZLinearAxis* left = AddAxis(0, temperature.Token());
    left->ApplyMeasurement(temperature.Token());
    const QRectF g = left->geometry();
    ZPlotAreaDropTarget out;

    // Over the middle of the axis: the axis itself takes the data.
    ZPlotAreaDropTarget target = plotArea->ComputeDataDropTarget(out, temperature.Token(),
                                                                 plotArea->mapToParent(g.center()));
    EXPECT_EQ(target.kind, ZPlotAreaDropTarget::ExistingAxis);
    EXPECT_EQ(target.usage.side, 1);
    EXPECT_EQ(target.usage.index, 0);
    EXPECT_EQ(target.flag, ZPlotAreaDropTarget::WithinReach);
    // The chosen target is handed back twice, as the return value and through the first argument,
    // and the two have to agree.
    EXPECT_EQ(out.zone, target.zone);

    // Near its outer edge: a new axis beyond it.
    target = plotArea->ComputeDataDropTarget(out, temperature.Token(),
                                             QPointF(g.left() + 1, g.center().y()));
    EXPECT_EQ(target.kind, ZPlotAreaDropTarget::NewAxis);
    // Left places count outwards from the data area: the existing axis is 0, so the place beyond
    // it is 1.
    EXPECT_EQ(target.usage.index, 1);

    // A unit of the same group joins; a source the repository does not know, or a unit of
    // another group, offers no existing axis.
    ZDataToken kelvin = temperature.Token();
    kelvin.SetUnitType(TestUnits::Kelvin);
    EXPECT_EQ(plotArea->ComputeDataDropTarget(out, kelvin, g.center()).kind,
              ZPlotAreaDropTarget::ExistingAxis);
    // The unit alone would fit the axis, so it is the unknown source that rules this token out.
    // The time token is the reverse case: its unit belongs to another group.
    const ZDataToken unknown(QUuid::createUuid(), QUuid(), 1000, TestUnits::Celsius);
    for (const ZDataToken& token : {unknown, time.Token()}) {
        plotArea->ComputeDataDropTarget(out, token, g.center());
        // DropZones() holds the zones of the latest computation. Going through all of them is
        // stricter than looking at the chosen target, which could be a new axis merely because
        // that was nearer.
        for (const ZPlotAreaDropTarget& zone : plotArea->DropZones())
            EXPECT_NE(zone.kind, ZPlotAreaDropTarget::ExistingAxis);
    }

    // Out of reach of every zone the first existing axis is the fallback.
    target = plotArea->ComputeDataDropTarget(out, temperature.Token(), QPointF(200, -400));
    EXPECT_EQ(target.kind, ZPlotAreaDropTarget::ExistingAxis);
    EXPECT_EQ(target.flag, ZPlotAreaDropTarget::Fallback);

    // A drop on the right strip of the data area makes an axis with a render set there.
    const QRectF data = plotArea->GetDataArea()->geometry();
    target = plotArea->ComputeDataDropTarget(out, pressure.Token(),
                                             QPointF(data.right(), data.center().y()));
    ASSERT_EQ(target.kind, ZPlotAreaDropTarget::NewAxis);
    // The drop below acts on this target, so a wrong side or kind has to end the test here.
    ASSERT_EQ(target.usage.side, 2);
    plotArea->HandleDataDrop(pressure.Token(), target);
    ASSERT_EQ(plotArea->RightAxes().size(), 1);
    EXPECT_EQ(plotArea->FindRenderSetOfAxis(plotArea->GetRightAxis(0))->GetPrimaryInputToken(),
              pressure.Token());
}

// Two left axes give the insertion places 0, 1 and 2. For the axis at 0, places 0 and 1 would both
// leave it where it is, so only 2 remains on the left, along with place 0 on the empty right side.
TEST_F(PlotAreaDrops, MovingTheFirstLeftAxisOffersNoZoneBesideItself)
{
    AddAxis(0);
    AddAxis(0);
    ZPlotAreaDropTarget out;
    plotArea->ComputeAxisMoveTarget(out, ZAxisUsage(plotArea.get(), 1, 0), QPointF(0, 0), false);
    QStringList zones;
    for (const ZPlotAreaDropTarget& zone : plotArea->DropZones())
        zones << QStringLiteral("%1 %2").arg(zone.usage.side).arg(zone.usage.index);
    EXPECT_EQ(zones, (QStringList{"1 2", "2 0"}));

    plotArea->ComputeAxisMoveTarget(out, ZAxisUsage(plotArea.get(), 1, 1), QPointF(0, 0), true);
    zones.clear();
    for (const ZPlotAreaDropTarget& zone : plotArea->DropZones())
        zones << QStringLiteral("%1 %2").arg(zone.usage.side).arg(zone.usage.index);
    // For the axis at 1, places 1 and 2 change nothing, which leaves 0. Passing true as the last
    // argument adds the zone with side 3 and index -1.
    EXPECT_EQ(zones, (QStringList{"1 0", "2 0", "3 -1"}));
}

// The byte order is fixed because the payload is compared as raw bytes: 0x01020304 has to be
// written with 01 first.
TEST_F(PlotAreaDrops, TheDragPayloadIsOneBigEndianInteger)
{
    ZPlotAreaDragInfo info;
    info.value = 0x01020304;
    QMimeData mime;
    info.ToMimeData(mime);
    EXPECT_EQ(mime.data(QStringLiteral("ZPlotAreaDragInfo")), QByteArray("\x01\x02\x03\x04", 4));
    ZPlotAreaDragInfo read;
    ASSERT_TRUE(read.FromMimeData(mime));
    EXPECT_EQ(read.value, 0x01020304);

    ZPlotAreaDragInfo untouched;
    untouched.value = 9;
    QMimeData other;
    other.setText(QStringLiteral("1"));
    EXPECT_FALSE(untouched.FromMimeData(other));
    // A failed read must leave the old value alone, both when the format is absent and when the
    // data is cut short, here one byte instead of four.
    EXPECT_EQ(untouched.value, 9);
    QMimeData shortData;
    shortData.setData(QStringLiteral("ZPlotAreaDragInfo"), QByteArray("\x01", 1));
    EXPECT_FALSE(untouched.FromMimeData(shortData));
    EXPECT_EQ(untouched.value, 9);
}

TEST_F(PlotAreaDrops, TheChosenTargetIsPaintedWhileADragIsOver)
{
    AddAxis(0);
    owner.interactionMode = 2;
    ZPlotAreaDropTarget out;
    const QRectF data = plotArea->GetDataArea()->geometry();
    plotArea->ComputeDataDropTarget(out, temperature.Token(), QPointF(data.right(), 60));
    ASSERT_EQ(out.flag, ZPlotAreaDropTarget::WithinReach);
    // A target has been chosen already, but nothing is painted until the highlight is switched on.
    // This also shows that the sampled pixel is plain white beforehand.
    EXPECT_EQ(Render().pixelColor(int(data.right()) + 3, 150), QColor(Qt::white));

    plotArea->SetDropHighlightShown(true);
    const QImage image = Render();
    // The marked strip, light yellow, right of the data area where nothing else is drawn.
    const QColor strip = image.pixelColor(int(data.right()) + 3, 150);
    EXPECT_NE(strip, QColor(Qt::white));
    // Yellow has less blue than red. Comparing the channels avoids tying the test to one exact
    // shade.
    EXPECT_GT(strip.red(), strip.blue());
}

} // namespace
} // namespace PlotAreaTest

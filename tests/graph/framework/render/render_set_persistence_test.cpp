// The saved form of a render set and what restoring it into a fresh set rebuilds.
#include "tests/graph/framework/render/render_set_fixture.h"

#include <QDomDocument>

namespace RenderSetTest {
namespace {

using RenderSetPersistence = RenderSetFixture;

// Saving puts a ZRenderSet element under the holder, and restoring looks for it there. The holder
// is therefore what a test passes to Restore, not the inner element.
QDomElement SaveSet(ZRenderSet* set, QDomDocument& document)
{
    QDomElement holder = document.createElement(QStringLiteral("ZPlotAreaRenderSet"));
    document.appendChild(holder);
    set->Save(holder);
    return holder;
}

// Collects direct children only, in document order, so an element of the same name deeper down is
// not counted. A parent without such children gives an empty list.
QList<QDomElement> Children(const QDomElement& parent, const QString& tag)
{
    QList<QDomElement> children;
    for (QDomElement child = parent.firstChildElement(tag); !child.isNull();
         child = child.nextSiblingElement(tag))
        children << child;
    return children;
}

TEST_F(RenderSetPersistence, SavedElementsRestoreIntoAFreshSetOnTheSameAxis)
{
    // Behaviour 1 shows only the last data set of each measurement, so the two inputs give two
    // renderers: temperature's third run and pressure's second.
    plotArea->behaviour = 1;
    ZRenderSet* saved = MakeSet();
    saved->AddDataWithSelection(temperature.Token(), true, false, {}, false);
    saved->AddDataWithSelection(pressure.Token(), true, false, {}, false);
    ASSERT_EQ(saved->GetRenderers().size(), 2);
    // Visibility and z value are changed on the second renderer alone, so the checks after
    // restoring show that each renderer gets its own state back.
    saved->GetRenderers().at(1)->SetShowRenderer(false);
    saved->GetRenderers().at(1)->setZValue(4.5);
    ZTwoDimensionDataRender* deleted = saved->AddRendererForToken(runs[0]->token, true);
    // Moves the third renderer from the live list to the one for deleted data sets, which the
    // saved form leaves out.
    saved->OnRendererDataSetDeleted(deleted);
    // Read now because the set and its renderers are deleted before the comparison.
    const QUuid firstId = saved->GetRenderers().at(0)->GetUniqueId();
    const QUuid secondId = saved->GetRenderers().at(1)->GetUniqueId();

    QDomDocument document;
    const QDomElement holder = SaveSet(saved, document);
    const QDomElement element = holder.firstChildElement(QStringLiteral("ZRenderSet"));
    ASSERT_FALSE(element.isNull());
    EXPECT_EQ(element.attribute(QStringLiteral("ZRSInstanceIdentifier")).toInt(),
              saved->GetInstanceId());
    const QDomElement usage = element.firstChildElement(QStringLiteral("ZAxisUsage"));
    // The set's axis is the first one in the left list, so FindAxisUsage gives the left side with
    // index 0; the saved role for that side is 1.
    EXPECT_EQ(usage.attribute(QStringLiteral("ZAUIndex")), QStringLiteral("0"));
    EXPECT_EQ(usage.attribute(QStringLiteral("ZAUAxisRole")), QStringLiteral("1"));
    EXPECT_FALSE(element.firstChildElement(QStringLiteral("ZLinearAxis")).isNull());
    const QList<QDomElement> inputs =
        Children(element, QStringLiteral("ZRSNonDataSelectorProvidedInputs"));
    ASSERT_EQ(inputs.size(), 2);
    // Inputs are written in the order they were added, so the second one is pressure.
    EXPECT_EQ(QUuid(inputs.at(1).attribute(QStringLiteral("EUID"))), pressure.euid);
    // Only the live renderers; the one whose data set went is not in the document.
    const QList<QDomElement> renderers =
        Children(element, QStringLiteral("ZRSIndividualRenederer"));
    ASSERT_EQ(renderers.size(), 2);
    EXPECT_FALSE(renderers.at(0)
                     .firstChildElement(QStringLiteral("ZTwoDimensionDataRenderBasicProperties"))
                     .isNull());

    // The saved set goes; its axis stays with the plot area for the fresh one.
    const int id = saved->GetInstanceId();
    // Off the list before the delete, as the plot area would otherwise delete the set again when
    // it goes.
    plotArea->renderSets.removeOne(saved);
    delete saved;
    auto* restored = new ZRenderSet(plotArea.get(), &plotArea->aggregator);
    // The constructor already got the plot area, so the set is only listed here, which hands its
    // deletion to the plot area without a second binding.
    plotArea->renderSets.append(restored);
    restored->Restore(holder);

    EXPECT_EQ(restored->GetInstanceId(), id);
    // The saved side and index lead back to the same axis object, because the plot area kept its
    // left list unchanged.
    EXPECT_EQ(restored->GetDependentAxis(), plotArea->leftAxes.at(0));
    EXPECT_EQ(plotArea->leftAxes.at(0)->GetAxisOwner(), restored);
    // The axis' own token and the first saved input are one input.
    EXPECT_EQ(restored->InputTokens(), (QList<ZDataToken>{temperature.Token(), pressure.Token()}));
    // One subscription for each of the two measurements, although temperature reaches the set both
    // through the axis and through the saved input.
    EXPECT_EQ(restored->SubscribedMeasurements().size(), 2);
    ASSERT_EQ(restored->GetRenderers().size(), 2);
    EXPECT_EQ(restored->GetRenderers().at(0)->GetUniqueId(), firstId);
    EXPECT_EQ(restored->GetRenderers().at(1)->GetUniqueId(), secondId);
    EXPECT_EQ(restored->GetRenderers().at(0)->GetDataToken(), runs[2]->token);
    EXPECT_EQ(Shown(restored->GetRenderers()), (QList<bool>{true, false}));
    EXPECT_DOUBLE_EQ(restored->GetRenderers().at(1)->zValue(), 4.5);
    EXPECT_EQ(restored->GetRenderers().at(0)->GetYAxis(), plotArea->leftAxes.at(0));
}

TEST_F(RenderSetPersistence, UnknownMeasurementsAndAMissingAxisAreLeftOut)
{
    QDomDocument document;
    QDomElement holder = document.createElement(QStringLiteral("ZPlotAreaRenderSet"));
    QDomElement element = document.createElement(QStringLiteral("ZRenderSet"));
    holder.appendChild(element);
    // Builds an input record by saving a real token, so its attributes have the names that
    // restoring reads. The unit is cut out afterwards to get a record that lacks just that one
    // attribute.
    const auto addInput = [&](const ZDataToken& token, bool withUnit) {
        QDomElement input =
            document.createElement(QStringLiteral("ZRSNonDataSelectorProvidedInputs"));
        token.Save(input);
        if (!withUnit)
            input.removeAttribute(QStringLiteral("TokenUnitType"));
        element.appendChild(input);
    };
    // A fresh random id matches no registered measurement, so this input has to be dropped while
    // the next one is kept.
    addInput(ZDataToken(QUuid::createUuid(), QUuid(), 1000, -1), true);
    addInput(temperature.Token(), false);
    // A usage that names no axis of the plot area.
    QDomElement usage = document.createElement(QStringLiteral("ZAxisUsage"));
    usage.setAttribute(QStringLiteral("ZAUIndex"), -1);
    usage.setAttribute(QStringLiteral("ZAUAxisRole"), 1);
    element.appendChild(usage);

    // An axis does exist, so the null result below comes from the index -1 and not from an empty
    // plot area.
    plotArea->AddDependentAxis();
    // The set lives on the stack and is not listed with the plot area, so it ends with the test,
    // before TearDown.
    ZRenderSet set(plotArea.get(), &plotArea->aggregator);
    set.Restore(holder);
    EXPECT_EQ(set.GetDependentAxis(), nullptr);
    ASSERT_EQ(set.InputTokens().size(), 1);
    EXPECT_EQ(set.InputTokens().first().EUID(), temperature.euid);
    // The record without a unit attribute restores with unit 0.
    EXPECT_EQ(set.InputTokens().first().UnitType(), 0);

    // A set saved without axis writes no place and no axis.
    QDomDocument again;
    const QDomElement saved = SaveSet(&set, again).firstChildElement(QStringLiteral("ZRenderSet"));
    EXPECT_TRUE(saved.firstChildElement(QStringLiteral("ZAxisUsage")).isNull());
    EXPECT_TRUE(saved.firstChildElement(QStringLiteral("ZLinearAxis")).isNull());

    // Without its element nothing changes.
    const int id = set.GetInstanceId();
    // A holder without a ZRenderSet child leaves even the id alone. This differs from an element
    // that is there but has no id attribute, which sets the id to 0.
    set.Restore(document.createElement(QStringLiteral("Empty")));
    EXPECT_EQ(set.GetInstanceId(), id);
}

} // namespace
} // namespace RenderSetTest

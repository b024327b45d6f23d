// The two-dimensional renderer as its render set uses it: colours and dashes by creation order,
// the appearance template, showing on the data area, its saved form; and the input records
// that follow a renderer's bundle.
#include "graph/framework/render/renderer_input_definition.h"
#include "tests/graph/framework/render/render_set_fixture.h"
#include "tests/support/log_capture.h"

#include <QDomDocument>

namespace RenderSetTest {
namespace {

using DataRenderer = RenderSetFixture;

TEST_F(DataRenderer, ColoursAndDashesCycleByCreationOrderUnlessTheDataSetHasAColour)
{
    ZRenderSet* set = MakeSet();
    const ZDataToken unknownSet(QUuid::createUuid(), QUuid::createUuid(), 1000, -1);
    QList<ZTwoDimensionDataRender*> made;
    for (int i = 0; i < 12; ++i)
        made << set->AddRendererForToken(unknownSet, true);
    EXPECT_EQ(made.at(11)->GetSerialNumber(), made.at(0)->GetSerialNumber() + 11);
    EXPECT_EQ(made.at(11)->BaseColor, made.at(0)->BaseColor);
    EXPECT_EQ(made.at(11)->LineStyle, made.at(0)->LineStyle);
    EXPECT_NE(made.at(1)->BaseColor, made.at(0)->BaseColor);
    EXPECT_EQ(made.at(0)->BaseColor.alpha(), 255);

    runs[0]->colour = qRgb(1, 2, 3);
    ZTwoDimensionDataRender* coloured = set->AddRendererForToken(runs[0]->token, true);
    EXPECT_EQ(coloured->BaseColor, QColor(1, 2, 3));
    EXPECT_EQ(coloured->GetDataSetId(), runs[0]->GetDataSetID());
    EXPECT_EQ(coloured->LineStyle, made.at(1)->LineStyle);
    EXPECT_EQ(coloured->DescribeInput(1),
              QStringLiteral("Temperature () Set: \"Run 1\" Group: \"Run\" SourceType: "
                             "\"SensorMeasurement\""));
}

TEST_F(DataRenderer, NewRenderersTakeThePlotAreasAppearanceWithTheOpacityClamped)
{
    ZRenderSet* set = MakeSet();
    plotArea->appearance.StatisticsOpacity = 0.0;
    plotArea->appearance.LineThicknessSetting = 5;
    plotArea->appearance.ShowDataPoints = false;
    plotArea->appearance.MasterOpacity = 99.0;
    plotArea->appearance.ShowAreaUnderCurve = true;
    ZTwoDimensionDataRender* renderer = set->AddRendererForToken(runs[0]->token, true);
    EXPECT_DOUBLE_EQ(renderer->StatisticsOpacity, 0.05);
    EXPECT_EQ(renderer->LineThicknessSetting, 5);
    EXPECT_FALSE(renderer->ShowDataPoints);
    EXPECT_TRUE(renderer->ShowAreaUnderCurve);
    EXPECT_DOUBLE_EQ(renderer->MasterOpacity, 25.0);
    plotArea->appearance.StatisticsOpacity = 1.7;
    EXPECT_DOUBLE_EQ(set->AddRendererForToken(runs[1]->token, true)->StatisticsOpacity, 1.0);
}

TEST_F(DataRenderer, AShownRendererCoversTheDataAreaAndAHiddenOneIsNotDrawn)
{
    ZRenderSet* set = MakeSet();
    ZTwoDimensionDataRender* renderer = set->AddRendererForToken(runs[0]->token, false);
    EXPECT_FALSE(renderer->isVisible());
    EXPECT_EQ(renderer->parentItem(), plotArea->dataArea);
    renderer->SetShowRenderer(true);
    EXPECT_TRUE(renderer->isVisible());
    EXPECT_EQ(renderer->geometry(), plotArea->dataArea->rect());
    plotArea->dataArea->resize(200, 100);
    set->UpdateRendererGeometry();
    EXPECT_EQ(renderer->geometry(), QRectF(0, 0, 200, 100));
    EXPECT_EQ(renderer->GetXAxis(), plotArea->independentAxis);
    EXPECT_EQ(renderer->GetYAxis(), set->GetDependentAxis());
    // An axis that goes is forgotten.
    delete plotArea->leftAxes.takeFirst();
    EXPECT_EQ(renderer->GetYAxis(), nullptr);
    EXPECT_EQ(set->GetDependentAxis(), nullptr);
}

TEST_F(DataRenderer, SavingKeepsTheUniqueIdAndStackingAndAMissingIdIsFresh)
{
    ZRenderSet* set = MakeSet();
    ZTwoDimensionDataRender* renderer = set->AddRendererForToken(runs[0]->token, true);
    renderer->setZValue(3.0);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ZRSIndividualRenederer"));
    document.appendChild(element);
    renderer->Save(element);
    EXPECT_EQ(QUuid(element.attribute(QStringLiteral("ZTDDRUniqueId"))), renderer->GetUniqueId());

    ZTwoDimensionDataRender* copy = set->AddRendererForToken(runs[1]->token, true);
    copy->Restore(element);
    EXPECT_EQ(copy->GetUniqueId(), renderer->GetUniqueId());
    EXPECT_DOUBLE_EQ(copy->zValue(), 3.0);
    EXPECT_EQ(copy->GetDataToken(), runs[0]->token);
    EXPECT_EQ(copy->UsageName, copy->DescribeInput(1));

    element.removeAttribute(QStringLiteral("ZTDDRUniqueId"));
    element.setAttribute(QStringLiteral("ZTDDRVisualLayeringZValue"), QStringLiteral("high"));
    copy->Restore(element);
    const QUuid fresh = copy->GetUniqueId();
    EXPECT_FALSE(fresh.isNull());
    EXPECT_NE(fresh, renderer->GetUniqueId());
    EXPECT_DOUBLE_EQ(copy->zValue(), 3.0);
    copy->Restore(element);
    EXPECT_NE(copy->GetUniqueId(), fresh);
}

TEST_F(DataRenderer, InputRecordsForgetADeletedBundleButKeepItsTokens)
{
    ZRenderSet* set = MakeSet();
    ZTwoDimensionDataRender* renderer = set->AddRendererForToken(runs[0]->token, true);
    auto* bundle = static_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
    ZTwoDimensionDataRendererInputDefinition record(renderer);
    record.renderSetNumber = 4;
    EXPECT_EQ(record.dependentToken, runs[0]->token);

    // Binding again subscribes once.
    record.SetDataBundle(bundle);
    EXPECT_EQ(record.SubscriptionCount(&bundle->DataBundleDeleted), 1u);
    ZTwoDimensionDataRendererInputDefinition copy(record);
    EXPECT_EQ(copy.renderer, renderer);
    EXPECT_EQ(copy.renderSetNumber, 4);

    bundle->RaiseDeleted();
    EXPECT_EQ(record.bundle, nullptr);
    EXPECT_EQ(record.renderer, renderer);
    EXPECT_EQ(record.dependentToken, runs[0]->token);
    EXPECT_EQ(renderer->GetBundle(), nullptr);

    TestSupport::LogCapture log;
    ZTwoDimensionDataRendererInputDefinition empty(record);
    EXPECT_EQ(empty.renderer, nullptr);
    EXPECT_EQ(empty.bundle, nullptr);
    EXPECT_EQ(empty.dependentToken, ZDataToken());
    EXPECT_EQ(empty.renderSetNumber, 0);
    EXPECT_TRUE(
        log.Has(QStringLiteral("ZTwoDimensionDataRendererInputDefinition Bundle is Empty")));
}

} // namespace
} // namespace RenderSetTest

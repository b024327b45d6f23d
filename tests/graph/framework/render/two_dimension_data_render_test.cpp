// The two-dimensional renderer as its render set uses it: colours and dashes by creation order,
// the appearance template, showing on the data area, its saved form; and the input records
// that follow a renderer's bundle.
#include "graph/framework/render/renderer_input_definition.h"
#include "tests/graph/framework/render/fake_curve_fit_item.h"
#include "tests/graph/framework/render/renderer_fixture.h"
#include "tests/support/log_capture.h"

#include <QDomDocument>

#include <cmath>

namespace RenderSetTest {
namespace {

using DataRenderer = RenderSetFixture;

// Colour and dash are picked by serial number in a cycle of 11, and a colour on the data set
// overrides the colour alone.
TEST_F(DataRenderer, ColoursAndDashesCycleByCreationOrderUnlessTheDataSetHasAColour)
{
    ZRenderSet* set = MakeSet();
    // No data set is registered under these ids, so no set colour can interfere and the cycle
    // decides.
    const ZDataToken unknownSet(QUuid::createUuid(), QUuid::createUuid(), 1000, -1);
    QList<ZTwoDimensionDataRender*> made;
    for (int i = 0; i < 12; ++i)
        made << set->AddRendererForToken(unknownSet, true);
    // Twelve renderers are one more than a full cycle, so the last one lands on the first one's
    // slot.
    EXPECT_EQ(made.at(11)->GetSerialNumber(), made.at(0)->GetSerialNumber() + 11);
    EXPECT_EQ(made.at(11)->BaseColor, made.at(0)->BaseColor);
    EXPECT_EQ(made.at(11)->LineStyle, made.at(0)->LineStyle);
    EXPECT_NE(made.at(1)->BaseColor, made.at(0)->BaseColor);
    EXPECT_EQ(made.at(0)->BaseColor.alpha(), 255);
    // The cycle starts with "mediumseagreen" dots.
    for (const ZTwoDimensionDataRender* renderer : made) {
        // The first serial number depends on how many renderers were made before, so the start of
        // the cycle is searched for. Twelve numbers in a row contain at least one multiple of 11.
        if (renderer->GetSerialNumber() % 11 != 0)
            continue;
        EXPECT_EQ(renderer->BaseColor, QColor(QStringLiteral("mediumseagreen")));
        EXPECT_EQ(renderer->LineStyle, Qt::DotLine);
    }

    // Set before the renderer is made, which is when the colour is picked up.
    runs[0]->colour = qRgb(1, 2, 3);
    ZTwoDimensionDataRender* coloured = set->AddRendererForToken(runs[0]->token, true);
    EXPECT_EQ(coloured->BaseColor, QColor(1, 2, 3));
    EXPECT_EQ(coloured->GetDataSetId(), runs[0]->GetDataSetID());
    // This is the thirteenth renderer, 12 after the first, and 12 modulo 11 is slot 1. The dash
    // still cycles although the colour came from the data set.
    EXPECT_EQ(coloured->LineStyle, made.at(1)->LineStyle);
    EXPECT_EQ(coloured->DescribeInput(1),
              QStringLiteral("Temperature () Set: \"Run 1\" Group: \"Run\" SourceType: "
                             "\"SensorMeasurement\""));
}

TEST_F(DataRenderer, NewRenderersTakeThePlotAreasAppearanceWithTheOpacityClamped)
{
    ZRenderSet* set = MakeSet();
    // The appearance is filled in first because a renderer takes it over while being created.
    plotArea->appearance.StatisticsOpacity = 0.0;
    plotArea->appearance.LineThicknessSetting = 5;
    plotArea->appearance.ShowDataPoints = false;
    plotArea->appearance.MasterOpacity = 99.0;
    plotArea->appearance.ShowAreaUnderCurve = true;
    ZTwoDimensionDataRender* renderer = set->AddRendererForToken(runs[0]->token, true);
    // The lower bound is 0.05, so an opacity of 0 cannot make the statistics vanish.
    EXPECT_DOUBLE_EQ(renderer->StatisticsOpacity, 0.05);
    EXPECT_EQ(renderer->LineThicknessSetting, 5);
    EXPECT_FALSE(renderer->ShowDataPoints);
    EXPECT_TRUE(renderer->ShowAreaUnderCurve);
    // Master opacity has a bound of its own: 99 comes down to 25, while statistics opacity stops
    // at 1.
    EXPECT_DOUBLE_EQ(renderer->MasterOpacity, 25.0);
    plotArea->appearance.StatisticsOpacity = 1.7;
    EXPECT_DOUBLE_EQ(set->AddRendererForToken(runs[1]->token, true)->StatisticsOpacity, 1.0);
}

TEST_F(DataRenderer, AShownRendererCoversTheDataAreaAndAHiddenOneIsNotDrawn)
{
    ZRenderSet* set = MakeSet();
    // False creates the renderer hidden. It is already a child of the data area, so showing it
    // later needs no new parent.
    ZTwoDimensionDataRender* renderer = set->AddRendererForToken(runs[0]->token, false);
    EXPECT_FALSE(renderer->isVisible());
    EXPECT_EQ(renderer->parentItem(), plotArea->dataArea);
    renderer->SetShowRenderer(true);
    EXPECT_TRUE(renderer->isVisible());
    EXPECT_EQ(renderer->geometry(), plotArea->dataArea->rect());
    plotArea->dataArea->resize(200, 100);
    // The test asks the set for the new geometry after the resize.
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

    // Starts on another run, so the token check below proves that Restore replaced the input and
    // did not just find it equal.
    ZTwoDimensionDataRender* copy = set->AddRendererForToken(runs[1]->token, true);
    copy->Restore(element);
    // The id is copied as saved, so two live renderers can carry the same one after a restore.
    EXPECT_EQ(copy->GetUniqueId(), renderer->GetUniqueId());
    EXPECT_DOUBLE_EQ(copy->zValue(), 3.0);
    EXPECT_EQ(copy->GetDataToken(), runs[0]->token);
    EXPECT_EQ(copy->UsageName, copy->DescribeInput(1));

    element.removeAttribute(QStringLiteral("ZTDDRUniqueId"));
    // Not a number, so Restore has to leave the current stacking value of 3 alone.
    element.setAttribute(QStringLiteral("ZTDDRVisualLayeringZValue"), QStringLiteral("high"));
    copy->Restore(element);
    const QUuid fresh = copy->GetUniqueId();
    EXPECT_FALSE(fresh.isNull());
    EXPECT_NE(fresh, renderer->GetUniqueId());
    EXPECT_DOUBLE_EQ(copy->zValue(), 3.0);
    // A fresh id is made on each restore and is not written back to the element, so restoring
    // twice gives two different ids.
    copy->Restore(element);
    EXPECT_NE(copy->GetUniqueId(), fresh);
}

TEST_F(DataRenderer, InputRecordsForgetADeletedBundleButKeepItsTokens)
{
    ZRenderSet* set = MakeSet();
    ZTwoDimensionDataRender* renderer = set->AddRendererForToken(runs[0]->token, true);
    auto* bundle = dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
    // The record takes bundle and tokens from the renderer, and subscribes to the bundle's
    // deletion.
    ZTwoDimensionDataRendererInputDefinition record(renderer);
    record.renderSetNumber = 4;
    EXPECT_EQ(record.dependentToken, runs[0]->token);

    // Binding again subscribes once.
    record.SetDataBundle(bundle);
    // A second subscription would run the deletion handler twice for one event.
    EXPECT_EQ(record.SubscriptionCount(&bundle->DataBundleDeleted), 1u);
    ZTwoDimensionDataRendererInputDefinition copy(record);
    EXPECT_EQ(copy.renderer, renderer);
    EXPECT_EQ(copy.renderSetNumber, 4);

    // Record and renderer both let go of the bundle, while the record keeps the token as its
    // memory of what was shown.
    bundle->RaiseDeleted();
    EXPECT_EQ(record.bundle, nullptr);
    EXPECT_EQ(record.renderer, renderer);
    EXPECT_EQ(record.dependentToken, runs[0]->token);
    EXPECT_EQ(renderer->GetBundle(), nullptr);

    // The capture has to exist before the copy is made, since the copy constructor writes the
    // message.
    TestSupport::LogCapture log;
    // Copying a record without a bundle yields an empty one: even the renderer and set number 4,
    // which the source still holds, are not carried over.
    ZTwoDimensionDataRendererInputDefinition empty(record);
    EXPECT_EQ(empty.renderer, nullptr);
    EXPECT_EQ(empty.bundle, nullptr);
    EXPECT_EQ(empty.dependentToken, ZDataToken());
    EXPECT_EQ(empty.renderSetNumber, 0);
    EXPECT_TRUE(
        log.Has(QStringLiteral("ZTwoDimensionDataRendererInputDefinition Bundle is Empty")));
}

// A renderer that draws curve fits: it makes a box for every fit asked for.
class FittingRenderer : public ZTwoDimensionDataRender {
public:
    using ZTwoDimensionDataRender::ZTwoDimensionDataRender;
    // Also the way Restore makes its boxes. The renderer owns the fit after AdoptCurveFit, so the
    // returned pointer must not be deleted. A second fit of the same type is added, not merged.
    ICurveFitDisplayItem* AddCurveFit(int fitType, bool, int) override
    {
        auto* fit = new FakeCurveFitItem(fitType, &alive);
        AdoptCurveFit(fit);
        return fit;
    }
    // The cast holds because AddCurveFit makes nothing but fakes. The index follows creation order
    // and shifts when earlier fits are removed.
    FakeCurveFitItem* Fit(int i) const { return static_cast<FakeCurveFitItem*>(CurveFits().at(i)); }
    // Each fake gets this address and keeps the count, which shows when the renderer deletes one.
    int alive = 0;
};

class RendererFits : public RendererFixture {
protected:
    // Each call gets a bundle of its own, so a restored renderer shares no input state with the
    // one that was saved.
    std::unique_ptr<FittingRenderer> MakeFitting()
    {
        return std::make_unique<FittingRenderer>(nullptr, services.CreateDataBundle(nullptr),
                                                 nullptr, nullptr, xAxis, yAxis, plotArea.get(),
                                                 nullptr, false, true);
    }
};

TEST_F(RendererFits, OnlyFitsWithAResultAreSavedAndEveryFitComesBack)
{
    std::unique_ptr<FittingRenderer> renderer = MakeFitting();
    // Two fits of one type and a third that is left without a result.
    for (int type : {3, 3, 5})
        renderer->AddCurveFit(type, true, 0);
    renderer->Fit(0)->valid = true;
    renderer->Fit(0)->mark = QStringLiteral("first");
    renderer->Fit(1)->valid = true;
    // The marks tell the two fits of type 3 apart, so a swapped or doubled restore would show.
    renderer->Fit(1)->mark = QStringLiteral("second");
    QVector<int> types;
    renderer->CollectCurveFitTypes(types);
    // Duplicates are kept and type 5 is left out, for want of a result.
    EXPECT_EQ(types, QVector<int>({3, 3}));

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ZRSIndividualRenederer"));
    document.appendChild(element);
    renderer->Save(element);
    EXPECT_EQ(element.elementsByTagName(QStringLiteral("ZRSCurveFit")).size(), 2);

    std::unique_ptr<FittingRenderer> restored = MakeFitting();
    restored->Restore(element);
    ASSERT_EQ(restored->CurveFits().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(restored->Fit(i)->type, 3);
        EXPECT_TRUE(restored->Fit(i)->valid);
        EXPECT_TRUE(restored->Fit(i)->shown);
    }
    // Fits come back in the order they were saved, each with its own data.
    EXPECT_EQ(restored->Fit(1)->mark, QStringLiteral("second"));

    // Both fits of a type go together; the renderer owns and deletes the rest.
    renderer->RemoveCurveFit(3);
    EXPECT_EQ(renderer->alive, 1);
    EXPECT_EQ(renderer->Fit(0)->type, 5);
    EXPECT_FALSE(renderer->IsCurveFitShown(3));
    int* alive = &restored->alive;
    // The counter lives inside the renderer, so it is read before the reset and not after.
    EXPECT_EQ(*alive, 2);
    restored.reset();
}

TEST_F(RendererFits, FitsFollowTheRenderersStateAndUnits)
{
    std::unique_ptr<FittingRenderer> renderer = MakeFitting();
    FakeCurveFitItem* fit = static_cast<FakeCurveFitItem*>(renderer->AddCurveFit(4, true, 0));
    fit->valid = true;
    renderer->SetCurveFitShown(4, true);
    EXPECT_TRUE(renderer->IsCurveFitShown(4));
    renderer->Active = true;
    // Active is a plain field. The handler passes its new value on to the fits.
    renderer->OnActiveChanged();
    EXPECT_TRUE(fit->active);
    renderer->ShowCurveFits = false;
    renderer->OnShowCurveFitsChanged();
    // The fit was shown above, yet its line is not visible: the renderer's switch overrides the
    // single fit's.
    EXPECT_FALSE(renderer->IsCurveFitLineVisible(4));
    renderer->FitToDataArea();
    // A fit gets the data area's geometry, its place within its parent, whereas a renderer, being
    // a child of the area, covers its rect.
    EXPECT_EQ(fit->geometry, plotArea->dataArea->geometry());

    auto* bundle = dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
    ZData::ZInputUnitChangedEventArgs unit;
    unit.Input = 1;
    unit.NewUnit = 42;
    // The fit receives the input number along with the unit, so it can tell which axis changed.
    bundle->InputUnitChanged.Raise(*bundle, unit);
    EXPECT_EQ(fit->lastUnitInput, 1);
    EXPECT_EQ(fit->lastUnit, 42);
}

TEST_F(RendererFits, HitTestsFindAPointAndTheNearerOfItsSegments)
{
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    auto* bundle = BundleOf(renderer);
    bundle->AddPoint(10.0, 100.0);
    bundle->AddPoint(50.0, 100.0);
    bundle->AddPoint(50.0, 200.0);
    // The data area stands at (50, 10) of the scene.
    const QPointF origin(50.0, 10.0);
    QPointF pixel;
    // Point 1 is drawn at (50, 150). The offset (3, 4) is exactly 5 away, so the radius includes
    // its edge; one pixel further, (3, 5) is about 5.8 and misses.
    EXPECT_TRUE(renderer->HitTestPoint(1, origin + QPointF(53.0, 154.0), 5.0, pixel));
    EXPECT_EQ(pixel, QPointF(50.0, 150.0));
    EXPECT_FALSE(renderer->HitTestPoint(1, origin + QPointF(53.0, 155.0), 5.0, pixel));
    // A negative index is refused before distance matters, even with a radius of 100.
    EXPECT_FALSE(renderer->HitTestPoint(-1, origin, 100.0, pixel));

    // 3 pixels from the segment towards point 0 and 20 from the one towards point 2. Both are
    // within 50, so the nearer wins, and pixel gets the foot on that segment.
    EXPECT_EQ(renderer->HitTestSegment(1, origin + QPointF(30.0, 147.0), 50.0, pixel),
              ZTwoDimensionDataRender::HoverSegmentBefore);
    EXPECT_EQ(pixel, QPointF(30.0, 150.0));
    // Now the following segment is 2 pixels away and the preceding one 50, so the answer flips.
    EXPECT_EQ(renderer->HitTestSegment(1, origin + QPointF(48.0, 100.0), 50.0, pixel),
              ZTwoDimensionDataRender::HoverSegmentAfter);
    EXPECT_EQ(pixel, QPointF(50.0, 100.0));
    // The segments are 50 and 20 pixels away, both beyond the radius of 10.
    EXPECT_EQ(renderer->HitTestSegment(1, origin + QPointF(30.0, 100.0), 10.0, pixel),
              ZTwoDimensionDataRender::NoHover);
}

TEST_F(RendererFits, TheErrorBarExtentCoversTheErrorsOfTheExtremes)
{
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    auto* bundle = BundleOf(renderer);
    QPointF low;
    QPointF high;
    // Without statistics or a shown uncertainty there is no extent to report.
    EXPECT_FALSE(renderer->GetErrorBarExtent(low, high));
    // Input 1 runs from -10 to 20, the two extremes that the error bars extend.
    bundle->SetStats(1, -10.0, 20.0, 0.0, 0.0);
    renderer->SetShowDependentUncertainty(true);
    renderer->SetDependentUncertaintyKind2Value1(3.0);
    renderer->SetDependentUncertaintyKind2Value2(-2.0);
    // The fixed amounts reach the bundle only once their mode is chosen.
    EXPECT_EQ(bundle->errorValues[1][0], 0.0);
    renderer->SetDependentUncertaintyKind(2);
    EXPECT_EQ(bundle->errorValues[1][0], 3.0);
    // The second value keeps its sign and is added to the minimum: -10 - 2 = -12. The first is
    // added to the maximum: 20 + 3 = 23.
    EXPECT_DOUBLE_EQ(renderer->GetDependentUncertaintyKind2Value2(), -2.0);
    ASSERT_TRUE(renderer->GetErrorBarExtent(low, high));
    EXPECT_DOUBLE_EQ(low.y(), -12.0);
    EXPECT_DOUBLE_EQ(high.y(), 23.0);
    // No uncertainty is shown for the independent input, and NaN marks that direction as having no
    // extent.
    EXPECT_TRUE(std::isnan(low.x()));

    // A percentage of the value.
    renderer->SetDependentUncertaintyKind1Value1(10.0);
    renderer->SetDependentUncertaintyKind1Value2(50.0);
    renderer->SetDependentUncertaintyKind(1);
    renderer->GetErrorBarExtent(low, high);
    // The share is taken of the value's magnitude: 50 percent of 10 lowers -10 to -15, and 10
    // percent of 20 raises 20 to 22.
    EXPECT_DOUBLE_EQ(low.y(), -15.0);
    EXPECT_DOUBLE_EQ(high.y(), 22.0);
}

} // namespace
} // namespace RenderSetTest

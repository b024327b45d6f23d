// Spectra on a spectrum plot area: the renderer's defaults, drawing threshold, wavelength marker
// and its saving, point mode; the render set's run rules; the marker's label and placement.
#include "app/graphs/spec_single_value_renderer.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/resource_manager.h"
#include "graph/framework/render/curve_fit_display_item.h"
#include "tests/app/graphs/spectrum/graph_fixture.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QGraphicsView>

namespace GraphTest {
namespace {

class Spectra : public GraphFixture {
protected:
    void SetUp() override
    {
        GraphFixture::SetUp();
        area = MakeArea(false);
    }
    void TearDown() override
    {
        area.reset();
        GraphFixture::TearDown();
    }
    std::unique_ptr<SpectrometerPlotArea> MakeArea(bool pointMode)
    {
        auto made = std::make_unique<SpectrometerPlotArea>(nullptr, nullptr, nullptr, true, true,
                                                           pointMode, &layerer, 0);
        scene.addItem(made.get());
        // As the line graph sets it: adding data does not rescale.
        made->SetAutoScalingBehaviorWhenNewDataSetAdded(0);
        made->resize(420.0, 320.0);
        made->GetIndependentAxis()->ApplyMeasurement(wavelength.Token());
        made->GetIndependentAxis()->SetRange(400.0, 700.0);
        made->GetLeftAxis(0)->SetRange(0.0, 100.0);
        return made;
    }
    SpectrometerRenderSet* Set(SpectrometerPlotArea* plotArea = nullptr)
    {
        return (plotArea ? plotArea : area.get())->SpectrumRenderSets().value(0);
    }
    SpectrometerTwoDimensionDataRender* Show(TestSupport::FakeDataInfo* run,
                                             SpectrometerPlotArea* plotArea = nullptr)
    {
        SpectrometerRenderSet* set = Set(plotArea);
        set->AddDataWithSelection(run->token, true, false, {}, false);
        auto* renderer =
            dynamic_cast<SpectrometerTwoDimensionDataRender*>(set->FindRenderer(run->token));
        // A run added by itself, outside a selection, starts hidden: the test shows it.
        if (renderer && !renderer->ShowRenderer) {
            renderer->ShowRenderer = true;
            renderer->OnShowRendererChanged();
        }
        return renderer;
    }
    static TestSupport::FakeGraphBundle* BundleOf(ZTwoDimensionDataRender* renderer)
    {
        return dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
    }

    ZGraphVisualLayerer layerer;
    std::unique_ptr<SpectrometerPlotArea> area;
};

TEST_F(Spectra, ARendererDrawsLinesWithAFixedThresholdAndAHiddenMarker)
{
    SpectrometerTwoDimensionDataRender* renderer = Show(intensityRuns[0]);
    ASSERT_NE(renderer, nullptr);
    // Each spectrum is one burst: the curve's bundle reads the newest whole.
    EXPECT_EQ(BundleOf(renderer)->burstMode, 1);
    EXPECT_FALSE(renderer->ShowDataPoints);
    EXPECT_FALSE(renderer->ShowDataSymbol);
    EXPECT_TRUE(renderer->ShowConnectingLines);
    EXPECT_EQ(renderer->LineThicknessSetting, 3);
    EXPECT_EQ(renderer->ColorChoiceStrategy, 0);
    EXPECT_EQ(renderer->GetBatchSize(), 2500u);
    renderer->SetBatchSize(10000);
    EXPECT_EQ(renderer->GetBatchSize(), 2500u);
    ASSERT_NE(renderer->GetMarker(), nullptr);
    EXPECT_FALSE(renderer->GetMarker()->isVisible());
    EXPECT_EQ(renderer->GetMarker()->Name, QStringLiteral("wavelength"));
}

// A spectrum longer than one batch, in place of the last one: the batches after the first follow
// on the next rounds of the event loop, not one per tick of the paint timer, so the spectrum
// shows whole before a recording's next one replaces it.
TEST_F(Spectra, ANewSpectrumOfSeveralBatchesIsPaintedWholeWithoutThePaintTimer)
{
    SpectrometerTwoDimensionDataRender* renderer = Show(intensityRuns[0]);
    ASSERT_NE(renderer, nullptr);
    QGraphicsView view(&scene);
    view.resize(600, 500);
    view.show();
    TestSupport::FakeGraphBundle* bundle = BundleOf(renderer);
    for (double level : {50.0, 60.0}) {
        bundle->xs.clear();
        bundle->ys.clear();
        bundle->AddPoints(6000, 400.0, 0.05, [level](double) { return level; });
        bundle->RaiseDataChanged(0, 5999, 8, 1, 8);
        ASSERT_EQ(renderer->GetLastIndex(), 5999) << level;
        ASSERT_EQ(renderer->GetNextIndex(), 0) << level;
        // No waiting: the paint timer (200 ms) has no time to tick.
        for (int round = 0; round < 50 && renderer->GetNextIndex() <= renderer->GetLastIndex();
             ++round)
            QCoreApplication::processEvents();
        EXPECT_GT(renderer->GetNextIndex(), renderer->GetLastIndex()) << level;
    }
}

TEST_F(Spectra, OnlyCurvesOverWavelengthWaitForWholeBursts)
{
    // A Time graph's curve: absorbance at one wavelength, a point per sample over time.
    TestSupport::FakeMeasurement time(QStringLiteral("Time"), DataSourceType::TimeMeasurement,
                                      TestUnits::Seconds);
    services.AddMeasurement(&time);
    time.AddDataSet(QStringLiteral("Run 1"));
    const struct {
        ZDataToken independent;
        TestSupport::FakeDataInfo* run;
        int burstMode;
    } cases[] = {
        {wavelength.Token(), intensityRuns[0], 1},
        {time.Token(), absorbanceRun, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.burstMode);
        services.naturalIndependent = c.independent;
        std::unique_ptr<SpectrometerPlotArea> plotArea = MakeArea(false);
        plotArea->GetIndependentAxis()->ApplyMeasurement(c.independent);
        SpectrometerTwoDimensionDataRender* renderer = Show(c.run, plotArea.get());
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(BundleOf(renderer)->GetBurstMode(), c.burstMode);
    }
}

TEST_F(Spectra, ALabelBeforeAWavelengthKeepsTheMarkerHidden)
{
    SpectrometerTwoDimensionDataRender* renderer = Show(intensityRuns[0]);
    ASSERT_NE(renderer, nullptr);
    SpecSingleValueRenderer* marker = renderer->GetMarker();
    renderer->SetLabel(QStringLiteral("Sodium D"));
    EXPECT_FALSE(marker->isVisible());
    EXPECT_TRUE(marker->GetLabel().startsWith(QStringLiteral("Sodium D")));
    renderer->SetWavelength(589.3);
    EXPECT_TRUE(marker->isVisible());
    EXPECT_TRUE(renderer->IsMarkerWanted());
    renderer->SetLabel(QStringLiteral("D line"));
    EXPECT_TRUE(marker->isVisible());
    // The framework's layout puts the marker's right edge at the wavelength.
    EXPECT_NEAR(marker->geometry().right(), area->GetIndependentAxis()->ValueToPixel(589.3), 1.0);
}

TEST_F(Spectra, TheMarkerIsSavedWithTheRendererAndRestoredHiddenOrShown)
{
    SpectrometerTwoDimensionDataRender* renderer = Show(intensityRuns[0]);
    ASSERT_NE(renderer, nullptr);
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("Renderer"));
    document.appendChild(saved);
    renderer->Save(saved);
    EXPECT_EQ(saved.attribute(QStringLiteral("SpecSingleValueRendererVisible")),
              QStringLiteral("FALSE"));
    EXPECT_FALSE(saved.firstChildElement(QStringLiteral("SpecSingleValueRenderer")).isNull());

    SpectrometerTwoDimensionDataRender* other = Show(absorbanceRun);
    ASSERT_NE(other, nullptr);
    other->Restore(saved);
    EXPECT_FALSE(other->GetMarker()->isVisible());
    EXPECT_FALSE(other->IsMarkerWanted());

    renderer->SetWavelength(532.0);
    QDomElement shown = document.createElement(QStringLiteral("Renderer"));
    renderer->Save(shown);
    EXPECT_EQ(shown.attribute(QStringLiteral("SpecSingleValueRendererVisible")),
              QStringLiteral("TRUE"));
    EXPECT_DOUBLE_EQ(shown.attribute(QStringLiteral("RendererWaveLengthValue")).toDouble(), 532.0);
    other->Restore(shown);
    EXPECT_TRUE(other->GetMarker()->isVisible());
    EXPECT_DOUBLE_EQ(other->GetMarkerWavelength(), 532.0);

    // A run's wavelength as it was entered wins over the number.
    // The saved bundle names run 1 of the intensity.
    controller.wavelengthTexts[1] = QStringLiteral("532.00");
    other->Restore(shown);
    EXPECT_EQ(other->GetMarker()->GetValueText(), QStringLiteral("532.00"));
}

TEST_F(Spectra, PointModeDrawsSeparatePointsAndHighlightsOnlyTheNewest)
{
    std::unique_ptr<SpectrometerPlotArea> points = MakeArea(true);
    SpectrometerTwoDimensionDataRender* renderer = Show(intensityRuns[0], points.get());
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(renderer->IsPointMode());
    EXPECT_FALSE(renderer->ShowConnectingLines);
    EXPECT_TRUE(renderer->ShowDataPoints);
    EXPECT_EQ(renderer->DataPointSize, 10);

    TestSupport::FakeGraphBundle* bundle = BundleOf(renderer);
    bundle->AddPoint(450.0, 20.0);
    bundle->AddPoint(500.0, 40.0);
    // The newest point is the live reading of the row the next keep goes into.
    bundle->xs.emplace_back(std::uint32_t(ZDataValue::PreviewFlag), 600.0);
    bundle->ys.emplace_back(std::uint32_t(ZDataValue::PreviewFlag), 60.0);
    bundle->collecting = true;
    renderer->ShowHeadOfDataWhenRecording = true;
    renderer->FitToDataArea();
    const auto head = [&] {
        QImage image(renderer->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer->DrawHeadOfData(&painter);
        return image;
    };
    const QColor orange(QStringLiteral("darkorange"));
    const auto pixelAt = [&](const QImage& image, double x, double y) {
        const QPointF p = renderer->mapFromItem(
            points->GetDataArea(), QPointF(points->GetIndependentAxis()->ValueToPixel(x),
                                           points->GetLeftAxis(0)->ValueToPixel(y)));
        return image.pixelColor(p.toPoint());
    };
    const QImage live = head();
    EXPECT_EQ(pixelAt(live, 600.0, 60.0), orange);
    EXPECT_NE(pixelAt(live, 500.0, 40.0), orange);
    EXPECT_NE(pixelAt(live, 450.0, 20.0), orange);

    // Kept into the last row with a concentration, the reading is a standard and the recording
    // shows no live reading any more (no row waits for one): nothing is orange.
    bundle->xs.back() = ZDataValue(600.0);
    bundle->ys.back() = ZDataValue(60.0);
    const QImage kept = head();
    for (const QPointF& point : {QPointF(600.0, 60.0), QPointF(500.0, 40.0)})
        EXPECT_NE(pixelAt(kept, point.x(), point.y()), orange) << point.x();
}

// On the Concentration page the points are the kept standards; the readings of the recording
// (the bundle's preview of the row the next keep goes into) are no standards: the newest is the
// orange head while recording, and none of them is drawn as a point, then or after.
TEST_F(Spectra, PointModeDrawsOnlyKeptReadingsAsPoints)
{
    std::unique_ptr<SpectrometerPlotArea> points = MakeArea(true);
    SpectrometerTwoDimensionDataRender* renderer = Show(intensityRuns[0], points.get());
    ASSERT_NE(renderer, nullptr);
    TestSupport::FakeGraphBundle* bundle = BundleOf(renderer);
    bundle->AddPoint(450.0, 20.0);
    bundle->AddPoint(500.0, 40.0);
    // Readings taken since the last keep: two before the cuvette was changed, the newest after.
    for (double reading : {30.0, 31.0, 70.0}) {
        bundle->xs.emplace_back(std::uint32_t(ZDataValue::PreviewFlag), 600.0);
        bundle->ys.emplace_back(std::uint32_t(ZDataValue::PreviewFlag), reading);
    }
    bundle->collecting = true;
    renderer->ShowHeadOfDataWhenRecording = true;
    renderer->FitToDataArea();
    bundle->RaiseDataChanged(0, int(bundle->xs.size()) - 1, 8, 1, 8);
    const auto paint = [&] {
        QImage image(renderer->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer->paint(&painter, nullptr, nullptr);
        return image;
    };
    const auto pixelAt = [&](const QImage& image, double x, double y) {
        const QPointF p = renderer->mapFromItem(
            points->GetDataArea(), QPointF(points->GetIndependentAxis()->ValueToPixel(x),
                                           points->GetLeftAxis(0)->ValueToPixel(y)));
        return image.pixelColor(p.toPoint());
    };
    const QColor white(Qt::white);
    const QColor orange(QStringLiteral("darkorange"));

    const QImage recording = paint();
    EXPECT_NE(pixelAt(recording, 450.0, 20.0), white);
    EXPECT_NE(pixelAt(recording, 500.0, 40.0), white);
    EXPECT_EQ(pixelAt(recording, 600.0, 30.0), white);
    EXPECT_EQ(pixelAt(recording, 600.0, 31.0), white);
    EXPECT_EQ(pixelAt(recording, 600.0, 70.0), orange);

    bundle->collecting = false;
    const QImage stopped = paint();
    EXPECT_NE(pixelAt(stopped, 450.0, 20.0), white);
    for (double reading : {30.0, 70.0})
        EXPECT_EQ(pixelAt(stopped, 600.0, reading), white) << reading;
}

// --- Render set ---------------------------------------------------------------------------------

TEST_F(Spectra, ShowingTheLatestRunHidesThePreviousOneEvenWhenLocked)
{
    SpectrometerTwoDimensionDataRender* first = Show(intensityRuns[0]);
    ASSERT_NE(first, nullptr);
    first->LockRenderer = true;
    first->OnLockRendererChanged();
    SpectrometerTwoDimensionDataRender* second = Show(intensityRuns[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first->ShowRenderer);
    EXPECT_TRUE(second->ShowRenderer);
    // A new curve starts inactive; no command was pushed for any of it.
    EXPECT_FALSE(second->Active);
    EXPECT_FALSE(Stack()->CanUndo());
}

// A graph whose run selector holds the given runs.
class Picker : public ISpectrometerPlotAreaHost {
public:
    bool GetAvailableDataSets(QVector<ZAvailableDataSetListItem>& out) override
    {
        out = items;
        return !out.isEmpty();
    }
    QVector<ZAvailableDataSetListItem> items;
};

TEST_F(Spectra, TheFirstSpectrumFixesTheXMeasurementAndAChangePushesNoCommand)
{
    auto empty = std::make_unique<SpectrometerPlotArea>(nullptr, nullptr, nullptr, true, true,
                                                        false, &layerer, 0);
    scene.addItem(empty.get());
    SpectrometerRenderSet* set = Set(empty.get());
    EXPECT_TRUE(empty->GetIndependentToken().EUID().isNull());
    set->RequestMeasurementChange(set->GetDependentAxis(), intensity.Token(), ZDataToken());
    EXPECT_FALSE(empty->GetIndependentToken().EUID().isNull());
    const QUuid x = empty->GetIndependentToken().EUID();
    EXPECT_FALSE(Stack()->CanUndo());
    ASSERT_EQ(set->InputTokens().size(), 1);
    EXPECT_EQ(set->InputTokens().first().EUID(), intensity.euid);
    // Without runs picked in the graph's selector no curve is made; with one, its curve.
    EXPECT_TRUE(set->GetRenderers().isEmpty());
    Picker picker;
    picker.items.append(
        ZAvailableDataSetListItem(1, intensityRuns[0]->token.DataSetID(), QStringLiteral("Run 1")));
    empty->SetHost(&picker);
    set->RequestMeasurementChange(set->GetDependentAxis(), intensity.Token(), intensity.Token());
    ASSERT_EQ(set->GetRenderers().size(), 1);
    EXPECT_EQ(set->GetRenderers().first()->GetDataToken().DataSetID(),
              intensityRuns[0]->token.DataSetID());
    EXPECT_TRUE(set->GetRenderers().first()->ShowRenderer);
    empty->SetHost(nullptr);

    // A graph that already has its x measurement keeps it.
    set->RequestMeasurementChange(set->GetDependentAxis(), absorbance.Token(), intensity.Token());
    EXPECT_EQ(empty->GetIndependentToken().EUID(), x);
    EXPECT_EQ(set->InputTokens().first().EUID(), absorbance.euid);
    EXPECT_FALSE(Stack()->CanUndo());
    // Absorbance takes its default range when the user picked no runs.
    EXPECT_DOUBLE_EQ(set->GetDependentAxis()->GetMinimum(), -0.1);
    EXPECT_DOUBLE_EQ(set->GetDependentAxis()->GetMaximum(), 4.2);
}

TEST_F(Spectra, ShowOnlyRunAndTheRunNumberFollowWhatIsShownAndActive)
{
    SpectrometerRenderSet* set = Set();
    area->SetBehaviorWhenNewDataSetAdded(2);
    SpectrometerTwoDimensionDataRender* first = Show(intensityRuns[0]);
    SpectrometerTwoDimensionDataRender* second = Show(intensityRuns[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(set->GetRunNumber(), 0u);
    EXPECT_TRUE(set->ShowOnlyRun(intensityRuns[1]->token.DataSetID()));
    EXPECT_FALSE(first->ShowRenderer);
    EXPECT_TRUE(second->ShowRenderer);
    EXPECT_TRUE(second->Active);
    EXPECT_EQ(set->GetRunNumber(), 2u);
    EXPECT_FALSE(set->ShowOnlyRun(QUuid::createUuid()));
    EXPECT_EQ(set->GetRunNumber(), 0u);
}

TEST_F(Spectra, ChoosingARunInShowLatestModeLeavesOnlyItsCurve)
{
    SpectrometerRenderSet* set = Set();
    SpectrometerTwoDimensionDataRender* second = Show(intensityRuns[1]);
    ASSERT_NE(second, nullptr);
    ZAvailableDataSetListItem item(1, intensityRuns[0]->token.DataSetID(), QStringLiteral("Run 1"));
    set->ApplyAvailableDataSetItem(item, true, intensity.euid);
    ZTwoDimensionDataRender* first = set->FindRenderer(intensityRuns[0]->token);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->ShowRenderer);
    EXPECT_FALSE(second->ShowRenderer);
    set->ApplyAvailableDataSetItem(item, false, intensity.euid);
    EXPECT_FALSE(first->ShowRenderer);
    EXPECT_FALSE(first->Active);
}

// A fit box that only records what it is told.
class RecordingFit : public ICurveFitDisplayItem {
public:
    explicit RecordingFit(int type) : type(type) {}
    int GetCurveFitType() const override { return type; }
    void SetParentItem(QGraphicsItem*) override {}
    void SetCurveFitVisible(bool visible) override { line = visible; }
    bool IsCurveFitVisible() const override { return line; }
    void SetCurveFitShown(bool show) override { shown = show; }
    bool IsCurveFitShown() const override { return shown; }
    void SetRendererActive(bool on) override { active = on; }
    void SetCurveFitActive(bool) override {}
    bool IsCurveFitActive() const override { return true; }
    void Save(QDomElement&) const override {}
    void Restore(const QDomElement&) override {}
    void SetInputUnit(int, int) override {}
    void SetCurveFitOwner(ICurveFitDisplayItemOwner*) override {}
    void SetItemGeometry(const QRectF&) override {}
    ZData::IDataBundle* GetSourceBundle() const override { return nullptr; }
    void ClearRenderer() override {}

    int type;
    bool line = true;
    bool shown = true;
    bool active = false;
};

// A renderer that can be handed fit boxes.
class FittedRenderer : public SpectrometerTwoDimensionDataRender {
public:
    using SpectrometerTwoDimensionDataRender::SpectrometerTwoDimensionDataRender;
    void Adopt(ICurveFitDisplayItem* fit) { AdoptCurveFit(fit); }
};

TEST_F(Spectra, ToggleCurveFitFlipsAnExistingFitAndMakesALinearFitOfANewKind)
{
    SpectrometerRenderSet* set = Set();
    ZData::IDataBundle* bundle = services.CreateDataBundle(set);
    bundle->SetInputToken(1, intensityRuns[0]->token);
    FittedRenderer renderer(area->GetDataArea(), bundle, set, area->GetIndependentAxis(),
                            area->GetLeftAxis(0), area.get(), set->GetRendererAggregator(), true,
                            false, &layerer);
    auto* fit = new RecordingFit(9);
    renderer.Adopt(fit);
    EXPECT_EQ(renderer.ToggleCurveFit(9, 0, true), nullptr);
    EXPECT_FALSE(fit->shown);
    EXPECT_TRUE(fit->active);
    EXPECT_EQ(renderer.ToggleCurveFit(9, 0, false), nullptr);
    EXPECT_TRUE(fit->shown);
    EXPECT_FALSE(fit->active);
    ICurveFitDisplayItem* made = renderer.ToggleCurveFit(1, 0, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetCurveFitType(), 1);
    EXPECT_TRUE(made->IsCurveFitShown());
    EXPECT_EQ(renderer.CurveFits().size(), 2);
    // Toggling the kind again hides the fit it made instead of making another.
    EXPECT_EQ(renderer.ToggleCurveFit(1, 0, true), nullptr);
    EXPECT_FALSE(made->IsCurveFitShown());
    EXPECT_EQ(renderer.CurveFits().size(), 2);
}

// --- The marker ---------------------------------------------------------------------------------

TEST_F(Spectra, TheMarkerLabelsWholeUnitsAndStacksTheSpectraOfOneRenderSet)
{
    area->SetBehaviorWhenNewDataSetAdded(2);
    SpectrometerTwoDimensionDataRender* first = Show(intensityRuns[0]);
    SpectrometerTwoDimensionDataRender* second = Show(intensityRuns[1]);
    ASSERT_TRUE(first && second);
    first->SetWavelength(532.4);
    second->SetWavelength(532.4);
    const QString unit = ZDatasheetStrings::Instance().UnitName(TestUnits::Seconds);
    EXPECT_EQ(first->GetMarker()->GetUnitId(), TestUnits::Seconds);
    EXPECT_EQ(first->GetMarker()->GetLabel(), QStringLiteral("532 ") + unit);
    second->SetLabel(QStringLiteral("green"));
    EXPECT_EQ(second->GetMarker()->GetLabel(), QStringLiteral("green ") + unit);

    SpecSingleValueRenderer* a = first->GetMarker();
    SpecSingleValueRenderer* b = second->GetMarker();
    EXPECT_EQ(a->StackIndex(), 0);
    EXPECT_EQ(b->StackIndex(), 1);
    const double h = a->LabelBox().height();
    EXPECT_DOUBLE_EQ(b->ArrowAnchor().y() - a->ArrowAnchor().y(), h + 3.0);
    EXPECT_DOUBLE_EQ(a->ArrowHead.barbHalfWidth, 7.0);
    EXPECT_DOUBLE_EQ(a->ArrowHead.length, 25.0);
    EXPECT_DOUBLE_EQ(a->ArrowHead.barbDepth, 9.0);
    EXPECT_DOUBLE_EQ(a->ArrowHead.shaftHalfWidth, 3.0);

    // With room the label is 25 pixels right of the line; near the right edge it flips left.
    EXPECT_FALSE(a->LabelOnLeft());
    EXPECT_DOUBLE_EQ(a->LabelBox().left(), a->LineX() + 25.0);
    first->SetWavelength(695.0);
    EXPECT_TRUE(a->LabelOnLeft());
    EXPECT_DOUBLE_EQ(a->LabelBox().right(), a->LineX() - 25.0);

    // In a plot too narrow for the whole label at the arrow's length on either side (as a small
    // inset is), the label comes nearer the line, over the arrow's tail, and stays whole inside
    // the plot, clear of its edges by a few pixels; beside the arrow's head while the plot has
    // room for it there, else over the line.
    const QRectF plot = area->GetDataArea()->rect();
    const double width = a->LabelBox().width();
    const double head = SpecSingleValueRenderer::HeadDepth;
    const double edge = SpecSingleValueRenderer::LabelEdgeRoom;
    for (const double narrow : {width + 2 * 25.0 - 10.0, width + head + 2 * edge + 4.0}) {
        area->resize(420.0 - plot.width() + narrow, 320.0);
        const QRectF shrunk = area->GetDataArea()->rect();
        ASSERT_LT(shrunk.width(), width + 2 * 25.0) << "the plot still has room for the label";
        for (const double nm : {360.0, 420.0, 520.0, 680.0, 760.0}) {
            SCOPED_TRACE(testing::Message() << shrunk.width() << " wide at " << nm);
            first->SetWavelength(nm);
            const double line = a->pos().x() + a->LineX();
            if (line < shrunk.left() || line > shrunk.right())
                continue;
            const QRectF label = a->mapRectToParent(a->LabelBox());
            EXPECT_TRUE(shrunk.adjusted(edge - 0.5, 0, 0.5 - edge, 0).contains(label))
                << label.left() << ".." << label.right() << " in " << shrunk.left() << ".."
                << shrunk.right();
            const bool room = line - head - 2 - edge - shrunk.left() >= width ||
                              shrunk.right() - edge - line - head - 2 >= width;
            if (room) {
                EXPECT_TRUE(label.left() >= line + head || label.right() <= line - head)
                    << label.left() << ".." << label.right() << " over the head at " << line;
            }
        }
    }
}

TEST_F(Spectra, TheMarkerPaintsItsLineAtTheWavelengthAndNothingOnAVerticalAxis)
{
    SpectrometerTwoDimensionDataRender* renderer = Show(intensityRuns[0]);
    ASSERT_NE(renderer, nullptr);
    renderer->SetWavelength(500.0);
    SpecSingleValueRenderer* marker = renderer->GetMarker();
    QImage image(marker->boundingRect().size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    marker->paint(&painter, nullptr, nullptr);
    painter.end();
    const int x = int(marker->LineX());
    EXPECT_EQ(image.pixelColor(x, int(marker->rect().height()) - 5), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(int(marker->LabelBox().center().x()), 2).alpha(), 0);

    marker->SetAxis(area->GetLeftAxis(0));
    QImage vertical(image.size(), QImage::Format_ARGB32_Premultiplied);
    vertical.fill(Qt::transparent);
    QPainter again(&vertical);
    marker->paint(&again, nullptr, nullptr);
    again.end();
    EXPECT_EQ(vertical.pixelColor(x, int(marker->rect().height()) - 5).alpha(), 0);
    marker->SetAxis(area->GetIndependentAxis());
}

} // namespace
} // namespace GraphTest

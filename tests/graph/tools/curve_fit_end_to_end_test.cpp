// A fit on a graph, end to end: 200 noisy points of y = 2x + 1 in the repository, read through
// a real x/y bundle by a renderer on a plot area whose curve fits are display items. A linear
// fit runs on the worker and comes back with the least-squares line, its line is painted along
// y = 2x + 1, the renderer's saved form restores the fit into a fresh renderer without fitting
// again, and a user formula fits through the calculator.
#include "data/bundles/curve_fit.h"
#include "data/bundles/data_bundle.h"
#include "data/bundles/data_bundle_base.h"
#include "data/bundles/data_bundle_curve_fit.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "graph/framework/render/continuous_data_renderer.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "tests/graph/framework/render/render_set_fixture.h"
#include "tests/graph/tools/curve_fit_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/wait.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <functional>
#include <random>

namespace CurveFitTest {
namespace {

class QuietRendererOwner : public ITwoDimensionDataRendererOwner {};

// A renderer whose fits are display items with fit lines, made as the graph makes them: point
// skipping on, active, renderer-active, shown and visible; while the renderer restores itself
// they are built for a document being opened.
class FittingRenderer : public ZTwoDimensionDataRender {
public:
    FittingRenderer(ZData::IDataBundle* bundle, ITwoDimensionDataRendererOwner* owner,
                    ICurveFitDisplayItemOwner* fitOwner, RenderSetTest::FakePlotArea* area,
                    ZLinearAxis* yAxis)
        : ZTwoDimensionDataRender(area->DataAreaWidget(), bundle, owner, fitOwner,
                                  area->GetIndependentAxis(), yAxis, area, nullptr, false, true),
          m_area(area)
    {
    }
    ICurveFitDisplayItem* AddCurveFit(int fitType, bool shown, int) override
    {
        auto* item =
            new TestCurveFitItem(m_area->DataAreaWidget(), GetBundle(), this, GetOwner(),
                                 GetCurveFitOwner(), m_area, GetYAxis(), fitType, m_restoring);
        item->SetItemGeometry(m_area->DataAreaWidget()->geometry());
        item->SetSkipMarkedPoints(true);
        item->SetCurveFitActive(true);
        item->SetRendererActive(true);
        item->SetCurveFitShown(true);
        item->SetCurveFitVisible(shown);
        AdoptCurveFit(item);
        return item;
    }
    void Restore(const QDomNode& parent) override
    {
        m_restoring = true;
        ZTwoDimensionDataRender::Restore(parent);
        m_restoring = false;
    }
    TestCurveFitItem* Fit() const { return static_cast<TestCurveFitItem*>(LastCurveFit()); }

private:
    RenderSetTest::FakePlotArea* m_area;
    bool m_restoring = false;
};

struct LeastSquares {
    double slope = 0.0;
    double intercept = 0.0;
};

LeastSquares FitLine(const std::vector<double>& xs, const std::vector<double>& ys)
{
    const double n = double(xs.size());
    double mx = 0.0;
    double my = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        mx += xs[i] / n;
        my += ys[i] / n;
    }
    double sxy = 0.0;
    double sxx = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        sxy += (xs[i] - mx) * (ys[i] - my);
        sxx += (xs[i] - mx) * (xs[i] - mx);
    }
    LeastSquares fit;
    fit.slope = sxy / sxx;
    fit.intercept = my - fit.slope * mx;
    return fit;
}

class FitOnAGraph : public CurveFitFixture {
protected:
    FitOnAGraph()
    {
        std::mt19937 random(20261214);
        std::normal_distribution<double> noise(0.0, 0.1);
        for (int i = 0; i < 200; ++i) {
            const double x = 0.05 * i;
            xs.push_back(x);
            ys.push_back(2.0 * x + 1.0 + noise(random));
        }
        xSource = AddSource(QStringLiteral("X"));
        ySource = AddSource(QStringLiteral("Y"));
        xSet = AddRun(*xSource, xs);
        ySet = AddRun(*ySource, ys);

        plotArea = std::make_unique<RenderSetTest::FakePlotArea>();
        scene.addItem(plotArea.get());
        plotArea->independentAxis->SetRange(0.0, 10.0);
        yAxis = plotArea->AddDependentAxis();
        yAxis->SetRange(0.0, 25.0);
    }
    ~FitOnAGraph() override
    {
        renderers.clear();
        plotArea.reset();
    }

    RunSource* AddSource(const QString& name)
    {
        auto* source = new RunSource();
        source->SetLongName(name);
        return repository->AddDataSource(source) ? source : nullptr;
    }
    // A run whose points are (index, value).
    static ZDataSet* AddRun(RunSource& source, const std::vector<double>& values)
    {
        auto set = std::make_unique<ZDataSet>(
            QUuid::createUuid(), 1, ZDataSet::kRunGroup, false, ZDataSet::kTimeIndependent,
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), &source);
        ZDataSet* added = set.get();
        source.AddDataSet(std::move(set));
        QVector<ZDataValue> index;
        QVector<ZDataValue> value;
        for (std::size_t i = 0; i < values.size(); ++i) {
            index.append(ZDataValue(double(i)));
            value.append(ZDataValue(values[i]));
        }
        static_cast<ZData::IDataEdit&>(*added).AppendValues(index, value);
        return added;
    }
    ZDataToken TokenOf(const RunSource& source, const ZDataSet* set) const
    {
        return ZDataToken(source.GetEUID(), set->GetDataSetID(), source.GetSourceType(), -1);
    }
    // A renderer over a fresh x/y bundle of the two runs.
    FittingRenderer* MakeRenderer()
    {
        ZData::IDataBundle* bundle = repository->CreateDataBundle2D(nullptr);
        bundle->SetInputToken(0, TokenOf(*xSource, xSet));
        bundle->SetInputToken(1, TokenOf(*ySource, ySet));
        if (auto* shared = dynamic_cast<ZDataBundle*>(bundle))
            shared->FlushChanges();
        renderers.push_back(std::make_unique<FittingRenderer>(bundle, &rendererOwner, &itemOwner,
                                                              plotArea.get(), yAxis));
        return renderers.back().get();
    }
    // The worker's outcome is the first new curve it announces after the fit started.
    // The fit's outcome after `change`, which runs once the outcome is listened for: a fit may
    // end while the change is still being made, and its news must not be missed.
    static bool WaitForOutcome(TestCurveFitItem* item, const std::function<void()>& change = {})
    {
        ZData::IDataBundleCurveFit* bundle = item->GetCurveFitBundle();
        if (!bundle)
            return false;
        TestSupport::EventRecorder<ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&>
            outcome(bundle->BundleDataChanged);
        if (change)
            change();
        return TestSupport::WaitUntil([&] {
            return outcome.Count() > 0 && item->AreResultsCurrent() && !item->IsCurveFitRunning();
        });
    }
    // A new renderer's linear fit once it has ended; null without one.
    TestCurveFitItem* FinishedLinearFit(FittingRenderer*& renderer)
    {
        renderer = MakeRenderer();
        renderer->AddCurveFit(CurveFitDisplayLinear, true, 0);
        TestCurveFitItem* fit = renderer->Fit();
        return fit && WaitForOutcome(fit) ? fit : nullptr;
    }
    // Whether the painted line passes within a pixel of (x, slope x + intercept).
    bool LineDrawnAt(const QImage& image, double x, const LeastSquares& line) const
    {
        const int column = int(std::lround(plotArea->independentAxis->ValueToPixel(x)));
        const int row = int(std::lround(yAxis->ValueToPixel(line.slope * x + line.intercept)));
        int seen = 0;
        for (int dy = -1; dy <= 1; ++dy)
            seen = std::max(seen, qAlpha(image.pixel(column, row + dy)));
        return seen > 0;
    }
    static QImage PaintLine(ZCurveFitRenderer* line)
    {
        QImage image(line->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        line->paint(&painter, &option, nullptr);
        return image;
    }

    std::vector<double> xs;
    std::vector<double> ys;
    RunSource* xSource = nullptr;
    RunSource* ySource = nullptr;
    ZDataSet* xSet = nullptr;
    ZDataSet* ySet = nullptr;
    QGraphicsScene scene;
    std::unique_ptr<RenderSetTest::FakePlotArea> plotArea;
    ZLinearAxis* yAxis = nullptr;
    QuietRendererOwner rendererOwner;
    RecordingItemOwner itemOwner;
    std::vector<std::unique_ptr<FittingRenderer>> renderers;
};

TEST_F(FitOnAGraph, ALinearFitFindsTheLeastSquaresLineDrawsItAndComesBackFromTheDocument)
{
    const LeastSquares expected = FitLine(xs, ys);
    FittingRenderer* renderer = MakeRenderer();
    ASSERT_EQ(renderer->GetBundle()->GetCount(), 200);
    renderer->AddCurveFit(CurveFitDisplayLinear, true, 0);
    TestCurveFitItem* fit = renderer->Fit();
    ASSERT_NE(fit, nullptr);
    ASSERT_NE(dynamic_cast<ZLinearCurveFitRenderer*>(fit->GetRenderer()), nullptr);
    EXPECT_EQ(itemOwner.notices.first(), QStringLiteral("created 1"));
    EXPECT_EQ(fit->GetCurveFitColor(), QColor::fromRgb(ySet->GetColor()));
    ASSERT_TRUE(WaitForOutcome(fit));

    ASSERT_TRUE(fit->IsCurveFitSuccessful()) << fit->GetStatusText().toStdString();
    // Description 0 is the slope, 1 the intercept.
    EXPECT_NEAR(fit->GetParameterValue(0), expected.slope, 1e-9);
    EXPECT_NEAR(fit->GetParameterValue(1), expected.intercept, 1e-9);
    EXPECT_GT(fit->GetParameterError(0), 0.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fit->IsResultValid(i)) << i;
    EXPECT_GT(fit->GetResultValue(0), 0.99);
    EXPECT_LE(fit->GetResultValue(0), 1.0);
    EXPECT_GT(fit->GetResultValue(1), 0.0);
    EXPECT_DOUBLE_EQ(fit->GetResultValue(2), std::sqrt(fit->GetResultValue(1)));
    // Shown the way users show them.
    EXPECT_EQ(
        fit->GetNumberFormatter(0).Format(fit->GetParameterValue(0)),
        ZNumberFormatter(0.0, ZNumberFormatter::SignificantFiguresMode, 3).Format(expected.slope));
    EXPECT_EQ(fit->GetNumberFormatter(0).Format(fit->GetParameterValue(0)), QStringLiteral("2.00"));
    const QString error = fit->GetNumberFormatter(1).Format(fit->GetParameterError(0));
    EXPECT_EQ(error.size(), 6) << error.toStdString() << ": two significant figures like 0.0012";
    EXPECT_EQ(fit->GetNumberFormatter(2).Format(fit->GetResultValue(0)).size(), 5);

    // The line lies on y = 2x + 1 across the data area, and nowhere far from it.
    ZLinearAxis* xAxis = plotArea->independentAxis;
    const QImage line = PaintLine(fit->GetRenderer());
    ASSERT_FALSE(line.isNull());
    for (double x : {1.5, 2.5, 5.0, 7.5, 9.5}) {
        EXPECT_TRUE(LineDrawnAt(line, x, expected)) << x;
        const int column = int(std::lround(xAxis->ValueToPixel(x)));
        const int row =
            int(std::lround(yAxis->ValueToPixel(expected.slope * x + expected.intercept)));
        EXPECT_EQ(qAlpha(line.pixel(column, row - 20)), 0) << x;
        EXPECT_EQ(qAlpha(line.pixel(column, row + 20)), 0) << x;
    }

    // Saved with the renderer; a fresh renderer restores the same numbers without fitting.
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("Renderer"));
    document.appendChild(saved);
    renderer->Save(saved);
    ASSERT_EQ(saved.elementsByTagName(QStringLiteral("ZRSCurveFit")).size(), 1);

    FittingRenderer* fresh = MakeRenderer();
    fresh->Restore(saved);
    TestCurveFitItem* restored = fresh->Fit();
    ASSERT_NE(restored, nullptr);
    EXPECT_FALSE(restored->IsCurveFitRunning());
    EXPECT_TRUE(restored->IsCurveFitActive());
    EXPECT_TRUE(restored->IsCurveFitShown());
    EXPECT_EQ(restored->GetStatus(), fit->GetStatus());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(restored->GetParameterValue(i), fit->GetParameterValue(i)) << i;
        EXPECT_EQ(restored->GetParameterError(i), fit->GetParameterError(i)) << i;
        EXPECT_EQ(restored->GetParameterDescription(i), fit->GetParameterDescription(i)) << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(restored->GetResultValue(i), fit->GetResultValue(i)) << i;
        EXPECT_TRUE(restored->IsResultValid(i)) << i;
    }
    // Its line draws the restored fit at once.
    EXPECT_TRUE(LineDrawnAt(PaintLine(restored->GetRenderer()), 5.0, expected));
}

// The line is sampled in pixels of the size it has: when the graph is laid out again at another
// size (a window resized, a reopened graph laid out) while the axes keep their ranges, it is
// drawn along its fit at the new size.
TEST_F(FitOnAGraph, TheLineFollowsTheDataAreaLaidOutAtAnotherSize)
{
    const LeastSquares expected = FitLine(xs, ys);
    FittingRenderer* renderer = nullptr;
    TestCurveFitItem* fit = FinishedLinearFit(renderer);
    ASSERT_NE(fit, nullptr);
    ZCurveFitRenderer* line = fit->GetRenderer();
    for (const QSizeF size : {QSizeF(180, 120), QSizeF(340, 280), QSizeF(300, 250)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        plotArea->dataArea->setGeometry(QRectF(QPointF(50, 10), size));
        plotArea->independentAxis->setGeometry(50, 12 + size.height(), size.width(), 35);
        yAxis->setGeometry(5, 10, 40, size.height());
        renderer->FitToDataArea();
        EXPECT_EQ(line->size(), size);
        // The line samples its fit as it is painted.
        const QImage image = PaintLine(line);
        for (double x : {1.0, 5.0, 9.0})
            EXPECT_TRUE(LineDrawnAt(image, x, expected)) << x;
    }
}

// A fit that finds no line (every x alike) draws none, and the line of its correction is drawn as
// soon as that fit ends, without the fit being switched off and on.
TEST_F(FitOnAGraph, AFitThatFindsNoLineDrawsNoneAndItsCorrectionIsDrawnAtOnce)
{
    const LeastSquares expected = FitLine(xs, ys);
    FittingRenderer* renderer = nullptr;
    TestCurveFitItem* fit = FinishedLinearFit(renderer);
    ASSERT_NE(fit, nullptr);
    ZCurveFitRenderer* line = fit->GetRenderer();
    ASSERT_TRUE(LineDrawnAt(PaintLine(line), 5.0, expected));

    // Every x the same: the fit finds no line and none is drawn.
    ZData::IDataEdit& xEdit = *xSet;
    const auto setXs = [&](const std::function<double(std::size_t)>& x) {
        ASSERT_TRUE(WaitForOutcome(fit, [&] {
            for (std::size_t i = 0; i < xs.size(); ++i)
                ASSERT_EQ(xEdit.SetValue(quint32(i), ZDataValue(double(i)), ZDataValue(x(i))),
                          ZData::NoError);
        }));
    };
    setXs([](std::size_t) { return 4.0; });
    EXPECT_FALSE(fit->IsCurveFitSuccessful());
    const QImage none = PaintLine(line);
    int drawn = 0;
    for (int y = 0; y < none.height(); ++y)
        for (int x = 0; x < none.width(); ++x)
            drawn += qAlpha(none.pixel(x, y)) > 0;
    EXPECT_EQ(drawn, 0);

    // The xs corrected: the fit's line is drawn again.
    setXs([&](std::size_t i) { return xs[i]; });
    ASSERT_TRUE(fit->IsCurveFitSuccessful());
    EXPECT_TRUE(LineDrawnAt(PaintLine(line), 5.0, expected));
}

// A fit started again while the reports of the fit before it are still on their way: they never
// speak for the new fit. Its box is not told of an outcome, its status stays "running", its count
// and its line stay put until its own outcome comes, which is taken once.
TEST_F(FitOnAGraph, AFitStartedAgainIsNeverShownWithTheReportsOfTheFitBefore)
{
    const LeastSquares expected = FitLine(xs, ys);
    FittingRenderer* renderer = nullptr;
    TestCurveFitItem* fit = FinishedLinearFit(renderer);
    ASSERT_NE(fit, nullptr);
    ZData::IDataBundleCurveFit* bundle = fit->GetCurveFitBundle();
    ZCurveFit* worker = dynamic_cast<ZDataBundleCurveFit*>(bundle)->GetWorker();
    QStringList log;
    RecordingUser box(QStringLiteral("box"), &log);
    fit->AddCurveFitUser(&box);
    GatedLine gated;
    // However the test ends, a held run goes on and ends before the gated line and the box go.
    struct Release {
        TestCurveFitItem* fit;
        RecordingUser& box;
        GatedLine& gated;
        ~Release()
        {
            fit->RemoveCurveFitUser(&box);
            fit->GetCurveFitBundle()->StopFit();
            gated.gate.Open();
            fit->GetCurveFitBundle()->SetFitFunction(fit->GetFunction());
        }
    } release{fit, box, gated};

    // The fit is started again and ends on its thread; its reports wait in this thread's queue.
    fit->StartCurveFit();
    ASSERT_TRUE(worker->wait(10000));
    // Started once more, the fit is held inside its run while those reports are delivered.
    bundle->SetFitFunction(&gated);
    fit->StartCurveFit();
    ASSERT_TRUE(fit->IsCurveFitRunning());
    const int count = fit->GetProgressCount();
    const std::vector<int> statuses = fit->statuses;
    QCoreApplication::processEvents();
    // A report raised while a fit runs (a late one, whoever raises it) is no status of this fit.
    ZData::ZCurveFitBundleProgressEventArgs late;
    late.Status = CurveFitSolved;
    late.Value = count + 10;
    bundle->CurveFitProgress.Raise(*bundle, late);
    EXPECT_EQ(fit->GetStatus(), int(CurveFitDisplayInProgress));
    EXPECT_FALSE(fit->IsCurveFitSuccessful());
    EXPECT_FALSE(fit->AreResultsCurrent());
    EXPECT_EQ(fit->GetProgressCount(), count);
    EXPECT_EQ(fit->statuses, statuses);
    EXPECT_TRUE(log.isEmpty()) << log.join(QStringLiteral(", ")).toStdString();

    gated.gate.Open();
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return fit->AreResultsCurrent() && !fit->IsCurveFitRunning(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(fit->IsCurveFitSuccessful());
    EXPECT_NEAR(fit->GetParameterValue(0), expected.slope, 1e-9);
    EXPECT_NEAR(fit->GetParameterValue(1), expected.intercept, 1e-9);
    EXPECT_EQ(log, QStringList{QStringLiteral("box updated")});
    EXPECT_TRUE(LineDrawnAt(PaintLine(fit->GetRenderer()), 5.0, expected));
}

TEST_F(FitOnAGraph, AUserFormulaFitsThroughTheCalculator)
{
    ZCurveFitDisplayItem::SetUserFormulaTemplate(QStringLiteral("a*%1^2 + c"));
    FittingRenderer* renderer = MakeRenderer();
    renderer->AddCurveFit(CurveFitDisplayUserDefined, true, 0);
    TestCurveFitItem* fit = renderer->Fit();
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(Abbreviations(*fit), (QStringList{"a", "c"}));
    ASSERT_TRUE(WaitForOutcome(fit));
    ASSERT_TRUE(fit->IsCurveFitSuccessful()) << fit->GetStatusText().toStdString();

    // a and c are the least-squares line of y over x².
    std::vector<double> squares;
    for (double x : xs)
        squares.push_back(x * x);
    const LeastSquares expected = FitLine(squares, ys);
    EXPECT_NEAR(fit->GetParameterValue(0), expected.slope, 1e-6);
    EXPECT_NEAR(fit->GetParameterValue(1), expected.intercept, 1e-5);
    EXPECT_TRUE(fit->IsResultValid(0));
    EXPECT_EQ(fit->GetResultName(0), QStringLiteral("Mean Squared Error"));
}

TEST_F(FitOnAGraph, AFitOutlivesItsInputBundleHiddenOrShown)
{
    ZData::IDataBundle* bundle = repository->CreateDataBundle2D(nullptr);
    bundle->SetInputToken(0, TokenOf(*xSource, xSet));
    bundle->SetInputToken(1, TokenOf(*ySource, ySet));
    items.push_back(std::make_unique<TestCurveFitItem>(nullptr, bundle, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, CurveFitDisplayLinear,
                                                       false));
    TestCurveFitItem* item = items.back().get();
    EXPECT_EQ(item->GetSourceBundle(), bundle);
    item->SetCurveFitVisible(false);
    repository->DeleteDataBundle(bundle);
    ASSERT_TRUE(TestSupport::WaitUntil([item] { return item->GetSourceBundle() == nullptr; }));
    item->SetCurveFitVisible(true);
    item->SetCurveFitVisible(false);
    item->SetInputUnit(1, 256);
    EXPECT_EQ(item->GetIndependentTimeOffset(), 0.0);
    EXPECT_EQ(item->GetAnchorPoint(), item->rect().center());
    item->SetUseRunColor(true);
    EXPECT_TRUE(item->GetUseRunColor());
}

// A document saved while its fit runs holds no outcome of that fit: the fit reopened from it runs
// to its end, instead of reading "in progress" with nothing running and no line ever drawn.
TEST_F(FitOnAGraph, AFitSavedWhileItRunsEndsOnceReopened)
{
    const LeastSquares expected = FitLine(xs, ys);
    FittingRenderer* renderer = nullptr;
    TestCurveFitItem* fit = FinishedLinearFit(renderer);
    ASSERT_NE(fit, nullptr);
    ZData::IDataBundleCurveFit* bundle = fit->GetCurveFitBundle();
    ZCurveFit* worker = dynamic_cast<ZDataBundleCurveFit*>(bundle)->GetWorker();
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("Renderer"));
    document.appendChild(saved);
    {
        GatedLine gated;
        bundle->SetFitFunction(&gated);
        fit->StartCurveFit();
        ASSERT_TRUE(fit->IsCurveFitRunning());
        renderer->Save(saved);
        bundle->StopFit();
        gated.gate.Open();
        ASSERT_TRUE(worker->wait(10000));
        bundle->SetFitFunction(fit->GetFunction());
    }

    FittingRenderer* fresh = MakeRenderer();
    fresh->Restore(saved);
    TestCurveFitItem* restored = fresh->Fit();
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return restored->AreResultsCurrent() && !restored->IsCurveFitRunning() &&
               restored->GetStatus() != int(CurveFitDisplayInProgress);
    })) << restored->GetStatus();
    EXPECT_TRUE(restored->IsCurveFitSuccessful()) << restored->GetStatusText().toStdString();
    EXPECT_NEAR(restored->GetParameterValue(0), expected.slope, 1e-9);
    EXPECT_NEAR(restored->GetParameterValue(1), expected.intercept, 1e-9);
    EXPECT_TRUE(LineDrawnAt(PaintLine(restored->GetRenderer()), 5.0, expected));
}

// A fit started where it has no points to read (its input went while the fit stayed): it ends at
// once as a fit that found no curve. It neither stays "in progress" with nothing running nor
// draws its starting values as a found line under the status of the fit before.
TEST_F(FitOnAGraph, AFitStartedWithoutItsPointsEndsFindingNoCurve)
{
    FittingRenderer* renderer = nullptr;
    TestCurveFitItem* fit = FinishedLinearFit(renderer);
    ASSERT_NE(fit, nullptr);
    ASSERT_TRUE(fit->IsCurveFitSuccessful());
    ZData::IDataBundleCurveFit* bundle = fit->GetCurveFitBundle();
    QStringList log;
    RecordingUser box(QStringLiteral("box"), &log);
    fit->AddCurveFitUser(&box);
    bundle->SetFittedBundle(nullptr);
    fit->StartCurveFit();
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !log.isEmpty(); }));
    QCoreApplication::processEvents();
    fit->RemoveCurveFitUser(&box);

    EXPECT_FALSE(fit->IsCurveFitRunning());
    EXPECT_EQ(fit->GetStatus(), int(CurveFitImproperInput));
    EXPECT_FALSE(fit->IsCurveFitSuccessful());
    EXPECT_FALSE(ZData::FitFoundCurve(bundle->GetFitStatus()));
    EXPECT_EQ(log, QStringList{QStringLiteral("box updated")});
    // The starting values of a linear fit are y = x; no line is drawn for them.
    const CurveFitParameters held = bundle->GetParameters();
    ASSERT_EQ(held.size(), 2u);
    const LeastSquares starting{held[1].value, held[0].value};
    const QImage line = PaintLine(fit->GetRenderer());
    for (double x : {2.5, 5.0, 7.5})
        EXPECT_FALSE(LineDrawnAt(line, x, starting)) << x;
}

} // namespace
} // namespace CurveFitTest

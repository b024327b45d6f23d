// What the spectrum graph tests share: the repository as the graph sees it with two spectrum
// measurements (intensity with runs 1 and 2, absorbance with run 1), the controller's services
// answered from tables the test fills, a scene to put graphs on, undo switched on, and helpers
// that render items into images.
#pragma once

#include "app/core/run_legend_listener.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "app/graphs/spectrum_graph_services.h"
#include "foundation/data_source_types.h"
#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "foundation/undo/undo_stack.h"
#include "graph/framework/axis/linear_axis.h"
#include "resources/resources.h"
#include "tests/support/data/test_units.h"
#include "tests/support/graph/fake_graph_bundle.h"
#include "tests/support/graph/fake_graph_services.h"
#include "tests/support/graph/fake_measurement.h"
#include "tests/support/graph/scene_events.h"
#include "tests/support/qt_print.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace GraphTest {

// The controller's answers, from tables; the range store keeps what it is given.
class FakeSpectrumServices : public ISpectrumGraphServices {
public:
    using Key = std::tuple<quint32, QUuid>;
    // StoreAxisRanges fills this by position, so the field order has to stay x minimum, x maximum,
    // y minimum, y maximum.
    struct Ranges {
        double xMin, xMax, yMin, yMax;
    };

    bool HasController() override { return controller; }
    void MarkExperimentModified() override { ++modified; }
    bool GetAxisRanges(quint32 run, const QUuid& id, double& xMin, double& xMax, double& yMin,
                       double& yMax) override
    {
        // A miss leaves the four out parameters as the caller set them. The contains check also
        // keeps the lookup below from inserting an empty entry, which operator[] on a QMap does
        // for an absent key.
        if (!controller || !ranges.contains({run, id}))
            return false;
        const Ranges& r = ranges[{run, id}];
        xMin = r.xMin, xMax = r.xMax, yMin = r.yMin, yMax = r.yMax;
        return true;
    }
    bool StoreAxisRanges(quint32 run, const QUuid& id, double xMin, double xMax, double yMin,
                         double yMax) override
    {
        // Run 0 and a null id are refused, and a refused call neither changes the table nor counts
        // in stores. Storing the same run and id again replaces the entry but counts once more.
        if (!controller || run == 0 || id.isNull())
            return false;
        ranges[{run, id}] = {xMin, xMax, yMin, yMax};
        ++stores;
        return true;
    }
    int MeasurementKind(const ZDataToken& token) override
    {
        // Without a controller the answer is -1; with one, a measurement absent from the table
        // answers 0. SetUp enters only the absorbance, as 1, so the intensity answers 0.
        return controller ? kinds.value(token.EUID(), 0) : -1;
    }
    int SpectrometerModel() override { return model; }
    // No page records: every graph follows new runs as a graph on no page does.
    int RecordingPage() override { return -1; }
    bool RunWavelength(quint32 run, double& nm) override
    {
        // The out parameter is written even on failure: a run with no entry gives -1.0 and false.
        // The controller flag plays no part here.
        nm = wavelengths.value(run, -1.0);
        return wavelengths.contains(run);
    }
    bool RunWavelengthText(quint32 run, QString& text) override
    {
        // An entry holding an empty text answers false, just as an absent run does, and in both
        // cases the text is cleared.
        text = wavelengthTexts.value(run);
        return !text.isEmpty();
    }
    bool IsConcentrationPage() override { return concentrationPage; }
    bool IsLinearFitShown(quint32 run) override { return fitsShown.value(run); }
    bool SolutionRunFit(quint32 run, double& slope, double& intercept) override
    {
        // On failure slope and intercept stay untouched. In the table the pair holds the slope
        // first and the intercept second.
        if (!controller || !fits.contains(run))
            return false;
        slope = fits[run].first;
        intercept = fits[run].second;
        return true;
    }
    ZDataToken UnknownPointsThirdToken(const ZDataToken& absorbance) override
    {
        // Looked up by the measurement's id, whereas StandardsTokenFor uses the data set's id. An
        // absent entry gives a default-constructed token.
        return thirdTokens.value(absorbance.EUID());
    }
    ZDataToken StandardsTokenFor(const ZDataToken& readings) override
    {
        return controller ? standards.value(readings.DataSetID()) : ZDataToken();
    }
    void SetDisplayToolChecked(int type, bool checked) override
    {
        // Repeated calls with the same state are all kept, so a test can check the order and
        // number of calls as well as the final state.
        toolButtons.append(qMakePair(type, checked));
    }
    bool RunOfSource(const QUuid& sourceId, quint32& runNumber, QUuid& runId) override
    {
        if (!controller || !runsOfSources.contains(sourceId))
            return false;
        runNumber = runsOfSources[sourceId].first;
        runId = runsOfSources[sourceId].second;
        return true;
    }

    // Setting this to false makes the range, kind, fit, standards and source lookups answer as if
    // nothing were there, even when their tables are filled. The wavelengths, the fit-shown flags,
    // the third tokens and the tool button log do not look at it.
    bool controller = true;
    int modified = 0;
    int stores = 0;
    int model = 20;
    bool concentrationPage = false;
    // The tuple gives QMap the ordering it needs and keeps separate ranges for each run of one id.
    QMap<Key, Ranges> ranges;
    QMap<QUuid, int> kinds;
    QMap<quint32, double> wavelengths;
    QMap<quint32, QString> wavelengthTexts;
    QMap<quint32, bool> fitsShown;
    QMap<quint32, QPair<double, double>> fits;
    QMap<QUuid, ZDataToken> thirdTokens;
    // The standards' data set of a concentration run's data set, by its id.
    QMap<QUuid, ZDataToken> standards;
    // Calculated sources and the run each computes over.
    QMap<QUuid, QPair<quint32, QUuid>> runsOfSources;
    // Every check or uncheck of a page tool button, in order.
    QList<QPair<int, bool>> toolButtons;
};

// The run legend as a line graph sees it: the current run and the runs on display.
class RunSource : public ISpectrometerRunLegendListener {
public:
    // The notifications do nothing. What the getters below report changes only when a test sets
    // the fields.
    void OnRunActivated(int) override {}
    void OnRunVisibilityChanged(const QUuid&, const QUuid&, int, bool, bool) override {}
    void OnRunRenamed(const QUuid&, const QUuid&, int) override {}
    void OnRunShown(const QUuid&, int, const QUuid&, int) override {}
    bool GetCurrentRun(QUuid& runId) override
    {
        // A null current run is still copied out, with false as the answer. The run number is a
        // separate field, so a test that needs both has to set both.
        runId = current;
        return !current.isNull();
    }
    bool GetCurrentRunNumber(int& runNumber) override
    {
        runNumber = currentNumber;
        return currentNumber != 0;
    }
    bool GetDisplayedRuns(QList<QUuid>& sourceIds, QList<QUuid>& dataSetIds) override
    {
        sourceIds = sources;
        dataSetIds = runs;
        // Only the runs decide the answer: sources without runs are copied out but reported as
        // nothing displayed.
        return !runs.isEmpty();
    }

    QUuid current;
    int currentNumber = 0;
    QList<QUuid> sources;
    QList<QUuid> runs;
};

// A derived fixture calls this SetUp before its own work and this TearDown after it, since items
// put on the scene rely on the resources and services installed here. Googletest builds a new
// fixture for each test, so the tables start empty every time.
class GraphFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestUnits::Install();
        InitLumetraResources();
        // Read before the path is replaced on the next line, so that TearDown can put the earlier
        // one back.
        m_resources = GetResourcePath();
        SetResourcePath(QDir(QStringLiteral(":/Resources")));
        ZLocaleSettings::Instance().FindLanguageFiles(QStringLiteral("enu"), false);
        // A failed assertion leaves only this function, so a derived SetUp that called it carries
        // on. Googletest then skips the test body but still runs TearDown.
        ASSERT_TRUE(ZResourceManager::LoadStringTable(QStringLiteral("Lumetra")));
        ZUndoStack::Initialize(true);
        SpectrumGraphServices::Install(&controller);
        // A scene without an active view does not count as active, and its items would not get
        // focus events. This event activates it, so tests can use setFocus and clearFocus without
        // showing a window.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&scene, &activate);
        wavelength.sourceType = DataSourceType::WavelengthMeasurement;
        for (TestSupport::FakeMeasurement* m : {&wavelength, &intensity, &absorbance})
            services.AddMeasurement(m);
        wavelengthRun = wavelength.AddDataSet(QStringLiteral("Run 1"));
        intensityRuns[0] = intensity.AddDataSet(QStringLiteral("Run 1"));
        intensityRuns[1] = intensity.AddDataSet(QStringLiteral("Run 2"));
        // These numbers are the keys tests use in the controller's tables: wavelengths[1] = 404.0
        // sets the wavelength of intensityRuns[0]. Numbering starts at 1 because 0 stands for no
        // run in StoreAxisRanges and RunSource.
        intensityRuns[0]->number = 1;
        intensityRuns[1]->number = 2;
        absorbanceRun = absorbance.AddDataSet(QStringLiteral("Run 1"));
        absorbanceRun->number = 1;
        controller.kinds[absorbance.euid] = 1;
        services.naturalIndependent = wavelength.Token();
    }
    void TearDown() override
    {
        ZUndoStack::Shutdown();
        // The installed pointer refers to a member of this fixture, so it has to be withdrawn
        // before the fixture is destroyed.
        SpectrumGraphServices::Install(nullptr);
        SetResourcePath(m_resources);
    }

    static ZUndoStack* Stack() { return ZUndoStack::Instance(); }
    static QString UndoText()
    {
        // The action is created without a parent, so the unique_ptr is its only owner.
        std::unique_ptr<QAction> action(Stack()->CreateUndoAction(nullptr));
        return action ? action->text() : QString();
    }
    // A spectrum plot area on the scene, its data area laid out, its axes over the ranges.
    std::unique_ptr<SpectrometerPlotArea> MakeSpectrumArea(ZGraphVisualLayerer* layerer,
                                                           const QSizeF& size, double xMinimum,
                                                           double xMaximum, double yMinimum,
                                                           double yMaximum)
    {
        auto area = std::make_unique<SpectrometerPlotArea>(nullptr, nullptr, nullptr, true, true,
                                                           false, layerer, 0);
        // The scene takes ownership of an added item while the returned unique_ptr owns it too.
        // The area must therefore be destroyed before the scene, which its destructor then leaves.
        // A member of a derived fixture meets this, as it goes before the base's members.
        scene.addItem(area.get());
        area->resize(size);
        area->LayoutDataArea();
        area->GetIndependentAxis()->SetRange(xMinimum, xMaximum);
        area->GetLeftAxis(0)->SetRange(yMinimum, yMaximum);
        return area;
    }
    // The run's spectrum shown on the plot area, with points x = 400, 401, ... and y = x - 400.
    static SpectrometerTwoDimensionDataRender* ShowRun(SpectrometerPlotArea* area,
                                                       TestSupport::FakeDataInfo* run, int points)
    {
        SpectrometerRenderSet* set = area->SpectrumRenderSets().value(0);
        set->AddDataWithSelection(run->token, true, false, {}, false);
        // Null when the set has no renderer for the run or one of another type; callers assert on
        // the result.
        auto* renderer =
            dynamic_cast<SpectrometerTwoDimensionDataRender*>(set->FindRenderer(run->token));
        if (!renderer)
            return nullptr;
        // Setting the field alone notifies nobody, so the change handler is called by hand.
        renderer->ShowRenderer = true;
        renderer->OnShowRendererChanged();
        // Since x starts at 400 in steps of 1, a point's index equals its y value: with 10 points
        // x runs to 409, and wavelength 406 is point 6 with y = 6. If the bundle is not the fake
        // one, the renderer is returned without these points.
        if (auto* bundle = dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle()))
            bundle->AddPoints(points, 400.0, 1.0, [](double x) { return x - 400.0; });
        return renderer;
    }

    // The item and its children painted on white at its scene place.
    QImage Render(QGraphicsItem* item)
    {
        const QRectF area = item->sceneBoundingRect();
        QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the scene paints only where it has something to
        // draw.
        image.fill(Qt::white);
        QPainter painter(&image);
        // Source and target have the same size, so one scene unit becomes one pixel. Whatever else
        // on the scene overlaps the rectangle is painted too.
        scene.render(&painter, QRectF(QPointF(0, 0), area.size()), area);
        return image;
    }

    FakeSpectrumServices controller;
    TestSupport::FakeGraphServices services;
    TestSupport::FakeMeasurement wavelength{QStringLiteral("Wavelength"), 1012, TestUnits::Seconds};
    TestSupport::FakeMeasurement intensity{QStringLiteral("Intensity"), 1000, -1};
    TestSupport::FakeMeasurement absorbance{QStringLiteral("Absorbance"), 1000, -1};
    // The fixture keeps these pointers to the data sets made in SetUp and does not delete them.
    TestSupport::FakeDataInfo* wavelengthRun = nullptr;
    TestSupport::FakeDataInfo* intensityRuns[2] = {nullptr, nullptr};
    TestSupport::FakeDataInfo* absorbanceRun = nullptr;
    // Declared after the fakes and so destroyed before them: items still on the scene go while the
    // services and measurements exist.
    QGraphicsScene scene;

private:
    QDir m_resources;
};

} // namespace GraphTest

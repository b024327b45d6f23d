// A wavelength calibration made while "Analyze Light" records: what the graph draws of the run
// once it stopped is the run the document holds and the export writes, point for point, with no
// point left at a wavelength the run no longer has.
#include "app/pages/spectrometer_page.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/slider_tools.h"
#include "data/repository/data_repository.h"
#include "tests/app/shell/recorded_run_fixture.h"

#include <cmath>
#include <string>

using namespace ShellTest;

namespace {

struct RunPoints {
    QVector<double> x;
    QVector<double> y;
};

// The points of a run's data set, as stored.
RunPoints StoredPoints(const ZDataToken& token)
{
    RunPoints points;
    ZData::IDataMeasurement* measurement =
        ZDataRepository::Instance()->FindMeasurement(token.EUID());
    ZData::IDataRead* read = measurement ? measurement->GetDataSetRead(token.DataSetID()) : nullptr;
    const quint32 available = read ? read->GetCount() : 0;
    if (available == 0)
        return points;
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;
    quint32 xCount = available;
    quint32 yCount = available;
    read->GetIndependentValues(0, xCount, xs);
    read->GetValues(0, yCount, ys);
    for (int i = 0; i < xs.size() && i < ys.size(); ++i) {
        points.x.append(xs[i].ToDouble());
        points.y.append(ys[i].ToDouble());
    }
    return points;
}

// The points a renderer draws.
RunPoints DrawnPoints(ZData::IDataBundle2D* bundle)
{
    RunPoints points;
    for (int i = 0; bundle && i < bundle->GetCount(); ++i) {
        ZDataValue x;
        ZDataValue y;
        if (bundle->GetPoint(i, x, y) != 0 || !x.IsValid() || !y.IsValid())
            continue;
        points.x.append(x.ToDouble());
        points.y.append(y.ToDouble());
    }
    return points;
}

class CalibratedWhileRecording : public RecordedRunFixture {};

TEST_F(CalibratedWhileRecording, TheGraphDrawsTheRunTheDocumentHolds)
{
    ASSERT_EQ(core.Start(), 0);
    SpectrometerController* controller = core.GetController();
    core.GetMainWindow()->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return controller->RecordAction()->isEnabled(); }));
    auto* page = qobject_cast<SpectrometerPage*>(
        core.GetMainWindow()->PageManager()->widget(SpectrometerTypes::AnalyzeLightPage));
    ASSERT_NE(page, nullptr);
    view = page->View();
    spectrometer = dynamic_cast<OOInterface*>(controller->GetSpectrometer());
    ASSERT_NE(spectrometer, nullptr);
    WavelengthCalibrationTool* calibration = page->PageTools()->CalibrationTool();
    ASSERT_NE(calibration, nullptr);

    controller->RecordAction()->toggle();
    ASSERT_TRUE(controller->IsRecording());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !view->RunLegend()->Items().isEmpty(); }));
    graph = view->MainGraph();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        renderer = graph->FindRunRenderer(view->RunLegend()->Items().first().dataSetId);
        return renderer && renderer->GetBundle() && renderer->GetBundle()->GetCount() > 100;
    }));
    const ZDataToken token = renderer->GetDataToken();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return StoredPoints(token).x.size() > 100; }));
    const double firstBefore = StoredPoints(token).x.value(0);
    // The user steps the calibration up while the spectra come in, each step reaching the run.
    for (int tenths = 5; tenths <= 20; tenths += 5) {
        calibration->SetValue(tenths);
        const double wanted = firstBefore + tenths / 10.0;
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return std::abs(StoredPoints(token).x.value(0) - wanted) < 1e-3;
        })) << tenths;
    }
    controller->RecordAction()->toggle();
    ASSERT_FALSE(controller->IsRecording());

    const RunPoints stored = StoredPoints(token);
    ASSERT_GT(stored.x.size(), 100);
    auto* bundle = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
    ASSERT_NE(bundle, nullptr);
    // Once the graph took in the last spectrum: the points the run holds, and no others.
    const auto firstDifference = [&] {
        const RunPoints drawn = DrawnPoints(bundle);
        if (drawn.x.size() != stored.x.size())
            return std::to_string(drawn.x.size()) + " points drawn, " +
                   std::to_string(stored.x.size()) + " stored";
        for (int i = 0; i < drawn.x.size(); ++i) {
            if (drawn.x[i] != stored.x[i] || std::abs(drawn.y[i] - stored.y[i]) > 1e-9)
                return "point " + std::to_string(i) + " drawn at (" + std::to_string(drawn.x[i]) +
                       ", " + std::to_string(drawn.y[i]) + "), stored (" +
                       std::to_string(stored.x[i]) + ", " + std::to_string(stored.y[i]) + ")";
        }
        return std::string();
    };
    std::string differing;
    TestSupport::WaitUntil([&] { return (differing = firstDifference()).empty(); });
    EXPECT_EQ(differing, "");
}

} // namespace

// The Concentration road on the solution bench as the README walks it: a dye recorded on
// "Analyze Solution" and given 520 nm, then, on Concentration, the standards' dyes put into the
// cuvette one after another and each kept into its row by a click on its cell and on the keep
// button beside it, during one recording.
#pragma once

#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tables/table_row_widgets.h"
#include "tests/app/shell/solution_bench_fixture.h"

#include <QVector>

#include <cmath>

namespace ShellTest {

class KeptStandardsFixture : public SolutionBenchFixture {
protected:
    // The README's standards: the dye at the absorbances of the line A = 1.25 c + 0.05 for
    // c = 0.2, 0.4, 0.6 and 0.8 mol/L.
    static QVector<QByteArray> ReadmeStandards()
    {
        return {"dye 0.3", "dye 0.55", "dye 0.8", "dye 1.05"};
    }

    SpectrometerView* ConcentrationView() const
    {
        return Tab(SpectrometerTypes::ConcentrationPage,
                   SpectrometerTypes::AbsorbanceTransmittanceTab)
            ->View();
    }

    // The solution: the dye recorded on Analyze Solution, given 520 nm with the coordinates
    // tool's entry line and tick.
    ::testing::AssertionResult RecordSolution(ZData::ZRunNumber& solution)
    {
        if (::testing::AssertionResult started = StartAndCalibrate(); !started)
            return started;
        solution = RecordDye();
        return AcceptWavelength(SolutionView(), PageTool(SolutionView()), QStringLiteral("520"));
    }

    // The absorbance at 520 nm of the newest spectrum the recording run holds; NaN before one.
    double LatestReading(ZData::ZRunNumber run) const
    {
        ZData::IDataMeasurement* measurement =
            ZDataRepository::Instance()->FindMeasurement(Controller()->AbsorbanceSpectrumID());
        ZData::IDataInfo* info =
            measurement ? measurement->FindDataSetInfo(1, qint32(run)) : nullptr;
        ZData::IDataRead* read = info ? measurement->GetDataSetRead(info->GetDataSetID()) : nullptr;
        const quint32 count = read ? read->GetCount() : 0;
        const quint32 first = count > 8192 ? count - 8192 : 0;
        quint32 taken = count - first;
        quint32 xTaken = taken;
        QVector<ZDataValue> xs;
        QVector<ZDataValue> ys;
        if (!read || read->GetIndependentValues(first, xTaken, xs) != 0 ||
            read->GetValues(first, taken, ys) != 0 || xs.size() != ys.size())
            return std::nan("");
        // From the end back to where the wavelengths start again: the newest spectrum.
        double best = std::nan("");
        double distance = 1e300;
        for (int i = xs.size() - 1; i >= 0; --i) {
            if (i + 1 < xs.size() && xs[i].ToDouble() > xs[i + 1].ToDouble())
                break;
            if (std::abs(xs[i].ToDouble() - 520.0) < distance) {
                distance = std::abs(xs[i].ToDouble() - 520.0);
                best = ys[i].ToDouble();
            }
        }
        return distance < 2.0 ? best : std::nan("");
    }

    // The row's measured cell clicked, the newest spectrum watched until it shows the
    // content's absorbance (the reading the keep takes comes from the same spectra), then the
    // keep button beside the row clicked, as a user keeps a reading.
    ::testing::AssertionResult KeepInto(SpectrometerView* view, SpectrometerTable* table, int row,
                                        double absorbance)
    {
        SpectrometerContentTable* grid = table->Content();
        ClickAt(view, grid->mapToScene(grid->CellRect(row, 1).center()));
        const ZData::ZRunNumber run = Controller()->RecordingRunNumber();
        double reading = 0.0;
        const bool settled = TestSupport::WaitUntil(
            [&] {
                reading = LatestReading(run);
                return std::abs(reading - absorbance) < 0.02;
            },
            20000);
        if (!settled)
            return ::testing::AssertionFailure() << "the reading stayed at " << reading;
        SpectrometerTableKeepWidget* keep = view->RowWidgets()->KeepWidget();
        if (!keep->isVisible())
            return ::testing::AssertionFailure() << "no keep button beside row " << row;
        ClickItem(view, keep);
        return ::testing::AssertionSuccess();
    }

    // One recording in which each content is put into the cuvette and kept into the next row
    // of the known-concentration table; the standards' run.
    ZData::ZRunNumber KeepStandards(SpectrometerView* view, const QVector<QByteArray>& contents)
    {
        const ZData::ZRunNumber run = StartRecording();
        for (int row = 0; row < contents.size(); ++row) {
            PutInCuvette(contents[row]);
            EXPECT_TRUE(KeepInto(view, view->KnownTable(), row, contents[row].mid(4).toDouble()));
        }
        StopRecording();
        EXPECT_TRUE(Activate());
        return run;
    }
};

} // namespace ShellTest

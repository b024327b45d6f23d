// Every new run shown on the current page and tab takes the next of 24 palette colours; other
// runs, and runs loaded from a document, keep theirs.
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "foundation/data_symbol.h"
#include "tests/app/pages/controller/controller_fixture.h"

namespace ControllerTest {
namespace {

// Works on a connected controller. Assign reports the colour a new set got, or 0 if the controller
// left the set alone; 0 can't be confused with a palette colour, since those carry an alpha of
// 0xFF.
class RunColours : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        StartConnected();
    }
    // A new data set of the measurement, as a run would add one.
    ZData::IDataInfo* NewSet(const QUuid& measurementId)
    {
        ZData::IDataMeasurement* measurement =
            ZDataRepository::Instance()->FindMeasurement(measurementId);
        // An ASSERT can't be used in a function that returns a value, so the failure is noted here
        // and the null return tells Assign to stop.
        EXPECT_NE(measurement, nullptr);
        if (!measurement)
            return nullptr;
        // CreateDataSet fills the id, which then finds the new set. The counter is raised first,
        // so the sets of a test are numbered 1, 2, 3 and no two share a number.
        QUuid id;
        measurement->CreateDataSet(id, QStringLiteral("Run %1"), ++m_run, 0);
        return measurement->GetDataSetInfo(id);
    }
    ZData::IDataSource* Source(const QUuid& id)
    {
        return ZDataRepository::Instance()->FindDataSource(id);
    }
    // Colours the set as a legend of the type and mode would; the colour it has afterwards.
    QRgb Assign(const QUuid& measurementId, SpectrometerTypes::MeasurementType legendType,
                int legendMode)
    {
        ZData::IDataInfo* set = NewSet(measurementId);
        if (!set)
            return 0;
        // A colour of no palette, so that any colour given shows.
        const QRgb unassigned = qRgb(1, 2, 3);
        // The symbol is copied, changed and handed back through SetDataSymbol, so the marker
        // colour is on the set before the controller sees it.
        ZDataSymbol symbol = *set->GetDataSymbol();
        symbol.SetColor(unassigned);
        set->SetDataSymbol(symbol);
        controller->AssignRunColor(Source(measurementId), set, legendType, legendMode);
        // Read again from the set, because the local copy still holds the marker colour whatever
        // the controller did.
        const QRgb after = set->GetDataSymbol()->Color();
        return after == unassigned ? 0 : after;
    }
    void LoadColourIndex(int index)
    {
        // The page and tab in force are loaded along with the index, so that the load doesn't move
        // the controller away from what ShowPage chose.
        LoadAttributes({{QStringLiteral("NextRunColorIndex"), QString::number(index)},
                        {QStringLiteral("CurrentPage"), QString::number(controller->CurrentPage())},
                        {QStringLiteral("CurrentTab"), QString::number(controller->CurrentTab())}});
    }

private:
    int m_run = 0;
};

TEST_F(RunColours, ThePaletteHoldsTwentyFourOpaqueColoursInItsOrder)
{
    // Written without alpha; the comparison below adds 0xFF000000 to make each one opaque.
    const QRgb palette[] = {0x5F3F80, 0x508080, 0x805F3F, 0xB00000, 0x60B000, 0xB04000,
                            0x0055FF, 0xB08000, 0x800050, 0x00B07B, 0xD07300, 0x7457B1,
                            0x00AAFF, 0x700000, 0x82B58F, 0x240080, 0xB0B000, 0x009CB0,
                            0x800080, 0x607000, 0x004080, 0x704000, 0xAAAAFF, 0xD5A6A2};
    for (int index = 0; index < 24; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(SpectrometerController::RunPaletteColor(index), 0xFF000000 | palette[index]);
    }
}

TEST_F(RunColours, RunsOnTheLightPageTakeThePaletteInTurnAndTheTwentyFifthStartsAgain)
{
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    // Runs 0 to 23 use up the palette, and run 24 comes back to colour 0, as 24 % 24 = 0.
    for (int run = 0; run < 25; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Assign(controller->IntensitySpectrumID(), SpectrometerTypes::IntensitySpectrum,
                         SpectrometerTypes::LightSourceRunType),
                  SpectrometerController::RunPaletteColor(run % 24));
    }
    EXPECT_EQ(SpectrometerController::RunPaletteColor(0), qRgb(0x5F, 0x3F, 0x80));
    // The index wrapped to 0 after the twenty-fourth run and the twenty-fifth moved it on to 1.
    EXPECT_EQ(controller->NextRunColorIndex(), 1);
}

TEST_F(RunColours, OnlyTheMeasurementThePageAndTabShowIsColoured)
{
    ShowPage(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    // The legend fits the tab but the set belongs to the transmittance measurement, so it gets no
    // colour and uses up no index.
    EXPECT_EQ(Assign(controller->TransmittanceSpectrumID(), SpectrometerTypes::AbsorbanceSpectrum,
                     SpectrometerTypes::SolutionRunType),
              0u);
    EXPECT_EQ(controller->NextRunColorIndex(), 0);
    EXPECT_EQ(Assign(controller->AbsorbanceSpectrumID(), SpectrometerTypes::AbsorbanceSpectrum,
                     SpectrometerTypes::SolutionRunType),
              SpectrometerController::RunPaletteColor(0));

    // A legend of the other fluorescence tab colours nothing and keeps the index.
    ShowPage(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence405Tab);
    EXPECT_EQ(Assign(controller->IntensitySpectrumID(), SpectrometerTypes::Fluorescence500Spectrum,
                     SpectrometerTypes::SolutionRunType),
              0u);
    EXPECT_EQ(controller->NextRunColorIndex(), 1);
    EXPECT_EQ(Assign(controller->IntensitySpectrumID(), SpectrometerTypes::Fluorescence405Spectrum,
                     SpectrometerTypes::SolutionRunType),
              SpectrometerController::RunPaletteColor(1));

    // On the Time page the value at the wavelength, not the spectrum, is coloured.
    ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab);
    EXPECT_EQ(Assign(controller->IntensitySpectrumID(), SpectrometerTypes::Fluorescence405,
                     SpectrometerTypes::TimeRunType),
              0u);
    // Colours 0 and 1 are taken above and changing the page doesn't restart the count, so this set
    // gets colour 2.
    EXPECT_EQ(Assign(controller->IntensityID(), SpectrometerTypes::Fluorescence405,
                     SpectrometerTypes::TimeRunType),
              SpectrometerController::RunPaletteColor(2));
}

TEST_F(RunColours, WhileOpeningNothingIsColouredAndTheLoadedIndexIsKept)
{
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    // Set before the load and cleared only after the first Assign, so that set arrives as one from
    // a document would.
    opening = true;
    LoadColourIndex(7);
    EXPECT_EQ(Assign(controller->IntensitySpectrumID(), SpectrometerTypes::IntensitySpectrum,
                     SpectrometerTypes::LightSourceRunType),
              0u);
    EXPECT_EQ(controller->NextRunColorIndex(), 7);
    opening = false;
    EXPECT_EQ(Assign(controller->IntensitySpectrumID(), SpectrometerTypes::IntensitySpectrum,
                     SpectrometerTypes::LightSourceRunType),
              SpectrometerController::RunPaletteColor(7));
}

TEST_F(RunColours, AnIndexOutsideThePaletteFromADocumentIsBroughtIntoIt)
{
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    // The remainder must not be negative: -25 is -2 * 24 + 23, so it uses 23. 1000 is 41 * 24 +
    // 16. INT_MIN leaves -8, which becomes 16; negating it first would overflow.
    const struct {
        int loaded;
        int used;
    } cases[] = {{24, 0}, {25, 1}, {-1, 23}, {-25, 23}, {1000, 16}, {INT_MIN, 16}, {INT_MAX, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loaded);
        LoadColourIndex(c.loaded);
        // Loading keeps the index as it stands in the document; it is brought into 0 to 23 when a
        // colour is taken.
        EXPECT_EQ(controller->NextRunColorIndex(), c.loaded);
        EXPECT_EQ(Assign(controller->IntensitySpectrumID(), SpectrometerTypes::IntensitySpectrum,
                         SpectrometerTypes::LightSourceRunType),
                  SpectrometerController::RunPaletteColor(c.used));
        // After colour 23 the next index is 0, so from here on it is back in range.
        EXPECT_EQ(controller->NextRunColorIndex(), (c.used + 1) % 24);
    }
}

} // namespace
} // namespace ControllerTest

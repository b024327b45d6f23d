// The rows of the measurement tabs: each tab's facts as the pages, the view and the controller
// used them, and the way back from a measurement type to its tab.
#include "app/core/tab_spectrum.h"

#include <gtest/gtest.h>

using namespace SpectrometerTypes;

namespace {

// One expected answer per accessor of TabSpectrum. The number passed to Of is tab, and rowTab is
// the tab the returned row names itself; the two differ for numbers that belong to no tab, such as
// 7, which must come back as NoTab.
struct Row {
    int tab;
    int rowTab;
    bool absorbance;
    bool fluorescence;
    int spectrum;
    int time;
    int concentration;
    int standard;
    int inset;
    double minimum;
    double maximum;
    int entry;
    int excitation;
};

} // namespace

TEST(TabSpectrum, EachTabAnswersWhatItMeasuresAndHowItIsShown)
{
    const Row rows[] = {
        {AbsorbanceTransmittanceTab, AbsorbanceTransmittanceTab, true, false, AbsorbanceSpectrum,
         Absorbance, Absorbance, Absorbance, AbsorbanceSpectrum, -0.1, 4.2, 2, 0},
        {Fluorescence405Tab, Fluorescence405Tab, false, true, Fluorescence405Spectrum,
         Fluorescence405, Fluorescence405, Intensity, IntensitySpectrum, -1.0, 101.0, 1, 405},
        {Fluorescence500Tab, Fluorescence500Tab, false, true, Fluorescence500Spectrum,
         Fluorescence500, Fluorescence500, Intensity, IntensitySpectrum, -1.0, 101.0, 1, 500},
        // Analyze Light has no tab; a number a damaged document may carry gets the same row.
        {NoTab, NoTab, false, false, -1, -1, Absorbance, Intensity, IntensitySpectrum, -1.0, 101.0,
         1, 0},
        {-1, NoTab, false, false, -1, -1, Absorbance, Intensity, IntensitySpectrum, -1.0, 101.0, 1,
         0},
        {7, NoTab, false, false, -1, -1, Absorbance, Intensity, IntensitySpectrum, -1.0, 101.0, 1,
         0},
    };
    for (const Row& row : rows) {
        // All rows run through the same expectations, so the trace is what tells which tab number
        // failed.
        SCOPED_TRACE(row.tab);
        const TabSpectrum& tab = TabSpectrum::Of(row.tab);
        EXPECT_EQ(tab.Tab(), row.rowTab);
        EXPECT_EQ(tab.IsAbsorbance(), row.absorbance);
        EXPECT_EQ(tab.IsFluorescence(), row.fluorescence);
        EXPECT_EQ(tab.SpectrumType(), row.spectrum);
        // Rows without a tab expect -1 here and for the spectrum type, yet still carry a
        // concentration kind, a standard type and an axis range.
        EXPECT_EQ(tab.TimeType(), row.time);
        EXPECT_EQ(tab.ConcentrationKind(), row.concentration);
        // Both fluorescence tabs share Intensity here, although their time and concentration types
        // differ.
        EXPECT_EQ(tab.StandardValueType(), row.standard);
        EXPECT_EQ(tab.InsetSpectrumType(), row.inset);
        EXPECT_DOUBLE_EQ(tab.AxisMinimum(), row.minimum);
        EXPECT_DOUBLE_EQ(tab.AxisMaximum(), row.maximum);
        EXPECT_EQ(tab.ConcentrationEntry(), row.entry);
        EXPECT_EQ(tab.ExcitationWavelength(), row.excitation);
    }
}

TEST(TabSpectrum, AMeasurementTypeLeadsBackToTheTabThatRecordsIt)
{
    // The index is the measurement type and the value its tab, so types 3 and 8 both lead to tab
    // 1, while 0 and 5 lead to none. The loop bound must match the ten entries.
    const int expected[] = {-1, 0, 0, 1, 2, -1, 0, 0, 1, 2};
    for (int type = 0; type < 10; ++type)
        EXPECT_EQ(TabSpectrum::TabOfMeasurementType(type), expected[type]) << type;
    // The numbers just outside the table on either side must give -1 as well.
    EXPECT_EQ(TabSpectrum::TabOfMeasurementType(-1), -1);
    EXPECT_EQ(TabSpectrum::TabOfMeasurementType(10), -1);
    // Round trip through both tables: the spectrum and time types that a tab's row names must lead
    // back to that same tab, so a change to one table alone shows up here.
    for (int tab = 0; tab < 3; ++tab) {
        EXPECT_EQ(TabSpectrum::TabOfMeasurementType(TabSpectrum::Of(tab).SpectrumType()), tab);
        EXPECT_EQ(TabSpectrum::TabOfMeasurementType(TabSpectrum::Of(tab).TimeType()), tab);
    }
}

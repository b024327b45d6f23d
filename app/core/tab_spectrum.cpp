// The rows of the measurement tabs.
#include "app/core/tab_spectrum.h"

using namespace SpectrometerTypes;

struct TabSpectrumRows {
    static TabSpectrum Row(int tab, bool absorbance, bool fluorescence, int spectrumType,
                           int timeType, MeasurementType concentrationKind,
                           MeasurementType standardValueType, MeasurementType insetSpectrumType,
                           double axisMinimum, double axisMaximum, int concentrationEntry,
                           int excitationWavelength)
    {
        TabSpectrum row;
        row.m_tab = tab;
        row.m_absorbance = absorbance;
        row.m_fluorescence = fluorescence;
        row.m_spectrumType = spectrumType;
        row.m_timeType = timeType;
        row.m_concentrationKind = concentrationKind;
        row.m_standardValueType = standardValueType;
        row.m_insetSpectrumType = insetSpectrumType;
        row.m_axisMinimum = axisMinimum;
        row.m_axisMaximum = axisMaximum;
        row.m_concentrationEntry = concentrationEntry;
        row.m_excitationWavelength = excitationWavelength;
        return row;
    }
};

const TabSpectrum& TabSpectrum::Of(int tabType)
{
    static const TabSpectrum kAbsorbance = TabSpectrumRows::Row(
        AbsorbanceTransmittanceTab, true, false, AbsorbanceSpectrum, Absorbance, Absorbance,
        Absorbance, AbsorbanceSpectrum, -0.1, 4.2, 2, 0);
    static const TabSpectrum kFluorescence405 = TabSpectrumRows::Row(
        Fluorescence405Tab, false, true, Fluorescence405Spectrum, Fluorescence405, Fluorescence405,
        Intensity, IntensitySpectrum, -1.0, 101.0, 1, 405);
    static const TabSpectrum kFluorescence500 = TabSpectrumRows::Row(
        Fluorescence500Tab, false, true, Fluorescence500Spectrum, Fluorescence500, Fluorescence500,
        Intensity, IntensitySpectrum, -1.0, 101.0, 1, 500);
    static const TabSpectrum kNone = TabSpectrumRows::Row(
        NoTab, false, false, -1, -1, Absorbance, Intensity, IntensitySpectrum, -1.0, 101.0, 1, 0);
    switch (tabType) {
    case AbsorbanceTransmittanceTab:
        return kAbsorbance;
    case Fluorescence405Tab:
        return kFluorescence405;
    case Fluorescence500Tab:
        return kFluorescence500;
    default:
        return kNone;
    }
}

int TabSpectrum::TabOfMeasurementType(int measurementType)
{
    switch (measurementType) {
    case AbsorbanceSpectrum:
    case TransmittanceSpectrum:
    case Absorbance:
    case Transmittance:
        return AbsorbanceTransmittanceTab;
    case Fluorescence405Spectrum:
    case Fluorescence405:
        return Fluorescence405Tab;
    case Fluorescence500Spectrum:
    case Fluorescence500:
        return Fluorescence500Tab;
    default:
        return -1;
    }
}

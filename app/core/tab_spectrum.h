// The three measurement tabs of the Analyze Solution, Concentration and Time pages: absorbance
// and transmittance, fluorescence excited at 405 nm, fluorescence excited at 500 nm. They run the
// same flow and differ only in what they measure and how it is shown; this is where that is
// written down, one row per tab.
#pragma once

#include "app/core/spectrometer_types.h"

class TabSpectrum {
public:
    // The row of a tab type; Analyze Light (no tab) and unknown numbers get the row of no tab.
    static const TabSpectrum& Of(int tabType);
    // The tab whose runs record a measurement type (spectrum or value over time); -1 for raw
    // intensity and unknown types.
    static int TabOfMeasurementType(int measurementType);

    int Tab() const { return m_tab; }
    // Absorbance and transmittance: the white lamp, values in absorbance units.
    bool IsAbsorbance() const { return m_absorbance; }
    // An excitation LED instead of the lamp; the values are intensities.
    bool IsFluorescence() const { return m_fluorescence; }
    // The spectrum the tab's runs record; -1 for no tab.
    int SpectrumType() const { return m_spectrumType; }
    // The value at the analysis wavelength its runs over time record; -1 for no tab.
    int TimeType() const { return m_timeType; }
    // What its concentrations are calculated from (absorbance with no tab).
    SpectrometerTypes::MeasurementType ConcentrationKind() const { return m_concentrationKind; }
    // The value a standard is read as: absorbance, else intensity.
    SpectrometerTypes::MeasurementType StandardValueType() const { return m_standardValueType; }
    // The spectrum the Time page's inset shows: absorbance, else intensity.
    SpectrometerTypes::MeasurementType InsetSpectrumType() const { return m_insetSpectrumType; }
    // The vertical axis a new graph starts with: absorbance units or percent.
    double AxisMinimum() const { return m_axisMinimum; }
    double AxisMaximum() const { return m_axisMaximum; }
    // The entry of the Time page's dependent selector that holds the concentration: absorbance
    // and transmittance come first in the absorbance tab's list.
    int ConcentrationEntry() const { return m_concentrationEntry; }
    // The wavelength of the excitation LED the tab lights, in nm; 0 where none is lit.
    int ExcitationWavelength() const { return m_excitationWavelength; }

private:
    int m_tab;
    bool m_absorbance;
    bool m_fluorescence;
    int m_spectrumType;
    int m_timeType;
    SpectrometerTypes::MeasurementType m_concentrationKind;
    SpectrometerTypes::MeasurementType m_standardValueType;
    SpectrometerTypes::MeasurementType m_insetSpectrumType;
    double m_axisMinimum;
    double m_axisMaximum;
    int m_concentrationEntry;
    int m_excitationWavelength;

    friend struct TabSpectrumRows;
};

// The numbers every page, tool bar and the controller share: measurement types, run types, page
// and tab types, display tools and reference spectra, and the run-number names of the page code.
#pragma once

#include <QUuid>

namespace ZData {
// A run of the experiment; 0 means none.
using ZRunNumber = unsigned int;
using ZDataSourceID = QUuid;
using ZDataSetID = QUuid;
} // namespace ZData

using SolutionRunNumber = ZData::ZRunNumber;
using ConcentrationRunNumber = ZData::ZRunNumber;

namespace SpectrometerTypes {

// Types 0-4 are spectra plotted against wavelength, 5-9 values at the analysis wavelength
// plotted against time.
enum MeasurementType {
    IntensitySpectrum = 0,
    AbsorbanceSpectrum = 1,
    TransmittanceSpectrum = 2,
    Fluorescence405Spectrum = 3,
    Fluorescence500Spectrum = 4,
    Intensity = 5,
    Absorbance = 6,
    Transmittance = 7,
    Fluorescence405 = 8,
    Fluorescence500 = 9,
};

// The kind of a run, kept in its run-type parameter: the page that recorded it. Documents store
// these numbers.
enum RunType {
    TimeRunType = 0,
    LightSourceRunType = 1,
    SolutionRunType = 2,
    ConcentrationRunType = 3,
};

// Page types are also the pages' indexes in the page manager's stack.
enum PageType {
    AnalyzeLightPage = 0,
    AnalyzeSolutionPage = 1,
    ConcentrationPage = 2,
    TimePage = 3,
};

enum TabType {
    AbsorbanceTransmittanceTab = 0,
    Fluorescence405Tab = 1,
    Fluorescence500Tab = 2,
    NoTab = 3,
};

enum DisplayToolsType {
    ScaleToFit = 5,
    CoordinateTool = 6,
    Annotation = 7,
    LinearFit = 8,
    ComparisonMode = 9,
    ColorSpectrumBackground = 10,
    DualYAxes = 11,
    Selection = 13,
    LiveScan = 14,
    Monitor = 15,
};

// The element whose emission lines are drawn over the spectrum; 0 none.
using ReferenceSpectrumType = int;

// -1 none, 0 from a linear fit, 1 entered by the user.
enum SlopeInterceptSource {
    NoSlopeIntercept = -1,
    SlopeInterceptFromFit = 0,
    SlopeInterceptEntered = 1,
};

// Interface kinds of the three spectrometer families; kind 20 also connects wirelessly.
constexpr int OceanOpticsKind = 12;
constexpr int VarnicSpectrometerKind = 20;
constexpr int BrolightKind = 27;

inline bool IsSpectrometerKind(int kind)
{
    return kind == OceanOpticsKind || kind == VarnicSpectrometerKind || kind == BrolightKind;
}

} // namespace SpectrometerTypes

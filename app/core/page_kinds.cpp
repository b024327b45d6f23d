// The rows of the four pages.
#include "app/core/page_kinds.h"

#include "app/core/spectrometer_types.h"
#include "app/core/tab_spectrum.h"

using namespace SpectrometerTypes;

// Each row names what differs from a page that records nothing.
struct PageKindRows {
    static PageKind Unknown()
    {
        PageKind row;
        row.m_page = -1;
        row.m_hasTabs = false;
        row.m_runType = -1;
        row.m_runNamespace = nullptr;
        row.m_recordsSolutionRuns = false;
        row.m_recordsValues = false;
        row.m_recordsIntoSolutionRun = false;
        row.m_calculatesConcentrations = false;
        row.m_storesAcquisitionSettings = false;
        row.m_storesBandwidth = false;
        row.m_smoothingLockSlot = -1;
        row.m_settingsSet = 0;
        row.m_measuresAtCalibrationTime = false;
        row.m_alwaysSmooths = false;
        row.m_absorbanceToolFlags = 0;
        row.m_otherToolFlags = 0;
        row.m_recordsLightSources = false;
        row.m_logName = nullptr;
        row.m_horizontal = PageKind::Horizontal::None;
        return row;
    }

    static PageKind Light()
    {
        PageKind row = Unknown();
        row.m_page = AnalyzeLightPage;
        row.m_runType = LightSourceRunType;
        row.m_runNamespace = "SourceRun";
        row.m_recordsLightSources = true;
        row.m_storesAcquisitionSettings = true;
        row.m_smoothingLockSlot = 0;
        row.m_settingsSet = 1;
        row.m_absorbanceToolFlags = PageToolFlags::kLightPageFlags;
        row.m_otherToolFlags = PageToolFlags::kLightPageFlags;
        row.m_logName = "Light";
        row.m_horizontal = PageKind::Horizontal::Wavelength;
        return row;
    }

    static PageKind Solution()
    {
        PageKind row = Unknown();
        row.m_page = AnalyzeSolutionPage;
        row.m_hasTabs = true;
        row.m_runType = SolutionRunType;
        row.m_runNamespace = "SolutionRun";
        row.m_recordsSolutionRuns = true;
        row.m_storesAcquisitionSettings = true;
        row.m_smoothingLockSlot = 1;
        row.m_settingsSet = 1;
        row.m_measuresAtCalibrationTime = true;
        row.m_alwaysSmooths = true;
        row.m_absorbanceToolFlags = PageToolFlags::kSolutionAbsorbanceFlags;
        row.m_otherToolFlags = PageToolFlags::kSolutionFluorescenceFlags;
        row.m_logName = "Solution";
        row.m_horizontal = PageKind::Horizontal::Wavelength;
        return row;
    }

    static PageKind Concentration()
    {
        PageKind row = Unknown();
        row.m_page = ConcentrationPage;
        row.m_hasTabs = true;
        row.m_runType = ConcentrationRunType;
        row.m_recordsValues = true;
        row.m_recordsIntoSolutionRun = true;
        row.m_settingsSet = 2;
        row.m_logName = "Concentration";
        row.m_horizontal = PageKind::Horizontal::Concentration;
        return row;
    }

    static PageKind Time()
    {
        PageKind row = Unknown();
        row.m_page = TimePage;
        row.m_hasTabs = true;
        row.m_runType = TimeRunType;
        row.m_runNamespace = "StandardRun";
        row.m_recordsValues = true;
        row.m_calculatesConcentrations = true;
        row.m_storesBandwidth = true;
        row.m_settingsSet = 3;
        row.m_absorbanceToolFlags = PageToolFlags::kTimeFlags;
        row.m_otherToolFlags = PageToolFlags::kTimeFlags;
        row.m_logName = "Time";
        row.m_horizontal = PageKind::Horizontal::Time;
        return row;
    }
};

const PageKind& PageKind::Of(int pageType)
{
    static const PageKind kLight = PageKindRows::Light();
    static const PageKind kSolution = PageKindRows::Solution();
    static const PageKind kConcentration = PageKindRows::Concentration();
    static const PageKind kTime = PageKindRows::Time();
    static const PageKind kUnknown = PageKindRows::Unknown();
    switch (pageType) {
    case AnalyzeLightPage:
        return kLight;
    case AnalyzeSolutionPage:
        return kSolution;
    case ConcentrationPage:
        return kConcentration;
    case TimePage:
        return kTime;
    default:
        return kUnknown;
    }
}

int PageKind::ToolFlags(int tabType) const
{
    return TabSpectrum::Of(tabType).IsAbsorbance() ? m_absorbanceToolFlags : m_otherToolFlags;
}

// The rows of the four pages against the answers the controller and the tool panels gave for
// each page number before they read the table, including numbers no page has.
#include "app/core/page_kinds.h"

#include "app/core/spectrometer_types.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace SpectrometerTypes;

namespace {

struct PageRow {
    int pageType;
    int page;
    bool hasTabs;
    int runType;
    const char* runNamespace;
    bool solutionRuns;
    bool values;
    bool intoSolutionRun;
    bool calculations;
    bool acquisitionSettings;
    bool bandwidth;
    int smoothingLock;
    int settingsSet;
    bool calibrationTime;
    bool alwaysSmooths;
    int absorbanceTools;
    int fluorescenceTools;
    int noTabTools;
    bool lightSources;
    const char* logName;
    PageKind::Horizontal horizontal;
};

bool SameName(const char* a, const char* b)
{
    return (!a && !b) || (a && b && std::strcmp(a, b) == 0);
}

} // namespace

TEST(PageKind, EachPageAnswersWhatItRecordsAndWhichToolsItShows)
{
    // Tool sets as the panels' flag words: run name 0x1, analysis wavelength 0x2, integration
    // time 0x4, averaging 0x8, Savitzky-Golay 0x20, sample rate 0x80, bandwidth 0x100, line fit
    // 0x200, wavelength calibration 0x400.
    // clang-format off
    const PageRow rows[] = {
        // page type, row's page, tabs, run type, run names, solution runs, values, into the
        // solution run, calculations, acquisition settings, bandwidth, smoothing lock,
        // settings set, calibration time, always smooths, tools on absorbance, on fluorescence,
        // on no tab, light sources, log name, horizontal axis
        {AnalyzeLightPage, 0, false, LightSourceRunType, "SourceRun",
         false, false, false, false, true, false, 0, 1, false, false,
         0x42d, 0x42d, 0x42d, true, "Light", PageKind::Horizontal::Wavelength},
        {AnalyzeSolutionPage, 1, true, SolutionRunType, "SolutionRun",
         true, false, false, false, true, false, 1, 1, true, true,
         0x2b, 0x2f, 0x2f, false, "Solution", PageKind::Horizontal::Wavelength},
        {ConcentrationPage, 2, true, ConcentrationRunType, nullptr,
         false, true, true, false, false, false, -1, 2, false, false,
         0, 0, 0, false, "Concentration", PageKind::Horizontal::Concentration},
        {TimePage, 3, true, TimeRunType, "StandardRun",
         false, true, false, true, false, true, -1, 3, false, false,
         0x380, 0x380, 0x380, false, "Time", PageKind::Horizontal::Time},
        // No page shown yet, or a number no page has: nothing is recorded or stored, no
        // settings set or tools.
        {-1, -1, false, -1, nullptr,
         false, false, false, false, false, false, -1, 0, false, false,
         0, 0, 0, false, nullptr, PageKind::Horizontal::None},
        {4, -1, false, -1, nullptr,
         false, false, false, false, false, false, -1, 0, false, false,
         0, 0, 0, false, nullptr, PageKind::Horizontal::None},
    };
    // clang-format on
    for (const PageRow& row : rows) {
        SCOPED_TRACE(row.pageType);
        const PageKind& kind = PageKind::Of(row.pageType);
        EXPECT_EQ(kind.Page(), row.page);
        EXPECT_EQ(kind.IsKnown(), row.page >= 0);
        EXPECT_EQ(kind.HasTabs(), row.hasTabs);
        EXPECT_EQ(kind.RunType(), row.runType);
        EXPECT_TRUE(SameName(kind.RunNamespace(), row.runNamespace));
        EXPECT_EQ(kind.RecordsSolutionRuns(), row.solutionRuns);
        EXPECT_EQ(kind.RecordsValues(), row.values);
        EXPECT_EQ(kind.RecordsIntoSolutionRun(), row.intoSolutionRun);
        EXPECT_EQ(kind.CalculatesConcentrations(), row.calculations);
        EXPECT_EQ(kind.StoresAcquisitionSettings(), row.acquisitionSettings);
        EXPECT_EQ(kind.StoresBandwidth(), row.bandwidth);
        EXPECT_EQ(kind.SmoothingLockSlot(), row.smoothingLock);
        EXPECT_EQ(kind.SettingsSet(), row.settingsSet);
        EXPECT_EQ(kind.MeasuresAtCalibrationTime(), row.calibrationTime);
        EXPECT_EQ(kind.AlwaysSmooths(), row.alwaysSmooths);
        EXPECT_EQ(kind.ToolFlags(AbsorbanceTransmittanceTab), row.absorbanceTools);
        EXPECT_EQ(kind.ToolFlags(Fluorescence405Tab), row.fluorescenceTools);
        EXPECT_EQ(kind.ToolFlags(Fluorescence500Tab), row.fluorescenceTools);
        EXPECT_EQ(kind.ToolFlags(NoTab), row.noTabTools);
        EXPECT_EQ(kind.ToolFlags(-1), row.noTabTools);
        EXPECT_EQ(kind.RecordsLightSources(), row.lightSources);
        EXPECT_TRUE(SameName(kind.LogName(), row.logName));
        EXPECT_EQ(kind.HorizontalAxis(), row.horizontal);
    }
}

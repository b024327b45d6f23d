// The four pages (Analyze Light, Analyze Solution, Concentration, Time) differ in what their runs
// record, which settings go with a run and which tools the panel shows. The controller sits below
// the page classes and the tool panels are built before a page exists, so those differences are
// written down here, one row per page, instead of being asked of the page number.
#pragma once

// The tools of a page's tools panel, one bit each, and the sets each page shows; these sets
// choose what a panel shows and what a document keeps.
struct PageToolFlags {
    // Top to bottom.
    enum ToolFlag {
        RunNameFlag = 0x001,
        AnalysisWavelengthFlag = 0x002,
        IntegrationTimeFlag = 0x004,
        ScansToAverageFlag = 0x008,
        SmoothingFlag = 0x010,
        SavitzkyGolayFlag = 0x020,
        SampleRateFlag = 0x080,
        BandwidthFlag = 0x100,
        LineFitFlag = 0x200,
        WavelengthCalibrationFlag = 0x400,
    };
    static constexpr int kLightPageFlags = RunNameFlag | IntegrationTimeFlag | ScansToAverageFlag |
                                           SavitzkyGolayFlag | WavelengthCalibrationFlag;
    static constexpr int kSolutionAbsorbanceFlags =
        RunNameFlag | AnalysisWavelengthFlag | ScansToAverageFlag | SavitzkyGolayFlag;
    static constexpr int kSolutionFluorescenceFlags =
        kSolutionAbsorbanceFlags | IntegrationTimeFlag;
    static constexpr int kTimeFlags = SampleRateFlag | BandwidthFlag | LineFitFlag;
};

class PageKind {
public:
    // The quantity along a page's graphs' horizontal axis; none for a number no page has.
    enum class Horizontal { None, Wavelength, Concentration, Time };

    // The row of a page type; unknown numbers (no page shown yet) get a row that records nothing.
    static const PageKind& Of(int pageType);

    // The page type of the row; -1 for unknown numbers.
    int Page() const { return m_page; }
    bool IsKnown() const { return m_page >= 0; }
    // Measures through the absorbance and fluorescence tabs; Analyze Light records the raw
    // intensity of a light source and has none.
    bool HasTabs() const { return m_hasTabs; }
    // The run type its new runs are given (`SpectrometerTypes::RunType`); -1 when unknown.
    int RunType() const { return m_runType; }
    // The numbered-name series its new runs are named from; nullptr where a run takes its name
    // from the solution run it belongs to, or the page is unknown.
    const char* RunNamespace() const { return m_runNamespace; }
    // Its runs are solution runs: the tab's spectrum, with a table of standards of their own.
    bool RecordsSolutionRuns() const { return m_recordsSolutionRuns; }
    // Its runs record values at the analysis wavelength over time, for the selected solution run.
    bool RecordsValues() const { return m_recordsValues; }
    // Readings are kept into the one concentration run of the selected solution run, which a
    // later press of Record resumes.
    bool RecordsIntoSolutionRun() const { return m_recordsIntoSolutionRun; }
    // Each run gets a concentration calculation from the selected solution run's standards.
    bool CalculatesConcentrations() const { return m_calculatesConcentrations; }
    // A new run keeps the spectrometer's acquisition settings (integration time, averaging,
    // smoothing and its lock).
    bool StoresAcquisitionSettings() const { return m_storesAcquisitionSettings; }
    // A new run keeps the bandwidth its values are averaged over.
    bool StoresBandwidth() const { return m_storesBandwidth; }
    // Which of the controller's smoothing locks the page's runs follow; -1 for none.
    int SmoothingLockSlot() const { return m_smoothingLockSlot; }
    // Which of the experiment's three settings sets it records with (1..3); 0 for none.
    int SettingsSet() const { return m_settingsSet; }
    // Its absorbance tab measures at the integration time the reference was taken at.
    bool MeasuresAtCalibrationTime() const { return m_measuresAtCalibrationTime; }
    // Its spectra are always smoothed: the Savitzky-Golay slider starts at a span, not at off.
    bool AlwaysSmooths() const { return m_alwaysSmooths; }
    // The tools its panel shows on a tab (`PageToolFlags` bits); 0 for a page without a panel.
    int ToolFlags(int tabType) const;
    // Its runs are the raw intensity spectra of a light source, with no solution run behind
    // them, measured with the white lamp off.
    bool RecordsLightSources() const { return m_recordsLightSources; }
    // The page's name in the recording log.
    const char* LogName() const { return m_logName; }
    Horizontal HorizontalAxis() const { return m_horizontal; }

private:
    int m_page;
    bool m_hasTabs;
    int m_runType;
    const char* m_runNamespace;
    bool m_recordsSolutionRuns;
    bool m_recordsValues;
    bool m_recordsIntoSolutionRun;
    bool m_calculatesConcentrations;
    bool m_storesAcquisitionSettings;
    bool m_storesBandwidth;
    int m_smoothingLockSlot;
    int m_settingsSet;
    bool m_measuresAtCalibrationTime;
    bool m_alwaysSmooths;
    int m_absorbanceToolFlags;
    int m_otherToolFlags;
    bool m_recordsLightSources;
    const char* m_logName;
    Horizontal m_horizontal;

    friend struct PageKindRows;
};

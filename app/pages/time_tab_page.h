// A tab of the "Time" page: absorbance (or fluorescence) of runs over time at the solution's
// analysis wavelength, turned into concentration with the solution's line, which can also be
// typed into the page tools.
#pragma once

#include "app/pages/tab_page.h"

#include <optional>

class TimeTabPage : public SpectrometerTabPage {
    Q_OBJECT

public:
    TimeTabPage(int tabType, QWidget* parent);
    // What this page's view does its own way.
    static const ViewProfile& ViewProfileOfPage();

    int GetDisplayToolsMask() override;
    void SavePageState(QDomElement& page) override;
    void LoadPageState(const QDomElement& page) override;
    void SetSelectedRun(ZData::ZRunNumber run) override;
    void ConcentrationCalculationAdded(const ZDataToken& token, ZData::ZRunNumber absorbanceRun,
                                       ZData::ZRunNumber solutionRun) override;
    void SlopeInterceptChanged(ZData::ZRunNumber solutionRun) override;
    void SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset) override;
    int WarningWithoutSolution() override;
    void Reset() override;

public slots:
    void SlotRequestMeasurementChange(IDataSelector* selector, ZDataToken& dataToken) override;
    void SlotStandardRunActivated(ZData::ZRunNumber runNumber);

protected:
    void BuildContent(int measurementType, int baseType) override;
    bool IsTimeSeries() const override { return true; }
    bool WatchesSelectorPair() const override;
    bool WatchesSelectorList() const override;
    void FollowSolutionRun() override;
    void SolutionRunReplaced() override;
    void SolutionRunLost(ZData::ZRunNumber run) override;
    void RecordingAdopted(bool reset) override;
    void KeepLineForComingSolution(double slope, double intercept) override;

private:
    struct Line {
        double slope;
        double intercept;
    };
    // The solution's line shown in the page tools; a line typed before the tab had a solution
    // becomes the line of the solution it takes, unless that one has a line of its own.
    void ShowSolutionLine();
    void HandComingLineTo(ZData::ZRunNumber run);

    // The entry of the main graph's measurement list that holds the concentration.
    int ConcentrationEntry() const;
    void FitRunsToAxes();

    std::optional<Line> m_comingLine;
};

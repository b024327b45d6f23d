// A tab of the "Analyze Solution" page: records the solution runs the other pages analyse. Its
// page tools follow the run chosen in the legend, and the analysis wavelength picked on the
// graph goes to them.
#pragma once

#include "app/pages/tab_page.h"

class SolutionTabPage : public SpectrometerTabPage {
    Q_OBJECT

public:
    SolutionTabPage(int tabType, QWidget* parent);
    // What this page's view does its own way.
    static const ViewProfile& ViewProfileOfPage();

    int GetDisplayToolsMask() override;
    void SavePageState(QDomElement& page) override;
    void LoadPageState(const QDomElement& page) override;
    bool IsAnalysisReady() override { return true; }
    bool GetSelectedRun(ZData::ZRunNumber& run) override;
    void OnDeactivated() override;
    void SetSelectedRun(ZData::ZRunNumber run) override;
    bool SolutionRunDeleted(ZData::ZRunNumber run) override;
    bool AnalysesSolutionRun() override { return false; }
    void SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset) override;

public slots:
    void SlotRequestMeasurementChange(IDataSelector* selector, ZDataToken& dataToken) override;

protected:
    void BuildContent(int measurementType, int baseType) override;
    bool WatchesSelectorPair() const override;
    void TakePendingSolutionRun(ZData::ZRunNumber run) override;

private:
    // A wavelength chosen before there was any solution is the first solution's, as the tools
    // showed it meanwhile.
    void GiveChosenWavelengthTo(ZData::ZRunNumber run);
};

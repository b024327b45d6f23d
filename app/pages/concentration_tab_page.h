// A tab of the "Concentration" page: the standards of a solution run and its unknowns in two
// tables, their absorbance (or fluorescence) against concentration on the main graph with the
// linear fit, and the run's spectra in the inset.
#pragma once

#include "app/pages/tab_page.h"

class ConcentrationTabPage : public SpectrometerTabPage {
    Q_OBJECT

public:
    ConcentrationTabPage(int tabType, QWidget* parent);
    // What this page's view does its own way.
    static const ViewProfile& ViewProfileOfPage();

    int GetDisplayToolsMask() override;
    void SavePageState(QDomElement& page) override;
    void LoadPageState(const QDomElement& page) override;
    bool GetCurrentRun(ZData::ZRunNumber& run) override;
    void SetSelectedRun(ZData::ZRunNumber run) override;
    void AssociateConcentrationRun(ZData::ZRunNumber concentrationRun,
                                   ZData::ZRunNumber solutionRun) override;
    bool GetExportColumns(int& exportKind, int& seriesPerRun,
                          QList<ExportColumn>* columns) override;
    QUuid GetAnalysisMeasurementId() override;
    int WarningWithoutSolution() override;
    bool FitReplacesTypedLine() override { return true; }
    bool PickedRunSetsToolButtons() override { return true; }

protected:
    void BuildContent(int measurementType, int baseType) override;
    void ShowAnalysisOnActivation() override;
    void BindSolutionRun(ZData::ZRunNumber run) override;
    void SolutionRunReplaced() override;
    void SolutionRunCleared() override;
    // Binds the concentration run and group of the analysed solution to the graphs; with force
    // even when the run is the one bound already.
    void SetConcentrationRun(ZData::ZRunNumber concentrationRun, int group, bool force);

private:
    // The run's linear fit drawn as remembered for it, and the fit button saying whether one is.
    void ShowRunFit(ZData::ZRunNumber concentrationRun);
};

// The page operations that only the solution, concentration and time analysis give a meaning:
// pages without that analysis inherit these answers (nothing done, false).
#pragma once

#include "app/core/page_interfaces.h"

class SpectrometerPageDefaults : public ISpectrometerPage {
public:
    bool SetGraphMeasurement(SpectrometerTypes::MeasurementType, int, const ZDataToken&) override
    {
        return false;
    }
    bool SetSelectorMeasurementList(int, int, const QVector<ZDataToken>&) override { return false; }
    bool GetSolutionRun(ZData::ZRunNumber&) override { return false; }
    void SetSolutionRun(ZData::ZRunNumber) override {}
    void SetPendingSolutionRun(ZData::ZRunNumber) override {}
    void TakeHandedSolutionRun() override {}
    bool SolutionRunDeleted(ZData::ZRunNumber) override { return false; }
    void SourceRunDeleted(ZData::ZRunNumber) override {}
    void AssociateConcentrationRun(ZData::ZRunNumber, ZData::ZRunNumber) override {}
    void ConcentrationRunDeleted(ZData::ZRunNumber) override {}
    void ConcentrationCalculationAdded(const ZDataToken&, ZData::ZRunNumber,
                                       ZData::ZRunNumber) override
    {
    }
    void SolutionRunWavelengthModified(ZData::ZRunNumber) override {}
    void SlopeInterceptChanged(ZData::ZRunNumber) override {}
    void SetFluorescenceTabsShown(bool) override {}
    void ResetAnalysisWavelength() override {}
    void SavePageTools(QDomElement&, int) override {}
    void LoadPageTools(const QDomElement&, int) override {}
    void SetSelectedRun(ZData::ZRunNumber) override {}
    void CreateCoordinateTool() override {}

protected:
    ~SpectrometerPageDefaults() = default;
};

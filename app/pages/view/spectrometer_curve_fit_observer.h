// Watches the calibration line of one run on the Concentration page: whenever the fit's slope
// or intercept changes it hands them to the controller and has the graph colour the unknown
// samples by the new line; when the standards give no line, the run's line from the fit goes.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "graph/framework/render/renderer_owner.h"
#include "graph/tools/curve_fit_display_item.h"

#include <QString>

class SpectrometerLineGraph;
class SpectrometerView;

class SpectrometerCurveFitObserver : public ICurveFitUser,
                                     public ICurveFitDisplayItemOwner,
                                     public ZData::IDataBundleOwner {
public:
    // The creator registers the observer with the fit (AttachTo).
    SpectrometerCurveFitObserver(int run, ICurveFitControls* controls, SpectrometerLineGraph* graph,
                                 SpectrometerView* view);
    ~SpectrometerCurveFitObserver() override;

    // Registers with the fit; with ownsFit the observer deletes the fit and its bundle.
    void AttachTo(ICurveFitControls* controls, bool ownsFit);

    int Run() const { return m_run; }
    ICurveFitControls* Controls() const { return m_controls; }
    bool OwnsFit() const { return m_ownsFit; }
    // The bundle the observer made for a fit of its own; null otherwise.
    void SetOwnBundle(ZData::IDataBundle* bundle) { m_ownBundle = bundle; }

    // ICurveFitUser
    void OnCurveFitUpdated() override;
    void OnCurveFitControlsDeleted() override { m_controls = nullptr; }
    void OnCurveFitExpressionChanged() override {}
    bool AnswerQuery(int) override { return false; }

    // ZData::IDataBundleOwner
    QString GetOwnerDescription() const override
    {
        return QStringLiteral("SpectrometerCurveFitObserver");
    }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return false; }
    // The fit of its own reads the standards' run: the absorbances of a run begun later (a
    // Time run of the same solution) are no standards.
    bool FollowsNewRun(qint32) const override { return false; }

private:
    void ShowRunLine();

    double m_lastSlope;
    double m_lastIntercept;
    int m_run;
    ICurveFitControls* m_controls;
    SpectrometerLineGraph* m_graph;
    SpectrometerView* m_view;
    bool m_ownsFit = false;
    ZData::IDataBundle* m_ownBundle = nullptr;
};

// The kind of data set a concentration run's kind code names (1 -> 6 ... 9 -> 4, else 5).
int ConcentrationKindToDataSetKind(int kindCode);

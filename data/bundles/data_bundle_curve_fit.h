// A curve fit as a bundle of its own, so that graphs draw a fitted curve with the renderers of
// measured data: it owns the fit worker, passes the worker's settings and results through, and
// reads its curve by evaluating the model. It has no inputs and no points of its own.
#pragma once

#include "data/bundles/data_bundle_base.h"

#include <memory>

class ZCurveFit;

class ZDataBundleCurveFit : public ZDataBundle, public ZData::IDataBundleCurveFit {
public:
    explicit ZDataBundleCurveFit(ZData::IDataBundleOwner* owner);
    ~ZDataBundleCurveFit() override;

    // The fit -----------------------------------------------------------------------------------
    void SetFittedBundle(ZData::IDataBundle2D* bundle) override;
    ZData::IDataBundle2D* GetFittedBundle() const override;
    QString GetFittedSourceName() const override;
    void SetFitFunction(ZData::IDataCurveFitFunction* model) override;
    ZData::IDataCurveFitFunction* GetFitFunction() const override;
    void SetParameters(const CurveFitParameters& parameters) override;
    void SetParametersWithStatus(const CurveFitParameters& parameters, std::int32_t status,
                                 double meanSquareError, double correlation) override;
    CurveFitParameters GetParameters() const override;
    bool GetSkipFlaggedPoints() const override;
    void SetSkipFlaggedPoints(bool skip) override;
    void SetCallLimit(std::int32_t limit) override;
    std::int32_t GetCallLimit() const override;
    std::int32_t GetFitStatus() const override;
    double GetMeanSquareError() const override;
    double GetCorrelation() const override;
    void StopFit() override;
    bool IsFitting() const override;
    void StartFit() override;
    ZData::IDataInfo* GetFittedDataObject() const override;
    // The worker's progress is raised as CurveFitProgress, a new curve as BundleDataChanged;
    // a report of a fit that was started again since is dropped, as its start's outcome is
    // still to come and whatever it would announce is the new fit's, not its own.
    void OnCurveFitProgress(ZData::ZCurveFitUpdateCallbackArgs& args) override;
    void OnCurveFitFinished(ZData::ZCurveFitUpdateCallbackArgs& args) override;

    // The curve: the model at x with the current parameters; 11 without a model, an empty value
    // where the model is not a finite number.
    int LookupDependentValue(const ZDataValue& x, ZDataValue& y) override;
    // Neither points nor selections of its own.
    int GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                  std::vector<ZDataValue>& y) override;
    int GetLastPoint(ZDataValue& x, ZDataValue& y) const;
    int TakeScopeSnapshot(QUuid& id, qint32 runIndex, const QString& namePattern);

    // Answers for a bundle without inputs.
    void GetInputStatsValues(ZDataStatsValues& values, int input) const override;
    int GetInputStatsRange(int input, ZDataValue& low, ZDataValue& high) const override;
    int GetAlignmentMode() const override { return 0; }
    void SetAlignmentMode(int) override {}
    int SetInputUnit(int input, int unit) override;
    void SetBurstMode(int) override {}
    int GetBurstMode() const override { return 0; }
    int GetBundleType() const override { return 4; }
    ZData::IDataBundle* GetDataBundle() override { return this; }

    ZCurveFit* GetWorker() const { return m_worker.get(); }

private:
    std::unique_ptr<ZCurveFit> m_worker;
};

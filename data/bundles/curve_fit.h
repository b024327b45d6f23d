// The curve-fit worker: fits one model to the usable points of a 2-D bundle on a thread of its
// own, keeps the fitted parameters with their standard errors, a status code, the mean square
// error and, for a straight line, the correlation; refits by itself when the bundle's data,
// selection or error options change, and hands its completions back to its owner's thread.
#pragma once

#include "data/bundles/curve_fit_function.h"
#include "data/bundles/curve_fit_guess.h"
#include "data/bundles/data_bundle.h"
#include "foundation/callbacks.h"
#include "foundation/events.h"
#include "platform/least_squares/least_squares.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <vector>

// Fit status codes: 0 to 11 are the minimiser's outcomes (LmOutcome); the worker also uses
// 0 for a solved closed-form line, 3 when no parameter was free and 10 when the points could
// not be read or the line had too few distinct points.
enum CurveFitStatus : std::int32_t {
    CurveFitSolved = 0,
    CurveFitNoFreeParameter = 3,
    CurveFitCallLimit = 5,
    CurveFitImproperInput = 10,
    CurveFitCancelled = 11,
    CurveFitRunning = 12,
};

// The minimiser is a private base: only the worker's own run may drive it, since the run owns the
// working copy of the parameters that its residuals write.
class ZCurveFit : public QThread, private lmmin, public ZEventHandlerHost {
public:
    // Points are read from the bundle in blocks of this many.
    static constexpr int BlockLength = 10000;
    // How long stopping waits for the thread before it says so and waits on.
    static constexpr unsigned long StopWaitMs = 5000;

    explicit ZCurveFit(ZData::IDataBundleCurveFit* owner);
    ~ZCurveFit() override;

    // Ten times the value cut down to its first significant digit (0.0345 gives 0.3, 345 gives
    // 3000, 0 gives 0): an error at least this large says nothing about the value. A value that
    // is not finite gives 0, which every error reaches.
    static double ErrorLimit(double value);

    void SetBundle(ZData::IDataBundle2D* bundle);
    ZData::IDataBundle2D* GetBundle() const { return m_bundle; }
    // Waits for a running fit to end first.
    void SetFunction(ZData::IDataCurveFitFunction* model);
    // Read on the thread that sets it.
    ZData::IDataCurveFitFunction* GetFunction() const { return m_model; }
    CurveFitParameters GetParameters() const;
    // Cancels and waits, then replaces both the parameters and the caller's given parameters.
    void SetParameters(const CurveFitParameters& parameters);
    // Cancels and waits, then restores a result without fitting: the figures too, since a run
    // the cancel cut short has left its own (an unknown error) and still announces its end.
    void SetParametersAndStatus(const CurveFitParameters& parameters, std::int32_t status,
                                double meanSquareError, double correlation);

    bool IsRunning() const { return m_running.load(); }
    // The number of the latest start, counted from 1; every report a run hands back carries its
    // own, so that the owner can tell the reports of a fit started again since.
    std::uint64_t GetRunNumber() const { return m_runNumber.load(); }
    // Asks a running fit to stop and returns at once.
    void Cancel() { m_running.store(false); }
    void Start();

    std::int32_t GetStatus() const;
    double GetMeanSquareError() const;
    double GetCorrelation() const;
    int GetPatience() const { return m_patience; }
    void SetPatience(int patience) { m_patience = patience; }
    bool GetSkipPreviewPoints() const { return m_skipPreviewPoints.load(); }
    void SetSkipPreviewPoints(bool skip) { m_skipPreviewPoints.store(skip); }

    // The worker's reactions to its bundle's events.
    void OnBundleDataChanged(ZData::IDataBundle& sender, ZData::ZBundleDataChangedEventArgs& args);
    void OnBundleDeleted(ZData::IDataBundle& sender, ZData::ZDataBundleDeletedEventArgs& args);
    void OnSelectionUpdated(ZData::IDataBundle& sender, ZData::ZSelectionUpdatedEventArgs& args);
    void OnSelectionAdded(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    void OnSelectionActivated(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    void OnSelectionDeactivated(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    void OnSelectionRemoved(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    void OnErrorOptionsChanged(ZData::IDataBundle& sender,
                               ZData::ZErrorOptionsChangedEventArgs& args);

protected:
    void run() override;

private:
    // What a run reads of the model and of the caller's parameters, taken once by Start: the
    // model and the caller may change both while the run goes on.
    struct RunPlan {
        ZData::IDataCurveFitFunction* model = nullptr;
        unsigned parameterCount = 0;
        bool isLine = false;
        bool closedForm = false;
        bool weighted = false;
        // Only the polynomial, the sine series and the user's formula can change how many
        // parameters they read while the run goes on; every other model reads a fixed number.
        bool countMayChange = true;
        // The start this run belongs to.
        std::uint64_t number = 0;
    };

    struct Statistics {
        double xMax = 0.0, yMax = 0.0, xMin = 0.0, yMin = 0.0;
        double meanX = 0.0, meanY = 0.0, midY = 0.0, sdX = 0.0;
    };

    void printout(int, const double*, int, const double*, int) override {}
    void evaluate(const double* parameters, int dataCount, double* residuals, int& stop) override;
    // False once the model's parameter count is no longer the one the run started with.
    bool ModelStillMatches() const;
    void StopAndWait();
    void Subscribe(ZData::IDataBundle2D* bundle);
    void Unsubscribe(ZData::IDataBundle2D* bundle);
    void UpdateLineFlags();
    bool UseSelection() const;
    bool ReadPoints();
    void FinishEarly(std::int32_t status);
    void ApplyInitialGuesses();
    void FitLine(std::int32_t& status, double& correlation);
    void FitLevenbergMarquardt(std::int32_t& status, int& evaluations);
    void ScaleAndCheckErrors(double sse, unsigned k, bool scale);
    void ReleasePoints();
    // The run's fit under the run lock; false when there was nothing to fit.
    bool Fit(int& evaluations);
    void DeliverProgress(int evaluations);
    void DeliverFinished();

    ZGuardedCallbackWithOutput<ZData::ZCurveFitUpdateCallbackArgs&> m_completion;
    ZGuardedCallbackWithOutput<ZData::ZCurveFitUpdateCallbackArgs&> m_finish;
    ZData::IDataBundleCurveFit* m_owner;
    ZData::IDataBundle2D* m_bundle = nullptr;
    ZData::IDataCurveFitFunction* m_model = nullptr;
    CurveFitParameters m_parameters;
    CurveFitParameters m_given;

    // Guards the status, mean square error and correlation. The running flag is atomic: the
    // run checks it after every model evaluation without a lock, and Cancel never waits.
    mutable QMutex m_stateLock;
    mutable QMutex m_parameterLock;
    QMutex m_runLock;

    // The usable points; touched by Start only while no run can read them.
    std::vector<double> m_x;
    std::vector<double> m_y;
    std::vector<double> m_sigma;
    double m_smallestSigma = 2.220446049250313e-16;
    std::uint32_t m_pointCount = 0;
    int m_patience = 10000;
    std::atomic<bool> m_running{false};
    // Set by Start on the owner's thread; read there and, without a queue, by the hand-back.
    std::atomic<std::uint64_t> m_runNumber{0};
    std::int32_t m_status = CurveFitRunning;
    double m_meanSquareError = 0.0;
    double m_correlation = 0.0;
    bool m_isLine = false;
    bool m_bothFree = false;
    // Set on the GUI thread while a run may read it.
    std::atomic<bool> m_skipPreviewPoints{false};
    Statistics m_stats;

    // The run's private copy of the parameters, published when the run ends, and the indices of
    // the free ones in the minimiser's order.
    RunPlan m_plan;
    CurveFitParameters m_work;
    std::vector<int> m_free;
};

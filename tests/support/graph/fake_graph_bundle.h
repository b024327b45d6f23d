// Bundles for graph tests. The two-input bundle holds points, tokens, units, sources, statistics,
// selections, error bars and a fitted function set by the test, answers nearest-point requests
// when told to, and raises the bundle's events on demand. The one-input bundle holds a last value.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "data/bundles/nearest_data_point.h"
#include "data/bundles/selection.h"
#include "tests/support/data/fake_bundle_inputs.h"

#include <QUuid>
#include <QVector>

#include <functional>
#include <utility>
#include <vector>

namespace TestSupport {

class FakeGraphBundle : public FakeBundleInputs<ZData::IDataBundleCurveFit> {
public:
    explicit FakeGraphBundle(ZData::IDataBundleOwner* owner = nullptr);
    ~FakeGraphBundle() override;

    void AddPoint(double x, double y);
    // count points: x = first + i * step, y = f(x).
    void AddPoints(int count, double first, double step, const std::function<double(double)>& f);

    QUuid GetBundleId() const override { return id; }
    int GetCount() const override { return int(xs.size()); }
    bool HasSelections() const override;
    int GetSelectionCount(int input) const override;
    void GetSelections(std::vector<ZSelection>& out, int input) const override;
    bool IsInputDateTimeSource(int input) const override;
    double GetInputErrorAt(int input, int, int side) const override;
    int GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                  std::vector<ZDataValue>& y) override;
    // 2, both values empty, beyond the points.
    int GetPoint(int index, ZDataValue& x, ZDataValue& y) const override;
    // Input 0 takes `naturalIndependent`.
    void ChooseIndependentInput() override { SetInputToken(0, naturalIndependent); }
    int GetInputDisplayRange(int input, ZDataValue& low, ZDataValue& high) const override;
    // The last adapter request of that type the input was given.
    bool GetInputAdapterOption(int input, qint32 adapterType,
                               AdapterChangeRequest& option) const override;
    double GetInputOffset(int input) const override;
    bool AreAllInputSourcesReady() const override { return inputsReady; }
    bool IsAnyInputLive() const override { return collecting; }
    bool ChangesWhileCollecting() const override { return changesWhileCollecting; }
    bool InputsWereReset() const override { return inputsReset; }
    void GetInputStatsValues(ZDataStatsValues& values, int input) const override;
    bool AreInputErrorBarsShown(int input) const override;
    void SetInputErrorBarsShown(int input, bool shown) override;
    std::int32_t GetInputErrorMode(int input) const override;
    void SetInputErrorMode(int input, std::int32_t mode) override;
    double GetInputErrorValue(int input, int side) const override;
    void SetInputErrorValue(int input, int side, double value) override;
    int LookupDependentValue(const ZDataValue& x, ZDataValue& y) override;
    bool IsXEvenlySpaced() const override { return evenlySpaced; }
    double GetXInterval() const override { return evenlySpaced ? xInterval : 0.0; }
    void StartNearestPointSearch(double x, double y, double xScale, double yScale,
                                 bool flag) override;
    // Interpolation requests are recorded; the test answers them with RaiseInterpolated.
    void RequestInterpolation(qint32 method, const ZDataValue& x, int input) override;
    bool IsFitting() const override { return fitting; }
    std::int32_t GetFitStatus() const override { return fitStatus; }
    // Selections: the scope, every pair handed over and every selection deleted are recorded.
    void SetSelectionScope(const QUuid& scope) override { selectionScope = scope; }
    QUuid GetSelectionScopeId() const override { return selectionScope; }
    void DeleteSelection(int input, const QUuid& selectionId) override;
    void CreateSelectionPair(int inputA, double beginA, double endA, ZSelection& selectionA,
                             int inputB, double beginB, double endB,
                             ZSelection& selectionB) override;
    void SetSelectionPair(int inputA, ZSelection& selectionA, int inputB, ZSelection& selectionB,
                          bool force) override;
    ZData::IDataInfo* GetInputDataSet(int input) const override;
    CurveFitParameters GetParameters() const override { return parameters; }
    void OnCurveFitProgress(ZData::ZCurveFitUpdateCallbackArgs&) override {}
    void OnCurveFitFinished(ZData::ZCurveFitUpdateCallbackArgs&) override {}

    // The bundle's events as the bundle would raise them: data changes with their record
    // reason, kind and change type (appended input data by default).
    void RaiseDataChanged(int firstIndex, int lastIndex, std::int32_t reason = 1,
                          std::int32_t kind = 1, std::int32_t changeType = 1);
    void RaiseDeleted();
    // The statistics of the input as they stand.
    void RaiseStats(int input);
    void RaiseNearestPoint(const ZData::ZFindNearestPointEventArgs& answer);
    // The interpolation worker's answer: the values at x.
    void RaiseInterpolated(double x, const QVector<double>& values);
    // Statistics of the input, complete, with minimum, maximum, mean and standard deviation.
    void SetStats(int input, double minimum, double maximum, double mean, double deviation);

    ZData::IDataBundleOwner* owner;
    QUuid id = QUuid::createUuid();
    std::vector<ZDataValue> xs, ys;
    // Inputs holding seconds since the epoch.
    bool dateTime[2] = {false, false};
    ZDataToken naturalIndependent;
    // Per input: whether it has a display range, and the range.
    bool hasDisplayRange[2] = {false, false};
    double displayLow[2] = {0.0, 0.0};
    double displayHigh[2] = {10.0, 10.0};
    bool inputsReady = true;
    bool collecting = false;
    bool changesWhileCollecting = false;
    bool inputsReset = false;
    bool evenlySpaced = false;
    double xInterval = 0.0;
    ZDataStatsValues stats[2];
    std::vector<ZSelection> selections[2];
    double offsets[2] = {0.0, 0.0};
    // Error bars per input: shown, mode, the value of each side (also every point's error).
    bool errorsShown[2] = {false, false};
    std::int32_t errorModes[2] = {0, 0};
    double errorValues[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    // The fitted function; none: LookupDependentValue answers 11.
    std::function<double(double)> function;
    bool fitting = false;
    // A solved fit unless the test says otherwise.
    std::int32_t fitStatus = 0;
    CurveFitParameters parameters;
    // Nearest-point requests: how many came and the last one; answerAtOnce raises `answer`
    // from inside the request.
    int nearestRequests = 0;
    double requestX = 0.0;
    double requestY = 0.0;
    double requestXScale = 0.0;
    double requestYScale = 0.0;
    bool answerAtOnce = false;
    ZData::ZFindNearestPointEventArgs answer;
    struct InterpolationRequest {
        qint32 method;
        double x;
        int input;
    };
    std::vector<InterpolationRequest> interpolationRequests;
    // Selections.
    struct SelectionPair {
        int inputA;
        ZSelection a;
        int inputB;
        ZSelection b;
        bool force;
    };
    QUuid selectionScope;
    std::vector<SelectionPair> appliedPairs;
    std::vector<SelectionPair> createdPairs;
    std::vector<std::pair<int, QUuid>> deletedSelections;
    // What GetInputDataSet answers for each input; null by default.
    ZData::IDataInfo* inputDataSets[2] = {nullptr, nullptr};
};

// A one-input bundle whose last value the test sets.
class FakeValueBundle : public FakeBundleInputs<ZData::IDataBundle1D> {
public:
    explicit FakeValueBundle(ZData::IDataBundleOwner* owner = nullptr);

    QUuid GetBundleId() const override { return id; }
    int GetCount() const override { return hasValue ? 1 : 0; }
    int GetValueCount() const override { return GetCount(); }
    // The one value, at index 0.
    int GetValues(int first, int& count, QVector<ZDataValue>& values) const override;
    int GetLastValueText(ZTextValue& text) const override;
    int GetLastValue(ZDataValue& value) const override;
    void SetInputOffsetAdapter(int, double) override {}
    void Reserved1D() override {}
    void CancelNearestPoint() override {}

    // The value changes, as the source's data flow announces it.
    void SetValue(double value);
    void RaiseDeleted();

    ZData::IDataBundleOwner* owner;
    QUuid id = QUuid::createUuid();
    bool hasValue = false;
    ZDataValue value;
};

} // namespace TestSupport

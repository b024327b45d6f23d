// A two-input bundle for graph tests: points, tokens, units, sources and date-time inputs set by
// the test, and the bundle's events raised on demand.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "tests/support/data/fake_bundle_inputs.h"

#include <QUuid>

#include <vector>

namespace TestSupport {

class FakeGraphBundle : public FakeBundleInputs<ZData::IDataBundle2D> {
public:
    explicit FakeGraphBundle(ZData::IDataBundleOwner* owner = nullptr);
    ~FakeGraphBundle() override;

    void AddPoint(double x, double y);

    QUuid GetBundleId() const override { return id; }
    int GetCount() const override { return int(xs.size()); }
    int GetInputCount() const override { return int(inputs.size()); }
    bool HasSelections() const override { return false; }
    int GetSelectionCount(int) const override { return 0; }
    void GetSelections(std::vector<ZSelection>& out, int) const override { out.clear(); }
    bool IsInputDateTimeSource(int input) const override;
    double GetInputTimeOffset(int) const override { return 0.0; }
    double GetInputErrorAt(int, int, int) const override { return 0.0; }
    int GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                  std::vector<ZDataValue>& y) override;
    // Input 0 takes `naturalIndependent`.
    void ChooseIndependentInput() override { SetInputToken(0, naturalIndependent); }
    int GetInputDisplayRange(int input, ZDataValue& low, ZDataValue& high) const override;
    // The last adapter request of that type the input was given.
    bool GetInputAdapterOption(int input, qint32 adapterType,
                               AdapterChangeRequest& option) const override;

    // The bundle's events as the bundle would raise them.
    void RaiseDataChanged(int firstIndex, int lastIndex,
                          std::int32_t kind = ZData::ZBundleDataChangedEventArgs::PointsChanged);
    void RaiseDeleted();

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
};

} // namespace TestSupport

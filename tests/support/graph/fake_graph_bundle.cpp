// The graph tests' bundle.
#include "tests/support/graph/fake_graph_bundle.h"

#include <algorithm>

namespace TestSupport {

FakeGraphBundle::FakeGraphBundle(ZData::IDataBundleOwner* bundleOwner) : owner(bundleOwner) {}

FakeGraphBundle::~FakeGraphBundle() = default;

void FakeGraphBundle::AddPoint(double x, double y)
{
    xs.emplace_back(x);
    ys.emplace_back(y);
}

bool FakeGraphBundle::IsInputDateTimeSource(int input) const
{
    return input >= 0 && input < 2 && dateTime[input];
}

int FakeGraphBundle::GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                               std::vector<ZDataValue>& y)
{
    x.clear();
    y.clear();
    if (first < 0 || count < 0)
        return 2;
    const int last = std::min(first + count, int(xs.size()));
    for (int i = first; i < last; ++i) {
        x.push_back(xs[i]);
        y.push_back(ys[i]);
    }
    count = int(x.size());
    return 0;
}

int FakeGraphBundle::GetInputDisplayRange(int input, ZDataValue& low, ZDataValue& high) const
{
    low.Clear();
    high.Clear();
    if (input < 0 || input > 1)
        return 6;
    if (!hasDisplayRange[input])
        return 8;
    low = ZDataValue(displayLow[input]);
    high = ZDataValue(displayHigh[input]);
    return 0;
}

bool FakeGraphBundle::GetInputAdapterOption(int input, qint32 adapterType,
                                            AdapterChangeRequest& option) const
{
    if (input < 0 || input >= int(inputs.size()))
        return false;
    const std::vector<AdapterChangeRequest>& adapters = inputs[size_t(input)].adapters;
    for (auto it = adapters.rbegin(); it != adapters.rend(); ++it) {
        if (it->adapterType == adapterType) {
            option = *it;
            return true;
        }
    }
    return false;
}

void FakeGraphBundle::RaiseDataChanged(int firstIndex, int lastIndex, std::int32_t kind)
{
    ZData::ZBundleDataChangedEventArgs args;
    args.FirstIndex = firstIndex;
    args.LastIndex = lastIndex;
    args.ChangeKind = kind;
    BundleDataChanged.Raise(*this, args);
}

void FakeGraphBundle::RaiseDeleted()
{
    ZData::ZDataBundleDeletedEventArgs args;
    args.Bundle = this;
    DataBundleDeleted.Raise(*this, args);
}

} // namespace TestSupport

// The graph tests' bundles.
#include "tests/support/graph/fake_graph_bundle.h"

#include "foundation/text_value.h"

#include "data/bundles/interpolation.h"
#include "data/repository/data_interfaces.h"

#include <algorithm>
#include <cmath>

namespace TestSupport {

namespace {

bool ValidInput(int input)
{
    return input == 0 || input == 1;
}

} // namespace

FakeGraphBundle::FakeGraphBundle(ZData::IDataBundleOwner* bundleOwner) : owner(bundleOwner)
{
    stats[0].inputIndex = 0;
    stats[1].inputIndex = 1;
}

FakeGraphBundle::~FakeGraphBundle() = default;

void FakeGraphBundle::DeleteSelection(int input, const QUuid& selectionId)
{
    deletedSelections.emplace_back(input, selectionId);
}

void FakeGraphBundle::CreateSelectionPair(int inputA, double beginA, double endA,
                                          ZSelection& selectionA, int inputB, double beginB,
                                          double endB, ZSelection& selectionB)
{
    selectionA = ZSelection(QUuid::createUuid(), ZDataToken());
    selectionA.SetValueRange(ZDataValue(beginA), ZDataValue(endA));
    selectionB = ZSelection(QUuid::createUuid(), ZDataToken());
    selectionB.SetValueRange(ZDataValue(beginB), ZDataValue(endB));
    createdPairs.push_back({inputA, selectionA, inputB, selectionB, false});
}

void FakeGraphBundle::SetSelectionPair(int inputA, ZSelection& selectionA, int inputB,
                                       ZSelection& selectionB, bool force)
{
    appliedPairs.push_back({inputA, selectionA, inputB, selectionB, force});
}

ZData::IDataInfo* FakeGraphBundle::GetInputDataSet(int input) const
{
    return input == 0 || input == 1 ? inputDataSets[input] : nullptr;
}

void FakeGraphBundle::AddPoint(double x, double y)
{
    xs.emplace_back(x);
    ys.emplace_back(y);
}

void FakeGraphBundle::AddPoints(int count, double first, double step,
                                const std::function<double(double)>& f)
{
    xs.reserve(xs.size() + size_t(count));
    ys.reserve(ys.size() + size_t(count));
    for (int i = 0; i < count; ++i) {
        const double x = first + i * step;
        AddPoint(x, f(x));
    }
}

bool FakeGraphBundle::HasSelections() const
{
    return !selections[0].empty() || !selections[1].empty();
}

int FakeGraphBundle::GetSelectionCount(int input) const
{
    return ValidInput(input) ? int(selections[input].size()) : 0;
}

void FakeGraphBundle::GetSelections(std::vector<ZSelection>& out, int input) const
{
    out.clear();
    if (ValidInput(input))
        out = selections[input];
}

bool FakeGraphBundle::IsInputDateTimeSource(int input) const
{
    return ValidInput(input) && dateTime[input];
}

double FakeGraphBundle::GetInputErrorAt(int input, int, int side) const
{
    return ValidInput(input) && (side == 0 || side == 1) ? errorValues[input][side] : 0.0;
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
        x.push_back(xs[size_t(i)]);
        y.push_back(ys[size_t(i)]);
    }
    count = int(x.size());
    return 0;
}

int FakeGraphBundle::GetInputDisplayRange(int input, ZDataValue& low, ZDataValue& high) const
{
    low.Clear();
    high.Clear();
    if (!ValidInput(input))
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

double FakeGraphBundle::GetInputOffset(int input) const
{
    return ValidInput(input) ? offsets[input] : 0.0;
}

void FakeGraphBundle::GetInputStatsValues(ZDataStatsValues& values, int input) const
{
    if (ValidInput(input)) {
        values = stats[input];
        return;
    }
    values = ZDataStatsValues();
    values.inputIndex = input;
}

bool FakeGraphBundle::AreInputErrorBarsShown(int input) const
{
    return ValidInput(input) && errorsShown[input];
}

void FakeGraphBundle::SetInputErrorBarsShown(int input, bool shown)
{
    if (ValidInput(input))
        errorsShown[input] = shown;
}

std::int32_t FakeGraphBundle::GetInputErrorMode(int input) const
{
    return ValidInput(input) ? errorModes[input] : 0;
}

void FakeGraphBundle::SetInputErrorMode(int input, std::int32_t mode)
{
    if (ValidInput(input))
        errorModes[input] = mode;
}

double FakeGraphBundle::GetInputErrorValue(int input, int side) const
{
    return GetInputErrorAt(input, 0, side);
}

void FakeGraphBundle::SetInputErrorValue(int input, int side, double value)
{
    if (ValidInput(input) && (side == 0 || side == 1))
        errorValues[input][side] = value;
}

int FakeGraphBundle::LookupDependentValue(const ZDataValue& x, ZDataValue& y)
{
    y.Clear();
    if (!function)
        return 11;
    const double value = function(x.ToDouble());
    if (!std::isnan(value))
        y = ZDataValue(value);
    return 0;
}

int FakeGraphBundle::GetPoint(int index, ZDataValue& x, ZDataValue& y) const
{
    if (index < 0 || size_t(index) >= xs.size() || size_t(index) >= ys.size()) {
        x.Clear();
        y.Clear();
        return 2;
    }
    x = xs[size_t(index)];
    y = ys[size_t(index)];
    return 0;
}

void FakeGraphBundle::StartNearestPointSearch(double x, double y, double xScale, double yScale,
                                              bool)
{
    ++nearestRequests;
    requestX = x;
    requestY = y;
    requestXScale = xScale;
    requestYScale = yScale;
    if (answerAtOnce)
        RaiseNearestPoint(answer);
}

void FakeGraphBundle::RaiseDataChanged(int firstIndex, int lastIndex, std::int32_t reason,
                                       std::int32_t kind, std::int32_t changeType)
{
    ZData::ZBundleDataChangedEventArgs args;
    args.FirstIndex = firstIndex;
    args.LastIndex = lastIndex;
    args.ChangeKind = changeType;
    args.RecordKind = kind;
    args.RecordReason = reason;
    BundleDataChanged.Raise(*this, args);
}

void FakeGraphBundle::RaiseDeleted()
{
    ZData::ZDataBundleDeletedEventArgs args;
    args.Bundle = this;
    DataBundleDeleted.Raise(*this, args);
}

void FakeGraphBundle::RaiseStats(int input)
{
    ZData::ZDataStatsEventArgs args;
    GetInputStatsValues(args.values, input);
    InputDataStats.Raise(*this, args);
}

void FakeGraphBundle::RequestInterpolation(qint32 method, const ZDataValue& x, int input)
{
    interpolationRequests.push_back({method, x.ToDouble(), input});
}

void FakeGraphBundle::RaiseInterpolated(double x, const QVector<double>& values)
{
    ZData::ZInterpolatedValuesResultArgs args;
    args.method = 1;
    args.x = ZDataValue(x);
    for (double value : values)
        args.values.append(ZDataValue(value));
    InterpolatedValuesResult.Raise(*this, args);
}

void FakeGraphBundle::RaiseNearestPoint(const ZData::ZFindNearestPointEventArgs& found)
{
    ZData::ZFindNearestPointEventArgs args = found;
    FindNearestPoint.Raise(*this, args);
}

void FakeGraphBundle::SetStats(int input, double minimum, double maximum, double mean,
                               double deviation)
{
    if (!ValidInput(input))
        return;
    ZDataStatsValues& values = stats[input];
    values.complete = true;
    values.inputIndex = input;
    values.values[0] = ZPhysicalQuantity(minimum, 0);
    values.values[1] = ZPhysicalQuantity(maximum, 0);
    values.values[2] = ZPhysicalQuantity(mean, 0);
    values.values[3] = ZPhysicalQuantity(deviation, 0);
}

FakeValueBundle::FakeValueBundle(ZData::IDataBundleOwner* bundleOwner) : owner(bundleOwner)
{
    inputs.resize(1);
}

int FakeValueBundle::GetLastValue(ZDataValue& last) const
{
    last.Clear();
    if (!hasValue)
        return 8;
    last = value;
    return 0;
}

int FakeValueBundle::GetValues(int first, int& count, QVector<ZDataValue>& values) const
{
    values.clear();
    if (first != 0 || !hasValue) {
        count = 0;
        return 2;
    }
    count = 1;
    values.append(value);
    return 0;
}

int FakeValueBundle::GetLastValueText(ZTextValue& text) const
{
    text.Clear();
    if (!hasValue)
        return 8;
    text.FromNumber(value);
    return 0;
}

void FakeValueBundle::SetValue(double number)
{
    value = ZDataValue(number);
    hasValue = true;
    ZData::ZBundleDataChangedEventArgs args;
    BundleDataChanged.Raise(*this, args);
}

void FakeValueBundle::RaiseDeleted()
{
    ZData::ZDataBundleDeletedEventArgs args;
    args.Bundle = this;
    DataBundleDeleted.Raise(*this, args);
}

} // namespace TestSupport

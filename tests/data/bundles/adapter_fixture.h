// Shared by the tests of the transforming, smoothing, frame and preview adapters and of the
// interpolation: a data set read through its source adapter with the adapter under test linked
// below, and a pass-through adapter that counts what it is asked and can hold a read at a gate.
#pragma once

#include "data/bundles/data_adapter.h"
#include "data/bundles/data_set_adapter.h"
#include "data/repository/data_set.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/worker_sync.h"

#include <atomic>
#include <memory>
#include <vector>

namespace AdapterTest {

using ChangeRecorder = TestSupport::EventRecorder<ZData::IDataRead*, ZData::ZDataChangedEventArgs&>;
using NoticeRecorder = TestSupport::EventRecorder<ZData::IDataRead*>;

// Passes everything on; counts block reads and the rows they ask for, and with a gate holds
// every block read at it until the test opens it.
class CountingAdapter : public ZDataAdapter {
public:
    explicit CountingAdapter(quint32 rank) : ZDataAdapter(rank) {}

    qint32 GetAdapterType() const override { return QuickCalcAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override { FillPlainToken(token); }
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }

    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override
    {
        ++blockReads;
        rowsAsked += count;
        if (gate)
            gate->Pass();
        return ZDataAdapter::GetValues(first, count, values);
    }

    mutable std::atomic<int> blockReads{0};
    mutable std::atomic<quint64> rowsAsked{0};
    TestSupport::ThreadGate* gate = nullptr;
};

// A set with x = 0, 1, 2, ... (or the given xs) read through a data-set adapter.
class AdapterFixture : public DataSetTest::DataSetFixture {
protected:
    void MakeSource(const std::vector<double>& ys)
    {
        std::vector<double> xs;
        for (std::size_t i = 0; i < ys.size(); ++i)
            xs.push_back(double(i));
        MakeSource(xs, ys);
    }
    void MakeSource(const std::vector<double>& xs, const std::vector<double>& ys)
    {
        set = MakeSet(xs, ys);
        source = std::make_unique<ZDataSetAdapter>(set.get());
    }
    ZData::IDataEdit& Edit() { return *set; }

    std::unique_ptr<ZDataSet> set;
    std::unique_ptr<ZDataSetAdapter> source;
};

inline std::vector<double> ValuesOf(const QVector<ZDataValue>& values)
{
    std::vector<double> numbers;
    for (const ZDataValue& v : values)
        numbers.push_back(v.ToDouble());
    return numbers;
}

} // namespace AdapterTest

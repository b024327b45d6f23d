// The calculated measurement's private records, shared by its source files: the compute state of
// one computed data set, the saved edits of its sets, and the input bundle as the worker reads it.
#pragma once

#include "data/bundles/data_bundle_nd.h"
#include "data/bundles/data_input.h"
#include "data/measurements/calculation_measurement.h"
#include "data/repository/data_set_transaction_records.h"

#include <algorithm>
#include <atomic>

class ZDataRepository;

// Shared by the calculated measurement's source files: the data-set flags it asks with, the
// repository in force, and a source as a calculated measurement (null for any other source).
constexpr qint32 kCalcOrdinarySets = 0x1;
constexpr qint32 kCalcAllSets = 13;
ZDataRepository* CalcRepository();
ZCalculationMeasurement* AsCalcMeasurement(ZData::IDataSource* source);

// The input bundle as the calculation thread reads it: column = bundle input, row = bundle row.
class ZCalculationMeasurement::BundleInputs : public ICalculationInputs {
public:
    explicit BundleInputs(ZDataBundlenD* bundle) : m_bundle(bundle) {}

    int ReadValue(int column, int row, ZDataValue& value) override
    {
        return m_bundle->GetInputValue(column, row, value);
    }
    int RowCount(const QUuid&) override { return m_rows; }
    void BeginRange() override { m_rows = CountRows(); }
    // Creating thread, whenever it requests a computation: the bundle's own count, which is
    // that thread's alone, for the passes over inputs that are all single values.
    void TakeBundleCount() { m_bundleRows.store(m_bundle->GetCount(), std::memory_order_relaxed); }
    // The rows every input holds, each count read under its input's own lock.
    int CountRows() const
    {
        qint64 rows = -1;
        for (int i = 0; i < m_bundle->GetInputCount(); ++i) {
            const ZDataInput* input = m_bundle->GetInputAt(i);
            if (!input || m_bundle->IsInputSingleValue(i))
                continue;
            const qint64 count = input->GetCount();
            rows = rows < 0 ? count : std::min(rows, count);
        }
        return rows < 0 ? m_bundleRows.load(std::memory_order_relaxed) : int(rows);
    }
    bool HasActiveInput() const override
    {
        for (int i = 0; i < m_bundle->GetInputCount(); ++i) {
            if (m_bundle->IsInputLive(i) || m_bundle->IsInputReplaying(i))
                return true;
        }
        return false;
    }

private:
    ZDataBundlenD* m_bundle;
    // Rows of the range being evaluated; rows removed meanwhile read as empty, and their
    // deletion follows as a request of its own.
    int m_rows = 0;
    std::atomic<int> m_bundleRows{0};
};

struct ZCalculationMeasurement::DataSetComputeState {
    // Owned through the repository, which deletes it on release.
    ZDataBundlenD* bundle = nullptr;
    std::unique_ptr<BundleInputs> inputs;
    std::unique_ptr<ZCalculationThread> thread;
    qint32 independentKind = 1;
    double samplePeriod = 0.0;
};

struct ZCalculationMeasurement::SavedState {
    // Sets deleted when the state was saved, restored on undo.
    QList<QUuid> deletedSets;
    std::map<QUuid, std::unique_ptr<ZDataSetTransactionHolder>> transactions;
};

// Shared by the calculated-measurement tests: the real repository with the real bundle and
// measurement classes, the message queue of the test's thread, input measurements with runs or
// numbered sets, and a scripted expression over them (y = scale * input 0 + the other inputs).
#pragma once

#include "data/bundles/bundle_classes.h"
#include "data/measurements/calculation_measurement.h"
#include "data/measurements/measurement_classes.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "tests/support/data/plain_measurement.h"
#include "tests/support/data/test_units.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"
#include "tests/support/working_folder.h"

#include <atomic>
#include <vector>

namespace CalculationTest {

// An input of any source type and collectability.
class InputMeasurement : public TestSupport::PlainMeasurement {
public:
    InputMeasurement(qint32 type, bool collectable) : m_type(type), m_collectable(collectable) {}
    ~InputMeasurement() override
    {
        // The sets were built with this object as their owner, so they go here, while it is still
        // an InputMeasurement. In the base destructor the overrides below would no longer be
        // reached.
        SetDeferring(false);
        DeleteAllDataSets();
    }
    qint32 GetSourceType() const override { return m_type; }
    bool IsCollectable() const override { return m_collectable; }

    // A set of the group and number holding the values (x = row).
    ZDataSet* AddSet(qint32 group, qint32 number, const std::vector<double>& values,
                     const QUuid& id = QUuid::createUuid())
    {
        // The constructor takes the number before the group, the reverse of this method's own
        // parameters. Both are plain integers, so a swap would compile and put the set under the
        // wrong pair.
        auto set = std::make_unique<ZDataSet>(
            id, number, group, false, 2, ZStorageFactory::CreateIndexCache(),
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 16, 1e-9), this);
        // The pointer is read before the move, which leaves the unique_ptr empty. Callers get it
        // as a view: the measurement owns the set.
        ZDataSet* added = set.get();
        AddDataSet(std::move(set));
        // The values follow once the set belongs to the measurement, so a bound calculation meets
        // an empty set first and then an append.
        Append(*added, values);
        return added;
    }
    static void Append(ZDataSet& set, const std::vector<double>& values)
    {
        // An empty list makes no append call at all, which lets a test begin a run over a set
        // without rows.
        if (values.empty())
            return;
        QVector<ZDataValue> xs;
        QVector<ZDataValue> ys;
        for (double v : values) {
            // The count does not change until AppendValues below, so the size of xs supplies the
            // step within the block. Appending two values to a set of 12 rows gives x = 12 and 13.
            xs.append(ZDataValue(double(set.GetCount() + quint32(xs.size()))));
            ys.append(ZDataValue(v));
        }
        set.AppendValues(xs, ys, true);
    }

private:
    qint32 m_type;
    bool m_collectable;
};

// y = scale * column 0 (+ each further column); x = the row. Flags as the test sets them.
class ScriptedExpression : public ZCalculationSupport::ICalculationExpression {
public:
    int EvaluateAt(ZDataValue x, ZDataValue& y) override
    {
        // Works from x alone and reads no input. With scale 2, x = 3 gives 6, the value a model
        // evaluated directly shows at row 3.
        y = ZDataValue(scale * x.number);
        return 1;
    }
    bool GetImmediateValue(bool&, ZDataValue&) override { return false; }
    bool SuggestFormatter(ZNumberFormatter&) override { return false; }
    bool IsDataBound() const override { return true; }
    bool IsValid(bool) const override { return valid; }
    bool GetModelRangeFlags(bool& first, bool& second) override
    {
        first = modelFirst;
        second = false;
        return model;
    }
    // Shares its flag with HasAllRunQualifiers, so a test cannot make the two answers differ.
    bool HasRunQualifier() const override { return allRunQualifiers; }
    bool ReadsSensorData() const override { return readsSensors; }
    bool HasAllRunQualifiers() const override { return allRunQualifiers; }
    bool GetModelRange(bool& byIncrement, double& begin, double& end, double& increment,
                       int& steps) override
    {
        // The grid is filled in whatever the answer is; rangeAnswer only decides whether the
        // caller is told to use it. Ten steps from 0 to 10 make 11 points.
        byIncrement = false;
        begin = 0.0;
        end = 10.0;
        increment = 0.0;
        steps = 10;
        return rangeAnswer;
    }
    int ResultClass() const override { return 10; }
    void CopyInputs(std::vector<ZCalculationSupport::ZCalculationInput>& list) const override
    {
        list = inputs;
    }
    void SetInputColumns(const std::vector<ZCalculationSupport::ZCalculationInput>& list) override
    {
        // Takes over the columns alone, up to the shorter of the two lists; source and data set
        // ids stay as the test set them.
        for (std::size_t i = 0; i < list.size() && i < inputs.size(); ++i)
            inputs[i].column = list[i].column;
    }
    int ValueAtIndex(const QUuid&, int row, ZCalculationSupport::ICalculationInputReader* reader,
                     bool, ZCalculationSupport::ZCalculationValuePair& values) override
    {
        // Counted ahead of the checks, so refused calls count too. The counter is atomic because
        // worker threads evaluate here.
        ++evaluations;
        if (!reader || row < 0 || row >= reader->RowCount(QUuid()))
            return 4;
        double y = 0.0;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            ZDataValue v;
            // One unreadable or invalid input voids the row, and values is left untouched. The
            // result is 1 here, 4 for a missing reader or a row out of range, and 0 for a computed
            // row.
            if (reader->ReadValue(inputs[i].column, row, v) != 0 || !v.IsValid())
                return 1;
            const double number = v.number;
            // The scale applies to the first input only: with scale 2, inputs of 3 and 30 give 6 +
            // 30 = 36.
            y += i == 0 ? scale * number : number;
        }
        values = {ZDataValue(double(row)), ZDataValue(y)};
        return 0;
    }

    void AddInput(const QUuid& source)
    {
        ZCalculationSupport::ZCalculationInput input;
        input.sourceId = source;
        inputs.push_back(input);
    }

    std::vector<ZCalculationSupport::ZCalculationInput> inputs;
    double scale = 2.0;
    bool valid = true;
    bool model = false;
    bool modelFirst = false;
    bool rangeAnswer = false;
    bool allRunQualifiers = false;
    bool readsSensors = false;
    std::atomic<int> evaluations{0};
};

// Gives each test a fresh repository with the classes registered, and takes both down again
// afterwards. Sources belong to the repository, expressions to the fixture.
class CalculationFixture : public TestSupport::WorkingFolderTest {
protected:
    CalculationFixture()
    {
        TestUnits::Install();
        RegisterDataBundleClasses();
        RegisterMeasurementClasses();
        // The inputs here stand in for the user-entered and configurable classes.
        for (const qint32 type : {1001, 1011})
            ZDataMakers::RegisterSourceClass<InputMeasurement>(
                type, [type](const ZSourceRecipe&) -> std::unique_ptr<ZDataSource> {
                    return std::make_unique<InputMeasurement>(type, false);
                });
        ZDataRepository::Initialize();
        repository = ZDataRepository::Instance();
    }
    ~CalculationFixture() override
    {
        // Runs in the destructor body, before any member is destroyed, so the queue and the
        // expressions still exist while the sources and their threads go.
        ZDataRepository::Shutdown();
        UnregisterMeasurementClasses();
        UnregisterDataBundleClasses();
    }

    InputMeasurement* AddInput(qint32 type, bool collectable, const QString& name = "A")
    {
        auto* input = new InputMeasurement(type, collectable);
        input->SetLongName(name);
        return repository->AddDataSource(input) ? input : nullptr;
    }
    ZCalculationMeasurement* AddCalculation()
    {
        auto* face = repository->CreateCalculationMeasurement(QStringLiteral("y"));
        auto* calculation = dynamic_cast<ZCalculationMeasurement*>(face);
        repository->AddDataSource(face);
        return calculation;
    }
    static std::vector<double> Values(const ZDataSet* set)
    {
        // A null set reads as an empty list, the same as a set without rows, so Holds(nullptr, {})
        // is true. Tests use that for a set that must be gone.
        std::vector<double> values;
        for (quint32 i = 0; set && i < set->GetCount(); ++i) {
            ZDataValue value;
            set->GetValue(i, value);
            const double number = value.number;
            values.push_back(number);
        }
        return values;
    }
    static std::vector<double> Scaled(const std::vector<double>& values, double scale)
    {
        std::vector<double> out;
        for (double v : values)
            out.push_back(scale * v);
        return out;
    }
    // Waits until the set holds the expected values.
    static bool Holds(const ZDataSet* set, const std::vector<double>& expected)
    {
        // Compares for exact equality, which works because the tests use small whole numbers. It
        // proves that the values were reached, not that they stay.
        return TestSupport::WaitUntil([&] { return Values(set) == expected; });
    }

    // Expressions outlive the repository, as the calculator's outlive its sources.
    template <class T>
    T& Make()
    {
        // The vector holds pointers, so its growth moves those and leaves the expressions in
        // place; references handed out earlier stay valid.
        expressions.push_back(std::make_unique<T>());
        return static_cast<T&>(*expressions.back());
    }

    std::vector<std::unique_ptr<ZCalculationSupport::ICalculationExpression>> expressions;
    TestSupport::CurrentThreadQueue queue;
    ZDataRepository* repository = nullptr;
};

} // namespace CalculationTest

// Macro equations as a sensor's datasheet or its own memory may carry them: the text is parsed,
// bound to the measurements 0-9 of a test sensor and evaluated over a few samples whose inputs
// are valid or not as the input says. Promises: no operation tree deeper than the cap, and an
// evaluation that fails leaves the point as it was.
//
// Input: the equation text (UTF-8), "\n@@@@\n", then the sample script: a byte for the number of
// samples (up to 8), the block's sample period, then per sample its time, a 16-bit validity
// mask of measurements 0-9 and their ten values; a set bit 15 of the mask resets the equation
// first.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "hardware/macros/macro_equation.h"
#include "hardware/macros/macro_operations.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"

#include <QDomDocument>

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kInputs = 10;
constexpr int kEquationId = 10;

std::unique_ptr<VarnicSensor> TestSensor(const QString& equation)
{
    QDomDocument document;
    QDomElement sensorElement = document.createElement(QStringLiteral("Sensor"));
    sensorElement.setAttribute(QStringLiteral("ID"), 500);
    document.appendChild(sensorElement);
    for (int id = 0; id <= kEquationId; ++id) {
        QDomElement measurement = document.createElement(QStringLiteral("Measurement"));
        measurement.setAttribute(QStringLiteral("ID"), id);
        if (id == kEquationId) {
            measurement.setAttribute(QStringLiteral("Equation"), equation);
        } else {
            measurement.setAttribute(QStringLiteral("Type"), QStringLiteral("RawDigital"));
            measurement.setAttribute(QStringLiteral("DataSize"), 8);
        }
        sensorElement.appendChild(measurement);
    }
    auto sensor = std::make_unique<VarnicSensor>();
    sensor->LoadDatasheet(sensorElement);
    return sensor;
}

// Levels of the tree, counted without recursion.
int TreeHeight(const VarnicMacroOperation* root)
{
    int tallest = 0;
    std::vector<std::pair<const VarnicMacroOperation*, int>> pending{{root, 1}};
    while (!pending.empty()) {
        const auto [operation, level] = pending.back();
        pending.pop_back();
        tallest = std::max(tallest, level);
        for (const auto& child : operation->children) {
            if (child)
                pending.emplace_back(child.get(), level + 1);
        }
    }
    return tallest;
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    const QList<QByteArray> parts = SplitInput(data, size, QByteArrayLiteral("\n@@@@\n"), 2);
    const QString equation = QString::fromUtf8(parts.value(0));
    if (equation.isEmpty())
        return 0;
    std::unique_ptr<VarnicSensor> sensor = TestSensor(equation);
    VarnicMeasurementMacro* macro = sensor->FindMeasurementById(kEquationId)->GetMacro();
    VarnicMacroCalc* calc = macro->equation.get();
    if (!calc || !calc->root)
        return 0;
    FUZZ_CHECK(TreeHeight(calc->root.get()) <= EquationParser::MaxDepth);

    const QByteArray script = parts.value(1);
    FuzzInput input(script);
    const int samples = input.Byte() % 9;
    MacroContext().samplePeriod = input.Number();
    calc->Reset();
    for (int sample = 0; sample < samples; ++sample) {
        const double time = input.Number();
        const std::uint16_t mask = input.U16();
        if (mask & 0x8000)
            calc->Reset();
        for (int id = 0; id < kInputs; ++id) {
            VarnicMeasurementMacro* inputMacro = sensor->FindMeasurementById(id)->GetMacro();
            inputMacro->valid = (mask >> id) & 1;
            inputMacro->x = time;
            inputMacro->y = input.Number();
        }
        double x = time;
        double y = macro->y;
        const double xBefore = x;
        const double yBefore = y;
        if (!calc->Evaluate(x, y))
            FUZZ_CHECK(SameBits(x, xBefore) && SameBits(y, yBefore));
    }
    MacroContext().samplePeriod = 0.0;
    return 0;
}

// Building a measurement's macro from its datasheet element: the class by "Type" (and
// "DataSize" for raw fields), then inputs, parameters and limits.
#include "hardware/macros/computed_macros.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/macros/raw_macros.h"
#include "hardware/macros/timer_test_engine.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"

#include <QDebug>
#include <QDomElement>
#include <QStringList>

#include <memory>

namespace {

// Turns one datasheet element into a macro along one of two paths. An element with equation or
// timer-test text becomes a plain VarnicMeasurementMacro with those attached, and its type is not
// looked at. Otherwise ByType picks a class from the type text, Make pairs the new object with a
// data size and kind, and Create copies both onto the macro before reading the lists. Parameters
// have to be stored before the temperature ranges are configured, because that step works from
// them. The result leaves as a raw pointer that nothing here keeps.
struct Built {
    std::unique_ptr<VarnicMeasurementMacro> macro;
    int dataSize = 0;
    int kind = VarnicMeasurementMacro::KindOther;
};

// T has to derive from VarnicMeasurementMacro for the pointer to convert. The extra arguments go
// to its constructor; size and kind are just recorded here and reach the macro in Create.
template <typename T, typename... Args>
Built Make(int dataSize, int kind, Args&&... args)
{
    Built built;
    built.macro = std::make_unique<T>(std::forward<Args>(args)...);
    built.dataSize = dataSize;
    built.kind = kind;
    return built;
}

QString Attribute(const QDomElement& element, const char* name)
{
    return element.attribute(QLatin1String(name));
}

// Empty pieces are dropped, so "1,,2" gives two entries and the 2 moves up to position 1. A
// missing attribute gives an empty list.
QStringList ListAttribute(const QDomElement& element, const char* name)
{
    return Attribute(element, name).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// 0 stands for no measurement or no sensor, and matches none of the ids ByType compares with.
int SensorIdOf(const VarnicMeasurement* measurement)
{
    const VarnicSensor* sensor = measurement ? measurement->GetVarnicSensor() : nullptr;
    return sensor ? sensor->GetId() : 0;
}

// A size with no class, including the 0 of a missing "DataSize", still gets a macro, which keeps
// the raw-analog kind and the size as read.
Built RawAnalog(int size)
{
    using Macro = VarnicMeasurementMacro;
    switch (size) {
    case 1:
        return Make<VarnicMacroRawAnalog1>(size, Macro::KindRawAnalog);
    case 2:
        return Make<VarnicMacroRawAnalog2>(size, Macro::KindRawAnalog);
    case 4:
        return Make<VarnicMacroRawAnalog4>(size, Macro::KindRawAnalog);
    default:
        return Make<VarnicMacroNone>(size, Macro::KindRawAnalog);
    }
}

Built RawDigital(int size, bool twosComplement)
{
    using Macro = VarnicMeasurementMacro;
    switch (size) {
    // Unlike the analog case, size 0 has a class of its own here. A missing or non-numeric
    // "DataSize" also lands on it.
    case 0:
        return Make<VarnicMacroRawDigital0>(size, Macro::KindRawDigital);
    case 1:
        return Make<VarnicMacroRawDigital1>(size, Macro::KindRawDigital);
    case 2:
        // The two's-complement flag is consulted for two-byte fields alone; the other sizes ignore
        // it.
        if (twosComplement)
            return Make<VarnicMacroRaw2sComp2>(size, Macro::KindRawDigital);
        return Make<VarnicMacroRawDigital2>(size, Macro::KindRawDigital);
    case 4:
        return Make<VarnicMacroRawDigital4>(size, Macro::KindRawDigital);
    case 5:
        // A single-precision float in a four-byte field.
        return Make<VarnicMacroRawFloat4>(4, Macro::KindRawDigital);
    case 8:
        return Make<VarnicMacroRawFloat8>(size, Macro::KindRawDigital);
    default:
        return Make<VarnicMacroNone>(size, Macro::KindRawDigital);
    }
}

// Type names are matched exactly, case included, so "rate" is not "Rate". Each path goes through
// Make, so the macro in the result is not null.
Built ByType(const QString& type, const QDomElement& element, int visible,
             const VarnicMeasurement* measurement)
{
    using Macro = VarnicMeasurementMacro;
    const int sensorId = SensorIdOf(measurement);

    if (type == QLatin1String("Direct"))
        return Make<VarnicMacroDirect4>(4, Macro::KindDirect);
    if (type == QLatin1String("RawAnalog"))
        return RawAnalog(Attribute(element, "DataSize").toInt());
    if (type == QLatin1String("RawDigital"))
        return RawDigital(Attribute(element, "DataSize").toInt(),
                          Attribute(element, "TwosComp").toInt() != 0);
    if (type == QLatin1String("UserCal") || type == QLatin1String("FactoryCal")) {
        const bool factory = type == QLatin1String("FactoryCal");
        Built built =
            Make<VarnicMacroSimpleCal>(0, factory ? Macro::KindFactoryCal : Macro::KindUserCal);
        // A static_cast is enough because the statement above built exactly this class.
        auto* cal = static_cast<VarnicMacroSimpleCal*>(built.macro.get());
        cal->factory = factory;
        if (!factory) {
            const QStringList flags = ListAttribute(element, "CalFlags");
            // The flags are taken as a set of four or not at all: three or five entries leave
            // calFlags as constructed. Since empty pieces are dropped, "1,,0,1" counts as three.
            if (flags.size() == 4) {
                for (int i = 0; i < 4; ++i)
                    cal->calFlags[std::size_t(i)] = flags[i].toInt() != 0;
            }
            // This depends on the sensor id, so the measurement must already be tied to its sensor
            // when the macro is created; otherwise the id is 0 and the flag is false.
            cal->lagMode = sensorId == 207 || sensorId == 21013;
        }
        return built;
    }
    if (type == QLatin1String("Rate"))
        return Make<VarnicMacroRate>(0, Macro::KindOther);
    if (type == QLatin1String("USoundPos"))
        return Make<VarnicMacroUSoundPos>(0, Macro::KindOther);
    if (type == QLatin1String("RotaryPos")) {
        Built built = Make<VarnicMacroRotaryPos>(0, Macro::KindOther);
        // This list has 2050 in addition to the two ids of the calibration case, so the two tests
        // cannot be merged.
        static_cast<VarnicMacroRotaryPos*>(built.macro.get())->skipZero =
            sensorId == 207 || sensorId == 21013 || sensorId == 2050;
        return built;
    }
    if (type == QLatin1String("Derivative")) {
        // "Visible" defaults to 1, so this is reached by an explicit 0 or by text that is not a
        // number.
        if (visible == 0)
            return Make<VarnicMacroNone>(0, Macro::KindOther);
        // A case-sensitive substring test: "Angular Acceleration" sets the flag, and a missing
        // "MeasType" leaves it false.
        const bool second = Attribute(element, "MeasType").contains(QLatin1String("Acceleration"));
        return Make<VarnicMacroDerivative>(0, Macro::KindOther, second);
    }
    if (type == QLatin1String("Absorbance"))
        return Make<VarnicMacroAbsorbance>(0, Macro::KindOther);
    if (type == QLatin1String("LinearConv"))
        return Make<VarnicMacroLinearConv>(0, Macro::KindOther);
    if (type == QLatin1String("Temperature"))
        return Make<VarnicMacroTemperature>(0, Macro::KindOther);
    if (type == QLatin1String("QJTemperature"))
        return Make<VarnicMacroQJTemperature>(0, Macro::KindOther);
    if (type == QLatin1String("Period"))
        return Make<VarnicMacroPeriod>(0, Macro::KindOther);
    if (type == QLatin1String("TwoInputCombo"))
        return Make<VarnicMacro2InCombo>(0, Macro::KindCombination);
    if (type == QLatin1String("TwoInputVector"))
        return Make<VarnicMacro2InVector>(0, Macro::KindCombination);
    if (type == QLatin1String("ThreeInputVector"))
        return Make<VarnicMacro3InVector>(0, Macro::KindCombination);
    if (type == QLatin1String("CustomTimer"))
        return Make<VarnicMacroCustomTimer>(0, Macro::KindOther);
    if (type == QLatin1String("Select"))
        return Make<VarnicMacroSelect>(0, Macro::KindOther);
    if (type == QLatin1String("Constant")) {
        Built built = Make<VarnicMacroConstant>(0, Macro::KindOther);
        // The value goes straight into y, the field that equation references read.
        built.macro->y = Attribute(element, "Value").toDouble();
        return built;
    }
    qDebug().noquote() << QStringLiteral("Unrecognized measurement type '%1'").arg(type);
    return Make<VarnicMacroNone>(0, Macro::KindOther);
}

} // namespace

// Does not return null. An element with no type, equation or timer test gets the macro for
// unrecognized types and a log line.
VarnicMeasurementMacro* VarnicMeasurementMacro::Create(const QDomElement& element,
                                                       VarnicMeasurement* measurement)
{
    const QString type = Attribute(element, "Type");
    const QString equation = Attribute(element, "Equation");
    const QString visibleText = element.attribute(QStringLiteral("Visible"), QStringLiteral("1"));
    const int visible = visibleText.toInt();
    const QString timerTest = Attribute(element, "TimerTest");

    if (!equation.isEmpty() || !timerTest.isEmpty()) {
        // Inputs come from the equation's references; "Inputs", "Params" and "Limits" are not
        // read for such macros.
        auto* macro = new VarnicMeasurementMacro;
        // The measurement is set before either attach call, so that whatever they call can already
        // reach it. Both may be attached to one macro.
        macro->measurement = measurement;
        if (!equation.isEmpty())
            macro->AttachEquation(equation);
        if (!timerTest.isEmpty())
            macro->AttachTimerTest(timerTest);
        return macro;
    }

    Built built = ByType(type, element, visible, measurement);
    // Ownership leaves the Built here, so an early exit added below would have to return or delete
    // the macro.
    VarnicMeasurementMacro* macro = built.macro.release();
    macro->kind = built.kind;
    macro->dataSize = built.dataSize;
    macro->measurement = measurement;
    // A type may already hold a timer test when constructed; that test has its own measurement
    // pointer, which must be filled in too.
    if (macro->timerTest)
        macro->timerTest->measurement = measurement;

    // Ids keep their listed order. An entry that is not a number becomes 0 instead of being
    // dropped.
    for (const QString& entry : ListAttribute(element, "Inputs"))
        macro->inputIds.append(entry.toInt());

    const QStringList params = ListAttribute(element, "Params");
    // Parameters the list does not reach keep their constructed values.
    for (int i = 0; i < params.size() && i < MaxParams; ++i)
        macro->params[std::size_t(i)] = params[i].toDouble();
    if (params.size() > MaxParams)
        qDebug().noquote() << QStringLiteral("Measurement %1: %2 of %3 macro parameters ignored")
                                  .arg(Attribute(element, "ID"))
                                  .arg(params.size() - MaxParams)
                                  .arg(params.size());

    const QStringList limits = ListAttribute(element, "Limits");
    // A single value sets no limits at all, and entries after the second are ignored.
    if (limits.size() >= 2) {
        macro->hasLimits = true;
        macro->minLimit = limits[0].toDouble();
        macro->maxLimit = limits[1].toDouble();
    }

    // Has to follow the parameter loop. A refusal is logged, but the macro is still returned.
    auto* temperature = dynamic_cast<VarnicMacroTemperature*>(macro);
    if (temperature && !temperature->ConfigureRanges())
        qDebug().noquote() << QStringLiteral("Measurement %1: full-scale voltage %2 refused")
                                  .arg(Attribute(element, "ID"))
                                  .arg(temperature->params[0]);
    return macro;
}

// The single-value sources: which values are taken and announced, values set and read in other
// units, the symbol handed out on first use, the saved form, and the immediate calculation that
// follows its expression.
#include "data/measurements/single_value_sources.h"

#include "data/repository/calculation_expression.h"
#include "tests/support/data/fake_repository.h"
#include "tests/support/data/test_units.h"
#include "tests/support/event_recorder.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cmath>

using TestSupport::EventRecorder;

namespace {

using ValueRecorder =
    EventRecorder<ZData::ISingleValueDataSource*, ZData::ZSingleValueChangedEventArgs&>;

// An expression whose single value the test moves.
class SingleValueExpression : public ZCalculationSupport::ICalculationExpression {
public:
    int EvaluateAt(ZDataValue, ZDataValue&) override { return 0; }
    // Reports success even when the value is empty or NaN, and leaves the flag as the caller
    // passed it. The tests rely on this to hand a calculation an expression that has no usable
    // number.
    bool GetImmediateValue(bool&, ZDataValue& out) override
    {
        out = value;
        return true;
    }
    bool IsDataBound() const override { return false; }
    bool SuggestFormatter(ZNumberFormatter& formatter) override
    {
        formatter.SetFixedDecimals(4);
        return true;
    }
    void MoveTo(double x) { MoveTo(ZDataValue(x)); }
    // The old value is copied first and the new one stored before the event is raised, so a
    // handler that calls GetImmediateValue sees the same value as in args.newValue.
    void MoveTo(const ZDataValue& to)
    {
        ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs args;
        args.oldValue = value;
        value = to;
        args.newValue = value;
        ImmediateValueChanged.Raise(this, args);
    }

    // Open to the tests, which set it directly when the value should change without an event.
    ZDataValue value{2.5};
};

// For places where a number is expected. Where a value may be empty, the tests call GetValue
// themselves and ask IsEmpty.
double ValueOf(const ZData::ISingleValueDataSource& source)
{
    ZDataValue value;
    source.GetValue(value);
    return value.ToDouble();
}

} // namespace

TEST(SingleValueSources, OnlyANewUsableNumberIsTakenAndAnnounced)
{
    ZExperimentalConstant constant(QUuid::createUuid(), true);
    ValueRecorder changes(constant.ValueChanged);
    EventRecorder<ZData::IDataSource*, ZData::ZErrorChangedEventArgs&> errors(
        constant.ErrorChanged);

    ZDataValue imaginary;
    imaginary.header = ZDataValue::KindImaginary;
    imaginary.number = 1.0;
    // In order: not a number, a number of imaginary kind, a header that makes 3.0 unusable, and no
    // value at all. SetValue answers NoError to each of them, so a caller cannot tell from the
    // result that the value was refused; only the missing event shows it.
    const ZDataValue refused[] = {ZDataValue(std::nan("")), imaginary,
                                  ZDataValue(0x10000000u, 3.0), ZDataValue()};
    for (const ZDataValue& value : refused)
        EXPECT_EQ(constant.SetValue(value), ZData::NoError);
    EXPECT_EQ(changes.Count(), 0) << "NaN, imaginary, unusable, empty";

    // An empty value holds no number: 0 is a new one.
    constant.SetValue(ZDataValue(0.0));
    // The old value is still empty here, which also proves that none of the refused values was
    // stored.
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_TRUE(changes.Last().args.oldValue.IsEmpty());
    EXPECT_EQ(ValueOf(constant), 0.0);
    constant.SetValue(ZDataValue(0.0));
    EXPECT_EQ(changes.Count(), 1);

    // Two calls, one event: the count goes from 1 to 2, because the second call brings the value
    // already held.
    constant.SetValue(ZDataValue(9.81));
    constant.SetValue(ZDataValue(9.81));
    ASSERT_EQ(changes.Count(), 2);
    EXPECT_EQ(changes.Last().args.oldValue.ToDouble(), 0.0);
    EXPECT_EQ(changes.Last().args.newValue.ToDouble(), 9.81);
    // Both ends of the default display range are the value itself, so the range has no width.
    EXPECT_EQ(constant.GetDefaultMinimumDisplayValue(), 9.81);
    EXPECT_EQ(constant.GetDefaultMaximumDisplayValue(), 9.81);
    EXPECT_EQ(constant.GetDefaultAccuracy(), 0.0);
    constant.SetDefaultAccuracy(0.5);
    EXPECT_EQ(errors.Count(), 0) << "a constant never announces accuracy";
    EXPECT_TRUE(constant.IsEditableSource());
    // Whether a constant can be edited follows the second constructor argument.
    EXPECT_FALSE(ZExperimentalConstant(QUuid::createUuid(), false).IsEditableSource());
}

TEST(SingleValueSources, ValuesAreSetAndReadInAnyUnitOfTheBaseUnitsGroup)
{
    TestUnits::Install();
    ZExperimentalConstant constant(QUuid::createUuid(), true);
    // Celsius becomes the base unit, in which GetValue answers. The Fahrenheit set next is the
    // display unit and leaves the stored number alone.
    constant.SetGenericTypeAndUnitDirect(34, TestUnits::Celsius, true, false, 0);
    constant.SetUnit(TestUnits::Fahrenheit);

    // Converted on the way in: (212 - 32) * 5 / 9 = 100 in the base unit.
    EXPECT_EQ(constant.SetValueInUnit(ZDataValue(212.0), TestUnits::Fahrenheit), ZData::NoError);
    EXPECT_NEAR(ValueOf(constant), 100.0, 1e-9);
    EXPECT_EQ(constant.SetValueInUnit(ZDataValue(5.0), TestUnits::Seconds),
              ZData::InvalidOperation);
    EXPECT_NEAR(ValueOf(constant), 100.0, 1e-9) << "a unit that does not convert changes nothing";

    ZDataValue read;
    EXPECT_EQ(constant.GetValueInUnit(read, TestUnits::Kelvin), ZData::NoError);
    EXPECT_NEAR(read.ToDouble(), 373.15, 1e-9);
    // A failed read still writes to its output: it holds the value in the base unit, 100, and no
    // longer the 373.15 of the read before. A caller has to look at the result before using the
    // number.
    EXPECT_EQ(constant.GetValueInUnit(read, TestUnits::Seconds), ZData::InvalidOperation);
    EXPECT_NEAR(read.ToDouble(), 100.0, 1e-9);

    // The display unit is Fahrenheit, so 32 is stored as 0 and reads back as 32.
    constant.SetValueInDisplayUnit(ZDataValue(32.0));
    EXPECT_NEAR(ValueOf(constant), 0.0, 1e-9);
    constant.GetValueInDisplayUnit(read);
    EXPECT_NEAR(read.ToDouble(), 32.0, 1e-9);

    // Unlike SetGenericTypeAndUnitDirect above, this call does not replace the base unit of a
    // constant.
    constant.SetGenericTypeAndUnit(35, TestUnits::Seconds, true, 0);
    EXPECT_EQ(constant.GetBaseUnit(), TestUnits::Celsius) << "a constant keeps its unit";
}

TEST(SingleValueSources, TheSymbolIsHandedOutOnFirstUseAndAnnouncedWhenItChanges)
{
    ZExperimentalConstant first(QUuid::createUuid(), true);
    ZExperimentalConstant second(QUuid::createUuid(), true);
    EXPECT_NE(first.GetSymbol(), second.GetSymbol());
    // A second call gives the same symbol again, so asking does not use up another one.
    EXPECT_EQ(first.GetSymbol(), first.GetSymbol());

    EventRecorder<ZData::ISingleValueDataSource*, ZData::ZDataSymbolChangedEventArgs&> symbols(
        first.SymbolChanged);
    first.SetSymbol(first.GetSymbol());
    EXPECT_EQ(symbols.Count(), 0);
    // A copy is changed, so the source knows nothing of the new colour until SetSymbol compares it
    // with the symbol held and announces the difference.
    ZDataSymbol red = first.GetSymbol();
    red.SetColor(0xFFFF0000u);
    first.SetSymbol(red);
    ASSERT_EQ(symbols.Count(), 1);
    EXPECT_EQ(symbols.Last().args.newSymbol.Color(), 0xFFFF0000u);
}

TEST(SingleValueSources, AConstantReadsBackWhatItSaved)
{
    ZExperimentalConstant constant(QUuid::createUuid(), true);
    constant.SetConstantType(3);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    constant.Save(element);
    // No value was ever set, yet "0" is written. The empty state is therefore not kept by a save:
    // the loaded constant holds a real 0.
    EXPECT_EQ(element.attribute(QStringLiteral("Value")), QStringLiteral("0"));
    EXPECT_FALSE(element.firstChildElement(QStringLiteral("DataSymbol")).isNull());
    EXPECT_EQ(element.attribute(QStringLiteral("IsUserDefined")), QStringLiteral("TRUE"));

    // Built without identifier or flag, so what is checked below can only have come from the
    // element. The recorder is attached before the load to catch any event it raises.
    ZExperimentalConstant loaded;
    ValueRecorder changes(loaded.ValueChanged);
    loaded.Load(element);
    ZDataValue value;
    loaded.GetValue(value);
    EXPECT_EQ(value.Kind(), ZDataValue::KindReal);
    EXPECT_EQ(value.ToDouble(), 0.0);
    EXPECT_EQ(changes.Count(), 0) << "loading sets the value without an announcement";
    EXPECT_TRUE(loaded.IsUserDefined());
    EXPECT_EQ(loaded.GetConstantType(), 3);
    EXPECT_EQ(loaded.GetEUID(), constant.GetEUID());
}

TEST(SingleValueSources, AnImmediateCalculationFollowsItsExpressionOnly)
{
    ZImmediateCalculation calculation(QUuid::createUuid());
    EventRecorder<ZData::ICommonCalculationSource*> assigned(calculation.ExpressionAssigned);
    EventRecorder<ZData::IImmediateCalculation*> calculationAssigned(
        calculation.CalculationAssigned);
    EXPECT_EQ(calculation.SetValue(ZDataValue(1.0)), ZData::DataIsReadOnly);
    EXPECT_EQ(calculation.SetValueInUnit(ZDataValue(1.0), 0), ZData::DataIsReadOnly);

    SingleValueExpression expression;
    // The value and the suggested number format are taken over at once, without waiting for the
    // expression to raise its event.
    calculation.SetExpression(&expression);
    EXPECT_EQ(ValueOf(calculation), 2.5);
    EXPECT_EQ(calculation.GetNumberFormatter().GetFixedDecimals(), 4);
    EXPECT_EQ(assigned.Count(), 1);
    EXPECT_EQ(calculationAssigned.Count(), 1);

    expression.MoveTo(7.0);
    EXPECT_EQ(ValueOf(calculation), 7.0);

    // An expression whose value is none (NaN, empty or imaginary) leaves the calculation none,
    // announced; a value brings it back.
    ValueRecorder changes(calculation.ValueChanged);
    ZDataValue imaginary;
    imaginary.header = ZDataValue::KindImaginary;
    imaginary.number = 1.0;
    for (const ZDataValue& none : {ZDataValue(std::nan("")), ZDataValue(), imaginary}) {
        // Every round starts from 7.0, so the old value is known. The count is read after this
        // step, so it does not matter whether the step itself raised an event.
        expression.MoveTo(7.0);
        const int before = changes.Count();
        expression.MoveTo(none);
        ZDataValue held;
        calculation.GetValue(held);
        EXPECT_TRUE(held.IsEmpty());
        ASSERT_EQ(changes.Count(), before + 1);
        EXPECT_EQ(changes.Last().args.oldValue.ToDouble(), 7.0);
        EXPECT_TRUE(changes.Last().args.newValue.IsEmpty());
    }
    expression.MoveTo(0.0);
    EXPECT_EQ(ValueOf(calculation), 0.0);

    // Given an expression: a value that is no number empties it, an empty one (the expression
    // was not evaluated yet) leaves the value held.
    SingleValueExpression unevaluated;
    // Set directly, without an event, so the calculation can learn of it only through
    // SetExpression. The 0.0 it holds from the step before must stay.
    unevaluated.value = ZDataValue();
    calculation.SetExpression(&unevaluated);
    EXPECT_EQ(ValueOf(calculation), 0.0);
    SingleValueExpression undefined;
    undefined.value = ZDataValue(std::nan(""));
    calculation.SetExpression(&undefined);
    ZDataValue held;
    calculation.GetValue(held);
    EXPECT_TRUE(held.IsEmpty());

    calculation.SetExpression(&expression);
    expression.MoveTo(7.0);
    EXPECT_EQ(ValueOf(calculation), 7.0);
    // Taking the expression away must also end the subscription to its event. The handler count of
    // 0 further down covers both times this expression was assigned, so replacing it by another
    // one has to unsubscribe as well.
    calculation.SetExpression(nullptr);
    expression.MoveTo(8.0);
    EXPECT_EQ(ValueOf(calculation), 7.0) << "without an expression the last value stays";
    EXPECT_EQ(expression.ImmediateValueChanged.Count(), 0u);
    EXPECT_TRUE(calculation.IsDerived());
}

TEST(SingleValueSources, ATypeChangeNamesTheSourceThatTakesThePlace)
{
    // Declared first so that it outlives both sources. The calculation is not handed the
    // repository, yet it finds the replacement as soon as that is inserted here.
    TestSupport::FakeRepository repository;
    ZImmediateCalculation calculation(QUuid::createUuid());
    ZExperimentalConstant replacement(QUuid::createUuid(), true);
    EventRecorder<ZData::IDataSource*, ZData::ZDataSourceTypeChangingArgs&> changing(
        calculation.DataSourceTypeChanging);

    // The identifier is not in the repository yet, so the result is null and nothing is announced.
    // Listeners hear of a type change only when there is a source to take the place.
    EXPECT_EQ(calculation.AnnounceTypeChange(replacement.GetEUID(), 1007), nullptr);
    EXPECT_EQ(changing.Count(), 0);
    repository.sources.insert(replacement.GetEUID(), &replacement);
    EXPECT_EQ(calculation.AnnounceTypeChange(replacement.GetEUID(), 1007), &replacement);
    ASSERT_EQ(changing.Count(), 1);
    EXPECT_EQ(changing.Last().args.newType, 1007);
    EXPECT_EQ(changing.Last().args.replacement.EUID(), replacement.GetEUID());
}

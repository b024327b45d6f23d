// The bundle's answers about one input: reads, what lies behind it, units and texts, number
// formats, statistics, offsets, error bars and adapters; the adapter factory and the diagnostic
// tree.
#include "data/bundles/data_bundle_base.h"

#include "data/bundles/data_input.h"
#include "data/bundles/offset_adapter.h"
#include "data/bundles/quick_calc_adapter.h"
#include "data/bundles/preview_adapters.h"
#include "data/bundles/smooth_adapter.h"
#include "data/bundles/unit_converter_adapter.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_source.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/data_source_types.h"
#include "foundation/data_symbol.h"
#include "foundation/text_value.h"
#include "foundation/unit_codes.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Stands for a unit that is looked up by no table: UnitText and GetInputUnitName take its name
// from the data source, since the text belongs to that source. It differs from unit -1, for which
// GetInputUnitName gives no text at all.
constexpr qint32 kCustomUnitCode = 0x8000;
// The user-entered and snapshot measurements hold data that no recording changes.
bool IsStaticType(qint32 type)
{
    return type == DataSourceType::UserEnteredData || type == DataSourceType::SnapshotMeasurement;
}

} // namespace

// Reads
// --------------------------------------------------------------------------------------------

int ZDataBundle::GetInputValueText(int index, int point, ZTextValue& text) const
{
    // The text is cleared for a bad index, so a caller that reuses one ZTextValue in a loop does
    // not go on showing the previous point's text. Otherwise the input's own code is passed on
    // unchanged.
    const ZDataInput* input = InputAt(index);
    if (!input) {
        text.Clear();
        return ZData::InputIndexInvalid;
    }
    return int(input->GetValueText(quint32(point), text));
}

int ZDataBundle::GetInputValue(int index, int point, ZDataValue& value) const
{
    const ZDataInput* input = InputAt(index);
    if (!input) {
        value.Clear();
        return ZData::InputIndexInvalid;
    }
    return int(input->GetValue(quint32(point), value));
}

// The count works both ways: on entry it is the number of values wanted, on return the number the
// input reports. Callers must read it again after the call and not rely on the number they asked
// for.
int ZDataBundle::GetInputValues(int index, int first, int& count, QVector<ZDataValue>& values) const
{
    const ZDataInput* input = InputAt(index);
    if (!input) {
        count = 0;
        values.resize(0);
        return ZData::InputIndexInvalid;
    }
    // Clamped before the cast, because a negative int would turn into a huge unsigned number: -1
    // asks for 0 values here, not for 4294967295.
    quint32 n = quint32(std::max(count, 0));
    const quint32 code = input->GetValues(quint32(first), n, values);
    count = int(n);
    return int(code);
}

// The input fills a QVector, so the values are read into one and copied. The assignment replaces
// the old contents and size of the caller's vector; for a bad index GetInputValues leaves the
// block empty, and the vector ends up empty too.
int ZDataBundle::GetInputValuesBlock(int index, int first, int& count,
                                     std::vector<ZDataValue>& values) const
{
    QVector<ZDataValue> block;
    const int code = GetInputValues(index, first, count, block);
    values.assign(block.cbegin(), block.cend());
    return code;
}

int ZDataBundle::GetCount() const
{
    // In burst mode 1 the answer is the first input's own count at this moment, and m_count is not
    // consulted. A bundle without inputs then has 0 points.
    if (m_burstMode == 1)
        return m_inputs.empty() ? 0 : int(m_inputs.front()->GetCount());
    return m_count;
}

int ZDataBundle::GetInputPointCount(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input ? int(input->GetCount()) : 0;
}

bool ZDataBundle::AreAllInputSourcesReady() const
{
    // With no inputs this is true, in line with IsInputSourceReady, which also calls a missing
    // input ready.
    return std::all_of(m_inputs.begin(), m_inputs.end(),
                       [](const auto& input) { return input->IsSourceReady(); });
}

bool ZDataBundle::IsAnyInputLive() const
{
    return std::any_of(m_inputs.begin(), m_inputs.end(),
                       [](const auto& input) { return IsInputLive(input.get()); });
}

bool ZDataBundle::IsAnyInputReplaying() const
{
    // A frozen input does not count, even if its data set is still limited by a replay. The null
    // test has to come before IsReplayLimited, since an input may have no data set.
    return std::any_of(m_inputs.begin(), m_inputs.end(), [](const auto& input) {
        return !input->IsFrozen() && input->GetDataSet() && input->GetDataSet()->IsReplayLimited();
    });
}

// What lies behind an input --------------------------------------------------------------------

bool ZDataBundle::IsInputUnbound(int index) const
{
    const ZDataInput* input = InputAt(index);
    return !input || !input->GetSource();
}

bool ZDataBundle::IsInputSourceReady(int index) const
{
    const ZDataInput* input = InputAt(index);
    // An index without an input counts as ready, unlike most yes/no answers here, which give false
    // for it. There is no source to wait for.
    return !input || input->IsSourceReady();
}

bool ZDataBundle::IsInputSourceLive(int index) const
{
    const ZDataInput* input = InputAt(index);
    // The source alone decides: whether the input is frozen plays no part here, though
    // IsAnyInputReplaying does look at that.
    return input && input->GetSource() && input->GetSource()->IsCollectable();
}

bool ZDataBundle::InputHasSource(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input && input->GetSource();
}

bool ZDataBundle::IsInputConnected(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input && input->IsConnected();
}

bool ZDataBundle::IsInputSourceStatic(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input && input->GetSource() && IsStaticType(input->GetSource()->GetSourceType());
}

bool ZDataBundle::IsInputMonotonic(int index) const
{
    const ZDataInput* input = InputAt(index);
    // False does not prove that the values fall somewhere: a missing or unconnected input, one
    // with reference storage and one without a data set all give false as well. Only true can be
    // built on.
    return input && input->IsConnected() && !input->HasReferenceStorage() && input->GetDataSet() &&
           input->GetDataSet()->IsDependentIncreasing();
}

bool ZDataBundle::IsInputSingleValue(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input && input->GetSource() &&
           IsSingleValueSourceType(input->GetSource()->GetSourceType());
}

bool ZDataBundle::IsInputNotMeasurement(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input &&
           (!input->GetSource() || IsMeasurementSourceType(input->GetSource()->GetSourceType()));
}

// 0 covers both a missing input and an input without a source. The typed getters below lean on
// this to leave out their own null tests.
int ZDataBundle::GetInputSourceType(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input && input->GetSource() ? input->GetSource()->GetSourceType() : 0;
}

ZData::ISensorMeasurement* ZDataBundle::GetInputSensorMeasurement(int index) const
{
    if (GetInputSourceType(index) != DataSourceType::SensorMeasurement)
        return nullptr;
    // The type test above doubles as the null test, as a missing input or source gives type 0. An
    // override of GetInputSourceType must therefore not report this type for an index that InputAt
    // does not know. The cast still gives null if the source lacks the interface.
    return dynamic_cast<ZData::ISensorMeasurement*>(InputAt(index)->GetSource());
}

ZData::IDataMeasurement* ZDataBundle::GetInputCalculationMeasurement(int index) const
{
    if (GetInputSourceType(index) != DataSourceType::DataCalculation)
        return nullptr;
    return InputAt(index)->GetMeasurement();
}

ZData::IDataMeasurement* ZDataBundle::GetInputUserEnteredMeasurement(int index) const
{
    if (GetInputSourceType(index) != DataSourceType::UserEnteredData)
        return nullptr;
    return InputAt(index)->GetMeasurement();
}

ZDataSource* ZDataBundle::GetInputSourceRecord(int index) const
{
    const ZDataInput* input = InputAt(index);
    // A dynamic_cast of a null pointer gives null, so an input without a source needs no test of
    // its own. Null thus means no input, no source or a source of another class.
    return input ? dynamic_cast<ZDataSource*>(input->GetSource()) : nullptr;
}

ZData::ISingleValueDataSource* ZDataBundle::GetInputSingleValueSource(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input ? dynamic_cast<ZData::ISingleValueDataSource*>(input->GetSource()) : nullptr;
}

ZData::IDataSource* ZDataBundle::GetInputSource(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input ? input->GetSource() : nullptr;
}

ZData::IDataInfo* ZDataBundle::GetInputDataSet(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input ? input->GetDataSet() : nullptr;
}

bool ZDataBundle::IsInputPlain(int index) const
{
    const ZDataInput* input = InputAt(index);
    // Without a data set, or when the set answers no to owner flag 0, the input is not plain and
    // its adapters are not looked at.
    if (!input || !input->GetDataSet() || !input->GetDataSet()->QueryOwnerFlag(0))
        return false;
    for (const qint32 type : {ZDataAdapter::QuickCalcAdapterType, ZDataAdapter::SmoothAdapterType,
                              ZDataAdapter::OffsetAdapterType}) {
        // One adapter of these three types is enough to say no. Other types do not matter: a chain
        // with just a unit converter or a time offset still counts as plain.
        if (input->FindAdapterOfType(type, true))
            return false;
    }
    return true;
}

bool ZDataBundle::IsInputDateTimeSource(int index) const
{
    const ZDataInput* input = InputAt(index);
    if (!input || !input->GetSource() ||
        !IsIndependentSourceType(input->GetSource()->GetSourceType()))
        return false;
    QUuid ignored;
    // Two ways lead to yes: the input reports kind 2, or the source is a time measurement whose
    // chain holds a time offset adapter. The second is needed because the kind alone does not
    // cover it. The id that GetIndependentKind hands out is of no use here.
    return input->GetIndependentKind(ignored) == 2 ||
           (input->GetSource()->GetSourceType() == DataSourceType::TimeMeasurement &&
            input->FindAdapterOfType(ZDataAdapter::TimeOffsetAdapterType, true));
}

double ZDataBundle::GetInputTimeOffset(int index) const
{
    const ZDataInput* input = InputAt(index);
    const auto* offset = input ? dynamic_cast<const ZAdapterOffset*>(input->FindAdapterOfType(
                                     ZDataAdapter::TimeOffsetAdapterType, true))
                               : nullptr;
    // 0.0 means either that the chain has no time offset or that its offset is zero. A caller that
    // must tell them apart can ask GetInputAdapterOption.
    return offset ? offset->GetOffset() : 0.0;
}

// Ranges
// -------------------------------------------------------------------------------------------

int ZDataBundle::GetInputDisplayRange(int index, ZDataValue& low, ZDataValue& high) const
{
    // Both ends are cleared before the input is looked up, so that a bad index leaves empty values
    // and not those of an earlier call.
    low.Clear();
    high.Clear();
    const ZDataInput* input = InputAt(index);
    return input ? int(input->GetDisplayRange(low, high)) : int(ZData::InputIndexInvalid);
}

int ZDataBundle::GetInputDataRange(int index, ZDataValue& low, ZDataValue& high) const
{
    low.Clear();
    high.Clear();
    const ZDataInput* input = InputAt(index);
    return input ? int(input->GetDataRange(low, high)) : int(ZData::InputIndexInvalid);
}

int ZDataBundle::GetInputStatsRange(int index, ZDataValue& low, ZDataValue& high) const
{
    low.Clear();
    high.Clear();
    const ZDataInput* input = InputAt(index);
    if (!input)
        return ZData::InputIndexInvalid;
    // GetStatsRange needs somewhere to put this flag. Its answer is not passed on, so callers see
    // just the range and the code.
    bool incomplete = false;
    return int(input->GetStatsRange(low, high, incomplete));
}

// Units and texts
// ----------------------------------------------------------------------------------

int ZDataBundle::SetInputUnit(int index, int unit)
{
    ZDataInput* input = InputAt(index);
    return input ? SetUnitOfInput(input, unit) : int(ZData::InputIndexInvalid);
}

int ZDataBundle::GetInputUnit(int index) const
{
    const ZDataInput* input = InputAt(index);
    // -1 also serves as the mark for no unit, which GetInputUnitName turns into an empty text.
    return input ? input->GetUnit() : -1;
}

// A null converter is accepted, so callers can hand over the result of FindAdapterOfType without a
// test. With base set the text names the unit the converter reads, otherwise the one it delivers.
QString ZDataBundle::UnitText(ZDataAdapter* converter, bool base)
{
    const ZUnitConversion* conversion = converter ? converter->GetUnitConversion() : nullptr;
    if (!conversion)
        return QString();
    const qint32 unit = base ? conversion->GetFromUnit() : conversion->GetToUnit();
    if (unit == kCustomUnitCode) {
        // The custom text belongs to the source at the chain's upstream end.
        const ZDataAdapter* end = converter->GetChainEnd(false);
        const auto* input = dynamic_cast<const ZDataInput*>(end);
        const ZData::IDataSource* source = input ? input->GetSource() : nullptr;
        // The brackets mark a name that came from the source and not from the unit table: a source
        // unit called abc shows as [abc]. GetInputUnitName gives the same name without brackets.
        return source ? QStringLiteral("[") + source->GetUnitName() + QStringLiteral("]")
                      : QString();
    }
    const QString name = ZDatasheetStrings::Instance().UnitName(unit);
    // The datasheet strings come first; the English name steps in when they have no entry, so that
    // a known unit does not lose its text.
    return name.isEmpty() ? UnitCodeEnglishName(unit) : name;
}

void ZDataBundle::GetInputUnitName(int index, QString& text) const
{
    text.clear();
    const ZDataInput* input = InputAt(index);
    if (!input)
        return;
    const qint32 unit = input->GetUnit();
    // The custom code has to be caught before the table lookup below, because its name lives in
    // the source. Without a source the text stays empty.
    if (unit == kCustomUnitCode) {
        text = input->GetSource() ? input->GetSource()->GetUnitName() : QString();
        return;
    }
    if (unit == -1)
        return;
    text = ZDatasheetStrings::Instance().UnitName(unit);
    if (text.isEmpty())
        text = UnitCodeEnglishName(unit);
}

// The quick calculation's symbol decorates texts once that adapter exists; until then the texts
// are the number formatter's.
void ZDataBundle::FormatInputValue(QString& text, int index, const ZDataValue& value, int) const
{
    text.clear();
    const ZDataInput* input = InputAt(index);
    if (!input || value.IsEmpty())
        return;
    // The formatter is a local copy, so formatting leaves the input's own alone. The value is
    // taken as it comes: no unit is converted here, so it must already be in the input's unit.
    ZNumberFormatter formatter = input->GetNumberFormatter();
    ZTextValue formatted;
    formatted.FromDataValue(value, formatter);
    text = formatted.text;
}

void ZDataBundle::FormatInputText(QString& text, int index, int point, int) const
{
    text.clear();
    const ZDataInput* input = InputAt(index);
    if (!input)
        return;
    ZTextValue value;
    // On any error code the text stays empty, so a caller cannot tell a failed read from a point
    // without text. GetInputValueText returns the code for those who need it.
    if (input->GetValueText(quint32(point), value) == ZData::NoError)
        text = value.text;
}

void ZDataBundle::GetInputUnitText(QString& text, int index, int) const
{
    const ZDataInput* input = InputAt(index);
    // This text depends on a converter being in the chain. An input without one gives an empty
    // text here, even where GetInputUnitName finds a name for its unit.
    text = input ? UnitText(input->FindAdapterOfType(ZDataAdapter::UnitConverterAdapterType, true),
                            false)
                 : QString();
}

bool ZDataBundle::GetInputSymbol(int index, ZDataSymbol& symbol) const
{
    const ZDataInput* input = InputAt(index);
    return input && input->GetSymbol(symbol);
}

int ZDataBundle::GetInputSmoothing(int index) const
{
    const ZDataInput* input = InputAt(index);
    const auto* smoothing = input ? dynamic_cast<const ZSmoothAdapter*>(input->FindAdapterOfType(
                                        ZDataAdapter::SmoothAdapterType, true))
                                  : nullptr;
    // 0 means that the chain has no smoothing adapter; otherwise it is the window of that adapter.
    return smoothing ? int(smoothing->GetWindow()) : 0;
}

void ZDataBundle::SetInputNumberFormatter(int index, const ZNumberFormatter& formatter)
{
    if (ZDataInput* input = InputAt(index))
        input->SetNumberFormatter(formatter, false);
}

ZNumberFormatter ZDataBundle::GetInputNumberFormatter(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input ? input->GetNumberFormatter() : ZNumberFormatter();
}

ZNumberFormatter ZDataBundle::GetInputSourceNumberFormatter(int index) const
{
    const ZDataInput* input = InputAt(index);
    // The source's own format, which can differ from the one set on the input through
    // SetInputNumberFormatter. Without a source a default formatter is returned.
    return input && input->GetSource() ? input->GetSource()->GetNumberFormatter()
                                       : ZNumberFormatter();
}

void ZDataBundle::ResetInputNumberFormatter(int index)
{
    if (ZDataInput* input = InputAt(index))
        input->RefreshNumberFormatter();
}

bool ZDataBundle::IsInputUsingDefaultFormat(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input && input->UsesDefaultFormat();
}

// Statistics
// ---------------------------------------------------------------------------------------

void ZDataBundle::GetInputStatsValues(ZDataStatsValues& values, int index) const
{
    const ZDataInput* input = InputAt(index);
    if (!input) {
        values = ZDataStatsValues();
        // Even the empty result carries the index that was asked for, so whoever receives the
        // values can still match them to the request.
        values.inputIndex = index;
        return;
    }
    input->GetStats(values);
}

bool ZDataBundle::GetInputStats(int index, QList<ZPhysicalQuantity>& values)
{
    ZDataInput* input = InputAt(index);
    IInputStatistics* statistics = input ? input->GetStatistics() : nullptr;
    // False leaves the caller's list untouched, so it may still hold older values. It means no
    // input or no statistics attached to it.
    if (!statistics)
        return false;
    statistics->GetCurrentValues(values);
    return true;
}

void ZDataBundle::RaiseInputStats(int index)
{
    if (ZDataInput* input = InputAt(index))
        input->RaiseStats();
}

void ZDataBundle::RefreshInputStats(int index)
{
    if (ZDataInput* input = InputAt(index))
        input->RecalculateStatistics(true);
}

void ZDataBundle::DisableStatistics()
{
    if (m_statisticsDisabled)
        return;
    // The flag goes up before the loop, so code that runs during the detaching and looks at it
    // already finds statistics disabled. Repeated calls stop at the test above.
    m_statisticsDisabled = true;
    for (const auto& input : m_inputs)
        input->DetachStatistics();
}

void ZDataBundle::SetInputStatsOption(int index, bool includeFlagged)
{
    ZDataInput* input = InputAt(index);
    // A frozen input is left as it is: it neither gets statistics nor a changed option.
    if (!input || input->IsFrozen())
        return;
    if (!input->GetStatistics()) {
        // The option needs statistics to act on, so an input without them gets them first, and
        // they are tied to this bundle. The option is set last and so reaches newly attached
        // statistics as well as old ones.
        input->AttachStatistics(nullptr);
        input->AttachStatisticsToBundle(this);
    }
    input->SetStatisticsIncludeFlagged(includeFlagged);
}

// Offsets
// ------------------------------------------------------------------------------------------

int ZDataBundle::SetInputOffset(int index, double offset)
{
    // The offset arrives in the unit the input shows and is stored in the repository under the
    // source's id and the data set's token, not on the input. The checks return different codes
    // for a bad index, a missing connection and a missing repository, source or data set.
    ZDataInput* input = InputAt(index);
    if (!input)
        return ZData::InputIndexInvalid;
    if (!input->IsConnected())
        return ZData::NoDataConnection;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository || !input->GetSource() || !input->GetDataSet())
        return ZData::InvalidValue;
    ZDataValue base(offset);
    // Taken back through the chain's conversion, because the stored offset is in the source's
    // unit. If the chain turns 1 into 1000, an offset of 500 is stored as 0.5. Without a
    // conversion it is stored as given.
    if (const ZUnitConversion* conversion = input->GetChainUnitConversion())
        conversion->ConvertBack(base);
    return int(repository->SetDependentOffset(
        input->GetSource()->GetEUID(), input->GetDataSet()->GetDataToken(), base.ToDouble()));
}

int ZDataBundle::AddInputOffset(int index, double offset)
{
    const ZDataInput* input = InputAt(index);
    if (!input)
        return ZData::InputIndexInvalid;
    // The sum is valid because both calls speak the input's unit: an offset of 2 with 0.5 added is
    // set as 2.5. Without a data set the reading is 0.0, but SetInputOffset then refuses to store
    // anything.
    return SetInputOffset(index, GetInputOffset(index) + offset);
}

double ZDataBundle::GetInputOffset(int index) const
{
    const ZDataInput* input = InputAt(index);
    if (!input || !input->GetDataSet())
        return 0.0;
    // The opposite way to SetInputOffset: the stored offset is turned into the input's unit, so a
    // value set there reads back the same apart from rounding.
    return input->ToInputUnit(ZDataValue(input->GetDataSet()->GetDependentOffset())).ToDouble();
}

// Error bars
// ---------------------------------------------------------------------------------------

void ZDataBundle::ResetInputErrorOptions(int index)
{
    ZDataInput* input = InputAt(index);
    if (!input)
        return;
    input->ResetErrorOptions();
    for (const qint32 side : {ZDataInput::kUpperSide, ZDataInput::kLowerSide}) {
        ZDataToken token;
        input->GetErrorToken(token, side);
        // The token that the reset left on each side is read back and sent through the bundle's
        // setter, the path on which the input can ask this bundle for a data set when the token
        // names none.
        SetInputErrorToken(index, side, token);
    }
    // Comes last, so that none of the steps above has the final word on this setting.
    input->SetUsesGlobalDefaultAccuracy(true);
}

double ZDataBundle::GetInputErrorAt(int index, int point, int side) const
{
    const ZDataInput* input = InputAt(index);
    // 0.0 also stands for a missing input, so it does not prove that the point has a zero error.
    return input ? input->GetErrorAt(quint32(point), side) : 0.0;
}

double ZDataBundle::GetInputSourceErrorValue(int index, int mode, int side) const
{
    const ZDataInput* input = InputAt(index);
    return input ? input->GetSourceErrorValue(mode, side) : 0.0;
}

double ZDataBundle::GetInputErrorValue(int index, int side) const
{
    const ZDataInput* input = InputAt(index);
    return input ? input->GetErrorValue(side) : 0.0;
}

void ZDataBundle::SetInputErrorValue(int index, int side, double value)
{
    if (ZDataInput* input = InputAt(index))
        input->SetErrorValue(side, value);
}

void ZDataBundle::GetInputErrorToken(ZDataToken& token, int index, int side) const
{
    const ZDataInput* input = InputAt(index);
    if (input)
        input->GetErrorToken(token, side);
    else
        token = ZDataToken();
}

// The input asks this bundle for the data set when the token names none.
void ZDataBundle::SetInputErrorToken(int index, int side, const ZDataToken& token)
{
    if (ZDataInput* input = InputAt(index))
        input->SetErrorToken(token, side);
}

void ZDataBundle::GetInputSourceErrorToken(ZDataToken& token, int index, int side) const
{
    const ZDataInput* input = InputAt(index);
    if (input)
        input->GetSourceErrorToken(token, side);
    else
        token = ZDataToken();
}

std::int32_t ZDataBundle::GetInputSourceErrorMode(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input ? input->GetSourceErrorMode() : 0;
}

std::int32_t ZDataBundle::GetInputErrorMode(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input ? input->GetErrorMode() : 0;
}

void ZDataBundle::SetInputErrorMode(int index, std::int32_t mode)
{
    if (ZDataInput* input = InputAt(index))
        input->SetErrorMode(mode);
}

void ZDataBundle::GetInputErrorColumnText(QString& text, int index, int side) const
{
    text.clear();
    const ZDataInput* input = InputAt(index);
    if (!input)
        return;
    ZDataToken token;
    input->GetErrorToken(token, side);
    const ZDataRepository* repository = ZDataRepository::Instance();
    // The token's id leads to the source through the repository, and its long name is the text.
    // Without a repository, or when the id finds no source, the text stays empty.
    const ZData::IDataSource* source =
        repository ? repository->FindDataSource(token.EUID()) : nullptr;
    if (source)
        text = source->GetLongName();
}

void ZDataBundle::GetInputErrorText(QString& text, int index) const
{
    // The upper side speaks for both: if the lower side uses another column, its name does not
    // appear here.
    GetInputErrorColumnText(text, index, ZDataInput::kUpperSide);
}

void ZDataBundle::SetInputErrorNumberFormatter(int index, const ZNumberFormatter& formatter)
{
    if (ZDataInput* input = InputAt(index))
        input->SetErrorNumberFormatter(formatter);
}

void ZDataBundle::SetInputErrorBarsShown(int index, bool shown)
{
    if (ZDataInput* input = InputAt(index))
        input->SetErrorBarsShown(shown);
}

bool ZDataBundle::AreInputErrorBarsShown(int index) const
{
    const ZDataInput* input = InputAt(index);
    return input && input->AreErrorBarsShown();
}

// Adapters
// -----------------------------------------------------------------------------------------

int ZDataBundle::AddAdapterToInput(int index, ZDataAdapter* adapter)
{
    ZDataInput* input = InputAt(index);
    if (!input)
        return GetInputCount();
    input->AddUpstreamAdapter(adapter);
    return 0;
}

bool ZDataBundle::GetInputAdapterOption(int index, qint32 type, AdapterChangeRequest& option) const
{
    const ZDataInput* input = InputAt(index);
    const ZDataAdapter* adapter = input ? input->FindAdapterOfType(type, true) : nullptr;
    // On false the caller's option is left untouched, so it must not be read as the adapter's
    // settings.
    if (!adapter)
        return false;
    adapter->GetAdapterToken(option);
    return true;
}

bool ZDataBundle::DoesChainHaveAdapter(const ZDataInput* input, qint32 type) const
{
    return input && input->FindAdapterOfType(type, true);
}

// Makes an adapter that belongs to no chain yet; the caller owns it until it has joined one. The
// meaning of the three parameters depends on the type. Types not listed, such as the unit
// converter, give null, which callers must expect.
ZDataAdapter* ZDataBundle::CreateAdapter(const AdapterChangeRequest& option)
{
    switch (option.adapterType) {
    case ZDataAdapter::OffsetAdapterType:
    case ZDataAdapter::SecondOffsetAdapterType:
        return new ZAdapterOffset(option.adapterType, option.firstParameter.toDouble());
    case ZDataAdapter::SmoothAdapterType: {
        auto* smoothing = new ZSmoothAdapter(quint32(option.rank));
        bool ok = false;
        const uint width = option.firstParameter.toUInt(&ok);
        // A first parameter that does not convert to a number leaves the window as the constructor
        // set it; the rank alone then describes the smoothing.
        if (ok)
            smoothing->SetWindow(width);
        return smoothing;
    }
    case ZDataAdapter::FixedValuePreviewAdapterType: {
        const double number = option.thirdParameter.toDouble();
        ZDataValue value;
        // NaN is the way to ask for an empty preview value. A parameter left unset does not do
        // that, as QVariant reads it as 0.0 and the value becomes zero.
        if (!std::isnan(number))
            value = ZDataValue(number);
        return new ZPreviewDataFixedValueAdapter(option.firstParameter.toUInt(),
                                                 option.secondParameter.toUInt(), value);
    }
    case ZDataAdapter::FixedLengthPreviewAdapterType:
        return new ZPreviewFixedLengthAdapter(option.firstParameter.toUInt(),
                                              option.secondParameter.toDouble());
    case ZDataAdapter::SlidingWindowPreviewAdapterType:
        return new ZPreviewDataSlidingWindowAdapter(option.firstParameter.toUInt(),
                                                    option.secondParameter.toUInt());
    case ZDataAdapter::FixedStringPreviewAdapterType:
        return new ZPreviewDataFixedStringValueAdapter(
            option.firstParameter.toUInt(), option.secondParameter.toUInt(),
            ZTextValue(option.thirdParameter.toString()));
    case ZDataAdapter::QuickCalcAdapterType:
        return new ZQuickCalcAdapter(option.rank, option.firstParameter.toInt());
    default:
        return nullptr;
    }
}

// Adds, removes or changes one adapter of the input's chain while its readers are held, then tells
// the listeners and brings points and statistics up to date. It returns false, with no event
// raised, when the request does not fit the chain, such as Change without an adapter of that type.
bool ZDataBundle::SetInputAdapterOption(int index, const AdapterChangeRequest& option)
{
    ZDataInput* input = InputAt(index);
    if (!input)
        return false;
    InputReadersHold hold(*this);
    // Kept in an optional so that this hold can end as soon as the chain is whole, before the
    // events go out. The other hold lasts until the function returns.
    std::optional<ChainReadersHold> partners(std::in_place, *this, *input);
    input->SuspendStatistics();
    ZDataAdapter* adapter = input->FindAdapterOfType(option.adapterType, true);
    // Read before anything changes, since a change overwrites the parameters and a removal deletes
    // the adapter. It keeps its default state when there was no adapter.
    AdapterChangeRequest before;
    if (adapter)
        adapter->GetAdapterToken(before);
    const auto add = [&]() {
        ZDataAdapter* made = CreateAdapter(option);
        if (!made)
            return false;
        input->AddUpstreamAdapter(made);
        // AddUpstreamAdapter reports nothing, so the link is the proof: an adapter that joined the
        // chain has a downstream neighbour. One that did not is still owned here and is deleted.
        // The outer pointer is set on success alone and so never points at the deleted one.
        if (!made->GetDownstream()) {
            delete made;
            return false;
        }
        adapter = made;
        return true;
    };
    const auto modify = [&]() {
        // An existing adapter takes as many parameters as it says it has, one or two; with any
        // other number the request is refused. The rank in the option is not applied here, as it
        // matters just when an adapter is created.
        switch (adapter->GetParameterCount()) {
        case 1:
            adapter->SetParameter1(option.firstParameter);
            return true;
        case 2:
            adapter->SetParameter1(option.firstParameter);
            adapter->SetParameter2(option.secondParameter);
            return true;
        default:
            return false;
        }
    };
    bool done = false;
    switch (option.kind) {
    case AdapterChangeRequest::Add:
        // Add refuses when the chain already has an adapter of this type. Set is the kind that
        // accepts both cases, changing the one it finds or adding a new one.
        done = !adapter && add();
        break;
    case AdapterChangeRequest::Remove:
        if (adapter && adapter->IsRemovable()) {
            // It has to leave the chain before it is deleted, or its neighbours would point at
            // freed memory. The pointer is then cleared, since the code below takes null to mean
            // that nothing is left to describe. The error inputs lose their adapter of this type
            // too.
            adapter->RemoveFromChain();
            delete adapter;
            adapter = nullptr;
            input->RemoveAdapterFromErrorInputs(option.adapterType);
            done = true;
        }
        break;
    case AdapterChangeRequest::Change:
        done = adapter && modify();
        break;
    case AdapterChangeRequest::Set:
        done = adapter ? modify() : add();
        break;
    default:
        break;
    }
    // The chain is whole again.
    partners.reset();
    if (!done)
        return false;
    ZData::ZInputAdapterChangedEventArgs changed;
    changed.Input = index;
    changed.AdapterType = option.adapterType;
    changed.Before = before;
    // The third parameter is dropped from both descriptions, so listeners can compare the first
    // two but not see a changed third one.
    changed.Before.thirdParameter = QVariant();
    if (adapter)
        adapter->GetAdapterToken(changed.After);
    else
        changed.After = AdapterChangeRequest();
    changed.After.thirdParameter = QVariant();
    RaiseInputAdapterChanged(changed);
    // Aligned points depend on the values of the inputs, so they are built again. In mode 1,
    // unaligned, or with nothing connected there is no alignment to redo, and announcing the
    // change is enough.
    if (m_effectiveAlignmentMode != 1 && AnyInputConnected()) {
        Rebuild(AdapterOptionChangedReason);
    } else {
        ZData::ZBundleDataChangedEventArgs announced;
        announced.FirstIndex = 0;
        // The whole input counts as changed: 10 values give the range 0 to 9. An empty input gives
        // 0 to -1, a range without points.
        announced.LastIndex = int(input->GetCount()) - 1;
        announced.PreviousLastIndex = m_lastIndex;
        announced.ChangeKind = ZData::ZBundleDataChangedEventArgs::AdapterOptionChanged;
        announced.RecordKind = AdapterOptionChangedReason;
        announced.RecordReason = kChangedReason;
        announced.Flag = false;
        RaiseBundleDataChanged(announced);
    }
    // Done after the rebuild or the announcement, so the statistics are taken from the values the
    // changed chain delivers. An input without a data set has nothing to summarise.
    if (input->GetDataSet())
        input->RecalculateStatistics(true);
    return true;
}

// Diagnostic tree
// ----------------------------------------------------------------------------------

void ZDataBundle::DumpTree(ZData::IBundleTreeWriter& tree, int parent) const
{
    static const char* const kModeNames[] = {"None", "Unaligned", "AlignedWithGaps",
                                             "AlignedWithInterpolation"};
    // The bounds test guards the name table: mode 2 prints AlignedWithGaps, while a value outside
    // 0 to 3 prints as its number.
    const int mode = m_effectiveAlignmentMode;
    const QString modeName =
        mode >= 0 && mode <= 3 ? QLatin1String(kModeNames[mode]) : QString::number(mode);
    // The address is that of the IDataBundle part, so it matches the pointers that holders of the
    // interface have. With several base classes it may differ from the object's own address.
    const QString text =
        QStringLiteral("Bundle(0x%1)\nAligned:%2")
            .arg(QString::number(quintptr(static_cast<const ZData::IDataBundle*>(this)), 16),
                 modeName) +
        QStringLiteral("\nlast index=%1").arg(m_lastIndex);
    const int node = tree.AddNode(0, 0, text, parent);
    for (const auto& input : m_inputs)
        DumpInput(tree, *input, node);
}

void ZDataBundle::DumpInput(ZData::IBundleTreeWriter& tree, const ZDataInput& input,
                            int parent) const
{
    const QString sourceId =
        input.GetSource() ? input.GetSource()->GetEUID().toString() : QString();
    // Ten characters of the id are enough to recognise a source: the opening brace, the first
    // eight hex digits and the dash.
    int node = tree.AddNode(0, 1,
                            QStringLiteral("Input %1(0x%2)")
                                    .arg(input.GetInputIndex())
                                    .arg(QString::number(quintptr(&input), 16)) +
                                QStringLiteral("\n%1\n").arg(sourceId.left(10)),
                            parent);
    // Walks from the input towards the data. Each adapter's node becomes the parent of the next,
    // so the depth in the tree shows the distance from the input.
    for (const ZDataAdapter* adapter = input.GetUpstream(); adapter;
         adapter = adapter->GetUpstream()) {
        QString text;
        switch (adapter->GetAdapterType()) {
        case ZDataAdapter::DataSetAdapterType: {
            const ZData::IDataInfo* set = adapter->GetObject();
            if (!set) {
                text = QStringLiteral("DS%1").arg(adapter->GetCount());
                break;
            }
            quint32 count = 0;
            quint32 committed = 0;
            // Both counts are printed with a slash-free colon between them, after the short id:
            // 120 values of which 100 are committed end in 120:100.
            adapter->GetCounts(count, committed);
            text = QStringLiteral("%1 (0x%2)")
                       .arg(set->GetName(), QString::number(quintptr(set), 16)) +
                   QStringLiteral("\n%1/%2:%3")
                       .arg(set->GetDataSetID().toString().left(10))
                       .arg(count)
                       .arg(committed);
            break;
        }
        case ZDataAdapter::ConstantAdapterType:
            text = QStringLiteral("Const%1").arg(adapter->GetCount());
            break;
        case ZDataAdapter::SelectionAdapterType:
            text = QStringLiteral("sel");
            break;
        case ZDataAdapter::UnitConverterAdapterType: {
            // The cast is there because UnitText takes a non-const pointer, although it just
            // reads. Two known names print as mV->V; if both are empty, uc still shows that a
            // converter is present.
            const QString from = UnitText(const_cast<ZDataAdapter*>(adapter), true);
            const QString to = UnitText(const_cast<ZDataAdapter*>(adapter), false);
            text = from.isEmpty() && to.isEmpty() ? QStringLiteral("uc") : from + "->" + to;
            break;
        }
        case ZDataAdapter::OffsetAdapterType:
        case ZDataAdapter::SecondOffsetAdapterType:
        case ZDataAdapter::TimeOffsetAdapterType: {
            // The static cast relies on adapters of these three types being ZAdapterOffset
            // objects. A new class that reports one of these types would break it.
            const double offset = static_cast<const ZAdapterOffset*>(adapter)->GetOffset();
            // A negative number brings its own sign, so the plus is added to the others: -2.5
            // prints as -2.5, 2.5 as +2.5 and zero as +0.
            text = offset < 0 ? QString::number(offset) : QStringLiteral("+%1").arg(offset);
            break;
        }
        case ZDataAdapter::ConditionTesterAdapterType:
            text = QStringLiteral("Start Stop Condition");
            break;
        case ZDataAdapter::SoftTriggerAdapterType:
            text = QStringLiteral("Soft Triger");
            break;
        case ZDataAdapter::SmoothAdapterType:
            text = QStringLiteral("smooth(%1)")
                       .arg(static_cast<const ZSmoothAdapter*>(adapter)->GetWindow());
            break;
        case ZDataAdapter::FrameAdapterType: {
            qint32 first = -1;
            qint32 last = -1;
            // The star tells that the adapter has a frame window and the dot that it has none. The
            // bounds are fetched because the call needs them, but they are not printed.
            text = adapter->GetFrameWindow(first, last) ? QStringLiteral("Frame*")
                                                        : QStringLiteral("Frame.");
            break;
        }
        default:
            // Types without a text of their own, the quick calculation and the previews among
            // them, appear as their type number.
            text = QStringLiteral("%1").arg(adapter->GetAdapterType());
            break;
        }
        node = tree.AddNode(0, 2, text, node);
    }
}

void ZDataBundle::DumpBundles(ZData::IBundleTreeWriter& tree,
                              const QList<ZData::IDataBundle*>& bundles) const
{
    // The parent -1 makes this the root, and each bundle hangs its own tree below it. Null entries
    // in the list are skipped. Nothing of this bundle's own state goes into the output unless it
    // is in the list itself.
    const int root = tree.AddNode(0, 0, QStringLiteral("BundleSet"), -1);
    for (const ZData::IDataBundle* bundle : bundles) {
        if (bundle)
            bundle->DumpTree(tree, root);
    }
}

bool ZData::IDataBundle::InputTracksRuns(int input) const
{
    // GetInputSource is asked through the interface, so a bundle that overrides it, as the
    // histogram does, answers for its own source. A null source passes through the cast as null
    // and gives false, as does a source that is no measurement.
    const auto* measurement = dynamic_cast<const ZData::IDataMeasurement*>(GetInputSource(input));
    return measurement && measurement->GetDataSetsTrackRuns();
}

// The error-bar options of a bundle input (mode, per-mode values of the two sides, the error
// columns read by two auxiliary inputs) and its statistics hooks.
#include "data/bundles/data_input.h"

#include "data/bundles/data_bundle.h"
#include "data/bundles/input_owner.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/repository_services.h"
#include "data/repository/unit_conversion.h"
#include "foundation/data_source_types.h"
#include "foundation/data_stats_values.h"
#include "foundation/unit_codes.h"

#include <cmath>

namespace {

// Error modes.
constexpr qint32 kDefaultAccuracyMode = 0;
constexpr qint32 kPercentMode = 1;
constexpr qint32 kErrorColumnsMode = 3;
constexpr qint32 kModesWithValues = 3;

// Recalculation kind that starts over from the first point.
constexpr qint32 kFullRecalculation = 1;

// Position of a side in a mode's pair of values: lower first, then upper.
int PairPosition(qint32 side)
{
    return side == ZDataInput::kLowerSide ? 0 : 1;
}

bool IsSide(qint32 side)
{
    return side == ZDataInput::kUpperSide || side == ZDataInput::kLowerSide;
}

} // namespace

// Error inputs ---------------------------------------------------------------------------------

std::unique_ptr<ZDataInput>& ZDataInput::ErrorInputOf(qint32 side)
{
    return side == kUpperSide ? m_upperErrorInput : m_lowerErrorInput;
}

ZDataInput* ZDataInput::EnsureErrorInput(qint32 side)
{
    if (!IsSide(side))
        return nullptr;
    std::unique_ptr<ZDataInput>& errorInput = ErrorInputOf(side);
    if (!errorInput) {
        errorInput = std::make_unique<ZDataInput>(m_owner);
        errorInput->SetInputIndex(0);
        errorInput->SetTrackingMode(0);
        CopyAdaptersTo(*errorInput);
    }
    return errorInput.get();
}

// An error column reads through the same transformations as the input's own values, once:
// copies already there are replaced, so that repeated resets and rebinding never stack them.
void ZDataInput::CopyAdaptersTo(ZDataInput& errorInput) const
{
    ZDataAdapter* adapter = errorInput.GetUpstream();
    while (adapter) {
        ZDataAdapter* next = adapter->GetUpstream();
        const qint32 type = adapter->GetAdapterType();
        if (type != DataSetAdapterType && type != ConstantAdapterType) {
            adapter->RemoveFromChain();
            if (adapter->IsRemovable())
                delete adapter;
        }
        adapter = next;
    }
    for (const ZDataAdapter* own = m_upstream; own; own = own->GetUpstream()) {
        ZDataAdapter* copy = own->Clone();
        if (!copy)
            continue;
        errorInput.ZDataAdapter::AddUpstreamAdapter(copy);
        if (!copy->GetDownstream())
            delete copy;
    }
}

ZDataInput* ZDataInput::GetErrorInput(qint32 side)
{
    return EnsureErrorInput(side);
}

void ZDataInput::SetErrorInputsUnit(qint32 unit)
{
    for (ZDataInput* errorInput : {m_upperErrorInput.get(), m_lowerErrorInput.get()}) {
        if (!errorInput || !UnitsAreConvertible(errorInput->GetUnit(), unit))
            continue;
        ZUnitConversion* conversion = errorInput->GetChainUnitConversion();
        if (conversion && conversion->GetToUnit() != unit)
            conversion->SetToUnit(unit);
    }
}

void ZDataInput::RemoveAdapterFromErrorInputs(qint32 type)
{
    for (ZDataInput* errorInput : {m_upperErrorInput.get(), m_lowerErrorInput.get()}) {
        if (!errorInput || !errorInput->GetUpstream())
            continue;
        ZDataAdapter* adapter = errorInput->GetUpstream()->FindAdapterOfType(type, true);
        if (!adapter)
            continue;
        adapter->RemoveFromChain();
        if (adapter->IsRemovable())
            delete adapter;
    }
}

void ZDataInput::GetErrorNumberFormatter(ZNumberFormatter& formatter, qint32 side)
{
    const ZDataInput* errorInput = EnsureErrorInput(side);
    formatter = errorInput ? errorInput->GetNumberFormatter() : m_formatter;
}

void ZDataInput::SetErrorNumberFormatter(const ZNumberFormatter& formatter)
{
    if (!m_upperErrorInput || !m_lowerErrorInput)
        return;
    m_upperErrorInput->SetNumberFormatter(formatter, false);
    m_lowerErrorInput->SetNumberFormatter(formatter, false);
}

// Error values ---------------------------------------------------------------------------------

double ZDataInput::ToSourceUnit(double value) const
{
    ZDataValue converted(value);
    ZUnitConversion conversion;
    conversion.SetFromUnit(m_source->GetBaseUnit());
    conversion.SetToUnit(m_source->GetUnit());
    conversion.Convert(converted);
    return converted.ToDouble();
}

double ZDataInput::SourceAccuracy(qint32 mode, qint32 side) const
{
    return side == kLowerSide ? m_source->GetMinAccuracy(mode) : m_source->GetMaxAccuracy(mode);
}

double ZDataInput::GetErrorValue(qint32 side) const
{
    if (m_source && m_errorMode == kDefaultAccuracyMode)
        return ToSourceUnit(m_source->GetDefaultAccuracy());
    if (!IsSide(side) || m_errorMode < 0 || m_errorMode >= kModesWithValues)
        return 0.0;
    return m_errorValues[m_errorMode][PairPosition(side)];
}

void ZDataInput::SetErrorValue(qint32 side, double value)
{
    m_usesGlobalDefaultAccuracy = false;
    if (!IsSide(side) || m_errorMode < 0 || m_errorMode >= kModesWithValues)
        return;
    double& stored = m_errorValues[m_errorMode][PairPosition(side)];
    const bool changed = std::isnan(value) || std::isnan(stored) || stored != value;
    stored = value;
    if (changed)
        ReportErrorOptions(true, side, value);
}

double ZDataInput::GetSourceErrorValue(qint32 mode, qint32 side) const
{
    if (!m_source)
        return 0.0;
    return ToSourceUnit(SourceAccuracy(mode, side));
}

double ZDataInput::GetErrorAt(quint32 index, qint32 side) const
{
    ZDataValue value;
    if (m_errorMode == kErrorColumnsMode) {
        const ZDataInput* errorInput = side == kUpperSide   ? m_upperErrorInput.get()
                                       : side == kLowerSide ? m_lowerErrorInput.get()
                                                            : nullptr;
        if (!errorInput || errorInput->GetValue(index, value) != ZData::NoError || value.IsEmpty())
            return 0.0;
        return value.ToDouble();
    }
    double c = IsSide(side) ? GetErrorValue(side) : 0.0;
    if (m_errorMode == kPercentMode) {
        GetValue(index, value);
        c = c * std::fabs(value.ToDouble()) * 0.01;
    }
    return std::fabs(c);
}

// Error tokens and mode ------------------------------------------------------------------------

void ZDataInput::GetErrorToken(ZDataToken& token, qint32 side) const
{
    token = side == kUpperSide   ? m_upperErrorToken
            : side == kLowerSide ? m_lowerErrorToken
                                 : ZDataToken();
}

void ZDataInput::GetSourceErrorToken(ZDataToken& token, qint32 side) const
{
    if (!m_source)
        token = ZDataToken();
    else
        token = side == kUpperSide ? m_source->GetMaxAccuracySource()
                                   : m_source->GetMinAccuracySource();
}

void ZDataInput::SetErrorToken(const ZDataToken& token, qint32 side)
{
    ZDataToken previous;
    if (side == kUpperSide) {
        previous = m_upperErrorToken;
        m_upperErrorToken = token;
    } else if (side == kLowerSide) {
        previous = m_lowerErrorToken;
        m_lowerErrorToken = token;
    }
    ZDataInput* errorInput = EnsureErrorInput(side);
    QUuid dataSetId = token.DataSetID();
    if (dataSetId.isNull() && m_owner)
        m_owner->ChooseInputDataSet(dataSetId, m_inputIndex, side, token);
    if (errorInput) {
        const IRepositoryServices* services = GetRepositoryServices();
        ZData::IDataSource* source = services ? services->FindSource(token.EUID()) : nullptr;
        errorInput->SetSource(source, dataSetId, false);
        // Binding without kept adapters dropped the copies; the column reads as the input does.
        CopyAdaptersTo(*errorInput);
    }
    m_usesGlobalDefaultAccuracy = false;
    if (token != previous)
        ReportErrorOptions(true, side, 0.0);
}

qint32 ZDataInput::GetSourceErrorMode() const
{
    return m_source ? m_source->GetAccuracyType() : m_errorMode;
}

void ZDataInput::SetErrorMode(qint32 mode)
{
    if (mode == m_errorMode)
        return;
    m_errorMode = mode;
    ReportErrorOptions(true, kUpperSide, 0.0);
}

void ZDataInput::SetErrorBarsShown(bool shown)
{
    if (shown == m_errorBarsShown)
        return;
    m_errorBarsShown = shown;
    ReportErrorOptions(false, kUpperSide, 0.0);
}

void ZDataInput::LoadErrorOptionsFromSource()
{
    m_errorMode = m_source->GetAccuracyType();
    for (qint32 mode = 0; mode < kModesWithValues; ++mode) {
        m_errorValues[mode][PairPosition(kLowerSide)] = m_source->GetMinAccuracy(mode);
        m_errorValues[mode][PairPosition(kUpperSide)] = m_source->GetMaxAccuracy(mode);
    }
    m_lowerErrorToken = m_source->GetMinAccuracySource();
    m_upperErrorToken = m_source->GetMaxAccuracySource();
}

void ZDataInput::ResetErrorOptions()
{
    if (!m_source)
        return;
    LoadErrorOptionsFromSource();
    for (qint32 side : {kLowerSide, kUpperSide}) {
        const bool existed = ErrorInputOf(side) != nullptr;
        ZDataInput* errorInput = EnsureErrorInput(side);
        if (existed)
            CopyAdaptersTo(*errorInput);
    }
}

void ZDataInput::ReloadErrorOptions()
{
    if (!m_source)
        return;
    LoadErrorOptionsFromSource();
    if (m_errorMode == kErrorColumnsMode) {
        SetErrorToken(m_upperErrorToken, kUpperSide);
        SetErrorToken(m_lowerErrorToken, kLowerSide);
    }
    m_usesGlobalDefaultAccuracy = true;
    ReportErrorOptions(false, kUpperSide, 0.0);
}

void ZDataInput::ReportErrorOptions(bool valueChanged, qint32 side, double value)
{
    if (!m_owner)
        return;
    ZData::ZErrorOptionsChangedEventArgs args;
    args.Input = m_inputIndex;
    args.ErrorBarsShown = m_errorBarsShown;
    args.ValueChanged = valueChanged;
    args.Side = side;
    args.Value = value;
    args.ErrorMode = m_errorMode;
    m_owner->OnInputErrorOptionsChanged(*this, args);
}

// Statistics -----------------------------------------------------------------------------------

void ZDataInput::EnsureStatistics()
{
    if (!m_statistics && StatisticsFactory())
        m_statistics = StatisticsFactory()();
}

void ZDataInput::AttachStatistics(ZData::IDataRead* partner)
{
    if (m_frozen)
        return;
    EnsureStatistics();
    if (!m_statistics)
        return;
    DataStats.AddDelegate(static_cast<ZDataAdapter*>(this), &ZDataAdapter::OnUpstreamDataStats);
    m_statistics->SetInput(this, m_inputIndex, partner);
}

void ZDataInput::AttachStatisticsToBundle(ZData::IDataBundle* bundle)
{
    if (m_frozen)
        return;
    EnsureStatistics();
    if (m_statistics)
        m_statistics->SetBundle(bundle);
}

void ZDataInput::DetachStatistics()
{
    DataStats.RemoveDelegate(static_cast<ZDataAdapter*>(this), &ZDataAdapter::OnUpstreamDataStats);
    m_statistics.reset();
}

void ZDataInput::SuspendStatistics()
{
    if (m_statistics)
        m_statistics->Suspend();
}

void ZDataInput::HoldStatistics(bool held)
{
    if (m_statistics)
        m_statistics->Hold(held);
}

bool ZDataInput::StatisticsReadAsPartner(const ZDataInput& other) const
{
    return m_statistics && m_statistics->ReadsAsPartner(&other);
}

void ZDataInput::ReleaseStatisticsWorker()
{
    if (m_statistics)
        m_statistics->ReleaseWorker();
}

void ZDataInput::RecalculateStatistics(bool withName)
{
    if (!m_statistics)
        return;
    m_statistics->Recalculate(kFullRecalculation,
                              withName && m_source ? m_source->GetLongName() : QString());
}

void ZDataInput::SetStatisticsDisabled(bool disabled)
{
    if (!m_frozen)
        EnsureStatistics();
    if (m_statistics)
        m_statistics->SetDisabled(disabled);
}

void ZDataInput::SetStatisticsIncludeFlagged(bool include)
{
    if (m_statistics)
        m_statistics->SetIncludeFlagged(include);
}

void ZDataInput::OnUpstreamDataStats(ZData::IDataRead*, ZData::ZDataStatsEventArgs& args)
{
    if (!m_statistics)
        return;
    ZDataStatsValues& values = args.values;
    bool ownerBehind = false;
    if (m_dataSet) {
        ownerBehind = m_owner && !m_owner->IsUpToDate();
        values.collecting = m_dataSet->IsCollecting();
        values.streaming = m_dataSet->IsUpdating() || ownerBehind;
        values.dataSetId = m_dataSet->GetDataSetID();
    }
    values.inputIndex = m_inputIndex;
    m_statistics->GetStats(values);
    // A reader waiting for finished statistics (automatic scaling) would otherwise wait for an
    // announcement that never comes when the data stop changing while the bundle catches up.
    m_statsHeldForBundle = values.complete && ownerBehind && !values.collecting &&
                           !m_dataSet->IsUpdating();
    if (values.collecting || values.streaming)
        values.complete = false;
    else if (values.complete && !values.hasUserSelections)
        m_statistics->Suspend();
    if (m_owner)
        m_owner->OnInputStatsChanged(*this, args);
}

void ZDataInput::GetStats(ZDataStatsValues& values) const
{
    values = ZDataStatsValues();
    if (m_dataSet && UpstreamEndIsDataSetAdapter()) {
        if (m_statistics)
            m_statistics->GetStats(values);
        values.streaming = m_dataSet->IsUpdating() || (m_owner && !m_owner->IsUpToDate());
        values.collecting = m_dataSet->IsCollecting();
        values.dataSetId = m_dataSet->GetDataSetID();
    } else if (m_source && IsSingleValueSourceType(m_source->GetSourceType())) {
        if (m_statistics)
            m_statistics->GetStats(values);
        values.collecting = false;
        values.streaming = false;
        values.dataSetId = QUuid();
    } else if (m_measurement && !m_frozen && IsIndexMeasurementSource()) {
        // The point numbers 0 .. n - 1 of the index measurement's own data.
        const QUuid id = m_measurement->GetEUID();
        const ZData::IDataRead* numbers = m_measurement->GetDataSetRead(id);
        const qint32 n = numbers ? qint32(numbers->GetCount()) : 0;
        values.complete = true;
        values.percent = 100;
        values.dataSetId = id;
        const double entries[] = {0.0, double(n - 1), (n - 1) * 0.5, 0.0, double(n), 0.0, 0.0};
        for (int i = 0; i < int(sizeof(entries) / sizeof(entries[0])); ++i) {
            values.values[i] = ZPhysicalQuantity(entries[i], 0);
            values.values[i].SetValidFlag(true);
        }
    }
    values.inputIndex = m_inputIndex;
}

void ZDataInput::AnnounceStatsHeldForBundle()
{
    if (!m_statsHeldForBundle)
        return;
    m_statsHeldForBundle = false;
    RaiseStats();
}

void ZDataInput::RaiseStats()
{
    if (!m_statistics) {
        AttachStatistics(nullptr);
        if (m_statistics)
            m_statistics->Recalculate(kFullRecalculation,
                                      m_source ? m_source->GetLongName() : QString());
        return;
    }
    if (!m_statistics->IsComplete())
        return;
    ZData::ZDataStatsEventArgs args;
    m_statistics->GetStats(args.values);
    args.values.inputIndex = m_inputIndex;
    if (m_dataSet) {
        args.values.streaming = m_dataSet->IsUpdating();
        args.values.collecting = m_dataSet->IsCollecting();
        args.values.dataSetId = m_dataSet->GetDataSetID();
    }
    if (m_owner)
        m_owner->OnInputStatsChanged(*this, args);
}

// The bundle input: binding to a source and data set, the queries of the bundle interface,
// reads, the events reported to the owner, and the number formatter.
#include "data/bundles/data_input.h"

#include "data/bundles/adapter_answers.h"
#include "data/bundles/constant_data_adapter.h"
#include "data/bundles/data_set_adapter.h"
#include "data/bundles/input_owner.h"
#include "data/measurements/independent_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/reference_cache.h"
#include "data/repository/unit_conversion.h"
#include "foundation/data_source_types.h"
#include "foundation/data_stats_values.h"
#include "foundation/data_symbol.h"
#include "foundation/text_value.h"

namespace {

// The independent kind of time data.
constexpr qint32 kTimeKind = 1;
// A single-value source's independent kind.
constexpr qint32 kSingleValueKind = 2;

// A run's "Mode" that asks for no read window.
constexpr qint32 kUnwindowedRunMode = 2;

} // namespace

// The input is itself an adapter, the downstream end of its chain, with the source's adapter at
// the far upstream end. The owner may be null, so it is tested before each call.
ZDataInput::ZDataInput(IInputOwner* owner) : ZDataAdapter(kInputRank), m_owner(owner) {}

ZDataInput::~ZDataInput()
{
    // Nothing of the teardown concerns the owner any more.
    m_owner = nullptr;
    DetachStatistics();
    m_upperErrorInput.reset();
    m_lowerErrorInput.reset();
    DropSourceAdapter();
    // The input's use of its source ends with it.
    if (m_source)
        m_source->RemoveUse();
    // UnbindSource clears m_source but does not give back the use, so RemoveUse has to come before
    // it.
    UnbindSource(false);
    m_interpolationIndex.store(-1);
    m_collectionStopped = true;
}

ZInputStatisticsFactory& ZDataInput::StatisticsFactory()
{
    // A static inside the function is built on first use, so a factory can be set at any point of
    // program start. All inputs share it.
    static ZInputStatisticsFactory factory;
    return factory;
}

void ZDataInput::SetStatisticsFactory(ZInputStatisticsFactory factory)
{
    StatisticsFactory() = std::move(factory);
}

// The chain
// ----------------------------------------------------------------------------------------

void ZDataInput::HoldChainReaders(bool hold)
{
    if (m_owner)
        m_owner->HoldInputReaders(hold);
}

void ZDataInput::AddUpstreamAdapter(ZDataAdapter* adapter)
{
    ZDataAdapter::AddUpstreamAdapter(adapter);
    // An adapter without a downstream neighbour was not taken into the chain, so the error inputs
    // get no copy of it.
    if (!adapter || !adapter->GetDownstream())
        return;
    for (ZDataInput* errorInput : {m_upperErrorInput.get(), m_lowerErrorInput.get()}) {
        if (!errorInput)
            continue;
        // An adapter sits in one chain only, so each error input needs its own clone. The base
        // class method is called by name to insert it without cloning again for further error
        // inputs. A clone that was not taken in has no holder and is deleted at once.
        ZDataAdapter* copy = adapter->Clone();
        if (!copy)
            continue;
        errorInput->ZDataAdapter::AddUpstreamAdapter(copy);
        if (!copy->GetDownstream())
            delete copy;
    }
}

void ZDataInput::SetUpstreamAdapter(ZDataAdapter* adapter)
{
    ZDataAdapter* before = m_upstream;
    ZDataAdapter::SetUpstreamAdapter(adapter);
    // The pointers are compared after the base call because that call may leave the upstream as it
    // was.
    if (m_upstream == before)
        return;
    // The storages hold an upstream pointer of their own and would go on reading the old adapter
    // if it were not replaced. The write lock keeps out readers that are using m_activeStorage.
    ZDataSetWriteLocker lock(m_lock);
    if (m_activeStorage)
        m_activeStorage->SetUpstream(m_upstream);
    if (m_separateReference)
        m_separateReference->SetUpstream(m_upstream);
}

bool ZDataInput::UpstreamEndIsDataSetAdapter() const
{
    // With no adapters the chain end is the input itself. A chain that ends in a constant adapter
    // does not count as connected either.
    const ZDataAdapter* end = GetChainEnd(true);
    return end != this && end->GetAdapterType() == DataSetAdapterType;
}

bool ZDataInput::IsConnected() const
{
    return UpstreamEndIsDataSetAdapter();
}

// Binding ----------------------------------------------------------------------------------------

void ZDataInput::SetSource(ZData::IDataSource* source, const QUuid& dataSetId, bool keepAdapters)
{
    if (source && IsMediaSourceType(source->GetSourceType()))
        return;
    ChainChange chainChange(*this);
    // The token is taken before anything changes, because TellOwnedSources must remove or update
    // the association that was filed under it.
    ZDataToken oldToken;
    GetDataToken(oldToken);
    BindingChange change;
    // A null source has no type to go by, so the present source decides which method unbinds it.
    const bool singleValue = source
                                 ? IsSingleValueSourceType(source->GetSourceType())
                                 : (m_source && IsSingleValueSourceType(m_source->GetSourceType()));
    if (singleValue)
        BindSingleValueSource(source, change);
    else
        BindSource(source, dataSetId, keepAdapters, change);
    {
        // The mode depends on the new data set and on the chain end, so it can be worked out only
        // after binding.
        ZDataSetWriteLocker lock(m_lock);
        m_readWindowMode = UpstreamEndIsDataSetAdapter() && DataSetWantsReadWindow();
    }
    // With a new source the input follows that source's number format again, even if a format of
    // its own was set before. A new data set alone leaves the format choice as it is.
    if (change.source) {
        m_usesDefaultFormat = true;
        ClearReadCache();
    } else if (change.dataSet) {
        ClearReadCache();
    }
    TellOwnedSources(oldToken, change);
}

// Works in two stages: first the source is exchanged if it differs, then the data set. A source
// that is no measurement is turned away before anything is touched. A data set that cannot be
// bound yet is remembered in m_pendingDataSetId.
void ZDataInput::BindSource(ZData::IDataSource* source, QUuid dataSetId, bool keepAdapters,
                            BindingChange& change)
{
    ZData::IDataMeasurement* measurement = nullptr;
    if (source) {
        if (!IsMeasurementSourceType(source->GetSourceType()))
            return;
        measurement = dynamic_cast<ZData::IDataMeasurement*>(source);
        if (!measurement)
            return;
    }
    // Without a measurement this branch is entered every time, which covers both an unbound input
    // and one that still holds a single-value source.
    if (!m_measurement || measurement != m_measurement) {
        if (m_source) {
            change.source = true;
            m_source->RemoveUse();
        }
        if (m_source || m_measurement) {
            // This has to be asked before DropSourceAdapter, which removes the very adapter the
            // answer depends on.
            if (UpstreamEndIsDataSetAdapter())
                change.dataSet = true;
            DropSourceAdapter();
            UnbindSource(keepAdapters);
        }
        m_source = source;
        m_measurement = measurement;
        if (source) {
            change.source = true;
            // FollowSource works on m_source and m_measurement, so both must be set by now.
            FollowSource(true);
            if (!keepAdapters)
                RefreshNumberFormatter();
            source->AddUse();
        }
    }
    if (!m_measurement)
        return;
    const QUuid present = m_dataSet ? m_dataSet->GetDataSetID() : QUuid();
    // Asking for the data set already bound does nothing, unless the source has just been
    // replaced.
    if (!change.source && present == dataSetId)
        return;
    if (m_dataSet && present != dataSetId) {
        change.dataSet = true;
        DropSourceAdapter();
    }
    if (dataSetId.isNull())
        return;
    // A frozen input notes the data set's info but gets no adapter, so nothing is read through the
    // chain.
    if (m_frozen) {
        m_dataSet = m_measurement->GetDataSetInfo(dataSetId);
        if (m_dataSet)
            dataSetId = QUuid();
    } else if (ZDataAdapter* adapter = m_measurement->CreateDataSetAdapter(dataSetId)) {
        AddUpstreamAdapter(adapter);
        change.dataSet = true;
        m_dataSet = m_measurement->GetDataSetInfo(dataSetId);
        dataSetId = QUuid();
    }
    // The id was nulled above if the data set was found, so only an id that is still unresolved is
    // kept as pending.
    m_pendingDataSetId = dataSetId;
}

void ZDataInput::BindSingleValueSource(ZData::IDataSource* source, BindingChange& change)
{
    if (source && !IsSingleValueSourceType(source->GetSourceType()))
        return;
    if (source == m_source)
        return;
    if (m_source) {
        change.source = true;
        m_source->RemoveUse();
        if (UpstreamEndIsDataSetAdapter())
            change.dataSet = true;
        DropSourceAdapter();
        UnbindSource(false);
    }
    m_source = source;
    // With a null measurement, FollowSource subscribes to the source's own events only, and
    // queries such as IsTimeBased answer false.
    m_measurement = nullptr;
    if (!source)
        return;
    change.source = true;
    FollowSource(true);
    if (auto* single = dynamic_cast<ZSingleValueDataSource*>(source))
        AddUpstreamAdapter(single->CreateAdapter());
    RefreshNumberFormatter();
    source->AddUse();
}

// Keeps the owner's independent axes associated with what the input now shows. A new source
// removes the old association and adds a new one. A new data set alone only changes which set the
// existing association tracks.
void ZDataInput::TellOwnedSources(const ZDataToken& oldToken, const BindingChange& change)
{
    if (!m_owner || (!change.source && !change.dataSet))
        return;
    QList<ZData::IDataSource*> owned;
    m_owner->GetOwnedSources(owned);
    for (ZData::IDataSource* source : owned) {
        auto* axis = dynamic_cast<ZData::IIndependentMeasurement*>(source);
        if (!axis)
            continue;
        // An axis is not associated with itself, and only a measurement is associated at all. For
        // an input on a single-value source or on none, the old association is removed and nothing
        // replaces it.
        const bool other = m_measurement && source != m_source;
        if (change.source) {
            if (!oldToken.EUID().isNull())
                axis->RemoveAssociation(oldToken);
            if (other)
                axis->AddAssociation(m_dataSet ? m_dataSet->GetDataToken()
                                               : m_measurement->GetDataToken());
        } else if (other) {
            axis->SetAssociationTrackedDataSet(oldToken,
                                               m_dataSet ? m_dataSet->GetDataSetID() : QUuid());
        }
    }
}

// Takes away only the adapter at the source end. Adapters between it and the input, such as a unit
// converter, stay for the next data set.
void ZDataInput::DropSourceAdapter()
{
    ChainChange chainChange(*this);
    ZDataAdapter* end = GetChainEnd(true);
    if (end != this && (end->GetAdapterType() == DataSetAdapterType ||
                        end->GetAdapterType() == ConstantAdapterType)) {
        end->RemoveFromChain();
        // Only an adapter that reports itself removable is deleted here; any other is just
        // unlinked from the chain.
        if (end->IsRemovable())
            delete end;
    }
    m_dataSet = nullptr;
    m_pendingDataSetId = QUuid();
    // Caches and storages were filled from the adapter that is now gone. They are dropped under
    // the write lock because readers look at m_activeStorage under the read lock.
    ZDataSetWriteLocker lock(m_lock);
    ClearCaches();
    DropStoragesLocked();
}

// Clears the source pointers and event links. Giving back the source's use is left to the caller.
// With keepAdapters the chain, the error inputs and the number format stay as they are.
void ZDataInput::UnbindSource(bool keepAdapters)
{
    ChainChange chainChange(*this);
    if (!keepAdapters) {
        ZDataAdapter* adapter = GetChainEnd(true);
        while (adapter && adapter != this) {
            // The walk runs from the source end down to the input. The neighbour is fetched first,
            // since unlinking or deleting the adapter would lose the way to it.
            ZDataAdapter* next = adapter->GetDownstream();
            adapter->RemoveFromChain();
            if (adapter->IsRemovable())
                delete adapter;
            adapter = next;
        }
    }
    m_pendingDataSetId = QUuid();
    if (m_source) {
        // Unsubscribing needs both pointers, so they are cleared only afterwards. Otherwise the
        // source would keep calling this input.
        FollowSource(false);
        m_measurement = nullptr;
        m_source = nullptr;
    }
    if (keepAdapters)
        return;
    // The error inputs hold clones of this chain's adapters, so they are emptied along with it.
    for (ZDataInput* errorInput : {m_upperErrorInput.get(), m_lowerErrorInput.get()}) {
        if (!errorInput)
            continue;
        errorInput->DropSourceAdapter();
        errorInput->UnbindSource(false);
    }
    RefreshNumberFormatter();
}

// One list serves for subscribing and unsubscribing, so the two cannot drift apart. A new event
// link belongs here. m_source must not be null, and m_measurement must be the same at both calls,
// or the links to the measurement would not match.
void ZDataInput::FollowSource(bool follow)
{
    Link(m_source->BaseUnitChanged, this, &ZDataInput::OnSourceUnitChanged, follow);
    Link(m_source->DataSourceTypeChanging, this, &ZDataInput::OnSourceTypeChanging, follow);
    Link(m_source->DataSourceDeleted, this, &ZDataInput::OnSourceDeleted, follow);
    Link(m_source->NumberFormatterChanged, this, &ZDataInput::OnSourceNumberFormatterChanged,
         follow);
    if (!m_measurement)
        return;
    Link(m_source->ErrorChanged, this, &ZDataInput::OnSourceErrorChanged, follow);
    Link(m_measurement->DataSetAdded, this, &ZDataInput::OnDataSetAdded, follow);
    Link(m_measurement->DataSetDeleted, this, &ZDataInput::OnDataSetDeleted, follow);
    Link(m_measurement->IndependentVariableTypeChanged, this, &ZDataInput::OnIndependentTypeChanged,
         follow);
}

bool ZDataInput::DataSetWantsReadWindow() const
{
    if (!m_dataSet)
        return false;
    // A run is read through a window unless its sampling mode is 2, and user-entered data is too.
    // Other groups, or no data set, get no window.
    const qint32 group = m_dataSet->GetDataGroupKind();
    if (group == DataGroup::Run)
        return m_dataSet->GetSamplingMode() != kUnwindowedRunMode;
    return group == DataGroup::UserEnteredData;
}

void ZDataInput::GetDataToken(ZDataToken& token) const
{
    // An unbound input gives null ids and source type 0. The unit comes from GetUnit, so it is the
    // unit after any conversion in the chain.
    token = ZDataToken(m_source ? m_source->GetEUID() : QUuid(),
                       m_dataSet ? m_dataSet->GetDataSetID() : QUuid(),
                       m_source ? m_source->GetSourceType() : 0, GetUnit());
}

ZData::IDataSource* ZDataInput::GetMeasurementSource() const
{
    return m_source && IsMeasurementSourceType(m_source->GetSourceType()) ? m_source : nullptr;
}

void ZDataInput::GetCurrentDataSetId(QUuid& id) const
{
    // This is the measurement's latest run, which need not be the data set the input is bound to.
    id = m_measurement ? m_measurement->GetLatestRunDataSetId() : QUuid();
}

bool ZDataInput::MatchesToken(const ZDataToken& token) const
{
    // A null token matches only an unbound input, and the repository's any-source token matches
    // every bound one. Otherwise the source ids alone decide: data set and unit are not compared.
    if (token.EUID().isNull())
        return !m_source;
    if (!m_source)
        return false;
    const ZDataRepository* repository = ZDataRepository::Instance();
    if (repository && token.EUID() == repository->GetAnySourceToken().EUID())
        return true;
    return token.EUID() == m_source->GetEUID();
}

// Source and measurement events ----------------------------------------------------------------

void ZDataInput::OnSourceUnitChanged(ZData::IDataSource*, ZData::ZUnitChangedEventArgs& args)
{
    if (m_owner)
        m_owner->OnInputUnitChanged(*this, args);
}

void ZDataInput::OnSourceTypeChanging(ZData::IDataSource*, ZData::ZDataSourceTypeChangingArgs& args)
{
    if (m_owner)
        m_owner->OnInputDataSourceTypeChanging(*this, args);
}

// A source deleted for good is destroyed after this event: an input still bound to it then (no
// owner, or an owner that did not rebind) lets go of it, so that nothing reads a freed source.
void ZDataInput::OnSourceDeleted(ZData::IDataSource* source,
                                 ZData::ZDataSourceDeletedEventArgs& args)
{
    if (m_owner) {
        m_owner->OnInputDataSourceDeleted(*this, args);
        // After a deletion that can be undone, the binding is left to the owner. The pointer is
        // compared because the owner may have bound another source during the call.
        if (args.undoable || m_source != source)
            return;
    }
    DropSourceAdapter();
    UnbindSource(false);
}

void ZDataInput::OnSourceNumberFormatterChanged(ZData::IDataSource*,
                                                ZData::ZNumberFormatterChangedEventArgs&)
{
    // A format set for this input itself is kept when the source's format changes.
    if (m_usesDefaultFormat)
        RefreshNumberFormatter();
}

void ZDataInput::OnSourceErrorChanged(ZData::IDataSource*, ZData::ZErrorChangedEventArgs&)
{
    if (m_usesGlobalDefaultAccuracy)
        ReloadErrorOptions();
}

void ZDataInput::OnDataSetAdded(ZData::IDataMeasurement*, ZData::ZDataSetAddedEventArgs& args)
{
    if (m_owner)
        m_owner->OnInputDataSetAdded(*this, args);
}

// As with the source: a set that is not kept is destroyed after this event, so an input still
// reading it lets go.
void ZDataInput::OnDataSetDeleted(ZData::IDataMeasurement*, ZData::ZDataSetDeletedEventArgs& args)
{
    // The measurement reports the loss of any of its data sets; only the one this input reads
    // matters.
    if (!m_dataSet || args.dataSetId != m_dataSet->GetDataSetID())
        return;
    if (m_owner) {
        // The pointer is kept only to be compared, so it does no harm if the owner's handler has
        // already replaced the set.
        const ZData::IDataInfo* deleted = m_dataSet;
        m_owner->OnInputDataSetDeleted(*this, args);
        if (args.keep || m_dataSet != deleted)
            return;
    }
    DropSourceAdapter();
}

void ZDataInput::OnIndependentTypeChanged(ZData::IDataMeasurement*,
                                          ZData::ZIndependentVariableTypeChangedEventArgs& args)
{
    if (m_owner)
        m_owner->OnInputIndependentTypeChanged(*this, args);
}

// Chain events
// -------------------------------------------------------------------------------------

void ZDataInput::OnUpstreamDataChanged(ZData::IDataRead* sender, ZData::ZDataChangedEventArgs& args)
{
    // Appending leaves values already read valid, so only m_lastIndependent is cleared. Any other
    // change clears the whole read cache. This comes before the notices below, because a listener
    // may read the input in reply.
    if (m_readWindowMode) {
        ZDataSetWriteLocker lock(m_lock);
        if (args.kind == ZData::Appended)
            m_lastIndependent.Clear();
        else
            ClearReadCacheLocked();
    }
    if (m_owner)
        m_owner->OnInputDataChanged(*this, args);
    // The original sender is passed on here, while the two collection events below name this input
    // as the sender.
    DataChanged.Raise(sender, args);
}

void ZDataInput::OnUpstreamCollectionStarted(ZData::IDataRead*)
{
    // The flag changes first, so the owner and the subscribers already find the new state when
    // they are told.
    m_collectionStopped = false;
    if (m_owner)
        m_owner->OnInputCollectionStarted(*this);
    CollectionStarted.Raise(this);
}

void ZDataInput::OnUpstreamCollectionStopped(ZData::IDataRead*)
{
    m_collectionStopped = true;
    if (m_owner)
        m_owner->OnInputCollectionStopped(*this);
    CollectionStopped.Raise(this);
}

// Queries --------------------------------------------------------------------------------------

bool ZDataInput::IsSourceReady() const
{
    // An input without a source counts as ready: there is nothing to wait for.
    return !m_source || m_source->IsUsable();
}

bool ZDataInput::IsRunData() const
{
    // A bound data set decides alone. The measurement's own group is asked only when no set is
    // bound.
    if (m_dataSet)
        return m_dataSet->GetDataGroupKind() == DataGroup::Run;
    return m_measurement && m_measurement->GetDataGroupKind() == DataGroup::Run;
}

bool ZDataInput::IsTimeBased() const
{
    QUuid ignored;
    return m_measurement && GetIndependentKind(ignored) == kTimeKind;
}

bool ZDataInput::IsTimeMeasurementSource() const
{
    return m_source && m_source->GetSourceType() == DataSourceType::TimeMeasurement;
}

bool ZDataInput::IsIndexMeasurementSource() const
{
    return m_source && m_source->GetSourceType() == DataSourceType::IndexMeasurement;
}

qint32 ZDataInput::GetIndependentKind(QUuid& sourceId) const
{
    // The id comes out null in every case. The kind is 2 for a single-value source and 0 without a
    // measurement; otherwise the bound data set, or failing that the measurement, supplies it.
    sourceId = QUuid();
    if (m_source && IsSingleValueSourceType(m_source->GetSourceType()))
        return kSingleValueKind;
    if (!m_measurement)
        return 0;
    return m_dataSet ? m_measurement->GetDataSetIndependentKind(m_dataSet->GetDataSetID())
                     : m_measurement->GetIndependentVariableType();
}

bool ZDataInput::GetSymbol(ZDataSymbol& symbol) const
{
    // A bound data set without a symbol gives no symbol at all; the source is not asked in its
    // place.
    if (m_dataSet) {
        if (const ZDataSymbol* own = m_dataSet->GetDataSymbol()) {
            symbol = *own;
            return true;
        }
        return false;
    }
    if (auto* single = dynamic_cast<ZData::ISingleValueDataSource*>(m_source)) {
        symbol = single->GetSymbol();
        return true;
    }
    return false;
}

ZUnitConversion* ZDataInput::GetChainUnitConversion() const
{
    ZDataAdapter* converter = FindAdapterOfType(UnitConverterAdapterType, true);
    return converter ? converter->GetUnitConversion() : nullptr;
}

qint32 ZDataInput::GetUnit() const
{
    // Values leave the chain in the converter's target unit, so that unit wins over the source's.
    // Without a converter or a source the answer is -1.
    if (const ZUnitConversion* conversion = GetChainUnitConversion())
        return conversion->GetToUnit();
    return m_source ? m_source->GetUnit() : -1;
}

quint32 ZDataInput::GetDisplayRange(ZDataValue& low, ZDataValue& high) const
{
    if (!m_source) {
        low.Clear();
        high.Clear();
        return ZData::NoDataConnection;
    }
    low = ZDataValue(m_source->GetDefaultMinimumDisplayValue());
    high = ZDataValue(m_source->GetDefaultMaximumDisplayValue());
    TransformValue(low);
    TransformValue(high);
    return ZData::NoError;
}

quint32 ZDataInput::GetDataRange(ZDataValue& low, ZDataValue& high) const
{
    if (m_measurement) {
        // The measurement knows nothing of this input's chain, so its range is converted here to
        // the unit the input shows.
        const quint32 code = m_measurement->GetValueRange(low, high);
        if (const ZUnitConversion* conversion = GetChainUnitConversion()) {
            conversion->Convert(low);
            conversion->Convert(high);
        }
        return code;
    }
    if (m_source && IsSingleValueSourceType(m_source->GetSourceType())) {
        // A single value is its own range: a value of 5 gives 5 for both low and high.
        const quint32 code = ZDataAdapter::GetLastValue(low);
        high = low;
        return code;
    }
    low.Clear();
    high.Clear();
    return ZData::NoDataConnection;
}

quint32 ZDataInput::GetStatsRange(ZDataValue& low, ZDataValue& high, bool& incomplete) const
{
    ZDataStatsValues stats;
    GetStats(stats);
    const ZPhysicalQuantity& minimum = stats.values[0];
    const ZPhysicalQuantity& maximum = stats.values[1];
    // Both ends must be valid. If one is missing, neither is handed out and the range is reported
    // as incomplete.
    if (minimum.IsValid() && maximum.IsValid()) {
        low = minimum;
        high = maximum;
        incomplete = false;
        return ZData::NoError;
    }
    low.Clear();
    high.Clear();
    incomplete = true;
    return ZData::ValueNotFound;
}

ZDataValue ZDataInput::ToInputUnit(const ZDataValue& value) const
{
    // ToInputUnit and FromInputUnit undo each other, and both return the value unchanged when the
    // chain has no unit converter.
    ZDataValue converted = value;
    if (const ZUnitConversion* conversion = GetChainUnitConversion())
        conversion->Convert(converted);
    return converted;
}

ZDataValue ZDataInput::FromInputUnit(const ZDataValue& value) const
{
    ZDataValue converted = value;
    if (const ZUnitConversion* conversion = GetChainUnitConversion())
        conversion->ConvertBack(converted);
    return converted;
}

bool ZDataInput::HasFrameAdapter() const
{
    return FindAdapterOfType(FrameAdapterType, true) != nullptr;
}

void ZDataInput::GetFrameRange(qint32& first, qint32& count) const
{
    first = -1;
    count = 0;
    const ZDataAdapter* frame = FindAdapterOfType(FrameAdapterType, true);
    qint32 last = -1;
    // An index of -1 means no window. GetFrameWindow may have written one end by then, so first is
    // set back to -1 while count stays 0.
    if (!frame || !frame->GetFrameWindow(first, last) || first == -1 || last == -1) {
        first = -1;
        return;
    }
    // Both ends belong to the window: frames 3 to 7 make a count of 5.
    count = last - first + 1;
}

bool ZDataInput::HasSelectionAdapter() const
{
    return FindAdapterOfType(SelectionAdapterType, true) != nullptr;
}

bool ZDataInput::HasQuickCalcAdapter() const
{
    return FindAdapterOfType(QuickCalcAdapterType, true) != nullptr;
}

// Number formatter -------------------------------------------------------------------------------

void ZDataInput::SetNumberFormatter(const ZNumberFormatter& formatter, bool usesDefault)
{
    // The owner is told only of a real change, and m_formatter already holds the new format by
    // then. The m_usesDefaultFormat flag follows after the call, so args.usesDefault is what
    // carries the new setting to the owner.
    if (formatter != m_formatter) {
        ZData::ZInputNumberFormatterChangedEventArgs args;
        args.inputIndex = m_inputIndex;
        args.oldFormatter = m_formatter;
        args.newFormatter = formatter;
        args.usesDefault = usesDefault;
        m_formatter = formatter;
        if (m_owner)
            m_owner->OnInputNumberFormatterChanged(*this, args);
    }
    m_usesDefaultFormat = usesDefault;
}

void ZDataInput::RefreshNumberFormatter()
{
    // Without a source the input falls back to a plain default formatter. Passing true keeps it
    // following the source's format.
    SetNumberFormatter(m_source ? m_source->GetNumberFormatter() : ZNumberFormatter(), true);
}

// Reads
// ----------------------------------------------------------------------------------------------

void ZDataInput::Format(const ZDataValue& value, ZTextValue& text) const
{
    text.Clear();
    // An empty value gives an empty text, so callers can format the result of a failed read
    // without testing it first.
    if (value.IsEmpty())
        return;
    // A copy: formatting keeps state, and readers on other threads format at the same time.
    ZNumberFormatter formatter = m_formatter;
    text.FromDataValue(value, formatter);
}

qint32 ZDataInput::SourceValueKind() const
{
    return m_source ? m_source->GetDataType() : 0;
}

ZData::IDataInfo* ZDataInput::GetObject() const
{
    return m_dataSet;
}

quint32 ZDataInput::GetCount() const
{
    {
        // An active storage answers in place of the chain, and the lock keeps it alive for the
        // duration of the read. The inner block releases the lock before the chain is asked, so
        // adapters do not run under it. The reads below follow the same pattern.
        ZDataSetReadLocker lock(m_lock);
        if (m_activeStorage)
            return m_activeStorage->GetCount();
    }
    return ZDataAdapter::GetCount();
}

quint32 ZDataInput::GetCommittedCount() const
{
    {
        ZDataSetReadLocker lock(m_lock);
        if (m_activeStorage)
            return m_activeStorage->GetCommittedCount();
    }
    return ZDataAdapter::GetCommittedCount();
}

quint32 ZDataInput::GetValue(quint32 index, ZDataValue& value) const
{
    {
        ZDataSetReadLocker lock(m_lock);
        if (m_activeStorage)
            return m_activeStorage->GetValue(index, value);
    }
    return ZDataAdapter::GetValue(index, value);
}

quint32 ZDataInput::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    {
        ZDataSetReadLocker lock(m_lock);
        if (m_activeStorage)
            return m_activeStorage->GetValues(first, count, values);
    }
    return ZDataAdapter::GetValues(first, count, values);
}

quint32 ZDataInput::GetLastValue(ZDataValue& value) const
{
    {
        ZDataSetReadLocker lock(m_lock);
        if (m_activeStorage) {
            const quint32 n = m_activeStorage->GetCount();
            // With an unsigned count of 0, n - 1 would wrap round to 4294967295, so an empty
            // storage is answered here.
            if (n == 0) {
                value.Clear();
                return ZData::InvalidIndex;
            }
            return m_activeStorage->GetValue(n - 1, value);
        }
    }
    return ZDataAdapter::GetLastValue(value);
}

quint32 ZDataInput::GetValueText(quint32 index, ZTextValue& text) const
{
    ZDataValue value;
    {
        ZDataSetReadLocker lock(m_lock);
        if (m_activeStorage) {
            // A storage delivers values only, so the text is made here whatever kind of data the
            // source holds.
            const quint32 code = m_activeStorage->GetValue(index, value);
            Format(value, text);
            return code;
        }
    }
    if (!m_upstream)
        return ZAdapterAnswer::NoValue(text);
    text.Clear();
    // Numbers are fetched as values and formatted with this input's own formatter, which upstream
    // adapters do not have. Texts are taken from upstream as they are. A source of any other kind
    // gives an empty text and InvalidIndex.
    switch (SourceValueKind()) {
    case SourceValues::Numbers: {
        const quint32 code = m_upstream->GetValue(index, value);
        Format(value, text);
        return code;
    }
    case SourceValues::Texts:
    case SourceValues::Automatic:
        return m_upstream->GetValueText(index, text);
    default:
        return ZData::InvalidIndex;
    }
}

quint32 ZDataInput::GetValueTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const
{
    QVector<ZDataValue> values;
    quint32 code = ZData::NoError;
    // The flag carries the outcome out of the locked block, so the formatting below runs without
    // holding the lock.
    bool stored = false;
    {
        ZDataSetReadLocker lock(m_lock);
        if (m_activeStorage) {
            stored = true;
            code = m_activeStorage->GetValues(first, count, values);
        }
    }
    if (!stored) {
        if (!m_upstream)
            return ZAdapterAnswer::NoBlock(count, texts);
        switch (SourceValueKind()) {
        case SourceValues::Numbers:
            code = m_upstream->GetValues(first, count, values);
            break;
        case SourceValues::Texts:
        case SourceValues::Automatic:
            return m_upstream->GetValueTexts(first, count, texts);
        default:
            count = 0;
            texts.resize(0);
            return ZData::InvalidIndex;
        }
    }
    // The texts follow the number of values that arrived, not the number asked for. A block cut
    // short from 10 to 4 values gives 4 texts.
    texts.resize(values.size());
    for (int i = 0; i < values.size(); ++i)
        Format(values[i], texts[i]);
    return code;
}

quint32 ZDataInput::GetLastValueText(ZTextValue& text) const
{
    ZDataValue value;
    if (HasActiveStorage()) {
        // GetLastValue takes the lock itself, so it is not held here. Should the storage go away
        // in between, that method reads from the chain instead.
        const quint32 code = GetLastValue(value);
        Format(value, text);
        return code;
    }
    if (!m_upstream)
        return ZAdapterAnswer::NoValue(text);
    text.Clear();
    switch (SourceValueKind()) {
    case SourceValues::Numbers: {
        const quint32 code = m_upstream->GetLastValue(value);
        Format(value, text);
        return code;
    }
    case SourceValues::Texts:
    case SourceValues::Automatic:
        return m_upstream->GetLastValueText(text);
    default:
        return ZData::InvalidIndex;
    }
}

quint32 ZDataInput::GetValueTextAtIndependent(ZDataValue x, quint32& index, ZTextValue& text) const
{
    // Looking a row up by its independent value is refused while a storage is active. The outputs
    // are reset, so a caller that ignores the code finds NoIndex and an empty text.
    if (HasActiveStorage()) {
        index = ZData::NoIndex;
        text.Clear();
        return ZData::InvalidOperation;
    }
    if (!m_upstream)
        return ZAdapterAnswer::NoMatch(index, text);
    text.Clear();
    switch (SourceValueKind()) {
    case SourceValues::Numbers: {
        ZDataValue value;
        const quint32 code = m_upstream->GetValueAtIndependent(x, index, value);
        Format(value, text);
        return code;
    }
    case SourceValues::Texts:
    case SourceValues::Automatic:
        return m_upstream->GetValueTextAtIndependent(x, index, text);
    default:
        // Nothing upstream has been asked on this path, so the index must be set here or the
        // caller would keep its old one.
        index = ZData::NoIndex;
        return ZData::InvalidIndex;
    }
}

quint32 ZDataInput::GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const
{
    // The refusal matches the text version above; without a storage the base class searches along
    // the chain.
    if (HasActiveStorage()) {
        index = ZData::NoIndex;
        value.Clear();
        return ZData::InvalidOperation;
    }
    return ZDataAdapter::GetValueAtIndependent(x, index, value);
}

quint32 ZDataInput::MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const
{
    // Mapping is likewise left to the chain and refused while a storage is active, with the output
    // cleared.
    if (HasActiveStorage()) {
        out.Clear();
        return ZData::InvalidOperation;
    }
    return ZDataAdapter::MapValue(x, out, flag);
}

quint32 ZDataInput::GetLastValidValueText(ZTextValue& text) const
{
    if (!m_upstream)
        return ZAdapterAnswer::NoValue(text);
    ZDataValue value;
    // The value comes straight from the upstream adapter and is formatted here with the input's
    // own formatter, without asking SourceValueKind first.
    const quint32 code = m_upstream->GetLastValidValue(value);
    Format(value, text);
    return code;
}

// The collection preview: while data are recorded by hand or before a start condition, the
// inputs of a bundle that previews show a column of the current entry, a fixed-length column of
// x values or a window over the newest points, through a preview adapter at the head of each
// input's chain. The bundle follows the repository's collection events to choose, replace and
// remove these adapters.
#include "data/bundles/data_bundle_base.h"

#include "data/bundles/calculation_input_test.h"
#include "data/bundles/data_input.h"
#include "data/bundles/preview_adapters.h"
#include "data/measurements/data_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/generic_types.h"
#include "data/repository/repository_interface.h"
#include "foundation/data_source_types.h"
#include "foundation/text_value.h"
#include "foundation/timer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qint32 kPreviewManualMode = 2;
constexpr qint32 kPreviewContinuousMode = 1;
constexpr qint32 kPreviewPreStartMode = 4;
// Token tests: the same source; the same source and data set.
constexpr int kPreviewSourceMatch = 0x10;
constexpr int kPreviewDataSetMatch = 0x30;
// A preview adapter's head at this value reads the input's own rows for one read.
constexpr quint32 kPreviewHeadOff = quint32(-2);

qint32 PreviewSourceType(const ZDataInput* input)
{
    return input && input->GetSource() ? input->GetSource()->GetSourceType() : 0;
}

AdapterChangeRequest EmptyValuePreview(qint32 length)
{
    AdapterChangeRequest option = AdapterChangeRequest::FixedValuePreviewRequest(
        0, quint32(length), ZDataValue(std::numeric_limits<double>::quiet_NaN()));
    option.thirdParameter = QVariant(std::numeric_limits<double>::quiet_NaN());
    return option;
}

// A calculated input previews its current entry when its values follow entered values.
bool PreviewFollowsEntries(const ZDataInput* input)
{
    const auto* test = dynamic_cast<const ZData::ICalculationInputTest*>(input->GetSource());
    qint32 flag = 0;
    return test && test->TestInputs(0, true, flag) && flag == 1;
}

} // namespace

// Collection events ------------------------------------------------------------------------------

void ZDataBundle::OnCollectionStateChanged(ZData::IRepository&,
                                           ZData::DataCollectionEventArgs& args)
{
    if (m_frozen)
        return;
    m_recordingMode = args.recordingState;
    m_previousRecordingMode = args.previousRecordingState;
    m_duration = args.startTime;
    m_windowFlag = args.useStartOffset;
    m_runId = args.runId;
    if (m_previewEnabled) {
        switch (m_recordingMode) {
        case kPreviewContinuousMode:
            DropQueuedChanges(true);
            break;
        case kPreviewPreStartMode:
            if (m_windowFlag && m_samplingOption == 1)
                m_duration = 0.0;
            DropQueuedChanges(false);
            for (const auto& input : m_inputs)
                UpdateInputPreview(input.get());
            break;
        case kPreviewManualMode:
            UpdateManualPreviews();
            break;
        default:
            break;
        }
    }
    for (const auto& input : m_inputs)
        UpdateTimeOffsetAdapter(input.get());
}

void ZDataBundle::OnCollectionStopped(ZData::IRepository&, ZData::DataCollectionEventArgs& args)
{
    if (m_frozen)
        return;
    for (const auto& input : m_inputs) {
        input->SetCollectionStopped(true);
        if (m_burstMode == 1)
            input->DropSecondaryReferenceStorage();
    }
    RemovePreviewAdapters();
    m_recordingMode = args.recordingState;
    m_previousRecordingMode = args.previousRecordingState;
    m_duration = args.startTime;
    m_windowFlag = args.useStartOffset;
    m_runId = QUuid();
    m_manualTargets.clear();
    m_manualToken = ZDataToken();
    m_manualIndex = -1;
}

void ZDataBundle::OnManualSamplingTargetsChanged(
    ZData::IRepository&, const ZData::ManualSamplingTargetsChangedEventArgs& args)
{
    if (m_frozen)
        return;
    m_manualTargets = args.newTargets;
    m_manualIndex = ManualTargetIndex();
    SetManualPreviewValue(m_manualToken, m_manualIndex);
}

int ZDataBundle::ManualTargetIndex() const
{
    for (const ZData::SamplingTarget& target : m_manualTargets) {
        if (FindInputForToken(target.token, kPreviewSourceMatch))
            return target.index;
    }
    return -1;
}

// Oldest first; with keepFromReset the queue is kept from its first record that reset an input.
void ZDataBundle::DropQueuedChanges(bool keepFromReset)
{
    while (!m_queue.empty() && !(keepFromReset && (m_queue.front()->flags & InputWasReset)))
        m_queue.pop_front();
    if (m_queue.empty()) {
        m_processingTimer->Stop();
        m_drained = true;
    }
}

// Choosing previews --------------------------------------------------------------------------

void ZDataBundle::UpdateInputPreview(ZDataInput* input)
{
    if (!m_previewEnabled || !input)
        return;
    if (m_recordingMode == kPreviewManualMode)
        UpdateManualPreviews();
    else if (m_recordingMode == kPreviewPreStartMode)
        UpdatePreStartPreview(input);
}

bool ZDataBundle::IsInputLive(const ZDataInput* input)
{
    return !input->IsFrozen() && input->GetDataSet() && input->GetDataSet()->IsCollecting();
}

bool ZDataBundle::IsInputOfCurrentRun(const ZDataInput* input) const
{
    return input->GetDataSet() && !m_runId.isNull() &&
           input->GetDataSet()->GetDataSetID() == m_runId;
}

void ZDataBundle::UpdateManualPreviews()
{
    if (m_inputs.empty()) {
        RemovePreviewAdapters();
        return;
    }
    bool timeInput = false;
    for (const auto& input : m_inputs) {
        if (!input->IsConnected())
            return;
        timeInput |= PreviewSourceType(input.get()) == DataSourceType::TimeMeasurement;
    }
    if (timeInput && !m_countTimeInput) {
        RemovePreviewAdapters();
        return;
    }
    const bool anyLive = std::any_of(m_inputs.begin(), m_inputs.end(), [this](const auto& input) {
        return IsInputLive(input.get()) && IsInputOfCurrentRun(input.get());
    });
    if (!anyLive) {
        RemovePreviewAdapters();
        return;
    }
    bool refresh = false;
    for (const auto& input : m_inputs) {
        AdapterChangeRequest option;
        if (!ManualPreviewOption(input.get(), option))
            continue;
        if (option.adapterType == ZDataAdapter::FixedValuePreviewAdapterType ||
            option.adapterType == ZDataAdapter::FixedStringPreviewAdapterType) {
            input->GetDataToken(m_manualToken);
            // A bundle made while recording (another caption chosen) previews the entry the
            // recording's targets name, as the bundle it replaces did.
            if (m_manualIndex == -1)
                m_manualIndex = std::max(ManualTargetIndex(), 0);
            refresh = true;
        }
        ReplaceInputPreview(input.get(), option);
    }
    if (refresh)
        SetManualPreviewValue(m_manualToken, m_manualIndex);
}

bool ZDataBundle::ManualPreviewOption(ZDataInput* input, AdapterChangeRequest& option)
{
    const qint32 type = PreviewSourceType(input);
    const bool entered = type == DataSourceType::UserEnteredData;
    // What the column holds (numbers or texts), not how its entries are stored.
    const qint32 kind = input->SourceValueKind();
    if (entered && (kind == SourceValues::Texts || kind == SourceValues::Automatic)) {
        option = AdapterChangeRequest::FixedStringPreviewRequest(0, quint32(m_previewLength),
                                                                 ZTextValue());
        option.thirdParameter = QVariant(QString());
        return true;
    }
    if (entered || type == DataSourceType::IndexMeasurement ||
        (type == DataSourceType::DataCalculation && PreviewFollowsEntries(input))) {
        option = EmptyValuePreview(m_previewLength);
        return true;
    }
    if (IsMeasurementSourceType(type)) {
        option = AdapterChangeRequest::SlidingWindowPreviewRequest(0, quint32(m_previewLength));
        return true;
    }
    return false;
}

void ZDataBundle::UpdatePreStartPreview(ZDataInput* input)
{
    if (!IsInputLive(input)) {
        RemoveInputPreview(input);
        return;
    }
    const qint32 type = PreviewSourceType(input);
    const bool axis =
        type == DataSourceType::IndexMeasurement ||
        (type == DataSourceType::TimeMeasurement && input->GetDataSet() &&
         input->GetDataSet()->GetDataSetID() == ZDataMeasurement::kAutomaticDataSetId);
    const bool wanted =
        axis ? std::any_of(m_inputs.begin(), m_inputs.end(),
                           [this](const auto& other) { return IsInputOfCurrentRun(other.get()); })
             : IsInputOfCurrentRun(input);
    AdapterChangeRequest option;
    if (wanted && PreStartPreviewOption(input, option))
        ReplaceInputPreview(input, option);
}

bool ZDataBundle::PreStartPreviewOption(ZDataInput* input, AdapterChangeRequest& option) const
{
    const qint32 type = PreviewSourceType(input);
    const bool timeLike = input->GetSource()->GetGenericType() == GenericType::Time;
    const bool measurement = IsMeasurementSourceType(type);
    const double duration = m_duration;
    if (m_windowFlag && duration > 0) {
        if (!timeLike)
            return false;
        option = AdapterChangeRequest::FixedLengthPreviewRequest(quint32(-1), -duration);
        return true;
    }
    if (type == DataSourceType::IndexMeasurement) {
        option = EmptyValuePreview(m_previewLength);
        return true;
    }
    if (duration == 0) {
        if (timeLike) {
            option = EmptyValuePreview(m_previewLength);
            return true;
        }
        if (!measurement)
            return false;
        option = AdapterChangeRequest::SlidingWindowPreviewRequest(0, quint32(m_previewLength));
        return true;
    }
    // A negative duration, or one that is not a number, previews nothing.
    if (!(duration > 0) || !std::isfinite(duration))
        return false;
    if (timeLike && input->IsUniformlySpaced()) {
        const double spacing = input->GetUniformInterval();
        if (!(spacing > 0))
            return false;
        const double count = std::trunc(duration / spacing) + 1;
        if (count >= double(std::numeric_limits<quint32>::max()))
            return false;
        option = AdapterChangeRequest::FixedLengthPreviewRequest(quint32(count), -duration);
        return true;
    }
    if (measurement && !input->IsFrozen() && input->GetDataSet() &&
        input->GetDataSet()->HasUniformIndependentInterval()) {
        const double period = input->GetSamplePeriod();
        if (!(period > 0))
            return false;
        const double count = std::trunc(duration / period) + 1;
        if (count >= double(std::numeric_limits<quint32>::max()))
            return false;
        option = AdapterChangeRequest::SlidingWindowPreviewRequest(0, quint32(count));
        return true;
    }
    return false;
}

// Installing and removing previews ---------------------------------------------------------------

void ZDataBundle::ReplaceInputPreview(ZDataInput* input, const AdapterChangeRequest& option)
{
    if (option.adapterType == 0)
        return;
    const qint32 currentType = input->GetPreviewAdapterType();
    const ZDataAdapter* current =
        currentType != 0 ? input->FindAdapterOfType(currentType, true) : nullptr;
    if (current) {
        // An adapter's description carries no action; the chain's preview is the one asked for
        // when type, start and length agree.
        AdapterChangeRequest present;
        current->GetAdapterToken(present);
        if (present.adapterType == option.adapterType &&
            present.firstParameter == option.firstParameter &&
            present.secondParameter == option.secondParameter)
            return;
    }
    // The input's statistics read its chain on their own thread: they wait while it changes.
    input->SuspendStatistics();
    DropInputPreview(*input);
    ZDataAdapter* made = CreateAdapter(option);
    if (made) {
        input->AddUpstreamAdapter(made);
        if (!made->GetDownstream())
            delete made;
    }
    input->SetPreviewAdapterType(option.adapterType);
    if (option.adapterType == ZDataAdapter::FixedValuePreviewAdapterType ||
        option.adapterType == ZDataAdapter::FixedStringPreviewAdapterType)
        input->SetAligned(false);
    if (input->GetDataSet())
        input->RecalculateStatistics(true);
}

// Takes the input's preview adapter out of its chain and deletes it; the type it had, 0 for none.
// A pass of the input's statistics may be reading through the adapter on the statistics thread:
// suspending them waits for it to end; the caller has them counted again once the chain is whole.
// The other inputs' statistics may read the chain too, as their x/y partner: they are held while
// it changes and go on after.
qint32 ZDataBundle::UnlinkPreviewAdapter(ZDataInput& input)
{
    const qint32 type = input.GetPreviewAdapterType();
    if (type == 0)
        return 0;
    input.SetPreviewAdapterType(0);
    ZDataAdapter* adapter = input.FindAdapterOfType(type, true);
    if (!adapter)
        return 0;
    input.SuspendStatistics();
    std::vector<ZDataInput*> others;
    for (const auto& other : m_inputs) {
        if (other.get() != &input)
            others.push_back(other.get());
    }
    if (m_independentInput && m_independentInput.get() != &input)
        others.push_back(m_independentInput.get());
    for (ZDataInput* other : others)
        other->HoldStatistics(true);
    adapter->RemoveFromChain();
    delete adapter;
    for (ZDataInput* other : others)
        other->HoldStatistics(false);
    return type;
}

bool ZDataBundle::DropInputPreview(ZDataInput& input)
{
    const qint32 type = UnlinkPreviewAdapter(input);
    if (type)
        input.RemoveAdapterFromErrorInputs(type);
    input.SetPreviewReset(false);
    return type != 0;
}

void ZDataBundle::RemoveInputPreview(ZDataInput* input)
{
    if (input && DropInputPreview(*input) && input->GetDataSet())
        input->RecalculateStatistics(true);
}

void ZDataBundle::RemovePreviewAdapters()
{
    for (const auto& input : m_inputs)
        RemoveInputPreview(input.get());
    if (m_independentInput && UnlinkPreviewAdapter(*m_independentInput) &&
        m_independentInput->GetDataSet())
        m_independentInput->RecalculateStatistics(true);
    MarkAlignedInputs();
}

bool ZDataBundle::NoInputHasPreview() const
{
    return std::none_of(m_inputs.begin(), m_inputs.end(),
                        [](const auto& input) { return input->GetPreviewAdapterType() != 0; });
}

// The current entry of a manual-sampling target
// -----------------------------------------------------

void ZDataBundle::PlaceManualPreviews()
{
    if (!m_previewEnabled || m_recordingMode != kPreviewManualMode)
        return;
    // Kept rows are the inputs' own: the preview shows what is being kept beside them, not in
    // place of them.
    quint32 kept = std::numeric_limits<quint32>::max();
    for (const auto& input : m_inputs)
        kept = std::min(kept, input->GetCommittedCount());
    for (const auto& input : m_inputs) {
        const qint32 type = input->GetPreviewAdapterType();
        if (ZDataAdapter* preview = type != 0 ? input->FindAdapterOfType(type, true) : nullptr)
            preview->SetParameter1(QVariant(kept));
    }
    SetManualPreviewValue(m_manualToken, m_manualIndex);
}

void ZDataBundle::SetManualPreviewValue(const ZDataToken& token, qint32 index)
{
    if (token.EUID().isNull())
        return;
    ZDataInput* input = FindInputForToken(token, kPreviewDataSetMatch);
    if (!input)
        return;
    const qint32 type = input->GetPreviewAdapterType();
    auto* preview = dynamic_cast<ZPreviewFixedRowsAdapter*>(input->FindAdapterOfType(type, true));
    if (!preview)
        return;
    const quint32 head = preview->GetHead();
    if (type == ZDataAdapter::FixedValuePreviewAdapterType) {
        auto* fixed = static_cast<ZPreviewDataFixedValueAdapter*>(preview);
        if (PreviewSourceType(input) == DataSourceType::IndexMeasurement) {
            fixed->SetFixedValue(ZDataValue(double(index) + 1));
            return;
        }
        ZDataValue value;
        preview->SetHead(kPreviewHeadOff, true);
        input->GetValue(quint32(index), value);
        preview->SetHead(head, true);
        fixed->SetFixedValue(value);
    } else if (type == ZDataAdapter::FixedStringPreviewAdapterType) {
        ZTextValue text;
        preview->SetHead(kPreviewHeadOff, true);
        input->GetValueText(quint32(index), text);
        preview->SetHead(head, true);
        static_cast<ZPreviewDataFixedStringValueAdapter*>(preview)->SetFixedText(text);
    }
}

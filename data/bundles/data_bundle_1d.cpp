// The one-input bundle.
#include "data/bundles/data_bundle_1d.h"

#include "data/bundles/data_input.h"
#include "data/bundles/nearest_data_point.h"
#include "data/bundles/offset_adapter.h"
#include "data/measurements/time_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_source.h"
#include "foundation/data_source_types.h"
#include "foundation/text_value.h"

// Serves a single input column. The base class creates the input, m_input keeps it, the read
// methods forward to it, and BindInput refreshes it after each binding. Nearest-point searches run
// in a helper created on first use, whose results go out again through the bundle's own event.
// Selection requests are answered with empty selections. Reads without an input report a count of
// zero or a missing data connection.
ZDataBundle1D::ZDataBundle1D(ZData::IDataBundleOwner* owner) : ZDataBundle(owner)
{
    // The qualified call is needed because this class overrides AddInput to add nothing and return
    // -1.
    ZDataBundle::AddInput(ZDataToken());
    m_input = GetInputCount() == 1 ? GetInputAt(0) : nullptr;
    if (m_input) {
        m_input->AttachStatistics(nullptr);
        m_input->AttachStatisticsToBundle(this);
    }
}

ZDataBundle1D::~ZDataBundle1D()
{
    Dispose();
    AnnounceDeletion();
    if (m_nearest) {
        // The delegate points at this bundle, so it is removed before the helper is dropped.
        m_nearest->NearestPointFound.RemoveDelegate(this, &ZDataBundle1D::OnNearestPointFound);
        m_nearest.reset();
    }
    RemoveAllInputs();
    m_input = nullptr;
}

int ZDataBundle1D::GetValueCount() const
{
    return m_input ? int(m_input->GetCount()) : 0;
}

int ZDataBundle1D::GetValues(int first, int& count, QVector<ZDataValue>& values) const
{
    const int available = GetValueCount();
    if (first < 0 || first >= available) {
        count = 0;
        values.resize(0);
        return ZData::InvalidIndex;
    }
    // count goes in as the number wanted and comes out cut to what is left: with 10 values, first
    // 8 and count 5, it becomes 2.
    count = std::min(count, available - first);
    return GetInputValues(0, first, count, values);
}

int ZDataBundle1D::GetLastValueText(ZTextValue& text) const
{
    if (!m_input) {
        text.Clear();
        return ZData::NoDataConnection;
    }
    return int(m_input->GetLastValueText(text));
}

int ZDataBundle1D::GetLastValue(ZDataValue& value) const
{
    if (!m_input) {
        value.Clear();
        return ZData::NoDataConnection;
    }
    return int(m_input->GetLastValue(value));
}

// Reuses an offset adapter already on the input, so repeated calls change its parameter and do not
// stack adapters. An input without a source is left alone.
void ZDataBundle1D::SetInputOffsetAdapter(int index, double offset)
{
    ZDataInput* input = GetInputAt(index);
    if (!input || !input->GetSource())
        return;
    auto* adapter = dynamic_cast<ZAdapterOffset*>(
        input->FindAdapterOfType(ZDataAdapter::OffsetAdapterType, true));
    if (!adapter) {
        adapter = new ZAdapterOffset;
        input->AddUpstreamAdapter(adapter);
        // An adapter with no downstream was not linked into the chain, so it still belongs to this
        // method and is deleted here.
        if (!adapter->GetDownstream()) {
            delete adapter;
            return;
        }
    }
    adapter->SetParameter1(offset);
}

void ZDataBundle1D::HoldPointSearch(bool hold)
{
    if (m_nearest)
        m_nearest->HoldSearch(hold);
}

void ZDataBundle1D::EnsureNearestPointSearch()
{
    if (m_nearest)
        return;
    m_nearest = std::make_unique<ZNearestDataPoint>();
    m_nearest->SetBundle(this);
    m_nearest->NearestPointFound.AddDelegate(this, &ZDataBundle1D::OnNearestPointFound);
}

void ZDataBundle1D::CancelNearestPoint()
{
    EnsureNearestPointSearch();
    m_nearest->StopSearch();
}

void ZDataBundle1D::OnNearestPointFound(ZData::IDataBundle*,
                                        ZData::ZFindNearestPointEventArgs& args)
{
    if (NearestPointFound.Count() > 0)
        NearestPointFound.Raise(*this, args);
}

void ZDataBundle1D::GetSelections(std::vector<ZSelection>& selections, int) const
{
    selections.clear();
}

void ZDataBundle1D::CreateAllSelection(ZSelection& selection, int)
{
    selection = ZSelection();
}

void ZDataBundle1D::CreateRangeSelection(ZSelection& selection, int, double, double)
{
    selection = ZSelection();
}

void ZDataBundle1D::CreateIndexSelection(ZSelection& selection, int, int, int)
{
    selection = ZSelection();
}

void ZDataBundle1D::BindInput(ZDataInput* input, ZData::IDataSource* source, const QUuid& dataSetId,
                              bool useGivenId, bool raiseEvents, bool follow, bool extra)
{
    if (!input || (input != m_input && m_input))
        return;
    // The old source is noted before the base call replaces it. Only a time measurement matters
    // here, so other kinds are dropped to null and skip the release below.
    ZData::IDataSource* time = input->GetSource();
    if (time && time->GetSourceType() != DataSourceType::TimeMeasurement)
        time = nullptr;
    ZDataBundle::BindInput(input, source, dataSetId, useGivenId, raiseEvents, follow, extra);
    m_input = GetInputCount() == 1 ? GetInputAt(0) : nullptr;
    // A time measurement this bundle followed and left is of no use to anyone else.
    if (time && input->GetSource() != time)
        ReleaseOwnedSource(time);
}

ZData::IDataSource* ZDataBundle1D::GetOwnedSource(int kind)
{
    ZData::IDataSource* source = ZDataBundle::GetOwnedSource(kind);
    // The cast also covers a null result from the base class; sources of other kinds pass through
    // unchanged.
    if (auto* time = dynamic_cast<ZTimeMeasurement*>(source))
        time->AssociateWithMasterIfUnassociated();
    return source;
}

// The chain links and their ordering, the forwarding defaults of every read and edit, the
// re-raising of the upstream's events and the saved rank.
#include "data/bundles/data_adapter.h"

#include "data/bundles/adapter_answers.h"

#include "foundation/data_value.h"
#include "foundation/text_value.h"

#include <QDebug>
#include <QDomElement>

namespace {

// Save and Load share this name, so renaming it makes every rank saved under the old name load as
// 0.
const QString kRankAttribute = QStringLiteral("DataAdapterRank");

} // namespace

ZDataAdapter::ZDataAdapter(quint32 rank) : m_rank(rank) {}

// The neighbours are joined before this adapter lets go of its upstream. With A above, this and B
// below, B first moves to A, which makes A's downstream link point at B, and the final disconnect
// then finds a link that is no longer this adapter's and leaves it. Virtual calls on this object
// reach the base versions here, so a subclass that overrides DisconnectUpstream or
// HoldChainReaders has to do its own part in its own destructor.
ZDataAdapter::~ZDataAdapter()
{
    // The scope looks up the downstream end once, before any link moves, so the hold is released
    // on the same adapter that took it even though this one is cut out in between.
    ChainChange chainChange(*this);
    ZDataAdapter* upstream = m_upstream;
    ZDataAdapter* downstream = m_downstream;
    m_downstream = nullptr;
    // A downstream that already follows another adapter must not be pulled back to this one's
    // upstream, so the link is checked from its side as well.
    if (downstream && downstream->m_upstream == this)
        downstream->SetUpstreamAdapter(upstream);
    DisconnectUpstream();
}

// Links ------------------------------------------------------------------------------------------

void ZDataAdapter::SetRank(quint32 rank)
{
    // On a linked adapter the call does nothing and reports nothing. Its place was chosen by
    // comparing ranks when it was inserted, and a later change would not move it.
    if (!m_upstream && !m_downstream)
        m_rank = rank;
}

// Ranks fall on the way upstream, and the call hands the adapter up until it meets a neighbour
// whose rank is not above the new one. With an input of rank 2147483647 above which sits rank 10,
// adding rank 5 passes on to the adapter of rank 10, while adding rank 20 puts it between the two.
// A second adapter of rank 10 also goes between them, so among equal ranks the later one ends up
// nearer the input.
void ZDataAdapter::AddUpstreamAdapter(ZDataAdapter* adapter)
{
    if (!adapter)
        return;
    // The hold spans both relinking steps below. Each of them takes its own hold too, but between
    // the two the chain is cut off from its source, and a reader let in there would find no data.
    ChainChange chainChange(*this);
    if (adapter->m_rank >= m_rank) {
        qDebug().noquote() << QStringLiteral(
                                  "ERROR: ZDataAdapter::AddUpstreamAdapter: my pri = %1d, "
                                  "added pri = %2d")
                                  .arg(m_rank)
                                  .arg(adapter->m_rank);
        return;
    }
    // Kept in a local because the insertion overwrites m_upstream, and the old neighbour is still
    // needed to link the new adapter to it.
    ZDataAdapter* upstream = m_upstream;
    if (!upstream) {
        SetUpstreamAdapter(adapter);
        return;
    }
    if (adapter->m_rank < upstream->m_rank) {
        upstream->AddUpstreamAdapter(adapter);
        return;
    }
    // This step detaches the old upstream completely, so the next one can attach it above the new
    // adapter without leaving a double subscription.
    SetUpstreamAdapter(adapter);
    adapter->SetUpstreamAdapter(upstream);
}

// No hold is taken here because the calls it hands over to take their own. An adapter ranked below
// the present downstream is inserted through that downstream's AddUpstreamAdapter, which may carry
// it further up, past this adapter, if its rank is lower still. Any other moves on downstream.
void ZDataAdapter::AddDownstreamAdapter(ZDataAdapter* adapter)
{
    if (!adapter)
        return;
    ZDataAdapter* downstream = m_downstream;
    if (!downstream) {
        // At the downstream end no ranks are compared, so the order there rests on the caller.
        adapter->SetUpstreamAdapter(this);
        return;
    }
    if (adapter->m_rank < downstream->m_rank)
        downstream->AddUpstreamAdapter(adapter);
    else
        downstream->AddDownstreamAdapter(adapter);
}

void ZDataAdapter::RemoveFromChain()
{
    ChainChange chainChange(*this);
    if (ZDataAdapter* downstream = m_downstream) {
        // Cleared first, so the relinking of the downstream below finds no link back to itself
        // here.
        m_downstream = nullptr;
        // Must come before the disconnect, which sets m_upstream to null. When there is no
        // upstream, the downstream is simply left without one and its forwarded reads answer that
        // there is no data connection.
        downstream->SetUpstreamAdapter(m_upstream);
    }
    DisconnectUpstream();
}

void ZDataAdapter::ReleaseDownstream()
{
    ChainChange chainChange(*this);
    if (ZDataAdapter* downstream = m_downstream) {
        // Unlike RemoveFromChain, this joins the downstream to nothing. The disconnect normally
        // clears m_downstream itself; the next line covers a downstream that was already following
        // another adapter.
        downstream->DisconnectUpstream();
        m_downstream = nullptr;
    }
}

// Moves this adapter and everything below it under the given one. It compares no ranks and raises
// no event, so both are up to the caller. A previous downstream of the given adapter is not told
// either: it keeps its own link and subscriptions until it disconnects, as the destructor and
// RemoveFromChain do right after this call.
void ZDataAdapter::SetUpstreamAdapter(ZDataAdapter* adapter)
{
    // Holds nest: the disconnect below opens a second one on the same end adapter, so an override
    // of HoldChainReaders receives two starts before the first end and must not let readers in
    // until the last.
    ChainChange chainChange(*this);
    // Without this the handlers would stay subscribed to the old upstream and its events would
    // still arrive here.
    if (m_upstream)
        DisconnectUpstream();
    m_upstream = adapter;
    if (!adapter)
        return;
    Follow(*adapter, true);
    adapter->m_downstream = this;
}

// The old upstream forgets this adapter too, so that no link points one way only: a link
// left behind would dangle once this adapter is destroyed.
void ZDataAdapter::DisconnectUpstream()
{
    ZDataAdapter* upstream = m_upstream;
    if (!upstream)
        return;
    ChainChange chainChange(*this);
    Follow(*upstream, false);
    m_upstream = nullptr;
    // The upstream may already have been given a new downstream, as when this adapter is being
    // taken out of the chain; that newer link has to survive.
    if (upstream->m_downstream == this)
        upstream->m_downstream = nullptr;
}

// The handlers are virtual, so the overrides of a subclass take the events.
void ZDataAdapter::Follow(ZDataAdapter& upstream, bool follow)
{
    // Adding and removing go through the same four lines, which keeps them matched: an event added
    // here is also removed when the link ends.
    Link(upstream.DataChanged, this, &ZDataAdapter::OnUpstreamDataChanged, follow);
    Link(upstream.CollectionStarted, this, &ZDataAdapter::OnUpstreamCollectionStarted, follow);
    Link(upstream.CollectionStopped, this, &ZDataAdapter::OnUpstreamCollectionStopped, follow);
    Link(upstream.DataStats, this, &ZDataAdapter::OnUpstreamDataStats, follow);
}

// The search includes this adapter itself, so one that already has the type answers itself
// whichever way it looks.
ZDataAdapter* ZDataAdapter::FindAdapterOfType(qint32 type, bool upstream) const
{
    for (const ZDataAdapter* a = this; a; a = upstream ? a->m_upstream : a->m_downstream) {
        if (a->GetAdapterType() == type)
            return const_cast<ZDataAdapter*>(a);
    }
    return nullptr;
}

ZDataAdapter* ZDataAdapter::GetChainEnd(bool upstream) const
{
    const ZDataAdapter* a = this;
    // The walk ends only because the links form no loop; linking an adapter above one of its own
    // upstreams would make it run forever.
    while (ZDataAdapter* next = upstream ? a->m_upstream : a->m_downstream)
        a = next;
    return const_cast<ZDataAdapter*>(a);
}

bool ZDataAdapter::GetFrameWindow(qint32& first, qint32& last) const
{
    // Both outputs are written even though the answer is false, so a caller does not go on with
    // indexes from an earlier call.
    first = -1;
    last = -1;
    return false;
}

// Events -----------------------------------------------------------------------------------------

void ZDataAdapter::OnUpstreamDataChanged(ZData::IDataRead*, ZData::ZDataChangedEventArgs& args)
{
    // The sender becomes this adapter, so a listener sees its direct neighbour and not the origin
    // of the event. The same args object travels down the whole chain, and an override that does
    // not raise the event stops it for everything below.
    DataChanged.Raise(this, args);
}

void ZDataAdapter::OnUpstreamCollectionStarted(ZData::IDataRead*)
{
    CollectionStarted.Raise(this);
}

void ZDataAdapter::OnUpstreamCollectionStopped(ZData::IDataRead*)
{
    CollectionStopped.Raise(this);
}

void ZDataAdapter::OnUpstreamDataStats(ZData::IDataRead*, ZData::ZDataStatsEventArgs& args)
{
    DataStats.Raise(this, args);
}

// Persistence ------------------------------------------------------------------------------------

void ZDataAdapter::FillPlainToken(ZAdapterToken& token) const
{
    token.kind = ZAdapterToken::None;
    token.adapterType = GetAdapterType();
    // The largest rank that fits is 2147483647, which is exactly kInputRank; a higher one would
    // turn negative in the token.
    token.rank = qint32(m_rank);
    // A zero here is a valid variant, unlike the empty third parameter, so a reader can tell the
    // two apart.
    token.firstParameter = QVariant(0.0);
    token.secondParameter = QVariant(0.0);
    token.thirdParameter = QVariant();
}

void ZDataAdapter::FillToken(ZAdapterToken& token, qint32 type, const QVariant& first,
                             const QVariant& second, const QVariant& third) const
{
    token.kind = ZAdapterToken::None;
    token.adapterType = type;
    token.rank = qint32(m_rank);
    token.firstParameter = first;
    token.secondParameter = second;
    token.thirdParameter = third;
}

void ZDataAdapter::Save(QDomElement& element) const
{
    element.setAttribute(kRankAttribute, QString::number(m_rank));
}

void ZDataAdapter::Load(const QDomElement& element)
{
    bool ok = false;
    const quint32 rank = element.attribute(kRankAttribute).toUInt(&ok);
    // A missing attribute, a text that is not a number, a negative one or one above 4294967295 all
    // give rank 0, the rank of a source. The rank is written without the check of SetRank, so
    // loading belongs before linking.
    m_rank = ok ? rank : 0;
}

// Reads ------------------------------------------------------------------------------------------

ZData::IDataInfo* ZDataAdapter::GetObject() const
{
    // Each forwarding read climbs one link at a time until an override answers it or the chain
    // runs out.
    return m_upstream ? m_upstream->GetObject() : nullptr;
}

quint32 ZDataAdapter::GetCount() const
{
    return m_upstream ? m_upstream->GetCount() : 0;
}

quint32 ZDataAdapter::GetCommittedCount() const
{
    return m_upstream ? m_upstream->GetCommittedCount() : 0;
}

void ZDataAdapter::GetCounts(quint32& count, quint32& committed) const
{
    // Zeroed before forwarding, so the caller gets defined counts without an upstream.
    count = 0;
    committed = 0;
    if (m_upstream)
        m_upstream->GetCounts(count, committed);
}

quint32 ZDataAdapter::GetValueText(quint32 index, ZTextValue& text) const
{
    if (m_upstream)
        return m_upstream->GetValueText(index, text);
    return ZAdapterAnswer::NoValue(text);
}

quint32 ZDataAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    if (m_upstream)
        return m_upstream->GetValue(index, value);
    return ZAdapterAnswer::NoValue(value);
}

quint32 ZDataAdapter::GetValueTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const
{
    // The count goes by reference in both branches, so the caller must read it again after the
    // call and not rely on the number it asked for.
    if (m_upstream)
        return m_upstream->GetValueTexts(first, count, texts);
    return ZAdapterAnswer::NoBlock(count, texts);
}

quint32 ZDataAdapter::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    if (m_upstream)
        return m_upstream->GetValues(first, count, values);
    return ZAdapterAnswer::NoBlock(count, values);
}

// The x is taken by value, so an override can convert it before passing it on without touching the
// caller's copy.
quint32 ZDataAdapter::GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                                ZTextValue& text) const
{
    if (m_upstream)
        return m_upstream->GetValueTextAtIndependent(x, index, text);
    // The fallback is handed the text alone, so the index has to be reset here.
    index = ZData::NoIndex;
    return ZAdapterAnswer::NoValue(text);
}

quint32 ZDataAdapter::GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const
{
    if (m_upstream)
        return m_upstream->GetValueAtIndependent(x, index, value);
    index = ZData::NoIndex;
    return ZAdapterAnswer::NoValue(value);
}

quint32 ZDataAdapter::GetLastValueText(ZTextValue& text) const
{
    if (m_upstream)
        return m_upstream->GetLastValueText(text);
    return ZAdapterAnswer::NoValue(text);
}

quint32 ZDataAdapter::GetLastValue(ZDataValue& value) const
{
    if (m_upstream)
        return m_upstream->GetLastValue(value);
    return ZAdapterAnswer::NoValue(value);
}

quint32 ZDataAdapter::GetLastValidValueText(ZTextValue& text) const
{
    if (m_upstream)
        return m_upstream->GetLastValidValueText(text);
    return ZAdapterAnswer::NoValue(text);
}

quint32 ZDataAdapter::GetLastValidValue(ZDataValue& value) const
{
    if (m_upstream)
        return m_upstream->GetLastValidValue(value);
    return ZAdapterAnswer::NoValue(value);
}

quint32 ZDataAdapter::MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const
{
    if (m_upstream)
        return m_upstream->MapValue(x, out, flag);
    return ZAdapterAnswer::NoValue(out);
}

quint32 ZDataAdapter::GetIndependentValue(quint32 index, ZDataValue& value) const
{
    if (m_upstream)
        return m_upstream->GetIndependentValue(index, value);
    return ZAdapterAnswer::NoValue(value);
}

quint32 ZDataAdapter::GetIndependentValues(quint32 first, quint32& count,
                                           QVector<ZDataValue>& values) const
{
    if (m_upstream)
        return m_upstream->GetIndependentValues(first, count, values);
    return ZAdapterAnswer::NoBlock(count, values);
}

quint32 ZDataAdapter::FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const
{
    return m_upstream ? m_upstream->FindIndex(x, roundUp, bounded) : ZData::NoIndex;
}

quint32 ZDataAdapter::FindIndexOfValue(const ZDataValue& x) const
{
    return m_upstream ? m_upstream->FindIndexOfValue(x) : ZData::NoIndex;
}

// The climb happens before any work of an override that calls this first, so transformations are
// applied from the source down to the input. Without an upstream the value stays as it is.
void ZDataAdapter::TransformValue(ZDataValue& value) const
{
    if (m_upstream)
        m_upstream->TransformValue(value);
}

quint32 ZDataAdapter::GetIndependentTime(quint32 index, ZDataValue& value, bool flag) const
{
    if (m_upstream)
        return m_upstream->GetIndependentTime(index, value, flag);
    return ZAdapterAnswer::NoValue(value);
}

// Edits ------------------------------------------------------------------------------------------

quint32 ZDataAdapter::SetValueText(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    // Indexes and values go up unchanged and the upstream's result code comes back unchanged. An
    // adapter that alters either in its reads has to override the matching edits and undo the
    // alteration, or the edit lands on other data than the reader saw.
    return m_upstream ? m_upstream->SetValueText(index, x, text) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return m_upstream ? m_upstream->SetValue(index, x, y) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::SetValueByIndependent(const ZDataValue& x, const ZDataValue& y)
{
    return m_upstream ? m_upstream->SetValueByIndependent(x, y) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::AppendValueText(const ZDataValue& x, const ZTextValue& text)
{
    return m_upstream ? m_upstream->AppendValueText(x, text) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::AppendValue(const ZDataValue& x, const ZDataValue& y)
{
    return m_upstream ? m_upstream->AppendValue(x, y) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::AppendValues(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys)
{
    return m_upstream ? m_upstream->AppendValues(xs, ys) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    return m_upstream ? m_upstream->InsertValueText(index, x, text) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return m_upstream ? m_upstream->InsertValue(index, x, y) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                                   const QVector<ZDataValue>& ys)
{
    return m_upstream ? m_upstream->InsertValues(index, xs, ys) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::SetValueTextAt(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    return m_upstream ? m_upstream->SetValueTextAt(index, x, text) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return m_upstream ? m_upstream->SetValueAt(index, x, y) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::SetValuesAt(quint32 index, const QVector<ZDataValue>& xs,
                                  const QVector<ZDataValue>& ys)
{
    return m_upstream ? m_upstream->SetValuesAt(index, xs, ys) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::SetDependentValuesAt(quint32 index, const QVector<ZDataValue>& ys)
{
    return m_upstream ? m_upstream->SetDependentValuesAt(index, ys) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::ClearValue(quint32 index)
{
    return m_upstream ? m_upstream->ClearValue(index) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::ClearValues(quint32 first, quint32 last)
{
    return m_upstream ? m_upstream->ClearValues(first, last) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::DeleteAll()
{
    return m_upstream ? m_upstream->DeleteAll() : ZData::NoDataConnection;
}

quint32 ZDataAdapter::DeleteAt(quint32 index)
{
    return m_upstream ? m_upstream->DeleteAt(index) : ZData::NoDataConnection;
}

// The transaction id is passed by reference so that the upstream can fill it in; without an
// upstream it keeps the caller's value, so check the result before using it for a recovery.
quint32 ZDataAdapter::DeleteRange(QUuid& transactionId, quint32 first, quint32 last,
                                  bool recoverable)
{
    return m_upstream ? m_upstream->DeleteRange(transactionId, first, last, recoverable)
                      : ZData::NoDataConnection;
}

quint32 ZDataAdapter::RecoverDeletion(const QUuid& transactionId)
{
    return m_upstream ? m_upstream->RecoverDeletion(transactionId) : ZData::NoDataConnection;
}

quint32 ZDataAdapter::ExcludeRange(QUuid& transactionId, quint32 first, quint32 last)
{
    return m_upstream ? m_upstream->ExcludeRange(transactionId, first, last)
                      : ZData::NoDataConnection;
}

quint32 ZDataAdapter::IncludeRange(QUuid& transactionId, quint32 first, quint32 last)
{
    return m_upstream ? m_upstream->IncludeRange(transactionId, first, last)
                      : ZData::NoDataConnection;
}

quint32 ZDataAdapter::RecoverExclusion(const QUuid& transactionId)
{
    return m_upstream ? m_upstream->RecoverExclusion(transactionId) : ZData::NoDataConnection;
}

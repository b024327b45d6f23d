// The adapters that give a bundle input preview rows, directly after the data-set adapter: rows
// that repeat one value or text after the input's own, the first rows of the input shifted by an
// offset, or the newest rows of the input as a sliding window. The preview bit of a value marks
// a point that is shown but not yet kept.
#pragma once

#include "data/bundles/data_adapter.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"

#include <QString>

// Rows 0 .. head - 1 are upstream rows, then `size` preview rows. Shared by the previews that
// take a head count and a size as their first two parameters.
class ZPreviewHeadAdapter : public ZDataAdapter {
public:
    quint32 GetHead() const { return m_head; }
    quint32 GetSize() const { return m_size; }

    bool IsRemovable() const override { return true; }
    bool PreservesUniformSpacing() const override { return true; }
    // Head and size, as unsigned numbers, without announcement.
    void SetParameter1(QVariant parameter) override;
    void SetParameter2(QVariant parameter) override;
    void SetUpstreamAdapter(ZDataAdapter* adapter) override;

protected:
    ZPreviewHeadAdapter(quint32 rank, quint32 head, quint32 size);

    // Works out again what follows from head, size and upstream.
    virtual void Refresh() = 0;

    quint32 m_head;
    quint32 m_size;
};

// Head rows, then `size` copies of a fixed value or text while one is set. Shared by the fixed
// value and the fixed text previews.
class ZPreviewFixedRowsAdapter : public ZPreviewHeadAdapter {
public:
    // The row count: head + size while the fixed value is set, else head.
    quint32 GetRowLimit() const { return m_limit; }
    // Announces the rows that change unless quiet. The bundle sets the head to the largest
    // count less one, quietly, to read true upstream values for one read.
    void SetHead(quint32 head, bool quiet);

    qint32 GetParameterCount() const override { return 3; }

    quint32 GetCount() const override { return m_limit; }
    // The preview rows have no independent values: 10.
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;
    quint32 GetIndependentValues(quint32 first, quint32& count,
                                 QVector<ZDataValue>& values) const override;

protected:
    ZPreviewFixedRowsAdapter(quint32 rank, quint32 head, quint32 size);

    virtual bool HasFixed() const = 0;
    void Refresh() override;
    // Takes the value (marked as a preview when set) and announces the rows that change; nothing
    // when it equals the one held.
    template <typename Value>
    void ReplaceFixed(Value& held, const Value& value);
    // After the fixed value or text changed from one with row limit oldLimit.
    void AnnounceFixedChange(quint32 oldLimit);
    void Announce(quint32 first, quint32 last);
    // One row: upstream below the head, `fixed` up to the row limit, else 2.
    template <typename Value, typename Read>
    quint32 ReadRow(quint32 index, Value& out, const Value& fixed, Read upstream) const;
    quint32 ReadTextRow(quint32 index, ZTextValue& text, const ZTextValue& fixed) const;
    // Rows first .. first + count - 1: upstream rows below the head (emptied when they are
    // previews themselves), then copies of `fixed` up to the row limit.
    template <typename Value, typename Read>
    quint32 ReadRows(quint32 first, quint32& count, QVector<Value>& out, const Value& fixed,
                     Read upstream) const;
    void CopyRowsTo(ZPreviewFixedRowsAdapter& copy) const;

    quint32 m_limit = 0;
};

class ZPreviewDataFixedValueAdapter : public ZPreviewFixedRowsAdapter {
public:
    static constexpr quint32 kRank = 1;

    ZPreviewDataFixedValueAdapter();
    ZPreviewDataFixedValueAdapter(quint32 head, quint32 size, const ZDataValue& value);

    // Announces the rows that change when the value differs from the one held.
    void SetFixedValue(const ZDataValue& value);
    const ZDataValue& GetFixedValue() const { return m_value; }
    // "PreviewFixedValue\nValue=%1,size=%2".
    QString DebugText() const;

    ZDataAdapter* Clone() const override;
    qint32 GetAdapterType() const override { return FixedValuePreviewAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override;
    // The fixed value as a double; an invalid variant empties it.
    void SetParameter3(QVariant parameter) override;

    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetLastValidValue(ZDataValue& value) const override;
    quint32 GetLastValidValueText(ZTextValue& text) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;

protected:
    bool HasFixed() const override { return m_value.IsSet(); }

private:
    ZDataValue m_value;
};

class ZPreviewDataFixedStringValueAdapter : public ZPreviewFixedRowsAdapter {
public:
    static constexpr quint32 kRank = 4;

    ZPreviewDataFixedStringValueAdapter();
    ZPreviewDataFixedStringValueAdapter(quint32 head, quint32 size, const ZTextValue& text);

    void SetFixedText(const ZTextValue& text);
    const ZTextValue& GetFixedText() const { return m_text; }
    // "PreviewFixedStringValue\nValue=%1,size=%2".
    QString DebugText() const;

    ZDataAdapter* Clone() const override;
    qint32 GetAdapterType() const override { return FixedStringPreviewAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override;
    // The fixed text as a string; an invalid variant empties it.
    void SetParameter3(QVariant parameter) override;

    // The texts are previewed; numeric reads pass upstream.
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetValueTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const override;
    quint32 GetLastValidValueText(ZTextValue& text) const override;
    quint32 GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                      ZTextValue& text) const override;

protected:
    bool HasFixed() const override { return !m_text.IsEmpty(); }

private:
    ZTextValue m_text;
};

// The first `length` upstream rows (all of them when every bit is set), each value plus an
// offset.
class ZPreviewFixedLengthAdapter : public ZDataAdapter {
public:
    static constexpr quint32 kRank = 2;

    ZPreviewFixedLengthAdapter();
    ZPreviewFixedLengthAdapter(quint32 length, double offset);

    quint32 GetLength() const { return m_length; }
    double GetOffset() const { return m_offset; }
    // "PreviewFixedLength\nOffset=%1,size=%2".
    QString DebugText() const;

    ZDataAdapter* Clone() const override;
    qint32 GetAdapterType() const override { return FixedLengthPreviewAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override;
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 2; }
    bool PreservesUniformSpacing() const override { return true; }

    quint32 GetCount() const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    // The last shown row; on an empty upstream the upstream's own answer.
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 GetLastValueText(ZTextValue& text) const override;
    quint32 GetLastValidValue(ZDataValue& value) const override;
    quint32 GetLastValidValueText(ZTextValue& text) const override;
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;
    quint32 GetIndependentValues(quint32 first, quint32& count,
                                 QVector<ZDataValue>& values) const override;

    // Changes of the shown rows, clipped to them.
    void OnUpstreamDataChanged(ZData::IDataRead* sender,
                               ZData::ZDataChangedEventArgs& args) override;

private:
    // 0 when upstream rows first .. may be read; 8 without an upstream, 2 past the length.
    quint32 RowCheck(quint32 first) const;

    quint32 m_length;
    double m_offset;
};

// Rows 0 .. head - 1 are upstream rows; the rest is a window of `size` rows beyond the
// upstream's committed rows, following its newest rows.
class ZPreviewDataSlidingWindowAdapter : public ZPreviewHeadAdapter {
public:
    static constexpr quint32 kRank = 3;

    ZPreviewDataSlidingWindowAdapter();
    ZPreviewDataSlidingWindowAdapter(quint32 head, quint32 size);

    // The upstream rows skipped before the window, and the visible rows.
    quint32 GetSkip() const { return m_skip; }
    quint32 GetVisible() const { return m_visible; }
    // "PreviewSlidingWindow\nOffset=%1,size=%2".
    QString DebugText() const;

    ZDataAdapter* Clone() const override;
    qint32 GetAdapterType() const override { return SlidingWindowPreviewAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override;
    qint32 GetParameterCount() const override { return 2; }

    quint32 GetCount() const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetIndependentValues(quint32 first, quint32& count,
                                 QVector<ZDataValue>& values) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                      ZTextValue& text) const override;

    void OnUpstreamDataChanged(ZData::IDataRead* sender,
                               ZData::ZDataChangedEventArgs& args) override;

protected:
    // The window follows the upstream's counts.
    void Refresh() override;

private:
    // The upstream row of window row index.
    quint32 UpstreamRow(quint32 index) const;
    // Head rows from upstream (previews emptied), then the tail from upstream row `tailRow`.
    template <typename Read>
    quint32 ReadWindow(quint32 first, quint32& count, QVector<ZDataValue>& values, bool checkRange,
                       bool fromCommitted, Read read) const;
    // Window rows of a row found upstream: 5 for a row skipped before the window.
    template <typename Value>
    quint32 WindowRowOf(quint32 code, quint32& index, Value& value) const;

    quint32 m_committed = 0;
    quint32 m_visible = 0;
    quint32 m_skip = 0;
};

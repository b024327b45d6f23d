// The adapter that shows an input only the frame of its data around a trigger: the rows whose
// independent value lies from the trigger less the extent before it to the trigger plus the
// extent after it. The frame control puts one into each watched input, hands it every trigger
// and waits until each frame is complete; the frame can be set before its rows arrive.
#pragma once

#include "data/bundles/data_adapter.h"

class ZFrameAdapter : public ZDataAdapter {
public:
    static constexpr quint32 kRank = 46;

    // With shift, values count from the trigger. The hold flag is only kept.
    ZFrameAdapter(bool shift, bool hold);
    // Raises FrameAdapterDeleted, then leaves its chain.
    ~ZFrameAdapter() override;

    ZEvent<ZFrameAdapter*, ZNullTypelist> FrameAdapterDeleted;

    // Sets the extents and finds the frame again; a frame with rows announces them as changed.
    void SetWindow(double before, double after);
    // Opens a new frame around the trigger and raises CollectionStarted.
    void SetTriggerValue(double trigger);
    // Upstream rows of the frame's first and last row; all bits set while unknown.
    void GetFrameRange(quint32& first, quint32& last) const;
    bool IsFrameOpen() const { return m_open; }
    bool IsTriggered() const { return m_triggered; }
    bool GetHoldFlag() const { return m_hold; }
    bool GetShiftFlag() const { return m_shift; }
    double GetTriggerValue() const { return m_trigger; }

    qint32 GetAdapterType() const override { return FrameAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override;
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }
    bool GetFrameWindow(qint32& first, qint32& last) const override;

    // Reads in frame rows; before a trigger they fail (2, or 12 for the search by independent
    // value) and the count is 0.
    quint32 GetCount() const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;
    quint32 GetIndependentValues(quint32 first, quint32& count,
                                 QVector<ZDataValue>& values) const override;
    // Texts are not framed: 10.
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                      ZTextValue& text) const override;
    quint32 GetLastValueText(ZTextValue& text) const override;
    quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const override;

    // While the frame is open, changes inside it are raised in frame rows; the first change
    // that reaches the frame's last row closes it and raises CollectionStopped.
    void OnUpstreamDataChanged(ZData::IDataRead* sender,
                               ZData::ZDataChangedEventArgs& args) override;

private:
    void UpdateFrame();
    // 0 when the frame can be read; 8 without an upstream, else `untriggered`.
    quint32 ReadCheck(quint32 untriggered) const;
    // The upstream row of frame row index; false past the frame's last row.
    bool UpstreamRow(quint32 index, quint32& row) const;
    // Subtracts the trigger with the shift flag.
    void Shift(ZDataValue& value) const;
    // Frame row index, read by `read` from its upstream row.
    template <typename Read>
    quint32 ReadOne(quint32 index, ZDataValue& value, Read read) const;
    // Frame rows first .. first + count - 1, read by `read` (values or independent values).
    template <typename Read>
    quint32 ReadBlock(quint32 first, quint32& count, QVector<ZDataValue>& values, Read read) const;

    bool m_open = false;
    quint32 m_first = ZData::NoIndex;
    quint32 m_last = ZData::NoIndex;
    double m_trigger = 0.0;
    double m_start = 0.0;
    double m_end = 0.0;
    double m_before = 0.0;
    double m_after = 0.0;
    bool m_triggered = false;
    bool m_hold;
    bool m_shift;
};

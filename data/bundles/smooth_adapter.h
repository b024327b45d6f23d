// The adapter that smooths an input's values with polynomial (Savitzky-Golay) weights over a
// window of rows. It keeps the upstream values of the last window read, so that reading rows in
// order reads each upstream row about once.
#pragma once

#include "calculator/kernels/smoothing_kernel.h"
#include "data/bundles/data_adapter.h"
#include "data/bundles/timed_lock.h"

#include <QVector>

#include <mutex>
#include <vector>

class ZSmoothAdapter : public ZDataAdapter {
public:
    // The rank of the smoothing adapters the program asks for.
    static constexpr quint32 kTokenRank = 49;
    // Wider windows are refused: the window buffer grows with the window.
    static constexpr quint32 kMaximumWindow = 999999;
    // How long destruction waits for a read in progress.
    static constexpr int kDestroyWaitMs = 10000;

    explicit ZSmoothAdapter(quint32 rank);
    ZSmoothAdapter(quint32 rank, quint32 size);
    ~ZSmoothAdapter() override;

    // An even size gives the next odd window; 0, 1 and sizes above kMaximumWindow change
    // nothing.
    void SetWindow(quint32 size);
    quint32 GetWindow() const;
    quint32 GetHalfWidth() const;

    qint32 GetAdapterType() const override { return SmoothAdapterType; }
    // The window is the one parameter.
    void GetAdapterToken(ZAdapterToken& token) const override;
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 1; }
    bool PreservesUniformSpacing() const override { return false; }
    // The window, when the variant converts to an unsigned number.
    void SetParameter1(QVariant parameter) override;

    // Smoothed reads; fewer than 3 rows pass unsmoothed. Everything else, texts included,
    // passes the raw values.
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    // 11 when there are no rows.
    quint32 GetLastValue(ZDataValue& value) const override;

    // A change reaches every row whose window holds a changed row: the range is widened by the
    // half width. The held rows are dropped unless the change only appended rows after them.
    void OnUpstreamDataChanged(ZData::IDataRead* sender,
                               ZData::ZDataChangedEventArgs& args) override;

    // "Count", the window, beside the rank.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

private:
    // Makes the point window hold exactly rows first .. last, taking rows from `raw` (rawCount
    // rows from rawFirst on) where it covers them and reading the others upstream.
    quint32 FillLocked(int first, int last, const ZDataValue* raw, int rawCount,
                       quint32 rawFirst) const;
    quint32 AppendRowsLocked(int first, int last, const ZDataValue* raw, int rawCount,
                             quint32 rawFirst) const;
    // With the point window holding the whole window of `row`, smooths row and the rows after it
    // whose whole windows the raw block covers, into `out` (the row's place in the caller's
    // block), and leaves the point window holding the last of those windows. Returns the number
    // of rows smoothed, 0 when the run cannot start here.
    quint32 SmoothRunLocked(quint32 row, quint32 rows, qint64 end, quint32 rawFirst,
                            ZDataValue* out) const;

    mutable ZTimedLock m_lock;
    quint32 m_window = 5;
    quint32 m_half = 2;
    mutable ZCalcSmoothingKernel m_kernel;
    mutable ZCalcSlidingWindow m_points;
    mutable QVector<ZDataValue> m_read;
    // The raw block of a block read: the windows' rows come from it while the smoothed values
    // replace it in the caller's vector.
    mutable std::vector<ZDataValue> m_raw;
};

// The histogram of one column as an x/y bundle: an inner one-input bundle follows the column, and
// every change of it bins the column's values again into bins of equal width. Input 0 holds the
// left bin edges, input 1 the counts. It keeps statistics of the binned values, places its bars
// side by side with or stacked on another histogram's, and reports relative frequencies.
#pragma once

#include "data/bundles/data_bundle_base.h"
#include "data/bundles/data_bundle_owner.h"
#include "foundation/data_stats_values.h"

#include <QList>
#include <QVector>

#include <vector>

class ZDataBundleHistogram : public ZDataBundle,
                             public ZData::IDataBundleOwner,
                             public ZData::IDataBundleHistogram {
public:
    static constexpr int kBinsInput = 0;
    static constexpr int kCountsInput = 1;
    // A rebin that needs more bins than this makes none.
    static constexpr double kMaximumBinCount = 1000000.0;

    explicit ZDataBundleHistogram(ZData::IDataBundleOwner* owner);
    ~ZDataBundleHistogram() override;

    // Bins ----------------------------------------------------------------------------------------
    // Counts the inner bundle's values again; nothing while binning is switched off.
    void Rebin();
    // Steps of Rebin: the data's extremes and sums (false when no value counts); the bin range
    // widened to the data (true when its maximum changed); the bins counted and published, or
    // cleared when they would be too many.
    bool SummariseValues();
    bool WidenBinRange();
    void CountBins(bool maximumChanged);
    void RebinIfIdle() override;
    double GetBinWidth() const override { return m_binWidth; }
    // A new width clears the range limits, so that the next rebin takes them from the data.
    // Widths that are not positive finite numbers are refused.
    void SetBinWidth(double width) override;
    std::int32_t GetBinMode() const override { return m_binMode; }
    void SetBinMode(std::int32_t mode) override;
    bool HasBaseCounts() const override { return !m_baseCounts.empty(); }
    void SetBaseCounts(const std::vector<ZDataValue>& counts) override { m_baseCounts = counts; }
    void ClearBaseCounts() override { m_baseCounts.clear(); }
    void SetBarSlot(std::int32_t slotCount, std::int32_t slotIndex) override;
    void SetMinimumBinValue(double value) override;
    void SetMaximumBinValue(double value) override { m_maximumBinValue = value; }
    double GetMinimumBinValue() const override { return m_minimumBinValue; }
    double GetMaximumBinValue() const override { return m_maximumBinValue; }
    double GetUpperEdge() const override { return m_upperEdge; }
    double GetDataMinimum() const override { return m_dataMinimum; }
    double GetDataMaximum() const override { return m_dataMaximum; }
    bool IsFirstEdgeValid() const override { return m_firstEdgeValid; }
    double GetFirstEdge() const override { return m_firstEdge; }
    bool IsMaximumSet() const override { return m_maximumSet; }
    void SetDoNOTBinData(bool frozen) override { m_doNotBin = frozen; }
    bool GetDoNOTBinData() const override { return m_doNotBin; }
    void SetStackTotal(double total) override { m_stackTotal = total; }
    double GetStackTotal() const override { return m_stackTotal; }
    bool GetCallerFlag() const override { return m_callerFlag; }
    void SetCallerFlag(bool flag) override { m_callerFlag = flag; }
    void SetNormalization(bool normalised) override;
    bool GetNormalization() const override { return m_normalization; }
    int GetBinCount() const { return int(m_binCount); }
    // Stores the result as snapshot data of the source; 8 without a source.
    int TakeScopeSnapshot(QUuid& id, qint32 runNumber, const QString& nameTemplate);
    // How many times the whole column was binned (appends inside the range bin only themselves).
    int GetFullRebinCount() const { return m_fullRebins; }
    const std::vector<qint32>& GetCounts() const { return m_counts; }

    // Reads -------------------------------------------------------------------------------------
    int GetCount() const override { return int(m_binCount); }
    int GetInputPointCount(int) const override { return int(m_binCount); }
    int GetCommittedPointCount() const override { return int(m_binCount); }
    // x the bin centre.
    int GetPoint(int index, ZDataValue& x, ZDataValue& y) const override;
    int GetPointText(int index, ZTextValue& x, ZTextValue& y) const override;
    int GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                  std::vector<ZDataValue>& y) override;
    int GetLastPoint(ZDataValue& x, ZDataValue& y) const;
    int GetBarPoints(int first, int& count, std::vector<ZDataValue>& x, std::vector<ZDataValue>& y,
                     bool top) override;
    int GetStackedPoints(int first, int& count, std::vector<ZDataValue>& x,
                         std::vector<ZDataValue>& y) override;
    int GetBin(int index, ZDataValue& x, ZDataValue& y) const override;
    bool IsXEvenlySpaced() const override { return true; }
    double GetXInterval() const override { return 0.0; }
    // Input 0: the modal bin centres with the count, mode, mean, root mean square and standard
    // deviation of the binned values; input 1: the range of the heights.
    void GetInputStatsValues(ZDataStatsValues& values, int input) const override;
    int GetInputStatsRange(int input, ZDataValue& low, ZDataValue& high) const override;
    const ZDataStatsValues& GetStatistics() const { return m_statistics; }

    // The column ------------------------------------------------------------------------------
    // Binds the inner bundle to the column the token names, whatever the input index, and rebins.
    void SetInputToken(int input, const ZDataToken& token) override;
    void GetInputToken(ZDataToken& token, int input) const override;
    ZData::IDataSource* GetInputSource(int input) const override;
    ZData::IDataInfo* GetInputDataSet(int input) const override;
    int SetInputUnit(int input, int unit) override;
    int GetInputUnit(int input) const override;
    int GetInputSourceType(int input) const override;
    bool HasSelections() const override;
    bool IsAnyInputLive() const override { return false; }
    int GetAlignmentMode() const override { return 0; }
    void SetAlignmentMode(int) override {}
    void SetBurstMode(int mode) override;
    int GetBurstMode() const override;
    ZData::IDataBundle1D* GetInnerBundle() const { return m_inner; }

    // "BundleHistogramProperties", with the inner bundle inside.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    int GetBundleType() const override { return 5; }
    ZData::IDataBundle* GetDataBundle() override { return this; }

    // As the inner bundle's owner.
    QString GetOwnerDescription() const override { return QStringLiteral("ZDataBundleHistorgram"); }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return true; }

private:
    void OnInnerDeleted(ZData::IDataBundle& sender, ZData::ZDataBundleDeletedEventArgs& args);
    void OnInnerDataChanged(ZData::IDataBundle& sender, ZData::ZBundleDataChangedEventArgs& args);
    bool BinAppended(const ZData::ZBundleDataChangedEventArgs& args);
    void OnInnerDataSetChanged(ZData::IDataBundle& sender,
                               ZData::ZInputDataSetChangedEventArgs& args);
    void OnInnerBaseUnitChanged(ZData::IDataBundle& sender,
                                ZData::ZInputUnitChangedEventArgs& args);
    void OnInnerUnitChanged(ZData::IDataBundle& sender, ZData::ZInputUnitChangedEventArgs& args);
    // The height of bin i as GetPoint reports it.
    double HeightAt(int index) const;
    double BaseCountAt(int index, bool& present) const;
    double Total() const;
    // Bins without counted values.
    void ClearBins();
    void Publish();
    void ComputeStatistics();
    double SlotOffset() const;
    void RaiseRangeLimit(ZData::ZBundleEvent<double>& event, double limit);

    ZDataInput* m_bins = nullptr;
    ZDataInput* m_countsInput = nullptr;
    QList<ZPhysicalQuantity> m_binRange;
    QList<ZPhysicalQuantity> m_countRange;
    ZData::IDataBundle1D* m_inner = nullptr;
    quint32 m_binCount = 0;
    double m_binWidth = 1.0;
    std::vector<qint32> m_counts;
    std::vector<ZDataValue> m_baseCounts;
    std::int32_t m_binMode = PlainMode;
    std::int32_t m_slotCount = 0;
    std::int32_t m_slotIndex = 0;
    double m_minimumBinValue = 0.0;
    double m_maximumBinValue = 0.0;
    bool m_minimumSet = false;
    double m_dataMinimum = 0.0;
    double m_dataMaximum = 0.0;
    double m_upperEdge = 0.0;
    bool m_firstEdgeValid = false;
    bool m_maximumSet = false;
    bool m_rebinning = false;
    bool m_callerFlag = false;
    ZDataStatsValues m_statistics;
    bool m_normalization = false;
    bool m_doNotBin = false;
    double m_stackTotal = 1.0;
    double m_firstEdge = 0.0;
    QVector<ZDataValue> m_values;
    double m_tallest = 0.0;
    // The sums over the binned values, and the smallest of them before it is lowered to 0.
    double m_valueCount = 0.0;
    double m_valueSum = 0.0;
    double m_valueSquares = 0.0;
    double m_lowestValue = 0.0;
    QVector<ZDataValue> m_block;
    int m_fullRebins = 0;
    // Said once, not at every data change.
    bool m_tooManyBinsLogged = false;
};

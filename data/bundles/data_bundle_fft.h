// The amplitude spectrum of a time signal as an x/y bundle. An inner x/y bundle reads the signal
// over the repository's time; from its newest samples (zero-padded while fewer exist) a real FFT
// of N points gives the spectrum, written to input 0 (frequencies) and input 1 (amplitudes). While
// the signal is recorded the spectrum follows it, at every change or in growing blocks.
#pragma once

#include "data/bundles/data_bundle_base.h"
#include "data/bundles/data_bundle_owner.h"

#include <QList>

#include <memory>
#include <vector>

class ZNearestDataPoint;

class ZDataBundleFFT : public ZDataBundle,
                       public ZData::IDataBundleOwner,
                       public ZData::IDataBundleFFT {
public:
    static constexpr int kFrequencyInput = 0;
    static constexpr int kAmplitudeInput = 1;
    // Doubles in the sample buffer; the fills use positions 0 to N, so N stays at most half.
    static constexpr std::uint32_t kBufferLength = 16384;
    static constexpr std::uint32_t kLargestSampleSize = 8192;
    static constexpr std::uint32_t kStartSampleSize = 16;

    explicit ZDataBundleFFT(ZData::IDataBundleOwner* owner);
    ~ZDataBundleFFT() override;

    // The spectrum ------------------------------------------------------------------------------
    void SetNormalization(bool normalised) override;
    bool GetNormalization() const override { return m_normalization; }
    void IncreaseSampleSize() override;
    void DecreaseSampleSize() override;
    std::uint32_t GetIdealSampleRequired() const override { return m_sampleSize; }
    bool SetIdealSampleRequired(int n) override;
    // Sizes that are no power of two between 16 and 8192 are brought to the nearest one below.
    void SetMaximumSampleSize(int maximum) override;
    std::uint32_t GetMaximumSampleSize() const { return m_maximumSampleSize; }
    void SetFrequencyRange(double minimum, double maximum, const ZDataValue& samplingFrequency,
                           bool preferLarger) override;
    std::uint32_t GetLastBuffPos() const override { return m_lastBuffPos; }
    std::uint32_t GetBuffPosSize() const override { return m_buffPosSize; }
    std::uint32_t GetCurrentSampleRequired() const override { return m_currentSampleRequired; }
    bool IsGrowing() const override { return m_growing; }
    void CycleUpdateMode() override;
    int GetUpdateMode() const override { return m_updateMode; }
    bool GetReservedFlag() const override { return false; }
    void ResetGrowth() override;
    void Recalculate() override;
    int GetDataAtFrequency(double f, ZDataValue& x, ZDataValue& y) override;
    ZData::IDataBundle2D* GetInnerBundle() const override { return m_inner; }
    double GetSamplingFrequency() const { return m_samplingFrequency; }
    double GetPeakAmplitude() const { return m_peakAmplitude; }
    // Spectra published since construction.
    int GetPublishedCount() const { return m_published; }
    // Stores the result as snapshot data of the source; 8 without a source. Taken in
    // FastMonitor, the newest samples of the time signal are kept as a scope snapshot too.
    int TakeScopeSnapshot(QUuid& id, qint32 runNumber, const QString& nameTemplate);
    // While points of the signal are selected the spectrum is that of the selected points.
    bool IsSelectionMode() const { return m_selectionMode; }

    // The nearest point of the spectrum; the answer comes as the FindNearestPoint event.
    void StartNearestPointSearch(double x, double y, double xScale, double yScale,
                                 bool flag) override;
    void CancelNearestPoint();

    // Reads -------------------------------------------------------------------------------------
    int GetCount() const override;
    int GetCommittedPointCount() const override;
    // x in the frequency unit.
    int GetPoint(int index, ZDataValue& x, ZDataValue& y) const override;
    int GetPointText(int index, ZTextValue& x, ZTextValue& y) const override;
    int GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                  std::vector<ZDataValue>& y) override;
    int GetLastPoint(ZDataValue& x, ZDataValue& y) const;
    bool IsXEvenlySpaced() const override { return true; }
    double GetXInterval() const override { return m_frequencyStep / m_unitDivisor; }
    void GetInputStatsValues(ZDataStatsValues& values, int input) const override;
    int GetInputStatsRange(int input, ZDataValue& low, ZDataValue& high) const override;

    // The signal --------------------------------------------------------------------------------
    // Binds the inner bundle's input (callers bind the signal as input 1) and its time axis.
    void SetInputToken(int input, const ZDataToken& token) override;
    void GetInputToken(ZDataToken& token, int input) const override;
    ZData::IDataSource* GetInputSource(int input) const override;
    ZData::IDataInfo* GetInputDataSet(int input) const override;
    // Input 0: the frequency unit (0x1F00 Hz, 0x1F01 kHz, 0x1F02 MHz, 0x1F03 GHz).
    int SetInputUnit(int input, int unit) override;
    int GetInputUnit(int input) const override;
    int GetInputSourceType(int input) const override;
    bool IsAnyInputLive() const override;
    bool HasSelections() const override;
    // Selections are those of the signal, kept by the inner bundle.
    void SetSelectionScope(const QUuid& scopeId) override;
    void CreateAllSelection(ZSelection& selection, int input) override;
    void CreateRangeSelection(ZSelection& selection, int input, double begin, double end) override;
    void CreateIndexSelection(ZSelection& selection, int input, int begin, int end) override;
    void UpdateSelection(int input, ZSelection& selection, bool notify) override;
    void DeleteSelection(int input, const QUuid& selectionId) override;
    int GetSelectionCount(int input) const override;
    void GetSelections(std::vector<ZSelection>& selections, int input) const override;
    bool IsPointSelected(int index, int input) const override;
    bool HasActiveSelection(int input) const override;
    QUuid GetSelectionScopeId() const override;
    void RestoreSelection(ZSelection& selection, ZSelection& partner) override;
    void CreateSelectionPair(int inputA, double beginA, double endA, ZSelection& selectionA,
                             int inputB, double beginB, double endB,
                             ZSelection& selectionB) override;
    void SetSelectionPair(int inputA, ZSelection& selectionA, int inputB, ZSelection& selectionB,
                          bool force) override;
    int GetAlignmentMode() const override;
    void SetAlignmentMode(int mode) override;
    void SetBurstMode(int mode) override;
    int GetBurstMode() const override;

    // "BundleFFTProperties", with the inner bundle inside.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    int GetBundleType() const override { return 3; }
    ZData::IDataBundle* GetDataBundle() override { return this; }

    QString GetOwnerDescription() const override { return QStringLiteral("ZDataBundleFFT"); }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return true; }

private:
    void OnInnerDataChanged(ZData::IDataBundle& sender, ZData::ZBundleDataChangedEventArgs& args);
    void OnInnerDeleted(ZData::IDataBundle& sender, ZData::ZDataBundleDeletedEventArgs& args);
    bool FillFromNewest();
    void FillFromSelection();
    int SnapshotTimeSignal(qint32 runNumber, const QString& nameTemplate);
    void FollowInnerEvents(bool follow);
    void FollowInnerInputs(bool follow);
    bool IsInnerSelection(const ZData::ZSelectionEventArgs& args) const;
    void OnInnerSelectionAdded(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    void OnInnerSelectionUpdated(ZData::IDataBundle& sender,
                                 ZData::ZSelectionUpdatedEventArgs& args);
    void OnInnerSelectionActivated(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    void OnInnerSelectionDeactivated(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    void OnInnerSelectionRemoved(ZData::IDataBundle& sender, ZData::ZSelectionEventArgs& args);
    void OnNearestPointFound(ZData::IDataBundle* bundle, ZData::ZFindNearestPointEventArgs& args);
    void EnsureNearestPointSearch();
    // The inner bundle's input events, passed on as the spectrum's own.
    void OnInnerSourceDeleted(ZData::IDataBundle&, ZData::ZInputDataSourceDeletedEventArgs& a)
    {
        RaiseInputDataSourceDeleted(a);
    }
    void OnInnerSourceRestored(ZData::IDataBundle&, ZData::ZInputDataSourceChangedEventArgs& a)
    {
        RaiseInputDataSourceRestored(a);
    }
    void OnInnerSetFollowed(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& a)
    {
        RaiseInputDataSetFollowed(a);
    }
    void OnInnerSourceChanged(ZData::IDataBundle&, ZData::ZInputDataSourceChangedEventArgs& a)
    {
        RaiseInputDataSourceChanged(a);
    }
    void OnInnerSetChanged(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& a)
    {
        RaiseInputDataSetChanged(a);
    }
    void OnInnerFormatterChanged(ZData::IDataBundle&,
                                 ZData::ZInputNumberFormatterChangedEventArgs& a)
    {
        RaiseInputNumberFormatterChanged(a);
    }
    void OnInnerSetDeleted(ZData::IDataBundle&, ZData::ZInputDataSetDeletedEventArgs& a)
    {
        RaiseInputDataSetDeleted(a);
    }
    void OnInnerSetRestored(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& a)
    {
        RaiseInputDataSetRestored(a);
    }
    bool TakeSpacing(const std::vector<ZDataValue>& times);
    void TransformAndPublish();
    void SetSampleSize(std::uint32_t size);
    std::uint32_t WantedSampleCount(double samplingFrequency, double span) const;

    ZDataInput* m_frequencies = nullptr;
    ZDataInput* m_amplitudes = nullptr;
    std::int32_t m_unitType = 0x1F00;
    std::unique_ptr<double[]> m_buffer;
    double m_peakAmplitude = 0.0;
    double m_samplingFrequency = 10.0;
    double m_frequencyStep = 0.0;
    std::uint32_t m_maximumSampleSize = kLargestSampleSize;
    std::uint32_t m_sampleSize = 512;
    std::uint32_t m_currentSampleRequired = kStartSampleSize;
    std::uint32_t m_buffPosSize = 0;
    std::uint32_t m_lastBuffPos = 0;
    bool m_growing = true;
    bool m_sizeChanged = false;
    QList<ZPhysicalQuantity> m_frequencyRange;
    QList<ZPhysicalQuantity> m_amplitudeRange;
    QList<ZPhysicalQuantity> m_normalisedRange;
    bool m_bufferMissing = false;
    bool m_normalization = false;
    std::int32_t m_updateMode = 3;
    double m_minimumXAxis = 0.0;
    double m_maximumXAxis = 100.0;
    double m_unitDivisor = 1.0;
    ZData::IDataBundle2D* m_inner = nullptr;
    std::vector<ZDataValue> m_times;
    std::vector<ZDataValue> m_signal;
    int m_published = 0;
    bool m_selectionMode = false;
    bool m_followingInnerInputs = false;
    std::unique_ptr<ZNearestDataPoint> m_nearest;
};

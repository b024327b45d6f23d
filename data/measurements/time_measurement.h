// The time axis: plain seconds, or calendar date-time. The repository keeps one master of each
// variant, which is saved with the document and which the data timer is built over; an axis made
// for a bundle follows the master of its variant (names, units, format, accuracy), re-announces
// its changes, is hidden and is not saved. Every time axis owns the automatic data set (run -2),
// which for a bundle's axis holds the merged times of the sets its associations track.
#pragma once

#include "data/measurements/independent_measurement.h"
#include "foundation/data_source_types.h"
#include "foundation/data_symbol.h"

#include <map>

class ZTimeMeasurement : public ZIndependentMeasurement {
public:
    static constexpr qint32 kTime = 0;
    static constexpr qint32 kDateTime = 1;
    // Seconds between the automatic set's values.
    static constexpr double kMasterInterval = 1.0;
    static constexpr double kBoundInterval = 0.1;

    // The repository's master of the variant, kTime or kDateTime.
    ZTimeMeasurement(const QUuid& euid, qint32 variant);
    // An axis for a bundle, following master (not owned) until the master goes.
    ZTimeMeasurement(const QUuid& euid, qint32 variant, ZTimeMeasurement* master,
                     IBundleDetail* bundle);
    ~ZTimeMeasurement() override;

    bool IsDateTime() const { return GetIndependentKind() == 2; }
    // A bundle's axis without any association falls back on its master.
    void AssociateWithMasterIfUnassociated();
    void DetachFromMaster() override;
    bool GetClearOnFirstData() const override { return m_clearOnFirstData; }
    void SetClearOnFirstData(bool clear) override { m_clearOnFirstData = clear; }
    // The symbols of runs read by Load that have no set yet.
    const std::map<qint32, ZDataSymbol>& GetLoadedSymbols() const { return m_loadedSymbols; }

    qint32 GetSourceType() const override { return DataSourceType::TimeMeasurement; }
    qint32 GetIndependentVariableType() const override { return 1; }
    qint32 GetDataSetIndependentKind(const QUuid&) const override { return 2; }
    double GetCurrentAccuracy() const override { return GetDefaultAccuracy(); }
    bool GetHardwareFlag() const override { return true; }
    double GetSamplePeriod() const override { return m_defaultInterval; }
    quint32 GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const override;
    // The variant fixes the generic type and the units.
    void SetCustomUnit(const QString&, qint32) override {}
    void SetGenericTypeAndUnit(qint32, qint32, bool, qint32) override {}
    void SetGenericTypeWithCustomUnit(qint32, const QString&, qint32) override {}
    void CreateDataSet(QUuid&, const QString&, qint32, qint32) override {}
    void ResetAccuracyAndRange() override;
    // Announced on this axis; a bundle's axis also re-announces the master's own announcement.
    void SetNumberFormatter(const ZNumberFormatter& formatter) override;
    // Continuing a run breaks the even spacing of the current and the automatic set.
    void ContinueRun(const QUuid& runId, qint32 recordingMode) override;
    // A master writes its attributes and each run's symbol ("DataSetAttributes").
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    // Never for the automatic set.
    void RaiseDataSetAdded(ZData::ZDataSetAddedEventArgs& args) override;

protected:
    void OnAssociationAdded(ZDataAssociation& association) override;
    void OnAssociationRemoved(ZDataAssociation& association, bool keepEmpty) override;
    void OnDataSetCreated(ZDataSet& set, qint32 groupNumber) override;

private:
    void SetVariantNames();
    bool IsWithMaster(const ZDataAssociation& association) const;
    void OnMasterNameChanged(ZData::IDataSource* master, ZData::ZNameChangedEventArgs& args);
    void OnMasterUnitChanged(ZData::IDataSource* master, ZData::ZUnitChangedEventArgs& args);
    void OnMasterNumberFormatterChanged(ZData::IDataSource* master,
                                        ZData::ZNumberFormatterChangedEventArgs& args);
    void OnMasterNamingConventionChanged(ZData::IDataSource* master,
                                         ZData::ZNamingConventionEventArgs& args);
    void OnMasterShowUnitsChanged(ZData::IDataSource* master,
                                  ZData::ZMeasurementShowUnitsArgs& args);

    double m_defaultInterval;
    bool m_clearOnFirstData = false;
    std::map<qint32, ZDataSymbol> m_loadedSymbols;
    // Symbols saved with their set's identifier: one run can own several sets of the master.
    std::map<QUuid, ZDataSymbol> m_loadedSymbolsById;
};

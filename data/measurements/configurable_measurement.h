// A measurement whose data-set layout its creator fixes: the kind of the stored values, the
// independent-variable types it reports, the data group of its sets, whether it holds one set
// or many and whether its sets follow runs. Sets are made on request and filled by the caller
// through their edit interface; the spectrometer controller keeps its reference spectra in one.
#pragma once

#include "data/measurements/measurement_face.h"

#include <array>

namespace ZData {

class IConfigurableMeasurement : public IDataMeasurement {
public:
    // A null id is replaced by a new one; "%1" in the pattern by the run number.
    virtual void CreateConfiguredDataSet(QUuid& id, const QString& namePattern,
                                         qint32 runNumber) = 0;
    // Under the run's own id; the id stays null when no set was made.
    virtual void CreateRunDataSet(QUuid& id, qint32 runNumber) = 0;
    virtual void CreateUnnamedDataSet(QUuid& id) = 0;
    virtual void DeleteConfiguredDataSet(const QUuid& id, bool keep) = 0;
    virtual void UndeleteConfiguredDataSet(const QUuid& id) = 0;

protected:
    IConfigurableMeasurement() = default;
};

} // namespace ZData

class ZConfigurableMeasurement : public ZMeasurementWithFace<ZData::IConfigurableMeasurement> {
public:
    // The creation values in the order the repository's slot passes them.
    struct Configuration {
        qint32 genericType = 0;
        qint32 dataGroup = 4095;
        qint32 storageType = 0;
        qint32 evaluatedType = 0;
        qint32 measurementIndVarType = 0;
        qint32 naturalIndependentVarType = 0;
        bool singleDataSet = false;
        bool tracksRuns = false;
        bool persistent = false;
        // From the slot's ten values; the ninth has no effect.
        static Configuration FromValues(const std::array<qint32, 10>& values);
    };

    // The form that Load fills.
    ZConfigurableMeasurement();
    ZConfigurableMeasurement(const QUuid& euid, const Configuration& configuration);
    ~ZConfigurableMeasurement() override;

    // ZData::IConfigurableMeasurement ----------------------------------------------------------
    void CreateConfiguredDataSet(QUuid& id, const QString& namePattern, qint32 runNumber) override;
    void CreateRunDataSet(QUuid& id, qint32 runNumber) override;
    void CreateUnnamedDataSet(QUuid& id) override;
    void DeleteConfiguredDataSet(const QUuid& id, bool keep) override;
    void UndeleteConfiguredDataSet(const QUuid& id) override;

    // Re-derives the configuration from the sets held; true when it holds exactly one.
    bool AdoptStorageFromDataSets();
    bool CanAddDataSet() const;
    qint32 GetStorageType() const { return m_storageType; }
    qint32 GetNaturalIndVarType(QUuid& sourceId) const;
    bool IsSingleDataSet() const { return m_singleDataSet; }

    // ZDataSource and the measurement base ------------------------------------------------------
    qint32 GetSourceType() const override;
    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override { return m_evaluatedType; }
    bool IsEditableSource() const override { return true; }
    bool CanUseCustomUnit() const override { return true; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return true; }
    bool CanChangeUnit() const override { return true; }
    bool IsCollectable() const override { return false; }
    bool IsDerived() const override { return false; }
    double GetResolution() const override { return 0.0; }
    bool GetDataSetsTrackRuns() const override { return m_tracksRuns; }
    void Load(const QDomElement& element) override;
    ZData::IDataEdit* GetDataSetEdit(const QUuid& id) override;
    qint32 GetValueKind() const override { return m_storageType; }
    qint32 GetIndependentVariableType() const override { return m_measurementIndVarType; }
    qint32 GetDataSetIndependentKind(const QUuid&) const override
    {
        return m_naturalIndependentVarType;
    }
    void CreateDataSet(QUuid& id, const QString& name, qint32 runNumber,
                       qint32 independentVariableType) override;

private:
    // The step every creation request shares; nothing when a single set is already held or the
    // storage kind is not one the repository makes.
    void AddConfiguredDataSet(const QUuid& id, const QString& name, qint32 runNumber,
                              qint32 groupKind);

    qint32 m_storageType = 0;
    qint32 m_evaluatedType = 0;
    qint32 m_measurementIndVarType = 0;
    qint32 m_naturalIndependentVarType = 0;
    bool m_singleDataSet = false;
    bool m_tracksRuns = false;
};

// The face of every x-axis measurement (time, date-time, index, wavelength) and the part they
// share: which dependent sources they serve, whether they are the repository's master axis of
// their kind, and whether their rebuilds are held back while many sources change at once.
#pragma once

#include "data/measurements/measurement_face.h"

#include <QList>

namespace ZData {

class IIndependentMeasurement : public IDataMeasurement {
public:
    // 1 time, 2 date-time, 3 index, 4 wavelength.
    virtual qint32 GetIndependentKind() const = 0;
    // Links a dependent source, given by its data token; a token linked already is kept once.
    virtual void AddAssociation(const ZDataToken& token) = 0;
    virtual void RemoveAssociation(const ZDataToken& token) = 0;
    // The association linked by token (same source and data set) follows data set id instead.
    virtual void SetAssociationTrackedDataSet(const ZDataToken& token, const QUuid& id) = 0;
    // Rebuilds wait from BeginBulkChange until EndBulkChange.
    virtual void BeginBulkChange() = 0;
    virtual void EndBulkChange() = 0;
    // The repository's own axis of its kind.
    virtual bool IsMaster() const = 0;

protected:
    IIndependentMeasurement() = default;
};

} // namespace ZData

// Adds the shared part to a source class whose face is ZData::IIndependentMeasurement.
template <class Base>
class ZIndependentAxis : public Base {
public:
    template <class... Args>
    ZIndependentAxis(qint32 independentKind, bool master, const QUuid& euid, Args&&... args)
        : Base(euid, std::forward<Args>(args)...), m_independentKind(independentKind),
          m_master(master)
    {
    }

    qint32 GetIndependentKind() const override { return m_independentKind; }
    void AddAssociation(const ZDataToken& token) override
    {
        if (!m_associations.contains(token))
            m_associations.append(token);
    }
    // The first association with the token's source and data set.
    void RemoveAssociation(const ZDataToken& token) override
    {
        const int i = IndexOfAssociation(token);
        if (i >= 0)
            m_associations.removeAt(i);
    }
    void SetAssociationTrackedDataSet(const ZDataToken& token, const QUuid& id) override
    {
        const int i = IndexOfAssociation(token);
        if (i >= 0)
            m_associations[i].SetDataSetID(id);
    }
    void BeginBulkChange() override { m_bulkChange = true; }
    void EndBulkChange() override { m_bulkChange = false; }
    bool IsMaster() const override { return m_master; }

    void SetMaster(bool master) { m_master = master; }
    const QList<ZDataToken>& GetAssociations() const { return m_associations; }
    bool IsInBulkChange() const { return m_bulkChange; }

private:
    int IndexOfAssociation(const ZDataToken& token) const
    {
        for (int i = 0; i < m_associations.size(); ++i) {
            if (m_associations[i].EUID() == token.EUID() &&
                m_associations[i].DataSetID() == token.DataSetID())
                return i;
        }
        return -1;
    }

    qint32 m_independentKind;
    bool m_master;
    bool m_bulkChange = false;
    QList<ZDataToken> m_associations;
};

// The shared base of the time and wavelength axes: measurements with run data sets of their own.
class ZIndependentMeasurement
    : public ZIndependentAxis<ZMeasurementWithFace<ZData::IIndependentMeasurement>> {
public:
    using ZIndependentAxis::ZIndependentAxis;

    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override { return 1; }
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    bool IsCollectable() const override { return true; }
    bool IsDerived() const override { return false; }
    double GetResolution() const override { return 0.0; }
    qint32 GetValueKind() const override { return 1; }
};

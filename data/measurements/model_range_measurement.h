// The x grid on which model curves are evaluated: a range the user writes in the calculator
// (bounds and a step count or an increment) becomes one read-only data set whose values are
// computed, not stored. The grid follows the bound expression; only the set's attributes are
// saved.
#pragma once

#include "data/measurements/measurement_face.h"
#include "data/measurements/single_value_sources.h"
#include "foundation/data_source_types.h"

#include <QUuid>

#include <memory>

class IDataStorage;

namespace ZCalculationSupport {
class ICalculationExpression;
class ZExpressionChangedEventArgs;
} // namespace ZCalculationSupport

namespace ZData {

class IModelRangeMeasurement : public IDataMeasurement, public ICommonCalculationSource {
public:
    ~IModelRangeMeasurement() override = default;

    virtual void SetRangeBySteps(double begin, double end, quint32 steps) = 0;
    virtual void SetRangeByIncrement(double begin, double end, double increment) = 0;
    // The single value end.
    virtual void SetRange(double begin, double end) = 0;
    virtual void Reserved() = 0;
    virtual void UpdateFromExpression() = 0;

    ZEvent<IModelRangeMeasurement*, ZNullTypelist> CalculationAssigned;

protected:
    IModelRangeMeasurement() = default;
};

} // namespace ZData

class ZModelRangeMeasurement : public ZMeasurementWithFace<ZData::IModelRangeMeasurement> {
public:
    // A null identifier makes the form that Load fills.
    explicit ZModelRangeMeasurement(const QUuid& euid = QUuid());
    ~ZModelRangeMeasurement() override;

    QUuid GetRangeDataSetId() const { return m_rangeSetId; }
    qint32 GetRangeGroupNumber() const { return m_rangeGroupNumber; }
    bool IsByIncrement() const { return m_byIncrement; }

    // ZData::IModelRangeMeasurement
    void SetRangeBySteps(double begin, double end, quint32 steps) override;
    void SetRangeByIncrement(double begin, double end, double increment) override;
    void SetRange(double begin, double end) override;
    void Reserved() override {}
    void UpdateFromExpression() override;

    // ZData::ICommonCalculationSource
    void SetExpression(ZCalculationSupport::ICalculationExpression* expression,
                       bool rebuildNow = true, bool keepEditTracking = false) override;
    ZCalculationSupport::ICalculationExpression* GetExpression() const override
    {
        return m_expression;
    }
    ZData::IDataSource* AnnounceTypeChange(const QUuid& replacementId, qint32 newType) override;
    void RaiseExpressionChanged() override;
    void SetCalculationTag(bool tag) override { m_calculationTag = tag; }
    bool GetCalculationTag() const override { return m_calculationTag; }

    // Sources and measurements
    qint32 GetSourceType() const override { return DataSourceType::ModelRange; }
    qint32 GetSourceCategory() const override { return 3; }
    qint32 GetDataType() const override { return 1; }
    bool IsUsable() const override;
    bool CanUseCustomUnit() const override { return true; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return true; }
    bool CanChangeUnit() const override { return true; }
    bool IsCollectable() const override { return false; }
    bool IsDerived() const override { return true; }
    double GetResolution() const override { return 1e-8; }
    qint32 GetValueKind() const override { return 1; }
    qint32 GetIndependentVariableType() const override { return 2; }
    qint32 GetDataSetIndependentKind(const QUuid&) const override { return 2; }
    double GetSamplePeriod() const override { return 1.0; }
    void BeginRun(const QUuid&, qint32, qint32, qint32, double, bool, double, bool) override {}
    void ContinueRun(const QUuid&, qint32) override {}
    void EndRun(double) override {}
    // A grid is never kept for undoing: the expression makes it again.
    void DeleteDataSet(const QUuid& id, bool keep) override;
    using ZDataMeasurement::DeleteDataSet;

    // The source's attributes and "DataGroup", then the range set's attributes; no grid values.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

private:
    void SetRangeStorages(std::unique_ptr<IDataStorage> index, std::unique_ptr<IDataStorage> grid);
    void OnExpressionChanged(ZCalculationSupport::ICalculationExpression* expression,
                             ZCalculationSupport::ZExpressionChangedEventArgs& args);

    bool m_byIncrement = false;
    bool m_calculationTag = false;
    ZCalculationSupport::ICalculationExpression* m_expression = nullptr;
    QUuid m_rangeSetId;
    qint32 m_rangeGroupNumber = 1;
};

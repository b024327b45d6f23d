// Data sources that hold one number instead of data sets: the experiment constant the user
// enters (or one of the built-in constants) and the immediate calculation, whose value follows
// a single-number expression. Both are unit-aware and carry a plot symbol.
#pragma once

#include "data/repository/data_source_face.h"
#include "foundation/data_symbol.h"
#include "foundation/data_value.h"

#include <mutex>

class ZConstantDataAdapter;

namespace ZCalculationSupport {
class ICalculationExpression;
class ZImmediateCalculationValueChangedEventArgs;
} // namespace ZCalculationSupport

namespace ZData {

class ZSingleValueChangedEventArgs : public ZEventArgs {
public:
    ZDataValue oldValue;
    ZDataValue newValue;
};

class ISingleValueDataSource : public IDataSource {
public:
    virtual quint32 SetValue(const ZDataValue& value) = 0;
    virtual quint32 SetValueInDisplayUnit(const ZDataValue& value) = 0;
    virtual quint32 SetValueInUnit(const ZDataValue& value, qint32 unit) = 0;
    virtual quint32 GetValue(ZDataValue& value) const = 0;
    virtual quint32 GetValueInDisplayUnit(ZDataValue& value) const = 0;
    virtual quint32 GetValueInUnit(ZDataValue& value, qint32 unit) const = 0;
    virtual void SetSymbol(const ZDataSymbol& symbol) = 0;
    // Hands out the next default symbol the first time.
    virtual ZDataSymbol GetSymbol() = 0;

    ZEvent<ISingleValueDataSource*, ZSingleValueChangedEventArgs&> ValueChanged;
    ZEvent<ISingleValueDataSource*, ZDataSymbolChangedEventArgs&> SymbolChanged;

protected:
    ISingleValueDataSource() = default;
};

class IExperimentalConstant : public ISingleValueDataSource {
public:
    virtual bool IsUserDefined() const = 0;
    virtual qint32 GetConstantType() const = 0;

protected:
    IExperimentalConstant() = default;
};

// What every source computed from a user expression offers.
class ICommonCalculationSource {
public:
    // rebuildNow: a calculated column rebuilds its data sets at once; keepEditTracking: it
    // keeps following the user's edits of its data sets across the rebinding.
    virtual void SetExpression(ZCalculationSupport::ICalculationExpression* expression,
                               bool rebuildNow = true, bool keepEditTracking = false) = 0;
    virtual ZCalculationSupport::ICalculationExpression* GetExpression() const = 0;
    // Tells subscribers which source takes this one's place; that source, null when the
    // repository has none of that identifier.
    virtual IDataSource* AnnounceTypeChange(const QUuid& replacementId, qint32 newType) = 0;
    virtual void RaiseExpressionChanged() = 0;
    virtual void SetCalculationTag(bool tag) = 0;
    virtual bool GetCalculationTag() const = 0;

    ZEvent<ICommonCalculationSource*, ZNullTypelist> ExpressionAssigned;
    ZEvent<ICommonCalculationSource*, ZNullTypelist> ExpressionChanged;

protected:
    ICommonCalculationSource() = default;
    ~ICommonCalculationSource() = default;
};

class IImmediateCalculation : public ISingleValueDataSource, public ICommonCalculationSource {
public:
    ZEvent<IImmediateCalculation*, ZNullTypelist> CalculationAssigned;

protected:
    IImmediateCalculation() = default;
};

} // namespace ZData

// What a calculation source's AnnounceTypeChange does: raises source's type-changing event naming
// the repository's source replacementId as its replacement; that source, null (and no event) when
// the repository has none of that identifier.
ZData::IDataSource* AnnounceReplacementTypeChange(ZDataSource& source, const QUuid& replacementId,
                                                  qint32 newType);

// One value, a symbol, unit-aware setting and reading, and the saved "Value" and symbol.
class ZSingleValueDataSource : public ZDataSource {
public:
    explicit ZSingleValueDataSource(const QUuid& euid) : ZDataSource(euid) {}

    // Always NoError; a value that is no usable number, or the number already held, changes
    // nothing. An accepted value collapses the display range onto it.
    virtual quint32 SetValue(const ZDataValue& value);
    virtual quint32 SetValueInDisplayUnit(const ZDataValue& value);
    // InvalidOperation, value kept, when the unit does not convert to the base unit.
    virtual quint32 SetValueInUnit(const ZDataValue& value, qint32 unit);
    virtual quint32 GetValue(ZDataValue& value) const;
    virtual quint32 GetValueInDisplayUnit(ZDataValue& value) const;
    // InvalidOperation, with the value unconverted, when the unit cannot be reached.
    virtual quint32 GetValueInUnit(ZDataValue& value, qint32 unit) const;
    virtual ZData::ISingleValueDataSource* GetSingleValueFace() = 0;
    // A new source adapter over this source; the caller owns it.
    virtual ZConstantDataAdapter* CreateAdapter();
    virtual void RaiseValueChanged(ZData::ZSingleValueChangedEventArgs& args) = 0;
    virtual void RaiseSymbolChanged(ZData::ZDataSymbolChangedEventArgs& args) = 0;

    void SetSymbol(const ZDataSymbol& symbol);
    ZDataSymbol GetSymbol();

    void ResetAccuracyAndRange() override;
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

protected:
    // The value held becomes empty: what follows an expression that has no value shows none
    // rather than the last value it had. Raises value changed when a value was held.
    void HoldNoValue();

private:
    ZDataValue CopyValue() const;

    // Workers read the value through the source's adapter while the GUI thread sets it.
    mutable std::mutex m_valueLock;
    ZDataValue m_value;
    ZDataSymbol m_symbol;
    bool m_symbolSet = false;
};

// Joins a single-value source to its face.
template <class Face>
class ZSingleValueWithFace : public ZDataSourceWithFace<Face, ZSingleValueDataSource> {
    using Base = ZDataSourceWithFace<Face, ZSingleValueDataSource>;

public:
    using Base::Base;

    double GetResolution() const override { return 1e-8; }
    bool HasDataSets() const override { return false; }
    bool HasRuns() const override { return false; }
    bool IsCollectable() const override { return false; }
    qint32 GetSourceCategory() const override { return 0; }
    qint32 GetDataType() const override { return 1; }

    quint32 SetValue(const ZDataValue& value) override
    {
        return ZSingleValueDataSource::SetValue(value);
    }
    quint32 SetValueInDisplayUnit(const ZDataValue& value) override
    {
        return ZSingleValueDataSource::SetValueInDisplayUnit(value);
    }
    quint32 SetValueInUnit(const ZDataValue& value, qint32 unit) override
    {
        return ZSingleValueDataSource::SetValueInUnit(value, unit);
    }
    quint32 GetValue(ZDataValue& value) const override
    {
        return ZSingleValueDataSource::GetValue(value);
    }
    quint32 GetValueInDisplayUnit(ZDataValue& value) const override
    {
        return ZSingleValueDataSource::GetValueInDisplayUnit(value);
    }
    quint32 GetValueInUnit(ZDataValue& value, qint32 unit) const override
    {
        return ZSingleValueDataSource::GetValueInUnit(value, unit);
    }
    void SetSymbol(const ZDataSymbol& symbol) override
    {
        ZSingleValueDataSource::SetSymbol(symbol);
    }
    ZDataSymbol GetSymbol() override { return ZSingleValueDataSource::GetSymbol(); }

    ZData::ISingleValueDataSource* GetSingleValueFace() override { return this; }
    void RaiseValueChanged(ZData::ZSingleValueChangedEventArgs& args) override
    {
        this->RaiseOnFace(this->ValueChanged, args);
    }
    void RaiseSymbolChanged(ZData::ZDataSymbolChangedEventArgs& args) override
    {
        this->RaiseOnFace(this->SymbolChanged, args);
    }

protected:
    // The face announces its own deletion when the source goes.
    void AnnounceDeleted()
    {
        ZData::ZDataSourceDeletedEventArgs args;
        args.source = this;
        args.undoable = false;
        this->RaiseDataSourceDeleted(args);
    }
};

class ZExperimentalConstant : public ZSingleValueWithFace<ZData::IExperimentalConstant> {
public:
    // For loading: no identifier, not user defined.
    ZExperimentalConstant();
    ZExperimentalConstant(const QUuid& euid, bool userDefined);
    ~ZExperimentalConstant() override;

    bool IsUserDefined() const override { return m_userDefined; }
    qint32 GetConstantType() const override { return m_constantType; }
    void SetConstantType(qint32 type) { m_constantType = type; }

    qint32 GetSourceType() const override;
    qint32 GetDataGroupKind() const override;
    bool IsEditableSource() const override { return m_userDefined; }
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    bool IsDerived() const override { return false; }
    // Adds "ConstantType" and "IsUserDefined".
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

private:
    bool m_userDefined = false;
    qint32 m_constantType = 0;
};

class ZImmediateCalculation : public ZSingleValueWithFace<ZData::IImmediateCalculation> {
public:
    explicit ZImmediateCalculation(const QUuid& euid);
    ~ZImmediateCalculation() override;

    qint32 GetSourceType() const override;
    qint32 GetDataGroupKind() const override;
    bool CanUseCustomUnit() const override { return true; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return true; }
    bool CanChangeUnit() const override { return true; }
    bool IsDerived() const override { return true; }

    // The value follows the expression alone: these answer DataIsReadOnly.
    quint32 SetValue(const ZDataValue& value) override;
    quint32 SetValueInDisplayUnit(const ZDataValue& value) override;
    quint32 SetValueInUnit(const ZDataValue& value, qint32 unit) override;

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

private:
    void
    OnImmediateValueChanged(ZCalculationSupport::ICalculationExpression* expression,
                            ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs& args);

    bool m_calculationTag = false;
    ZCalculationSupport::ICalculationExpression* m_expression = nullptr;
};

// Storages whose values follow from a rule instead of living in a value file: the x grid of a
// model curve, the numbers 0 .. n - 1, and the dependent values an expression computes for any
// independent value. They keep a few numbers however many values they stand for.
#pragma once

#include "data/repository/attribute_exception_list.h"
#include "data/repository/number_storage_defaults.h"

namespace ZCalculationSupport {
class ICalculationExpression;
}

// Makes segments that load a saved model range or index storage recreate it. The data
// repository calls it once at start-up.
void RegisterComputedStorageTypes();

// The values begin, begin + increment, ... up to end: steps + 1 of them. Value edits answer 0
// and change nothing; only attribute bits are kept, per value.
class ZModelRangeCache
    : public ZUneditableValues<ZNumberStorageDefaults<IDataStorage>, ZData::NoError> {
public:
    // The largest number of steps: steps + 1 values must leave the all-ones index free.
    static constexpr quint32 kMaximumSteps = 0xFFFFFFFDu;

    // For loading: every number 0.
    ZModelRangeCache() = default;
    // steps > 0: increment (end - begin) / steps; 0 steps: the one value end. A step count the
    // storage cannot hold keeps only the two end points.
    static std::unique_ptr<ZModelRangeCache> BySteps(double begin, double end, quint32 steps);
    // The increment's own decimal places set the tolerance; an increment of the wrong sign, zero
    // or no number gives increment 0 and one step. Too many steps keep only the end points.
    static std::unique_ptr<ZModelRangeCache> ByIncrement(double begin, double end,
                                                         double increment);
    // The two values begin and end.
    static std::unique_ptr<ZModelRangeCache> TwoPoint(double begin, double end);

    void Save(QDomElement& element) const override;
    // A saved step count that is no count the storage can hold keeps only the end points.
    void Load(const QDomElement& element) override;

    int GetStorageType() const override { return kModelRangeStorage; }
    bool IsComputed() const override { return true; }
    bool IsEvenlySpaced() const override { return true; }
    double GetInterval() const override { return m_increment; }
    bool IsMonotonic() const override { return m_end > m_begin; }
    double GetTolerance() const override { return m_epsilon; }
    void SetTolerance(double tolerance) override { m_epsilon = tolerance; }
    std::unique_ptr<IDataStorage> Clone() const override;
    void Clear() override { m_exceptions.Clear(); }
    void SetCount(quint32) override {}
    quint32 GetCount() const override { return m_steps + 1; }
    quint32 GetCommittedCount() const override { return m_steps + 1; }
    quint32 GetText(quint32 index, ZTextValue& text) const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 FindValue(const ZDataValue& value) const override;
    quint32 FindValueUnchecked(const ZDataValue& value) const override;
    quint32 FindIndex(const ZDataValue& value, bool after, bool bounded) const override;
    quint32 ExcludeRange(quint32 first, quint32 count,
                         QVector<ZExclusionRecoveryRecord>& changes) override;
    quint32 IncludeRange(quint32 first, quint32 count,
                         QVector<ZExclusionRecoveryRecord>& changes) override;
    bool HasExcluded() const override;
    bool AnyExcluded(quint32 first, quint32 last) const override;
    bool AnyIncluded(quint32 first, quint32 last) const override;

    // 12 for a value that is no usable number, 7 outside the closed range, else 0.
    quint32 CheckValue(const ZDataValue& value) const;
    // The value at index steps.
    quint32 ComputeLastValue(ZDataValue& value) const;

    double GetBegin() const { return m_begin; }
    double GetEnd() const { return m_end; }
    quint32 GetSteps() const { return m_steps; }
    bool IsSingleInterval() const { return m_singleInterval; }

private:
    // The last value as GetValue gives it: end, or the grid's own last point when it lies
    // farther than epsilon from end.
    double LastNumber() const;
    // Keeps begin and end only; used for ranges the storage cannot hold.
    void KeepEndPoints(double reportedSteps);
    // What FindValueUnchecked computes, with NoIndex for a quotient that is no index.
    quint32 NearestIndex(double x) const;
    quint32 MarkRange(quint32 first, quint32 count, QVector<ZExclusionRecoveryRecord>& changes,
                      bool exclude);

    double m_begin = 0.0;
    double m_end = 0.0;
    double m_increment = 0.0;
    quint32 m_steps = 0;
    double m_epsilon = 0.0;
    bool m_singleInterval = false;
    ZAttributeExceptionList m_exceptions;
};

// The values 0, 1, ..., count - 1; edits change only the count.
class ZIndexCache : public ZNumberStorageDefaults<IDataStorage> {
public:
    ZIndexCache() = default;

    // "CacheDataCount".
    void Save(QDomElement& element) const override;
    // "CacheDataCount", else "DataCacheDataSize", else 0.
    void Load(const QDomElement& element) override;

    int GetStorageType() const override { return kIndexStorage; }
    bool IsComputed() const override { return true; }
    bool IsEvenlySpaced() const override { return true; }
    double GetInterval() const override { return 1.0; }
    bool IsMonotonic() const override { return true; }
    double GetTolerance() const override { return 1.0; }
    void SetTolerance(double) override {}
    std::unique_ptr<IDataStorage> Clone() const override;
    void Clear() override { m_count = 0; }
    void SetCount(quint32 count) override { m_count = count; }
    quint32 GetCount() const override { return m_count; }
    quint32 GetCommittedCount() const override { return m_count; }
    quint32 GetText(quint32 index, ZTextValue& text) const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 FindValue(const ZDataValue& value) const override;
    quint32 FindValueUnchecked(const ZDataValue& value) const override;
    quint32 FindIndex(const ZDataValue& value, bool after, bool bounded) const override;
    quint32 AppendValue(const ZDataValue&) override { return GrowBy(1); }
    quint32 AppendValues(const QVector<ZDataValue>& values) override
    {
        return GrowBy(quint64(values.size()));
    }
    quint32 AppendDoubles(const double*, const double*, quint32 count, int, quint32) override
    {
        return GrowBy(count);
    }
    quint32 InsertValue(quint32 index, const ZDataValue& value) override;
    quint32 SetLastValue(const ZDataValue& value, bool provisional) override;
    quint32 SetValue(quint32 index, const ZDataValue& value) override;
    quint32 SetValues(quint32 index, const QVector<ZDataValue>& values) override;
    quint32 DeleteAt(quint32 index) override;
    quint32 DeleteRange(quint32 first, quint32 last) override;

private:
    // Sets the count to n; StorageBufferOverflow when n is past the largest count.
    quint32 Resize(quint64 n);
    quint32 GrowBy(quint64 n) { return Resize(quint64(m_count) + n); }

    quint32 m_count = 0;
};

// No values: one dependent value is computed for any independent value through an expression.
class ZEvaluationCache
    : public ZUneditableValues<ZNumberStorageDefaults<IDataStorage>, ZData::InvalidOperation> {
public:
    // For loading.
    ZEvaluationCache() = default;
    explicit ZEvaluationCache(ZCalculationSupport::ICalculationExpression* evaluator)
        : m_evaluator(evaluator)
    {
    }

    // "CacheEpsilon".
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    void SetEvaluator(ZCalculationSupport::ICalculationExpression* evaluator)
    {
        m_evaluator = evaluator;
    }

    int GetStorageType() const override { return kEvaluationStorage; }
    bool IsComputed() const override { return true; }
    bool IsEvenlySpaced() const override { return false; }
    double GetInterval() const override { return 0.0; }
    bool IsMonotonic() const override { return false; }
    double GetTolerance() const override { return m_epsilon; }
    void SetTolerance(double tolerance) override { m_epsilon = tolerance; }
    std::unique_ptr<IDataStorage> Clone() const override;
    void Clear() override {}
    void SetCount(quint32) override {}
    quint32 GetCount() const override { return 0; }
    quint32 GetCommittedCount() const override { return 0; }
    quint32 GetText(quint32, ZTextValue& text) const override;
    quint32 GetValue(quint32, ZDataValue& value) const override;
    quint32 GetTexts(quint32, quint32& count, QVector<ZTextValue>& texts) const override;
    quint32 GetValues(quint32, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 FindValue(const ZDataValue&) const override { return ZData::NoIndex; }
    quint32 FindValueUnchecked(const ZDataValue&) const override { return ZData::NoIndex; }
    quint32 FindIndex(const ZDataValue&, bool, bool) const override { return ZData::NoIndex; }
    // y cleared; NoDataConnection without an evaluator, InvalidValue when it computes nothing.
    quint32 Evaluate(const ZDataValue& x, ZDataValue& y) const override;

private:
    double m_epsilon = 1e-7;
    ZCalculationSupport::ICalculationExpression* m_evaluator = nullptr;
};

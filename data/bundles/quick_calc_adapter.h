// The quick calculation: an adapter that shows an input's values through one elementary function
// (square, cube, square root, reciprocal, reciprocal square, negation, natural logarithm) and
// stores what is written through it by the inverse function, so that an edited value reads back
// as typed. Also formats the names and units of quick-calculated inputs.
#pragma once

#include "data/bundles/data_adapter.h"

#include <QString>

struct ZDataValue;

// The identity: reads and writes pass unchanged, answered with 12 (invalid value).
class ZQuickCalcProcessor {
public:
    virtual ~ZQuickCalcProcessor() = default;
    virtual qint32 GetType() const { return -1; }
    virtual quint32 Apply(ZDataValue& value) const;
    virtual quint32 Invert(ZDataValue& value) const;
};

class ZQuickCalcAdapter : public ZDataAdapter {
public:
    static constexpr quint32 kLoadRank = 75;

    // The form the adapter loader makes: rank 75, no calculation until Load sets the type.
    ZQuickCalcAdapter();
    ZQuickCalcAdapter(qint32 rank, qint32 type);
    ~ZQuickCalcAdapter() override;

    // A new processor for types 1 to 7; the shared identity processor otherwise.
    static ZQuickCalcProcessor* CreateProcessor(qint32 type);

    qint32 GetQuickCalcType() const { return m_type; }

    ZDataAdapter* Clone() const override;
    qint32 GetAdapterType() const override { return QuickCalcAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override;
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 1; }
    bool PreservesUniformSpacing() const override { return false; }
    // The type, as an integer.
    void SetParameter1(QVariant parameter) override;

    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const override;
    void TransformValue(ZDataValue& value) const override;

    quint32 SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 SetValueByIndependent(const ZDataValue& x, const ZDataValue& y) override;
    quint32 AppendValue(const ZDataValue& x, const ZDataValue& y) override;
    quint32 AppendValues(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys) override;
    quint32 InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                         const QVector<ZDataValue>& ys) override;
    quint32 SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 SetValuesAt(quint32 index, const QVector<ZDataValue>& xs,
                        const QVector<ZDataValue>& ys) override;
    quint32 SetDependentValuesAt(quint32 index, const QVector<ZDataValue>& ys) override;

    // "QuickCalcType" beside the rank.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // The name or unit text of a quick-calculated input: "1/%1" for the reciprocal, "ln(%1)" for
    // the logarithm; a unit holding an operator character is put in the delimiter format first.
    static QString FormatQuickCalcName(qint32 type, const QString& text, bool isUnit);
    // The language's texts; written on the GUI thread while nothing formats.
    static void SetNameTemplate(qint32 type, const QString& nameTemplate);
    static void SetOperatorCharacters(const QString& characters);
    static void SetNameText(const QString& delimiterFormat);
    // Fills the texts from the loaded string table.
    static void ApplyLanguage();

private:
    void ReplaceProcessor(qint32 type);
    QVector<ZDataValue> Inverted(const QVector<ZDataValue>& values) const;

    ZQuickCalcProcessor* m_processor;
    qint32 m_type;
};

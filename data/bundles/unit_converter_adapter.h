// The adapter that shows an input's values in another unit of the same group: numeric reads
// and texts are converted from the source's unit to the shown one, written values and texts
// back again.
#pragma once

#include "data/bundles/data_adapter.h"
#include "data/repository/unit_conversion.h"

class ZUnitConverterAdapter : public ZDataAdapter {
public:
    static constexpr quint32 kRank = 50;
    // Value type 2 is text: its texts are never parsed.
    static constexpr qint32 kTextValueType = 2;

    ZUnitConverterAdapter();

    // The source's value type as the bundle last copied it.
    void SetValueType(qint32 type) { m_valueType = type; }
    qint32 GetValueType() const { return m_valueType; }

    // A written text in the shown unit becomes the text of the number in the source's unit,
    // with as many decimals as were typed or as the converted number needs. Texts of a text
    // source, empty texts and texts that are no number stay as they are.
    ZTextValue ConvertBackText(const ZTextValue& text) const;

    ZDataAdapter* Clone() const override;
    qint32 GetAdapterType() const override { return UnitConverterAdapterType; }
    // Parameters: base unit, converter unit.
    void GetAdapterToken(ZAdapterToken& token) const override;
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }
    ZUnitConversion* GetUnitConversion() override { return &m_conversion; }

    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 GetLastValidValue(ZDataValue& value) const override;
    quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const override;
    // Converts the argument back into the source's unit before the search.
    quint32 FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const override;
    // Converts even without an upstream.
    void TransformValue(ZDataValue& value) const override;
    // Texts of numbers are shown in the converter's unit too, so that a table column never
    // mixes units; only while the conversion is active.
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetValueTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const override;
    quint32 GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                      ZTextValue& text) const override;
    quint32 GetLastValueText(ZTextValue& text) const override;
    quint32 GetLastValidValueText(ZTextValue& text) const override;

    // Writes of dependent values and texts reach the source in its own unit.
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
    quint32 SetValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 AppendValueText(const ZDataValue& x, const ZTextValue& text) override;
    quint32 InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 SetValueTextAt(quint32 index, const ZDataValue& x, const ZTextValue& text) override;

    // "ConverterBaseUnit" and "ConverterConverterUnit" beside the rank.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

private:
    // The text of a number re-expressed in the other unit; see ConvertBackText.
    ZTextValue ConvertText(const ZTextValue& text, bool back) const;
    void ConvertTextRead(quint32 code, ZTextValue& text) const;
    ZDataValue Back(const ZDataValue& value) const;
    QVector<ZDataValue> Back(const QVector<ZDataValue>& values) const;

    ZUnitConversion m_conversion;
    qint32 m_valueType = 0;
};

// The adapter that adds a constant to an input's values (a user's offset, or the second input's
// offset of a two-input bundle); searches subtract it again, writes pass as written.
#pragma once

#include "data/bundles/data_adapter.h"

class ZAdapterOffset : public ZDataAdapter {
public:
    static constexpr quint32 kRank = 300;

    // Type 1007, offset 0.
    ZAdapterOffset();
    // type is 1007 or 1012.
    ZAdapterOffset(qint32 type, double offset);

    double GetOffset() const { return m_offset; }

    ZDataAdapter* Clone() const override;
    qint32 GetAdapterType() const override { return m_type; }
    // Names 1007 whatever the instance's type; the offset is the one parameter.
    void GetAdapterToken(ZAdapterToken& token) const override;
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 1; }
    bool PreservesUniformSpacing() const override { return true; }
    // The offset, as a double.
    void SetParameter1(QVariant parameter) override;

    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    // The upstream's last valid value plus the offset.
    quint32 GetLastValidValue(ZDataValue& value) const override;
    // GetLastValidValue as text.
    quint32 GetLastValidValueText(ZTextValue& text) const override;
    quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const override;
    quint32 FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const override;
    quint32 FindIndexOfValue(const ZDataValue& x) const override;
    // Adds the offset even without an upstream.
    void TransformValue(ZDataValue& value) const override;

    // "Offset" beside the rank.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

private:
    quint32 Shifted(quint32 code, ZDataValue& value) const;

    qint32 m_type;
    double m_offset;
};

// The source adapter of an input bound to a single-value source (a constant or an immediate
// calculation): the value presented as a data set of one point, index 0 at independent value 0,
// editable through the chain when the source allows it.
#pragma once

#include "data/bundles/data_adapter.h"

class ZSingleValueDataSource;

namespace ZData {
class ISingleValueDataSource;
class ZSingleValueChangedEventArgs;
} // namespace ZData

class ZConstantDataAdapter : public ZDataAdapter {
public:
    explicit ZConstantDataAdapter(ZSingleValueDataSource* source);
    ~ZConstantDataAdapter() override;

    // Null once the source is deleted.
    ZSingleValueDataSource* GetSource() const { return m_source; }

    qint32 GetAdapterType() const override { return ConstantAdapterType; }
    void GetAdapterToken(ZAdapterToken& token) const override { FillPlainToken(token); }
    bool IsRemovable() const override { return true; }
    qint32 GetParameterCount() const override { return 0; }
    bool PreservesUniformSpacing() const override { return true; }

    // Reads of the one point; those that need the value answer 8 once the source is deleted.
    ZData::IDataInfo* GetObject() const override { return nullptr; }
    quint32 GetCount() const override { return 1; }
    quint32 GetValueText(quint32 index, ZTextValue& text) const override;
    quint32 GetValue(quint32 index, ZDataValue& value) const override;
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override;
    quint32 GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                      ZTextValue& text) const override;
    quint32 GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const override;
    quint32 GetLastValueText(ZTextValue& text) const override;
    quint32 GetLastValue(ZDataValue& value) const override;
    quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const override;
    quint32 GetIndependentValue(quint32 index, ZDataValue& value) const override;
    quint32 GetIndependentValues(quint32 first, quint32& count,
                                 QVector<ZDataValue>& values) const override;
    // The one point's index, 0, for an x within 1e-9 of 0; NoIndex otherwise.
    quint32 FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const override;
    quint32 FindIndexOfValue(const ZDataValue& x) const override;

    // Writes reach the source only at index 0 (else 3) and only when it is editable (else 2);
    // a text that is no usable number answers 12. Adding, removing and exclusion answer 10.
    quint32 SetValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 SetValueTextAt(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 AppendValueText(const ZDataValue& x, const ZTextValue& text) override;
    quint32 AppendValue(const ZDataValue& x, const ZDataValue& y) override;
    quint32 InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) override;
    quint32 InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y) override;
    quint32 ClearValue(quint32 index) override;
    quint32 DeleteAt(quint32 index) override;
    quint32 ExcludeRange(QUuid& transactionId, quint32 first, quint32 last) override;
    quint32 IncludeRange(QUuid& transactionId, quint32 first, quint32 last) override;
    quint32 RecoverExclusion(const QUuid& transactionId) override;

private:
    void OnValueChanged(ZData::ISingleValueDataSource* source,
                        ZData::ZSingleValueChangedEventArgs& args);
    void OnSourceDeleted(ZData::IDataSource* source, ZData::ZDataSourceDeletedEventArgs& args);
    void FollowSource(bool follow);
    // Lets go of the source: no handlers, no pointers.
    void Release();
    // The source's value and its read's answer; 8 without a source.
    quint32 ReadValue(ZDataValue& value) const;
    // 0 when a write may reach the source: index 0, a source, an editable one.
    quint32 CheckWrite(quint32 index) const;

    ZSingleValueDataSource* m_source;
    ZData::ISingleValueDataSource* m_face = nullptr;
};

// The answers that storages of numbers without a value offset share: no texts, nothing
// provisional, no offset, no evaluation, no exact search and, unless they say otherwise, no
// exclusion marks; and, for storages whose values no edit changes, one answer to every edit.
// Computed and pass-through storages build on them.
#pragma once

#include "data/repository/data_storage.h"
#include "foundation/data_value.h"

template <class Base>
class ZNumberStorageDefaults : public Base {
public:
    using Base::Base;

    bool IsTextStorage() const override { return false; }
    void CommitPending(quint32&, quint32&) override {}
    quint32 DiscardPending(quint32&, quint32&) override { return ZData::NoError; }
    quint32 FindText(const ZTextValue&) const override { return ZData::NoIndex; }
    quint32 FindTextUnchecked(const ZTextValue&) const override { return ZData::NoIndex; }
    // Computed and pass-through values have no records of their own.
    quint32 GetRecords(quint32, quint32& count, const uchar*& records) const override
    {
        count = 0;
        records = nullptr;
        return ZData::InvalidOperation;
    }
    quint32 FindExact(const ZDataValue&, bool& exists) const override
    {
        exists = false;
        return ZData::NoIndex;
    }
    quint32 AppendText(const ZTextValue&) override { return ZData::InvalidOperation; }
    quint32 AppendTexts(const QVector<ZTextValue>&) override { return ZData::InvalidOperation; }
    quint32 InsertText(quint32, const ZTextValue&) override { return ZData::InvalidOperation; }
    quint32 InsertTexts(quint32, const QVector<ZTextValue>&) override
    {
        return ZData::InvalidOperation;
    }
    quint32 InsertValues(quint32, const QVector<ZDataValue>&) override
    {
        return ZData::InvalidOperation;
    }
    quint32 SetText(quint32, const ZTextValue&) override { return ZData::InvalidOperation; }
    void SetOffset(double) override {}
    bool SupportsOffset() const override { return false; }
    double GetOffset() const override { return 0.0; }
    quint32 Evaluate(const ZDataValue&, ZDataValue&) const override
    {
        return ZData::InvalidOperation;
    }
    quint32 ExcludeRange(quint32, quint32, QVector<ZExclusionRecoveryRecord>&) override
    {
        return ZData::InvalidOperation;
    }
    quint32 IncludeRange(quint32, quint32, QVector<ZExclusionRecoveryRecord>&) override
    {
        return ZData::InvalidOperation;
    }
    bool HasExcluded() const override { return false; }
    bool AnyExcluded(quint32, quint32) const override { return false; }
    bool AnyIncluded(quint32, quint32) const override { return false; }
};

// Storages whose values no edit changes: every value edit answers the same code.
template <class Base, quint32 Answer>
class ZUneditableValues : public Base {
public:
    using Base::Base;

    quint32 AppendValue(const ZDataValue&) override { return Answer; }
    quint32 AppendValues(const QVector<ZDataValue>&) override { return Answer; }
    quint32 AppendDoubles(const double*, const double*, quint32, int, quint32) override
    {
        return Answer;
    }
    quint32 InsertValue(quint32, const ZDataValue&) override { return Answer; }
    quint32 SetLastValue(const ZDataValue&, bool) override { return Answer; }
    quint32 SetValue(quint32, const ZDataValue&) override { return Answer; }
    quint32 SetValues(quint32, const QVector<ZDataValue>&) override { return Answer; }
    quint32 DeleteAt(quint32) override { return Answer; }
    quint32 DeleteRange(quint32, quint32) override { return Answer; }
};

// The n-input bundle: any number of columns under one index, for tables and calculations. Its
// columns are read, edited, excluded, included and deleted by input index or column list.
#pragma once

#include "data/bundles/data_bundle_base.h"

class ZDataBundlenD : public ZDataBundle, public ZData::IDataBundlenD {
public:
    explicit ZDataBundlenD(ZData::IDataBundleOwner* owner);
    ~ZDataBundlenD() override;

    int GetInputCommittedCount(int input) const override;
    int GetInputLastValueText(int input, ZTextValue& text) const override;
    int GetInputLastValue(int input, ZDataValue& value) const override;
    bool IsInputLive(int input) const override;
    bool IsInputReplaying(int input) const override;
    bool IsInputLiveAndActive(int input) const override;
    bool IsInputLiveForSource(int input, const ZDataToken& token) const override;
    int GetInputLastValidValue(int input, ZDataValue& value) const override;
    bool InputHasExcludedPointsAt(int input) const override
    {
        return InputHasExcludedPoints(input);
    }
    bool RangeHasExcludedPoints(int input, int first, int last) const override
    {
        return InputHasExcludedPointsIn(input, first, last);
    }
    bool RangeHasIncludedPoints(int input, int first, int last) const override
    {
        return InputHasIncludedPointsIn(input, first, last);
    }
    // Ranges in bundle numbering; a range naming no input answers 6 and is skipped.
    int ExcludeRanges(const QVector<RangeRecord>& ranges);
    int IncludeRanges(const QVector<RangeRecord>& ranges);
    int ExcludeSelectedPointsOf(const QList<int>& inputs) override;
    int IncludeAllOf(const QList<int>& inputs) override;
    int IncludeAllPoints() override { return IncludeAllInputs(); }
    int UndoExclusion() override { return UndoIncludeAll(); }
    int UndoInclusion() override { return UndoIncludeAll(); }
    int DeleteSelectedPointsOf(const QList<int>& inputs) override;
    int DeleteExcludedPointsOf(const QList<int>& inputs) override;
    int UndoDeletePoints() override { return RecoverLastDeletion(); }

    int GetBundleType() const override { return 2; }
    ZData::IDataBundle* GetDataBundle() override { return this; }
    void UpdateSelection(int input, ZSelection& selection, bool notify) override;

protected:
    bool AnnouncesSelectionsPerInput() const override { return true; }

private:
    int ChangeRanges(const QVector<RangeRecord>& ranges, bool exclude);
    int DeleteCollected(const QVector<RangeRecord>& ranges);
};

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
    int RemoveRanges(const QVector<PointRange>& ranges) override;
    int ExcludeRanges(const QVector<PointRange>& ranges) override;
    int IncludeRanges(const QVector<PointRange>& ranges) override;
    bool IsInputNumberFormatDefault(int input) const override
    {
        return IsInputUsingDefaultFormat(input);
    }
    int ExcludeSelectedPointsOf(const QList<int>& inputs) override;
    int IncludeAllOf(const QList<int>& inputs) override;
    int IncludeAllPoints() override { return IncludeAllInputs(); }
    int UndoExclusion() override { return UndoIncludeAll(); }
    int UndoInclusion() override { return UndoIncludeAll(); }
    int DeleteSelectedPointsOf(const QList<int>& inputs) override;
    int DeleteExcludedPointsOf(const QList<int>& inputs) override;
    int UndoDeletePoints() override { return RecoverLastDeletion(); }
    int SetValueText(int input, int index, const ZDataValue& x, const ZTextValue& text) override;
    int InsertValueText(int input, int index, const ZDataValue& x, const ZTextValue& text) override;
    int ClearValues(int input, int first, int last) override;
    int RemoveValues(int input, int first, int last) override;
    bool IsInputEditable(int input) const override;
    bool IsInputManualTarget(int input, const ZDataToken& token) const override;
    bool InputHasPreview(int input) const override;
    int GetCurrentValueText(int input, ZTextValue& text) const override;

    // What a calculation sets up on its input bundle. The options are kept for the bundle's
    // re-binding of inputs whose data sets change.
    void ResetInputs();
    void SetFollowsInputs(bool follows) { m_followsInputs = follows; }
    bool GetFollowsInputs() const { return m_followsInputs; }
    void SetTracksAllInputs(bool tracks) { m_tracksAllInputs = tracks; }
    bool GetTracksAllInputs() const { return m_tracksAllInputs; }
    void SetNumberMatching(bool matching) { m_numberMatching = matching; }
    void SetNumberMatchingStrict(bool strict) { m_numberMatchingStrict = strict; }
    void SetNumberMatchingLimit(int limit) { m_numberMatchingLimit = limit; }
    bool GetNumberMatching() const { return m_numberMatching; }
    // Inputs added between the two calls are bound as one change.
    void BeginInputChanges() { ++m_inputChangeDepth; }
    void EndInputChanges();
    bool IsChangingInputs() const { return m_inputChangeDepth > 0; }
    void ActivateInput(int input);
    bool IsInputActive(int input) const { return m_activeInputs.contains(input); }
    ZData::IDataMeasurement* GetInputMeasurement(int input) const;
    // Announces the points beyond the last announced one, up to the largest input count.
    void AnnounceUnreportedValues() { CatchUp(); }
    // The bundle and its inputs with their chains as nodes of the tree, under node parent (-1:
    // at the top).
    void DescribeForDiagnostics(ZData::IBundleTreeWriter& tree, int parent) const
    {
        DumpTree(tree, parent);
    }

    int GetBundleType() const override { return 2; }
    ZData::IDataBundle* GetDataBundle() override { return this; }
    void UpdateSelection(int input, ZSelection& selection, bool notify) override;

protected:
    bool AnnouncesSelectionsPerInput() const override { return true; }

private:
    bool m_followsInputs = false;
    bool m_tracksAllInputs = false;
    bool m_numberMatching = false;
    bool m_numberMatchingStrict = false;
    int m_numberMatchingLimit = 0;
    int m_inputChangeDepth = 0;
    QList<int> m_activeInputs;

    int ChangeRanges(const QVector<RangeRecord>& ranges, bool exclude);
    int DeleteCollected(const QVector<RangeRecord>& ranges);
};

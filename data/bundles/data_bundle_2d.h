// The x/y bundle behind every graph line: input 0 the x values, input 1 the y values, read as
// point pairs under one common index. It finds an x column for a y column that comes alone,
// pairs value selections across its two inputs, excludes and includes selected points, takes
// points typed in by hand with undo, and answers nearest-point and interpolation requests.
#pragma once

#include "data/bundles/data_bundle_base.h"

#include <memory>
#include <vector>

class ZNearestDataPoint;

class ZDataBundle2D : public ZDataBundle, public ZData::IDataBundle2D {
public:
    static constexpr qint32 kManualDataGroup = 12;
    static constexpr int kXInput = 0;
    static constexpr int kYInput = 1;

    explicit ZDataBundle2D(ZData::IDataBundleOwner* owner);
    ~ZDataBundle2D() override;

    // Reads -------------------------------------------------------------------------------------
    int GetCommittedPointCount() const override;
    int GetPointText(int index, ZTextValue& x, ZTextValue& y) const override;
    int GetPoint(int index, ZDataValue& x, ZDataValue& y) const override;
    int GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                  std::vector<ZDataValue>& y) override;
    int LookupDependentValue(const ZDataValue& x, ZDataValue& y) override;
    int GetLastPoint(ZDataValue& x, ZDataValue& y) const;
    // The last valid value of each input while recording by hand or before a start condition;
    // 5 otherwise.
    int GetLastValidPoint(ZDataValue& x, ZDataValue& y) const;

    // Interpolation and point search ----------------------------------------------------------
    void RequestInterpolation(qint32 method, const ZDataValue& x, int input) override;
    void CancelInterpolation();
    void StartNearestPointSearch(double x, double y, double xScale, double yScale,
                                 bool flag) override;
    void CancelNearestPoint();

    // The x axis --------------------------------------------------------------------------------
    bool IsXEvenlySpaced() const override;
    double GetXInterval() const override;
    // Binds the empty input to the x source that the other input's data come with; the index of
    // the input bound, or -1.
    int ChooseXSource() override;
    void ChooseIndependentInput() override { ChooseXSource(); }

    // Copies the present run of each plotted column into a new scope snapshot (data group 9);
    // %1 of the pattern is the y data set's name, %2 the snapshot's number.
    int TakeScopeSnapshot(QUuid& id, qint32 runIndex, const QString& namePattern);

    // Manual entry ----------------------------------------------------------------------------
    void StartManualDataSet();
    int AppendPoint(const ZDataValue& x, const ZDataValue& y);
    int AppendPoints(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys);
    int UndoLastEntry();
    int GetEntryGroupCount() const { return int(m_entryGroups.size()); }
    int AddManualSamplingTarget();
    void RemoveManualSamplingTarget();
    const std::vector<QUuid>& GetManualSamplingTargets() const { return m_manualTargets; }

    // Selections ------------------------------------------------------------------------------
    // Index selections read the points at their ends into the update record.
    void UpdateSelection(int input, ZSelection& selection, bool notify) override;
    void DeleteSelection(int input, const QUuid& selectionId) override;
    void GetSelections(std::vector<ZSelection>& selections, int input) const override;
    // A value range on each of two inputs; the selection thread finds the points in both.
    void CreateSelectionPair(int inputA, double beginA, double endA, ZSelection& selectionA,
                             int inputB, double beginB, double endB,
                             ZSelection& selectionB) override;
    void SetSelectionPair(int inputA, ZSelection& selectionA, int inputB, ZSelection& selectionB,
                          bool force) override;
    void RemoveSelectionById(const QUuid& id);
    void RestoreSelection(ZSelection& selection, ZSelection& partner) override;
    const ZSelection& GetWorkingSelection() const { return m_workingSelection; }

    // Exclusion, inclusion and deletion of selected points ------------------------------------
    int ExcludeSelectedPoints();
    int UndoExclusion() { return UndoIncludeAll(); }
    bool CanExcludePoints() const;
    bool HasExcludedPoints() const { return AnyInputHasExcludedPoints(); }
    bool HasExcludedSelectedPoints() const;
    bool HasIncludedSelectedPoints() const;
    int IncludeSelectedPoints();
    int IncludeAllPoints() { return IncludeAllInputs(); }
    int UndoInclusion() { return UndoIncludeAll(); }
    int DeleteSelectedPoints();
    int DeleteExcludedPoints();
    int UndoDeletePoints();

    ZDataInput* GetXInput() const { return m_xInput; }
    ZDataInput* GetYInput() const { return m_yInput; }

    // An input on the time measurement shows the other input's x values: its offsets are those
    // of the other input's independent values.
    int SetInputOffset(int input, double offset) override;
    int AddInputOffset(int input, double offset) override;
    double GetInputOffset(int input) const override;
    bool IsInputPlain(int input) const override;

    // What the x/y bundle answers its own way.
    int GetBundleType() const override { return 1; }
    ZData::IDataBundle* GetDataBundle() override { return this; }
    void SetInputToken(int input, const ZDataToken& token) override;
    void SetBurstMode(int mode) override;
    void OnDataSetDeletedFinally(ZRecoverableDataListener& listener,
                                 ZData::ZDataSetDeletedEventArgs& args) override;

protected:
    bool AnnouncesSelectionsPerInput() const override { return true; }
    // The value selections of both inputs are resolved again after the points changed.
    void OnSelectionsNeedUpdate() override;

private:
    struct EntryItem {
        ZDataInput* input = nullptr;
        qint32 countBefore = 0;
        qint32 lastIndex = 0;
    };
    struct EntryGroup {
        QUuid id;
        std::vector<EntryItem> items;
    };

    void ApplySnapshotTimeOffset();
    // The other input when input i is on the time measurement; null otherwise.
    ZDataInput* TimePartner(int input) const;
    int SetIndependentOffsetOf(ZDataInput* input, ZDataInput* other, double offset);
    int SnapshotInput(int index, const QString& name, qint32 runIndex, QUuid& id);
    bool BothConnected() const;
    bool IsManualDataSet(const ZDataInput* input) const;
    bool XSourceIsIndependent() const;
    int AppendTo(ZDataInput* input, const ZDataValue& x, const ZDataValue& y,
                 EntryGroup& group) const;
    int DeleteRanges(const QVector<RangeRecord>& ranges);
    void ResolveIndices(const ZDataInput& input, ZSelection& selection) const;
    bool ReadSelectionEnds(const ZDataInput& input, ZSelection& selection,
                           ZSelectionUpdateInfo& record) const;
    void OnNearestPointFound(ZData::IDataBundle* bundle, ZData::ZFindNearestPointEventArgs& args);
    void EnsureNearestPointSearch();
    void HoldPointSearch(bool hold) override;

    ZDataInput* m_xInput = nullptr;
    ZDataInput* m_yInput = nullptr;
    std::unique_ptr<ZNearestDataPoint> m_nearest;
    std::vector<QUuid> m_manualTargets;
    std::vector<std::unique_ptr<EntryGroup>> m_entryGroups;
    // A value range on a time x input, kept here rather than in a set.
    ZSelection m_workingSelection;
};

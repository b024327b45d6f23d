// The one-input bundle: one column for meters, single-value displays and the histogram. It
// carries no selections, reads its input in blocks, sets an offset on its input and answers
// nearest-point searches with an event of its own.
#pragma once

#include "data/bundles/data_bundle_base.h"

#include <memory>

class ZNearestDataPoint;

class ZDataBundle1D : public ZDataBundle, public ZData::IDataBundle1D {
public:
    explicit ZDataBundle1D(ZData::IDataBundleOwner* owner);
    ~ZDataBundle1D() override;

    // IDataBundle1D
    int GetValueCount() const override;
    int GetValues(int first, int& count, QVector<ZDataValue>& values) const override;
    int GetLastValueText(ZTextValue& text) const override;
    int GetLastValue(ZDataValue& value) const override;
    void SetInputOffsetAdapter(int input, double offset) override;
    void Reserved1D() override {}
    void CancelNearestPoint() override;

    // What the one-input bundle answers its own way.
    int AddInput(const ZDataToken&) override { return -1; }
    void RemoveInputAndRebuild(int) override {}
    void SuspendUpdates() override {}
    void ResumeUpdates() override {}
    void SetSelectionScope(const QUuid&) override {}
    void UpdateSelection(int, ZSelection&, bool) override {}
    void DeleteSelection(int, const QUuid&) override {}
    bool HasSelections() const override { return false; }
    bool HasActiveSelection(int) const override { return false; }
    int GetSelectionCount(int) const override { return 0; }
    void GetSelections(std::vector<ZSelection>& selections, int) const override;
    void CreateAllSelection(ZSelection& selection, int) override;
    void CreateRangeSelection(ZSelection& selection, int, double, double) override;
    void CreateIndexSelection(ZSelection& selection, int, int, int) override;
    int GetBundleType() const override { return 0; }
    ZData::IDataBundle* GetDataBundle() override { return this; }

    void BindInput(ZDataInput* input, ZData::IDataSource* source, const QUuid& dataSetId,
                   bool useGivenId, bool raiseEvents, bool follow = false,
                   bool extra = false) override;
    // A time axis made here falls back on its master while it follows nothing else.
    ZData::IDataSource* GetOwnedSource(int kind) override;

    ZDataInput* GetInput() const { return m_input; }

protected:
    void RaiseSelectionAdded(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionUpdated(ZData::ZSelectionUpdatedEventArgs&) override {}
    void RaiseSelectionActivated(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionDeactivated(ZData::ZSelectionEventArgs&) override {}
    void RaiseSelectionRemoved(ZData::ZSelectionEventArgs&) override {}

private:
    void OnNearestPointFound(ZData::IDataBundle* bundle, ZData::ZFindNearestPointEventArgs& args);
    void EnsureNearestPointSearch();
    void HoldPointSearch(bool hold) override;

    ZDataInput* m_input = nullptr;
    std::unique_ptr<ZNearestDataPoint> m_nearest;
};

// The input side every test bundle answers: per input a token, a unit, a source and the
// adapter options it was given, the bundle-wide configuration calls, and a saved form of the
// bindings; every other operation of the bundle interface answers as a bundle with nothing to
// report. Mixed into a bundle interface: FakeBundleInputs<ZData::IDataBundle2D>.
#pragma once

#include "data/bundles/data_bundle.h"
#include "data/repository/data_results.h"
#include "foundation/adapter_change_request.h"
#include "foundation/data_token.h"
#include "foundation/text_value.h"

#include <QDomDocument>
#include <QDomElement>

#include <vector>

namespace TestSupport {

// Answers the input half of a bundle interface from a plain vector of records that the test reads
// and fills directly. Calls that store or return an input's own state check the index first, so a
// wrong one changes nothing and reads back as an empty token, -1 or null. Save and Load carry
// tokens and units through XML, matched by position. The remaining operations ignore what is
// stored: their setters drop the value, and their getters clear the output or return a constant.
// GetLastIndex relies on GetCount, which has to come from the base or from the bundle built on
// top.
template <typename Base>
class FakeBundleInputs : public Base {
public:
    // A unit of -1 stands for none. The source pointer is borrowed: no method here sets or deletes
    // it, so the test assigns it and keeps it alive. The lock only ever goes from false to true
    // through the interface.
    struct Input {
        ZDataToken token;
        int unit = -1;
        ZData::IDataSource* source = nullptr;
        bool dataSetLocked = false;
        std::vector<AdapterChangeRequest> adapters;
    };

    // Two inputs, 0 and 1, unless the test resizes the vector. The count and the index check read
    // its size on each call, so a resize needs no further step.
    std::vector<Input> inputs = std::vector<Input>(2);
    int option = 1;
    // Latches: no method sets it back to false, so a test that reuses the bundle clears it by
    // hand.
    bool statisticsDisabled = false;
    int burstMode = 0;

    // Writes one child per input in vector order, and nothing for an empty vector. Sources,
    // adapter requests, locks, the option and the burst mode are not part of the saved form.
    void Save(QDomElement& element) const override
    {
        // A QDomDocument copy shares its tree, so children created through this local belong to
        // the document being written.
        QDomDocument document = element.ownerDocument();
        for (const Input& input : inputs) {
            QDomElement child = document.createElement(QStringLiteral("FakeBundleInput"));
            input.token.Save(child);
            // Kept beside the token because the two can differ: SetInputUnit changes the unit and
            // leaves the token alone.
            child.setAttribute(QStringLiteral("Unit"), input.unit);
            element.appendChild(child);
        }
    }
    // Pairs the saved children with the existing inputs by position and never resizes the vector.
    // With two inputs, a third saved child is ignored; with one saved child, input 1 keeps the
    // token and unit it had.
    void Load(const QDomElement& element) override
    {
        // Searching by tag name steps over other elements a derived bundle may have put under the
        // same parent.
        QDomElement child = element.firstChildElement(QStringLiteral("FakeBundleInput"));
        for (Input& input : inputs) {
            if (child.isNull())
                break;
            input.token.Load(child);
            // A missing attribute reads as -1, no unit. Text that is not a number becomes 0, which
            // is what toInt gives on failure.
            input.unit = child.attribute(QStringLiteral("Unit"), QStringLiteral("-1")).toInt();
            child = child.nextSiblingElement(QStringLiteral("FakeBundleInput"));
        }
    }

    void SetOption(int value) override { option = value; }
    int GetOption() const override { return option; }
    void SetInputToken(int i, const ZDataToken& token) override
    {
        if (!Valid(i))
            return;
        inputs[i].token = token;
        // A token without a unit type leaves the earlier unit standing. With unit 4 stored, a
        // token of unit type -1 keeps 4 and one of unit type 7 makes it 7.
        if (token.UnitType() != -1)
            inputs[i].unit = token.UnitType();
    }
    bool SetInputAdapterOption(int i, const AdapterChangeRequest& adapter) override
    {
        if (!Valid(i))
            return false;
        // Requests pile up in call order, repeats included, and none replaces an earlier one.
        // GetInputAdapterOption does not look here, so a test checks this vector itself.
        inputs[i].adapters.push_back(adapter);
        return true;
    }
    void LockInputDataSet(int i) override
    {
        if (Valid(i))
            inputs[i].dataSetLocked = true;
    }
    void GetInputToken(ZDataToken& token, int i) const override
    {
        // The output is assigned in both cases, so a caller's reused token never keeps its old
        // content.
        token = Valid(i) ? inputs[i].token : ZDataToken();
    }
    // Returns 0 when the unit is stored and 6 for an index out of range. The value itself is not
    // checked, so -1 clears the unit.
    int SetInputUnit(int i, int unit) override
    {
        if (!Valid(i))
            return 6;
        inputs[i].unit = unit;
        return 0;
    }
    // The result -1 has two meanings, a wrong index or an input without a unit; GetInputCount
    // tells them apart.
    int GetInputUnit(int i) const override { return Valid(i) ? inputs[i].unit : -1; }
    void DisableStatistics() override { statisticsDisabled = true; }
    ZData::IDataSource* GetInputSource(int i) const override
    {
        return Valid(i) ? inputs[i].source : nullptr;
    }
    int GetInputCount() const override { return int(inputs.size()); }
    void SetBurstMode(int mode) override { burstMode = mode; }
    int GetBurstMode() const override { return burstMode; }

    // Neutral answers; a test bundle that holds more overrides them.
    bool IsEmpty() const override { return inputs.empty(); }
    // Holds even while the source pointers are null; IsInputUnbound is the one that looks at them.
    bool AreAllInputSourcesReady() const override { return true; }
    int GetAlignmentMode() const override { return 1; }
    void SetAlignmentMode(int) override {}
    int GetRangeMode() const override { return 1; }
    void SetRangeMode(int) override {}
    int GetGenericTokenMode() const override { return 1; }
    void SetGenericTokenMode(int) override {}
    // Stays false even for a token that SetInputToken has just stored.
    bool HasInputForToken(const ZDataToken&, int) const override { return false; }
    bool StampTokenUnit(ZDataToken&) const override { return false; }
    void SetInputsFixed(bool) override {}
    bool IsTrackingLatest() const override { return true; }
    void SetOptionFlag(bool) override {}
    bool ChangesWhileCollecting() const override { return false; }
    bool InputsWereReset() const override { return false; }
    void SetFrozen(bool) override {}
    bool IsFrozen() const override { return false; }
    void SetPreviewLength(int) override {}
    int GetPreviewLength() const override { return 0; }
    void SetPreviewEnabled(bool) override {}
    bool IsPreviewEnabled() const override { return false; }
    void SetUserFlag(bool) override {}
    bool GetUserFlag() const override { return false; }
    void SetForceReadMode2(bool) override {}
    bool GetForceReadMode2() const override { return false; }
    bool IsAnyInputLive() const override { return false; }
    bool IsAnyInputReplaying() const override { return false; }
    // The index is not checked, so a valid and an invalid input give the same result. Clearing the
    // text keeps an earlier read from showing through when the caller reuses the variable.
    int GetInputValueText(int, int, ZTextValue& text) const override
    {
        text.Clear();
        return ZData::NoDataConnection;
    }
    int GetInputValue(int, int, ZDataValue& value) const override
    {
        value.Clear();
        return ZData::NoDataConnection;
    }
    int GetInputValues(int, int, int& count, QVector<ZDataValue>& values) const override
    {
        // Count and vector are emptied together, so a caller looping over either one makes no
        // pass.
        count = 0;
        values.clear();
        return ZData::NoDataConnection;
    }
    int GetInputValuesBlock(int, int, int& count, std::vector<ZDataValue>& values) const override
    {
        count = 0;
        values.clear();
        return ZData::NoDataConnection;
    }
    int GetInputPointCount(int) const override { return 0; }
    // Reports no match through each output: a cleared value and text, index -1, and more set to
    // false so that a caller repeating while more is set stops after the first call.
    int FindNearestValue(int, const ZDataValue&, bool, ZDataValue& value, QString& text, int& index,
                         bool& more) const override
    {
        value.Clear();
        text.clear();
        index = -1;
        more = false;
        return ZData::NoDataConnection;
    }
    void SuspendUpdates() override {}
    void ResumeUpdates() override {}
    // The vector does not grow; a test that needs another input adds it to the vector directly.
    int AddInput(const ZDataToken&) override { return -1; }
    void RemoveInputAndRebuild(int) override {}
    void ClearInput(int) override {}
    // Returns the input count, 2 by default, which is one past the last valid index. The adapter
    // pointer is neither kept nor deleted here.
    int AddAdapterToInput(int, ZDataAdapter*) override { return GetInputCount(); }
    // The description of input i's adapter of that type; false without one.
    bool GetInputAdapterOption(int, qint32, AdapterChangeRequest&) const override { return false; }
    void SetInputSource(int, const QUuid&) override {}
    void SetInputDataSet(int, const QUuid&) override {}
    // A wrong index counts as unbound. This is the exact opposite of InputHasSource for every
    // index, so change the two together.
    bool IsInputUnbound(int i) const override { return !Valid(i) || !inputs[i].source; }
    bool IsInputSourceReady(int) const override { return true; }
    void TrackInputLatest(int) override {}
    bool IsInputTracking(int) const override { return false; }
    void SetInputTrackingMode(int, int) override {}
    int GetInputTrackingMode(int) const override { return 0; }
    void SetAllInputTrackingMode(int) override {}
    int GetAllInputTrackingMode() const override { return 3; }
    bool IsInputSourceLive(int) const override { return false; }
    bool InputHasSource(int i) const override { return Valid(i) && inputs[i].source; }
    bool IsInputConnected(int) const override { return false; }
    bool IsInputSourceStatic(int) const override { return false; }
    bool IsInputMonotonic(int) const override { return false; }
    // Both ends are cleared along with the failing result, so no limit from an earlier call is
    // left to be used as a range.
    int GetInputDisplayRange(int, ZDataValue& low, ZDataValue& high) const override
    {
        low.Clear();
        high.Clear();
        return ZData::NoDataConnection;
    }
    int GetInputDataRange(int, ZDataValue& low, ZDataValue& high) const override
    {
        low.Clear();
        high.Clear();
        return ZData::NoDataConnection;
    }
    int GetInputStatsRange(int, ZDataValue& low, ZDataValue& high) const override
    {
        low.Clear();
        high.Clear();
        return ZData::NoDataConnection;
    }
    void GetRecoverableToken(ZDataToken& token, int) const override { token = ZDataToken(); }
    // Goes through the virtual GetInputToken, so a derived bundle that overrides that one changes
    // this answer and GetInputSourceToken too.
    void GetInputDataToken(ZDataToken& token, int i) const override { GetInputToken(token, i); }
    void GetInputSourceToken(ZDataToken& token, int i) const override { GetInputToken(token, i); }
    void GetInputUnitName(int, QString& text) const override { text.clear(); }
    void FormatInputValue(QString& text, int, const ZDataValue&, int) const override
    {
        text.clear();
    }
    void FormatInputText(QString& text, int, int, int) const override { text.clear(); }
    void GetInputUnitText(QString& text, int, int) const override { text.clear(); }
    bool GetInputSymbol(int, ZDataSymbol&) const override { return false; }
    int GetInputSmoothing(int) const override { return 0; }
    void SetInputNumberFormatter(int, const ZNumberFormatter&) override {}
    ZNumberFormatter GetInputNumberFormatter(int) const override { return ZNumberFormatter(); }
    ZNumberFormatter GetInputSourceNumberFormatter(int) const override
    {
        return ZNumberFormatter();
    }
    void ResetInputNumberFormatter(int) override {}
    bool IsInputUsingDefaultFormat(int) const override { return true; }
    // The statistics of input i as they stand; an empty record while none are computed.
    void GetInputStatsValues(ZDataStatsValues& values, int input) const override
    {
        // The whole record is replaced first; doing it after the next line would wipe the index.
        // The index is echoed unchecked, so input 9 of two still comes back as 9.
        values = ZDataStatsValues();
        values.inputIndex = input;
    }
    bool GetInputStats(int, QList<ZPhysicalQuantity>&) override { return false; }
    void RaiseInputStats(int) override {}
    void RefreshInputStats(int) override {}
    void SetInputStatsOption(int, bool) override {}
    bool IsInputSingleValue(int) const override { return false; }
    bool IsInputNotMeasurement(int) const override { return false; }
    // The offset is refused rather than stored, which agrees with GetInputOffset staying at 0.0.
    int SetInputOffset(int, double) override { return ZData::NoDataConnection; }
    int AddInputOffset(int, double) override { return ZData::NoDataConnection; }
    bool IsInputPlain(int) const override { return false; }
    double GetInputOffset(int) const override { return 0.0; }
    bool IsInputDateTimeSource(int) const override { return false; }
    double GetInputTimeOffset(int) const override { return 0.0; }
    int GetInputSourceType(int) const override { return 0; }
    ZData::ISensorMeasurement* GetInputSensorMeasurement(int) const override { return nullptr; }
    ZData::IDataMeasurement* GetInputCalculationMeasurement(int) const override { return nullptr; }
    ZData::IDataMeasurement* GetInputUserEnteredMeasurement(int) const override { return nullptr; }
    ZDataSource* GetInputSourceRecord(int) const override { return nullptr; }
    ZData::ISingleValueDataSource* GetInputSingleValueSource(int) const override { return nullptr; }
    ZData::IDataInfo* GetInputDataSet(int) const override { return nullptr; }
    // Writes nothing for a single input; only Save and Load on the whole bundle carry state.
    void SaveInputAt(int, QDomElement&) const override {}
    void LoadInputAt(int, const QDomElement&) override {}
    void ResetInputErrorOptions(int) override {}
    double GetInputErrorAt(int, int, int) const override { return 0.0; }
    double GetInputSourceErrorValue(int, int, int) const override { return 0.0; }
    double GetInputErrorValue(int, int) const override { return 0.0; }
    void SetInputErrorValue(int, int, double) override {}
    void GetInputErrorToken(ZDataToken& token, int, int) const override { token = ZDataToken(); }
    void SetInputErrorToken(int, int, const ZDataToken&) override {}
    void GetInputSourceErrorToken(ZDataToken& token, int, int) const override
    {
        token = ZDataToken();
    }
    std::int32_t GetInputSourceErrorMode(int) const override { return 0; }
    std::int32_t GetInputErrorMode(int) const override { return 0; }
    void SetInputErrorMode(int, std::int32_t) override {}
    void GetInputErrorColumnText(QString& text, int, int) const override { text.clear(); }
    void GetInputErrorText(QString& text, int) const override { text.clear(); }
    void SetInputErrorNumberFormatter(int, const ZNumberFormatter&) override {}
    bool AreInputErrorBarsShown(int) const override { return false; }
    void SetInputErrorBarsShown(int, bool) override {}
    void HoldUpdates() override {}
    void ReleaseUpdates() override {}
    void CatchUp() override {}
    // Always true, so a caller that waits for the bundle to catch up goes on at once although
    // CatchUp does nothing.
    bool IsUpToDate() const override { return true; }
    // The this-> is required: GetCount belongs to a base that depends on the template parameter,
    // and a bare call would not be looked up there. A count of 5 gives 4 and an empty bundle gives
    // -1.
    int GetLastIndex() const override { return this->GetCount() - 1; }
    void DumpTree(ZData::IBundleTreeWriter&, int) const override {}
    void DumpBundles(ZData::IBundleTreeWriter&, const QList<ZData::IDataBundle*>&) const override {}
    void SetSelectionScope(const QUuid&) override {}
    // Overwrites the caller's selection with a default one, so a reused object does not keep its
    // previous range.
    void CreateAllSelection(ZSelection& selection, int) override { selection = ZSelection(); }
    void CreateRangeSelection(ZSelection& selection, int, double, double) override
    {
        selection = ZSelection();
    }
    void CreateIndexSelection(ZSelection& selection, int, int, int) override
    {
        selection = ZSelection();
    }
    void UpdateSelection(int, ZSelection&, bool) override {}
    void DeleteSelection(int, const QUuid&) override {}
    bool HasSelections() const override { return false; }
    int GetSelectionCount(int) const override { return 0; }
    void GetSelections(std::vector<ZSelection>& out, int) const override { out.clear(); }
    bool IsPointSelected(int, int) const override { return false; }
    bool HasActiveSelection(int) const override { return false; }
    QUuid GetSelectionScopeId() const override { return QUuid(); }
    int GetBundleType() const override { return 0; }
    void ChooseIndependentInput() override {}

private:
    // With two inputs, 0 and 1 pass while -1 and 2 fail; an empty vector refuses every index. The
    // cast keeps the comparison signed.
    bool Valid(int i) const { return i >= 0 && i < int(inputs.size()); }
};

} // namespace TestSupport

// A measurement face that answers every operation with a neutral value, for tests that need a
// face and override the few answers they care about. Face may be any measurement face (the
// independent axes' too); the face's own operations are left to the test.
#pragma once

#include "data/measurements/no_data_sets_face.h"

namespace TestSupport {

// Gives a concrete, stateless implementation of a measurement face, so that a test derives from it
// and overrides just the answers it looks at. Getters return fixed constants and setters drop
// their arguments, so a set followed by a get still yields the constant and calls may come in any
// order. The constants describe a visible, usable, collectable measurement that has data and is
// not derived. Since every method is marked override, a face whose signature differs stops the
// build here instead of silently leaving a method unanswered.
template <class Face = ZData::IDataMeasurement>
class StubMeasurementFaceOf : public ZWithoutDataSets<Face> {
public:
    // The element is left as it was and Load reads nothing from it, so a save and load round trip
    // through the stub carries no state.
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}
    // A default-constructed token, equal for every stub. A test that tells several measurements
    // apart by token must override this.
    ZDataToken GetDataToken() const override { return {}; }
    qint32 GetSourceType() const override { return 0; }
    qint32 GetSourceCategory() const override { return 0; }
    qint32 GetDataType() const override { return 0; }
    // The null QUuid, which all stubs share, so lookups by EUID cannot distinguish them either.
    QUuid GetEUID() const override { return {}; }
    qint32 GetGenericType() const override { return 0; }
    bool IsEditableSource() const override { return false; }
    bool IsVisible() const override { return true; }
    // The argument is dropped: after SetVisible(false), IsVisible() still answers true.
    void SetVisible(bool) override {}
    bool IsHidden() const override { return false; }
    void SetHidden(bool) override {}
    bool IsUsable() const override { return true; }
    // Returns false without writing to the reference, so the caller's variable keeps the value it
    // had before the call.
    bool QueryHardwareState(bool&) const override { return false; }
    qint32 GetDataGroupKind() const override { return 0; }
    QString GetCustomGenMeasTypeString() const override { return {}; }
    void SetCustomGenMeasTypeString(const QString&) override {}
    QString GetName(qint32, qint32) const override { return {}; }
    QString GetGenericTypeName() const override { return {}; }
    QString GetMeasurementName() const override { return {}; }
    QString GetLongName() const override { return {}; }
    QString GetDisplayLongName() const override { return {}; }
    void SetLongName(const QString&) override {}
    QString GetShortName() const override { return {}; }
    QString GetDisplayShortName() const override { return {}; }
    void SetShortName(const QString&) override {}
    QString GetSymbolName() const override { return {}; }
    QString GetDisplaySymbolName() const override { return {}; }
    void SetSymbolName(const QString&) override {}
    void SetShowMeasurementSymbol(bool) override {}
    bool GetShowMeasurementSymbol() const override { return false; }
    QString GetQualifierText() const override { return {}; }
    bool GetQualifierFlag() const override { return false; }
    void SetQualifierFlag(bool) override {}
    qint32 GetNamingConvention() const override { return 2; }
    void SetNamingConvention(qint32) override {}
    void SetShowUnits(bool) override {}
    bool GetShowUnits() const override { return true; }
    QString GetUnitName() const override { return {}; }
    qint32 GetBaseUnit() const override { return 0; }
    qint32 GetUnit() const override { return 0; }
    void SetUnit(qint32) override {}
    bool CanUseCustomUnit() const override { return false; }
    void SetCustomUnit(const QString&, qint32) override {}
    // Appends nothing and does not clear the list, so entries the caller already had stay in it.
    void GetUnitChoices(QList<QPair<qint32, QString>>&) const override {}
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    void SetGenericTypeAndUnit(qint32, qint32, bool, qint32) override {}
    void SetGenericTypeWithCustomUnit(qint32, const QString&, qint32) override {}
    void SetNumberFormatter(const ZNumberFormatter&) override {}
    ZNumberFormatter GetNumberFormatter() const override { return {}; }
    // Uses are not counted: after two AddUse calls GetUseCount() is still 0, so a test of balanced
    // uses needs its own counter.
    qint32 AddUse() override { return 0; }
    qint32 RemoveUse() override { return 0; }
    qint32 GetUseCount() const override { return 0; }
    // True here and for HasRuns, so code that branches on them takes the path for a measurement
    // with data. Override both to test the empty case.
    bool HasDataSets() const override { return true; }
    bool HasRuns() const override { return true; }
    bool IsCollectable() const override { return true; }
    bool IsDerived() const override { return false; }
    double GetResolution() const override { return 0.0; }
    double GetDefaultAccuracy() const override { return 0.0; }
    void SetDefaultAccuracy(double) override {}
    double GetDefaultMinimumDisplayValue() const override { return 0.0; }
    void SetDefaultMinimumDisplayValue(double) override {}
    // Together with the minimum of 0.0 this gives a range of width 10, so code that divides by the
    // width does not meet a zero.
    double GetDefaultMaximumDisplayValue() const override { return 10.0; }
    void SetDefaultMaximumDisplayValue(double) override {}
    void ResetAccuracyAndRange() override {}
    qint32 GetAccuracyType() const override { return 0; }
    void SetAccuracyType(qint32) override {}
    void SetMinAccuracy(double, qint32) override {}
    void SetMaxAccuracy(double, qint32) override {}
    double GetMinAccuracy(qint32) const override { return 0.0; }
    double GetMaxAccuracy(qint32) const override { return 0.0; }
    ZDataToken GetMinAccuracySource() const override { return {}; }
    void SetMinAccuracySource(const ZDataToken&) override {}
    ZDataToken GetMaxAccuracySource() const override { return {}; }
    void SetMaxAccuracySource(const ZDataToken&) override {}
    void NotifyErrorChanged() override {}
    QUuid GetReplacedByEUID() const override { return {}; }
    QUuid GetReplacesEUID() const override { return {}; }
    bool GetUsePreferredColor() const override { return false; }
    void SetUsePreferredColor(bool) override {}
    QRgb GetPreferredColor() const override { return 0; }
    void SetPreferredColor(QRgb) override {}
};

using StubMeasurementFace = StubMeasurementFaceOf<>;

} // namespace TestSupport

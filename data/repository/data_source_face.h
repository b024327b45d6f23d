// Joins a data source implementation to its public face: every operation of ZData::IDataSource
// forwards to the base's operation of the same name, and the base's raise operations raise the
// face's events with the face as sender. Concrete sources derive from it and override what they
// answer their own way; one override serves both the base and the face.
#pragma once

#include "data/repository/data_interfaces.h"
#include "data/repository/data_source.h"

// Supplies the layer between a source's state in Base and the interface in Face. A virtual call
// through either parent arrives at one override here, or at a concrete source's later override,
// and the forwarders pass it on to Base. News travels the other way: Base calls its Raise
// operations, which land here and fire the event objects that belong to Face. Base is constructed
// before Face and destroyed after it, so Base's constructor and destructor must not raise events.
// The inherited constructors take Base's arguments, and Face is default constructed.
template <class Face, class Base>
class ZDataSourceWithFace : public Base, public Face {
public:
    using Base::Base;

    // The qualified Base::Save skips virtual dispatch. A plain Save here would call this override
    // again and recurse without end; the same holds for the other forwarders.
    void Save(QDomElement& element) const override { Base::Save(element); }
    void Load(const QDomElement& element) override { Base::Load(element); }
    ZDataToken GetDataToken() const override { return Base::GetDataToken(); }
    QUuid GetEUID() const override { return Base::GetEUID(); }
    qint32 GetGenericType() const override { return Base::GetGenericType(); }
    bool IsEditableSource() const override { return Base::IsEditableSource(); }
    bool IsVisible() const override { return Base::IsVisible(); }
    void SetVisible(bool visible) override { Base::SetVisible(visible); }
    // ZDataSource declares IsHidden and SetHidden without virtual, so a concrete source that
    // overrides them changes the answer only for callers that hold the face; a call through a
    // ZDataSource pointer still reads or writes the base's fields.
    bool IsHidden() const override { return Base::IsHidden(); }
    void SetHidden(bool hidden) override { Base::SetHidden(hidden); }
    // ZDataSource has no such operation, so this default serves the face alone until a concrete
    // source overrides it.
    bool IsUsable() const override { return true; }
    bool QueryHardwareState(bool& state) const override
    {
        // The output is written even though the answer is false, so a caller that reads state
        // without testing the result still finds a defined value.
        state = false;
        return false;
    }
    qint32 GetDataGroupKind() const override { return Base::GetDataGroupKind(); }
    QString GetCustomGenMeasTypeString() const override
    {
        return Base::GetCustomGenMeasTypeString();
    }
    void SetCustomGenMeasTypeString(const QString& text) override
    {
        Base::SetCustomGenMeasTypeString(text);
    }
    QString GetName(qint32 kind, qint32 flags) const override { return Base::GetName(kind, flags); }
    QString GetGenericTypeName() const override { return Base::GetGenericTypeName(); }
    // Only the getter is overridden here. ZDataSource's SetMeasurementName stores the name without
    // raising NameChanged.
    QString GetMeasurementName() const override { return Base::GetMeasurementName(); }
    QString GetLongName() const override { return Base::GetLongName(); }
    // ZDataSource reads the long name field directly here instead of calling GetLongName. A source
    // that overrides GetLongName and wants the same text displayed must override this one too; the
    // short and symbol names follow the same pattern.
    QString GetDisplayLongName() const override { return Base::GetDisplayLongName(); }
    void SetLongName(const QString& name) override { Base::SetLongName(name); }
    QString GetShortName() const override { return Base::GetShortName(); }
    QString GetDisplayShortName() const override { return Base::GetDisplayShortName(); }
    void SetShortName(const QString& name) override { Base::SetShortName(name); }
    QString GetSymbolName() const override { return Base::GetSymbolName(); }
    QString GetDisplaySymbolName() const override { return Base::GetDisplaySymbolName(); }
    void SetSymbolName(const QString& name) override { Base::SetSymbolName(name); }
    void SetShowMeasurementSymbol(bool show) override { Base::SetShowMeasurementSymbol(show); }
    bool GetShowMeasurementSymbol() const override { return Base::GetShowMeasurementSymbol(); }
    QString GetQualifierText() const override { return Base::GetQualifierText(); }
    bool GetQualifierFlag() const override { return Base::GetQualifierFlag(); }
    // ZDataSource ignores the flag and its getter returns false, so setting true and reading back
    // gives false unless a concrete source overrides both.
    void SetQualifierFlag(bool flag) override { Base::SetQualifierFlag(flag); }
    qint32 GetNamingConvention() const override { return Base::GetNamingConvention(); }
    void SetNamingConvention(qint32 convention) override { Base::SetNamingConvention(convention); }
    void SetShowUnits(bool show) override { Base::SetShowUnits(show); }
    bool GetShowUnits() const override { return Base::GetShowUnits(); }
    QString GetUnitName() const override { return Base::GetUnitName(); }
    qint32 GetBaseUnit() const override { return Base::GetBaseUnit(); }
    // The display unit is a separate field from the base unit. In ZDataSource both start at -1, so
    // callers must expect that value before a unit is set.
    qint32 GetUnit() const override { return Base::GetUnit(); }
    void SetUnit(qint32 unit) override { Base::SetUnit(unit); }
    void SetCustomUnit(const QString& unit, qint32 conversionFlag) override
    {
        Base::SetCustomUnit(unit, conversionFlag);
    }
    void GetUnitChoices(QList<QPair<qint32, QString>>& choices) const override
    {
        Base::GetUnitChoices(choices);
    }
    void SetGenericTypeAndUnit(qint32 type, qint32 baseUnit, bool alsoDisplayUnit,
                               qint32 conversionFlag) override
    {
        Base::SetGenericTypeAndUnit(type, baseUnit, alsoDisplayUnit, conversionFlag);
    }
    void SetGenericTypeWithCustomUnit(qint32 type, const QString& unit,
                                      qint32 conversionFlag) override
    {
        Base::SetGenericTypeWithCustomUnit(type, unit, conversionFlag);
    }
    void SetNumberFormatter(const ZNumberFormatter& formatter) override
    {
        Base::SetNumberFormatter(formatter);
    }
    // The formatter is returned by value; a changed format has to go back through
    // SetNumberFormatter to be stored.
    ZNumberFormatter GetNumberFormatter() const override { return Base::GetNumberFormatter(); }
    qint32 AddUse() override { return Base::AddUse(); }
    qint32 RemoveUse() override { return Base::RemoveUse(); }
    qint32 GetUseCount() const override { return Base::GetUseCount(); }
    double GetDefaultAccuracy() const override { return Base::GetDefaultAccuracy(); }
    void SetDefaultAccuracy(double accuracy) override { Base::SetDefaultAccuracy(accuracy); }
    double GetDefaultMinimumDisplayValue() const override
    {
        return Base::GetDefaultMinimumDisplayValue();
    }
    // ZDataSource stores the limit as given, without comparing it with the other one and without
    // an event. The range starts at 0 to 10, so setting a minimum of 4 alone gives 4 to 10.
    void SetDefaultMinimumDisplayValue(double value) override
    {
        Base::SetDefaultMinimumDisplayValue(value);
    }
    double GetDefaultMaximumDisplayValue() const override
    {
        return Base::GetDefaultMaximumDisplayValue();
    }
    void SetDefaultMaximumDisplayValue(double value) override
    {
        Base::SetDefaultMaximumDisplayValue(value);
    }
    void ResetAccuracyAndRange() override { Base::ResetAccuracyAndRange(); }
    qint32 GetAccuracyType() const override { return Base::GetAccuracyType(); }
    void SetAccuracyType(qint32 type) override { Base::SetAccuracyType(type); }
    void SetMinAccuracy(double accuracy, qint32 type) override
    {
        Base::SetMinAccuracy(accuracy, type);
    }
    void SetMaxAccuracy(double accuracy, qint32 type) override
    {
        Base::SetMaxAccuracy(accuracy, type);
    }
    double GetMinAccuracy(qint32 type) const override { return Base::GetMinAccuracy(type); }
    double GetMaxAccuracy(qint32 type) const override { return Base::GetMaxAccuracy(type); }
    ZDataToken GetMinAccuracySource() const override { return Base::GetMinAccuracySource(); }
    void SetMinAccuracySource(const ZDataToken& source) override
    {
        Base::SetMinAccuracySource(source);
    }
    ZDataToken GetMaxAccuracySource() const override { return Base::GetMaxAccuracySource(); }
    void SetMaxAccuracySource(const ZDataToken& source) override
    {
        Base::SetMaxAccuracySource(source);
    }
    void NotifyErrorChanged() override { Base::NotifyErrorChanged(); }
    // Like IsHidden, this and GetReplacesEUID are not virtual in ZDataSource, so overriding them
    // affects calls through the face only.
    QUuid GetReplacedByEUID() const override { return Base::GetReplacedByEUID(); }
    QUuid GetReplacesEUID() const override { return Base::GetReplacesEUID(); }
    bool GetUsePreferredColor() const override { return Base::GetUsePreferredColor(); }
    void SetUsePreferredColor(bool use) override { Base::SetUsePreferredColor(use); }
    QRgb GetPreferredColor() const override { return Base::GetPreferredColor(); }
    // The colour and the use flag are separate fields: storing a colour does not turn the flag on,
    // and ZDataSource raises no event for either.
    void SetPreferredColor(QRgb colour) override { Base::SetPreferredColor(colour); }

    // The conversion from this adjusts the pointer to the Face part of the object, whose address
    // can differ from that of the Base part. Code must go through this call or a proper cast, not
    // reinterpret a Base pointer.
    ZData::IDataSource* GetDataSourceInterface() override { return this; }

    void RaiseDataSourceTypeChanging(ZData::ZDataSourceTypeChangingArgs& args) override
    {
        // The event is a member of a base that depends on a template parameter, so this-> is
        // needed for the compiler to find it.
        RaiseOnFace(this->DataSourceTypeChanging, args);
    }
    void RaiseDataSourceDeleted(ZData::ZDataSourceDeletedEventArgs& args) override
    {
        RaiseOnFace(this->DataSourceDeleted, args);
    }
    void RaiseDataSourceUndeleted(ZData::ZDataSourceUndeletedEventArgs& args) override
    {
        RaiseOnFace(this->DataSourceUndeleted, args);
    }
    void RaiseBaseUnitChanged(ZData::ZUnitChangedEventArgs& args) override
    {
        RaiseOnFace(this->BaseUnitChanged, args);
    }
    void RaiseUnitChanged(ZData::ZUnitChangedEventArgs& args) override
    {
        // Both unit events use the same argument type, so the compiler would accept a mix-up with
        // BaseUnitChanged.
        RaiseOnFace(this->UnitChanged, args);
    }
    void RaiseNumberFormatterChanged(ZData::ZNumberFormatterChangedEventArgs& args) override
    {
        RaiseOnFace(this->NumberFormatterChanged, args);
    }
    void RaiseNameChanged(ZData::ZNameChangedEventArgs& args) override
    {
        RaiseOnFace(this->NameChanged, args);
    }
    void RaiseVisibilityChanged(ZData::ZVisibilityChangedEventArgs& args) override
    {
        RaiseOnFace(this->VisibilityChanged, args);
    }
    void RaiseNamingConventionChanged(ZData::ZNamingConventionEventArgs& args) override
    {
        RaiseOnFace(this->NamingConventionChanged, args);
    }
    void RaiseShowUnitsChanged(ZData::ZMeasurementShowUnitsArgs& args) override
    {
        RaiseOnFace(this->ShowUnitsChanged, args);
    }
    void RaiseShowMeasurementSymbolChanged(ZData::ZShowMeasurementSymbolArgs& args) override
    {
        RaiseOnFace(this->ShowMeasurementSymbolChanged, args);
    }
    void RaiseChanged() override
    {
        // Changed carries a sender and no arguments, so it cannot go through RaiseOnFace and
        // repeats the subscriber check itself.
        if (this->Changed.Count() > 0)
            this->Changed.Raise(static_cast<ZData::IDataSource*>(this));
    }
    void RaiseErrorChanged(ZData::ZErrorChangedEventArgs& args) override
    {
        RaiseOnFace(this->ErrorChanged, args);
    }

protected:
    // Raises one of the face's events with the face as sender, when it has subscribers.
    template <class Sender, class Args>
    void RaiseOnFace(ZEvent<Sender, Args&>& event, Args& args)
    {
        // Sender is deduced from the event's own type, so the cast picks the matching face
        // pointer. Args must be the same type in the event and the argument, or the call does not
        // compile. Handlers receive the caller's object by reference, so what they change in it is
        // visible to the code that raised the event.
        if (event.Count() > 0)
            event.Raise(static_cast<Sender>(this), args);
    }
};

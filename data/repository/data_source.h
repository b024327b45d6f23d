// The common base of every data source: identity, names, generic type and units, accuracy,
// display range, visibility, number format, preferred colour, use count and the relationships to
// other sources, with their saved form. The events live in each source's public face; the base
// raises them through the Raise operations that the concrete source implements.
#pragma once

#include "foundation/data_token.h"
#include "foundation/events.h"
#include "foundation/number_formatter.h"

#include <QList>
#include <QPair>
#include <QRgb>
#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <memory>
#include <vector>

class QDomElement;

namespace Kestrom {
class IMeasurement;
}

namespace ZData {
class IDataSource;
class ZDataSourceDeletedEventArgs;
class ZDataSourceTypeChangingArgs;
class ZDataSourceUndeletedEventArgs;
class ZErrorChangedEventArgs;
class ZMeasurementShowUnitsArgs;
class ZNameChangedEventArgs;
class ZNamingConventionEventArgs;
class ZNumberFormatterChangedEventArgs;
class ZShowMeasurementSymbolArgs;
class ZUnitChangedEventArgs;
class ZVisibilityChangedEventArgs;
} // namespace ZData

class ZDataSource : public ZEventHandlerHost {
public:
    // Generic type and unit codes that stand for texts the user typed.
    static constexpr qint32 kCustomGenericType = 1000;
    static constexpr qint32 kCustomUnit = 0x8000;
    // Name kinds of GetName, and its flag that joins the symbol name.
    static constexpr qint32 kGenericTypeName = 0;
    static constexpr qint32 kShortName = 1;
    static constexpr qint32 kLongName = 2;
    static constexpr qint32 kSymbolName = 3;
    static constexpr qint32 kMeasurementName = 4;
    static constexpr qint32 kWithSymbol = 0x8;
    // Accuracy types: the default accuracy, two kinds of per-type limits, limits from sources.
    static constexpr qint32 kAccuracyFromSources = 3;

    explicit ZDataSource(const QUuid& euid);
    ~ZDataSource() override;
    ZDataSource(const ZDataSource&) = delete;
    ZDataSource& operator=(const ZDataSource&) = delete;

    // The foundation's colour of data that has no colour of its own.
    static QRgb DefaultDataColor();
    // The label joined with a symbol name; the label alone when it is itself a symbol or the
    // symbol name is empty.
    static QString JoinSymbolName(const QString& label, const QString& symbol, bool labelIsSymbol);

    virtual ZDataToken GetDataToken() const;
    virtual qint32 GetSourceType() const = 0;
    virtual qint32 GetSourceCategory() const = 0;
    // What the values are: a SourceValues code.
    virtual qint32 GetDataType() const = 0;
    virtual QUuid GetEUID() const { return m_euid; }
    virtual qint32 GetGenericType() const { return m_genericType; }
    virtual bool IsEditableSource() const { return false; }
    virtual qint32 GetDataGroupKind() const;
    virtual bool IsVisible() const { return m_visible; }
    virtual void SetVisible(bool visible);
    virtual QString GetCustomGenMeasTypeString() const { return m_customGenericType; }
    virtual void SetCustomGenMeasTypeString(const QString& text);
    virtual QString GetName(qint32 kind, qint32 flags) const;
    virtual QString GetGenericTypeName() const;
    virtual QString GetMeasurementName() const { return m_measurementName; }
    virtual void SetMeasurementName(const QString& name) { m_measurementName = name; }
    virtual QString GetLongName() const { return m_longName; }
    virtual QString GetDisplayLongName() const { return m_longName; }
    virtual void SetLongName(const QString& name);
    virtual QString GetShortName() const { return m_shortName; }
    virtual QString GetDisplayShortName() const { return m_shortName; }
    virtual void SetShortName(const QString& name);
    virtual QString GetSymbolName() const { return m_symbolName; }
    virtual void SetSymbolName(const QString& name);
    virtual QString GetDisplaySymbolName() const { return m_symbolName; }
    virtual void SetShowMeasurementSymbol(bool show);
    virtual bool GetShowMeasurementSymbol() const { return m_showMeasurementSymbol; }
    // The hardware measurement a sensor measurement is bound to; null for every other source.
    virtual Kestrom::IMeasurement* GetHardwareMeasurement() const { return nullptr; }
    virtual void SetQualifierText(const QString&) {}
    virtual QString GetQualifierText() const { return QString(); }
    virtual void SetQualifierFlag(bool) {}
    virtual bool GetQualifierFlag() const { return false; }
    virtual void SetQualifierOption(bool) {}
    virtual bool GetQualifierOption() const { return false; }
    virtual qint32 GetNamingConvention() const { return m_namingConvention; }
    virtual void SetNamingConvention(qint32 convention);
    virtual void SetShowUnits(bool show);
    virtual bool GetShowUnits() const { return m_showUnits; }
    virtual double GetDefaultAccuracy() const { return m_defaultAccuracy; }
    virtual void SetDefaultAccuracy(double accuracy);
    virtual double GetDefaultMinimumDisplayValue() const { return m_minimumDisplay; }
    virtual void SetDefaultMinimumDisplayValue(double value) { m_minimumDisplay = value; }
    virtual double GetDefaultMaximumDisplayValue() const { return m_maximumDisplay; }
    virtual void SetDefaultMaximumDisplayValue(double value) { m_maximumDisplay = value; }
    virtual void ResetAccuracyAndRange();
    virtual qint32 GetAccuracyType() const { return m_accuracyType; }
    virtual void SetAccuracyType(qint32 type);
    virtual double GetMinAccuracy(qint32 accuracyType) const;
    virtual void SetMinAccuracy(double accuracy, qint32 accuracyType);
    virtual double GetMaxAccuracy(qint32 accuracyType) const;
    virtual void SetMaxAccuracy(double accuracy, qint32 accuracyType);
    virtual ZDataToken GetMinAccuracySource() const { return m_minAccuracySource; }
    virtual void SetMinAccuracySource(const ZDataToken& source);
    virtual ZDataToken GetMaxAccuracySource() const { return m_maxAccuracySource; }
    virtual void SetMaxAccuracySource(const ZDataToken& source);
    // Raises ErrorChanged unless the source is an experiment constant.
    virtual void NotifyErrorChanged();
    virtual QString GetUnitName() const;
    virtual qint32 GetBaseUnit() const { return m_baseUnit; }
    virtual qint32 GetUnit() const { return m_displayUnit; }
    virtual void SetUnit(qint32 unit);
    virtual bool CanUseCustomUnit() const = 0;
    virtual void SetCustomUnit(const QString& unit, qint32 conversionFlag);
    virtual void GetUnitChoices(QList<QPair<qint32, QString>>& choices) const;
    virtual bool CanChangeGenericType(qint32 type, qint32 unit, bool alsoDisplayUnit) const = 0;
    virtual bool CanChangeUnit() const = 0;
    virtual void SetGenericTypeAndUnit(qint32 type, qint32 baseUnit, bool alsoDisplayUnit,
                                       qint32 conversionFlag);
    virtual void SetGenericTypeWithCustomUnit(qint32 type, const QString& unit,
                                              qint32 conversionFlag);
    virtual void SetNumberFormatter(const ZNumberFormatter& formatter);
    virtual ZNumberFormatter GetNumberFormatter() const { return m_formatter; }
    virtual qint32 AddUse();
    virtual qint32 RemoveUse();
    virtual qint32 GetUseCount() const { return m_useCount; }
    virtual bool IsCollectable() const = 0;
    virtual bool QueryCollectOptionA() const { return IsCollectable(); }
    virtual bool QueryCollectOptionB() const { return IsCollectable(); }
    virtual bool QueryCollectOptionC() const { return IsCollectable(); }
    virtual bool IsDerived() const = 0;
    virtual bool HasEndLimit() const { return m_endLimitSet; }
    virtual bool IsEndLimitReached() const { return m_endLimitReached; }
    virtual void Save(QDomElement& element) const;
    virtual void Load(const QDomElement& element);
    virtual bool MatchesLongName(const QString& text) const { return text == m_longName; }
    virtual bool MatchesShortName(const QString& text) const { return text == m_shortName; }
    virtual bool MatchesSymbolName(const QString& text) const { return text == m_symbolName; }
    virtual ZData::IDataSource* GetDataSourceInterface() = 0;
    virtual void BeginShutdown() { m_shuttingDown = true; }
    virtual bool GetUsePreferredColor() const { return m_usePreferredColor; }
    virtual void SetUsePreferredColor(bool use) { m_usePreferredColor = use; }
    virtual QRgb GetPreferredColor() const { return m_preferredColor; }
    virtual void SetPreferredColor(QRgb colour) { m_preferredColor = colour; }

    // Each raises the face's event of the same name with the face as sender, when it has
    // subscribers.
    virtual void RaiseDataSourceTypeChanging(ZData::ZDataSourceTypeChangingArgs& args) = 0;
    virtual void RaiseDataSourceDeleted(ZData::ZDataSourceDeletedEventArgs& args) = 0;
    virtual void RaiseDataSourceUndeleted(ZData::ZDataSourceUndeletedEventArgs& args) = 0;
    virtual void RaiseBaseUnitChanged(ZData::ZUnitChangedEventArgs& args) = 0;
    virtual void RaiseUnitChanged(ZData::ZUnitChangedEventArgs& args) = 0;
    virtual void RaiseNumberFormatterChanged(ZData::ZNumberFormatterChangedEventArgs& args) = 0;
    virtual void RaiseNameChanged(ZData::ZNameChangedEventArgs& args) = 0;
    virtual void RaiseVisibilityChanged(ZData::ZVisibilityChangedEventArgs& args) = 0;
    virtual void RaiseNamingConventionChanged(ZData::ZNamingConventionEventArgs& args) = 0;
    virtual void RaiseShowUnitsChanged(ZData::ZMeasurementShowUnitsArgs& args) = 0;
    virtual void RaiseShowMeasurementSymbolChanged(ZData::ZShowMeasurementSymbolArgs& args) = 0;
    virtual void RaiseChanged() = 0;
    virtual void RaiseErrorChanged(ZData::ZErrorChangedEventArgs& args) = 0;

    // Fields the faces and the repository read and set directly ------------------------------
    bool IsHidden() const { return m_hidden; }
    // hidden := value, visible := not value; no event.
    void SetHidden(bool hidden);
    bool IsDeleted() const { return m_deleted; }
    void SetDeleted(bool deleted) { m_deleted = deleted; }
    bool IsSavedWithDocument() const { return m_savedWithDocument; }
    void SetSavedWithDocument(bool saved) { m_savedWithDocument = saved; }
    bool IsShuttingDown() const { return m_shuttingDown; }
    void SetEndLimitFlag(bool set) { m_endLimitSet = set; }
    void SetEndLimitReached(bool reached) { m_endLimitReached = reached; }
    QUuid GetReplacedByEUID() const { return m_replacedBy; }
    void SetReplacedByEUID(const QUuid& euid) { m_replacedBy = euid; }
    QUuid GetReplacesEUID() const { return m_replaces; }
    void SetReplacesEUID(const QUuid& euid) { m_replaces = euid; }
    bool HasCustomUnitText() const { return m_customUnit != nullptr; }

    QString GetNameOfKind(qint32 kind) const;
    // The names are read from a saved element only when this answers true.
    bool HasEditableNames(bool measurementIsVirtual) const;
    void ApplyCustomUnit(const QString& text, bool notify, qint32 conversionFlag);
    void SetGenericTypeAndUnitDirect(qint32 type, qint32 unit, bool alsoDisplayUnit, bool notify,
                                     qint32 conversionFlag);
    void SetGenericTypeAndCustomUnitDirect(qint32 type, const QString& text, bool notify,
                                           qint32 conversionFlag);
    // Used when the repository replaces a source; raises target's ErrorChanged when anything
    // differed.
    void CopyAccuracyAndRange(ZDataSource& target) const;

    // Relationships to other sources; type and related-source type mean what the callers say.
    bool HasRelationship(qint32 type) const;
    bool HasRelationship(qint32 type, qint32 sourceType) const;
    // True when the same record is already active; otherwise adds it and follows the related
    // source's deletion.
    bool AddRelationship(qint32 type, qint32 sourceType, const QUuid& euid);
    QList<QUuid> GetRelatedSources(qint32 type, bool deleted) const;
    QList<QUuid> GetRelatedSources(qint32 type, qint32 sourceType) const;

protected:
    // The base's own number formatter setter: stores it without announcing it.
    void AssignNumberFormatter(const ZNumberFormatter& formatter) { m_formatter = formatter; }
    void AssignDefaultAccuracy(double accuracy) { m_defaultAccuracy = accuracy; }
    ZNumberFormatter& NumberFormatter() { return m_formatter; }
    void SetGenericTypeField(qint32 type) { m_genericType = type; }
    void SetBaseUnitField(qint32 unit) { m_baseUnit = unit; }
    void SetDisplayUnitField(qint32 unit) { m_displayUnit = unit; }
    void SetEUID(const QUuid& euid) { m_euid = euid; }
    // The names, unannounced: a source's first names, or copies of another source's.
    void AssignNames(const QString& measurement, const QString& longName, const QString& shortName,
                     const QString& symbol)
    {
        m_measurementName = measurement;
        m_longName = longName;
        m_shortName = shortName;
        m_symbolName = symbol;
    }
    QString GetCustomUnitText() const { return m_customUnit ? *m_customUnit : QString(); }

private:
    struct Relationship {
        qint32 type = -1;
        qint32 sourceType = -1;
        QUuid euid;
        bool operator==(const Relationship& other) const
        {
            return type == other.type && sourceType == other.sourceType && euid == other.euid;
        }
    };

    void RaiseUnitEvent(bool base, qint32 oldUnit, qint32 newUnit, qint32 conversionFlag);
    // Stores a name that differs from the field and fills the record announcing it.
    static bool ReplaceName(QString& field, const QString& name, qint32 kind,
                            ZData::ZNameChangedEventArgs& args);
    void DropCustomUnit() { m_customUnit.reset(); }
    void OnRelatedSourceDeleted(ZData::IDataSource* source,
                                ZData::ZDataSourceDeletedEventArgs& args);
    void OnRelatedSourceUndeleted(ZData::IDataSource* source,
                                  ZData::ZDataSourceUndeletedEventArgs& args);
    void LoadNames(const QDomElement& element);
    void LoadAccuracy(const QDomElement& element);
    void SaveRelationships(QDomElement& element) const;
    void LoadRelationships(const QDomElement& element);

    QUuid m_euid;
    qint32 m_genericType = 0;
    QString m_customGenericType;
    QString m_measurementName;
    QString m_longName;
    QString m_shortName;
    QString m_symbolName;
    qint32 m_baseUnit = -1;
    qint32 m_displayUnit = -1;
    ZNumberFormatter m_formatter;
    bool m_visible = true;
    bool m_hidden = false;
    bool m_deleted = false;
    qint32 m_useCount = 0;
    std::unique_ptr<QString> m_customUnit;
    bool m_savedWithDocument = true;
    qint32 m_namingConvention = 2;
    bool m_showUnits = true;
    bool m_showMeasurementSymbol = false;
    double m_defaultAccuracy = 1e-6;
    double m_minAccuracy = 0.0;
    double m_maxAccuracy = 0.0;
    double m_minAccuracy2 = 0.0;
    double m_maxAccuracy2 = 0.0;
    double m_minAccuracy1 = 0.0;
    double m_maxAccuracy1 = 0.0;
    qint32 m_accuracyType = 0;
    double m_minimumDisplay = 0.0;
    double m_maximumDisplay = 10.0;
    ZDataToken m_minAccuracySource;
    ZDataToken m_maxAccuracySource;
    bool m_shuttingDown = false;
    std::vector<Relationship> m_relationships;
    std::vector<Relationship> m_deletedRelationships;
    bool m_endLimitSet = false;
    bool m_endLimitReached = false;
    QUuid m_replacedBy;
    QUuid m_replaces;
    bool m_usePreferredColor = false;
    QRgb m_preferredColor;
};

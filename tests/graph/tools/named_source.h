// Data sources for the data selector tests: every name, the unit, its choices and the display
// options are fields the test sets, and the setters the selector writes through raise the
// source's name and unit events as a real source does. A measurement with data sets and a sensor
// measurement whose hardware the test connects and disconnects.
#pragma once

#include "data/measurements/sensor_measurement.h"
#include "foundation/unit_codes.h"
#include "tests/support/data/stub_measurement_face.h"
#include "tests/support/graph/fake_measurement.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <functional>

namespace SelectorTest {

template <class Base>
class NamedSource : public Base {
public:
    using Base::Base;

    QString GetName(qint32 kind, qint32 flags) const override
    {
        QString name = NameOfKind(kind);
        if (flags & 8)
            name += QStringLiteral(" ") + symbolName;
        return name;
    }
    QString GetGenericTypeName() const override { return genericName; }
    QString GetMeasurementName() const override { return measurementName; }
    QString GetLongName() const override { return longText; }
    QString GetShortName() const override { return shortText; }
    QString GetSymbolName() const override { return symbolName; }
    void SetLongName(const QString& name) override { Rename(longText, name, 2); }
    void SetShortName(const QString& name) override { Rename(shortText, name, 1); }
    void SetSymbolName(const QString& name) override { Rename(symbolName, name, 3); }
    qint32 GetGenericType() const override { return genericType; }
    qint32 GetNamingConvention() const override { return convention; }
    bool GetShowUnits() const override { return showUnits; }
    bool GetShowMeasurementSymbol() const override { return showSymbol; }
    QString GetQualifierText() const override { return qualifier; }
    bool GetQualifierFlag() const override { return qualifierFlag; }
    QString GetUnitName() const override { return unitName; }
    qint32 GetBaseUnit() const override { return baseUnit; }
    qint32 GetUnit() const override { return displayUnit; }
    void GetUnitChoices(QList<QPair<qint32, QString>>& list) const override { list = choices; }
    void SetCustomUnit(const QString& text, qint32) override
    {
        ZData::ZUnitChangedEventArgs args;
        args.oldUnit = displayUnit;
        args.newUnit = UnitCode::Custom;
        displayUnit = UnitCode::Custom;
        unitName = text;
        customUnitWrites << text;
        if (beforeUnitChange)
            beforeUnitChange();
        this->UnitChanged.Raise(this, args);
    }

    QString genericName = QStringLiteral("Force");
    QString measurementName = QStringLiteral("Force measurement");
    QString longText = QStringLiteral("Force");
    QString shortText = QStringLiteral("F");
    QString symbolName = QStringLiteral("f");
    qint32 genericType = 7;
    qint32 convention = 2;
    bool showUnits = true;
    bool showSymbol = false;
    QString qualifier;
    bool qualifierFlag = false;
    QString unitName = QStringLiteral("N");
    qint32 baseUnit = 0x0400;
    qint32 displayUnit = 0x0400;
    QList<QPair<qint32, QString>> choices;
    QStringList customUnitWrites;
    // Runs before the unit event, as a bundle input that follows the source's unit would.
    std::function<void()> beforeUnitChange;
    // Every rename the selector wrote: "<kind> <name>".
    QStringList renames;

private:
    QString NameOfKind(qint32 kind) const
    {
        switch (kind) {
        case 1:
            return shortText;
        case 2:
            return longText;
        case 3:
            return symbolName;
        case 4:
            return measurementName;
        default:
            return genericName;
        }
    }
    void Rename(QString& field, const QString& name, qint32 kind)
    {
        renames << QStringLiteral("%1 %2").arg(kind).arg(name);
        ZData::ZNameChangedEventArgs args;
        args.oldName = field;
        args.newName = name;
        args.nameKind = kind;
        field = name;
        this->NameChanged.Raise(this, args);
    }
};

// A measurement with data sets (FakeMeasurement's) and settable names.
class NamedMeasurement : public NamedSource<TestSupport::FakeMeasurement> {
public:
    explicit NamedMeasurement(const QString& name, qint32 sourceType = 1007)
        : NamedSource<TestSupport::FakeMeasurement>(name, sourceType, 0x0400)
    {
        longText = name;
    }
    ZDataToken GetDataToken() const override
    {
        return ZDataToken(euid, QUuid(), sourceType, displayUnit);
    }
    // The data sets, and a null entry after them when asked.
    void GetDataSets(QList<ZData::IDataInfo*>& list, qint32 flags) const override
    {
        FakeMeasurement::GetDataSets(list, flags);
        if (listsNullEntry)
            list.append(nullptr);
    }

    bool listsNullEntry = false;
};

class SensorFace : public TestSupport::StubMeasurementFaceOf<ZData::ISensorMeasurement> {
public:
    Kestrom::ISensor* GetSensor() const override { return nullptr; }
    Kestrom::IMeasurement* GetHardwareMeasurement() const override { return nullptr; }
    bool IsReadyToCollect() const override { return connected; }
    bool IsISE() const override { return false; }
    qint32 GetSourceType() const override { return 1000; }
    QUuid GetEUID() const override { return euid; }
    ZDataToken GetDataToken() const override { return ZDataToken(euid, QUuid(), 1000, 0x0400); }

    // The hardware comes or goes, with the measurement's event.
    void SetConnected(bool on)
    {
        connected = on;
        ZData::ZSensorMeasurementEventArgs args;
        args.measurement = this;
        if (on)
            HardwareAvailable.Raise(this, args);
        else
            HardwareUnavailable.Raise(this, args);
    }

    QUuid euid = QUuid::createUuid();
    bool connected = true;
};

using NamedSensor = NamedSource<SensorFace>;

} // namespace SelectorTest

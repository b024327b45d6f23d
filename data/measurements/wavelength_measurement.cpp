// The wavelength measurement: its names, unit and format.
#include "data/measurements/wavelength_measurement.h"

#include "data/repository/generic_types.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/unit_codes.h"

ZWavelengthMeasurement::ZWavelengthMeasurement(const QUuid& euid, ZWavelengthMeasurement* master,
                                               IBundleDetail* bundle)
    : ZIndependentMeasurement(euid, 4, true, master, bundle)
{
    const ZDatasheetStrings& strings = ZDatasheetStrings::Instance();
    const QString name = strings.MeasurementNameForTag(QStringLiteral("Wavelength"));
    AssignNames(name, name, name, strings.SymbolName(QStringLiteral("wavelen")));
    NumberFormatter().SetFixedDecimals(3);
    SetBaseUnitField(UnitCode::Nanometres);
    SetDisplayUnitField(UnitCode::Nanometres);
    SetDataGroup(DataGroup::Run);
    SetGenericTypeField(GenericType::Wavelength);
}

ZWavelengthMeasurement::~ZWavelengthMeasurement()
{
    Reset();
    ZData::ZDataSourceDeletedEventArgs args;
    args.source = this;
    args.undoable = false;
    RaiseDataSourceDeleted(args);
}

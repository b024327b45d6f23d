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
    // It writes and reads nothing: it is rebuilt from its associations after a document is
    // opened. Left in the document, each bundle's axis would be an empty element that the open
    // skips, and their count would follow whichever bundles happened to be alive at the save.
    SetSavedWithDocument(false);
}

ZWavelengthMeasurement::~ZWavelengthMeasurement()
{
    Reset();
    ZData::ZDataSourceDeletedEventArgs args;
    args.source = this;
    args.undoable = false;
    RaiseDataSourceDeleted(args);
}

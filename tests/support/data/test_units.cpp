// The data tests' unit catalogue, written into a folder of its own and read by the process-wide
// catalogue, whose document then stays in memory.
#include "tests/support/data/test_units.h"

#include "datasheets/datasheet_catalog.h"
#include "datasheets/unit_table.h"
#include "foundation/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace TestUnits {

namespace {

// Supplies a fixed unit catalogue and feeds it once per process through the ordinary file loading
// path. The unit codes in the header follow from the IDs here as group times 256 plus unit:
// Fahrenheit is 2 * 256 + 1 = 513.
const char kUnitCatalogue[] =
    "<?xml version=\"1.0\"?>\n<Datasheets>\n<Units>"
    "<UnitGroup ID=\"1\" Tag=\"Time\" Default=\"s\" USDefault=\"s\">"
    "<Unit ID=\"0\" Tag=\"s\" Scale=\"1\" Offset=\"0\"/>"
    "<Unit ID=\"1\" Tag=\"ms\" Scale=\"1000\" Offset=\"0\"/>"
    "<Unit ID=\"3\" Tag=\"min\" Scale=\"0.016666666666666666\" Offset=\"0\"/>"
    "</UnitGroup>"
    "<UnitGroup ID=\"2\" Tag=\"Temperature\" Default=\"C\" USDefault=\"F\">"
    "<Unit ID=\"0\" Tag=\"C\" Scale=\"1\" Offset=\"0\"/>"
    "<Unit ID=\"1\" Tag=\"F\" Scale=\"1.8\" Offset=\"32\"/>"
    "<Unit ID=\"2\" Tag=\"K\" Scale=\"1\" Offset=\"273.15\"/>"
    "<Unit ID=\"3\" Tag=\"unscaled\" Scale=\"0\" Offset=\"0\"/>"
    "</UnitGroup></Units>\n"
    "<Sensors><Sensor ID=\"20165\" Tag=\"custom\"><Measurement ID=\"5\" UnitType=\"K\"/>"
    "</Sensor></Sensors>\n</Datasheets>\n";

} // namespace

void Install()
{
    // A function-local static runs its initializer once, even with concurrent callers; later calls
    // do nothing.
    static const bool installed = [] {
        static QTemporaryDir folder;
        QDir(folder.path()).mkpath(QStringLiteral("Sensors"));
        QFile catalogue(folder.filePath(QStringLiteral("Sensors/datasheets.xml")));
        if (catalogue.open(QIODevice::WriteOnly))
            catalogue.write(kUnitCatalogue);
        // Closing flushes the buffered text, so Load() finds the whole file.
        catalogue.close();
        // The resource path is process-wide, so it is put back once both loads are done; otherwise
        // later code would look for its resources in the temporary folder.
        const QString previous = GetCommonResourcePath();
        SetCommonResourcePath(folder.path());
        ZDatasheetCatalog::Instance().Load();
        LoadUnitDefinitions();
        SetCommonResourcePath(previous);
        return true;
    }();
    (void)installed;
}

} // namespace TestUnits

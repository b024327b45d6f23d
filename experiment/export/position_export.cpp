// Position data as GPX 1.1 tracks and KML 2.1 placemarks with a route line. Coordinates are
// written in the XML formats' own notation (a "." whatever the language), every text is escaped,
// and points without a usable position are left out.
#include "experiment/export/data_export.h"

#include "foundation/data_source_types.h"
#include "foundation/label_utils.h"
#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/settings.h"
#include "foundation/xml_text.h"

#include <QDate>
#include <QLocale>
#include <QVector>
#include <QTextStream>

#include <cmath>

namespace {

constexpr int kGpxDecimals = 6;
constexpr int kKmlDecimals = 14;
constexpr int kLatitudeType = 49;
constexpr int kLongitudeType = 51;
constexpr int kAltitudeType = 12;
constexpr int kTimeType = 1;
constexpr int kHeadingType = 50;
constexpr int kSpeedType = 52;

enum class PositionRole { None, Latitude, Longitude, Altitude };

// The two position sensors, by datasheet id, with the measurement ids of latitude, longitude and
// altitude.
PositionRole RoleOf(const ZExportColumn& column)
{
    if (column.sourceType != DataSourceType::SensorMeasurement)
        return PositionRole::None;
    struct Sensor {
        int id;
        int latitude;
        int longitude;
        int altitude;
    };
    static const Sensor sensors[] = {{237, 0, 1, 4}, {2038, 5, 6, 7}};
    for (const Sensor& sensor : sensors) {
        if (column.sensorId != sensor.id)
            continue;
        if (column.measurementType == kLatitudeType && column.measurementId == sensor.latitude)
            return PositionRole::Latitude;
        if (column.measurementType == kLongitudeType && column.measurementId == sensor.longitude)
            return PositionRole::Longitude;
        if (column.measurementType == kAltitudeType && column.measurementId == sensor.altitude)
            return PositionRole::Altitude;
    }
    return PositionRole::None;
}

// Text as XML 1.0 takes it: markup characters escaped, and the characters it forbids (control
// characters, unpaired surrogates, U+FFFE and U+FFFF), which names may hold, replaced so that
// the file stays well-formed.
QString Escaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    const QVector<uint> characters = text.toUcs4();
    for (const uint c : characters) {
        switch (c) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        default:
            if (!IsXmlCharacter(c))
                escaped += QChar(QChar::ReplacementCharacter);
            else if (QChar::requiresSurrogates(c))
                escaped += QString::fromUcs4(&c, 1);
            else
                escaped += QChar(c);
        }
    }
    return escaped;
}

QString Coordinate(double value, int decimals)
{
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QString();
}

// The table with its latitude, longitude and altitude written in fixed notation with the
// file's decimals, as the descriptions show them.
ZExportTable WithPositionTexts(const ZExportTable& table, const QList<int>& positions,
                               int decimals)
{
    ZExportTable copy = table;
    const QString point = ZNumberFormatter::GetDecimalPoint();
    for (const int index : positions) {
        if (index < 0)
            continue;
        ZExportColumn& column = copy.columns[index];
        for (int row = 0; row < column.texts.size(); ++row) {
            // The digits of the coordinates themselves, with the language's decimal point.
            QString text = Coordinate(column.ValueAt(row), decimals);
            if (!point.isEmpty())
                text.replace(QLatin1Char('.'), point);
            column.texts[row] = text;
        }
    }
    return copy;
}


// GPX longitudes lie in [-180, 180): the meridian 180 (or what rounds to it) is written as -180.
double GpxLongitude(double longitude)
{
    return longitude >= 180.0 - 0.5 * std::pow(10.0, -kGpxDecimals) ? longitude - 360.0
                                                                      : longitude;
}

bool IsUsablePosition(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90.0 &&
           std::fabs(longitude) <= 180.0;
}

QString TodayText()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

QString HeaderLine(const char* pattern)
{
    return QString::fromLatin1(pattern).arg(Escaped(GetSettingsApplicationName()),
                                            QStringLiteral("Export Data"), Escaped(TodayText()));
}

// The placemark's time: the run's start plus the time column's seconds.
QString TimeStamp(const QDateTime& start, const ZExportTable& table, int timeColumn, int row)
{
    QDateTime when = start.toUTC();
    if (timeColumn >= 0) {
        const double seconds = table.columns.at(timeColumn).ValueAt(row);
        if (std::isfinite(seconds))
            when = when.addMSecs(qint64(std::llround(seconds * 1000.0)));
    }
    return when.time().msec() != 0 ? when.toString(Qt::ISODateWithMs) : when.toString(Qt::ISODate);
}

} // namespace

bool ZDataExport::HoldPositions(const QList<ZExportTable>& tables)
{
    for (const ZExportTable& table : tables) {
        int time = -1, latitude = -1, longitude = -1, altitude = -1;
        FindPositionColumns(table, time, latitude, longitude, altitude);
        if (latitude < 0 || longitude < 0)
            continue;
        const ZExportColumn& latitudes = table.columns.at(latitude);
        const ZExportColumn& longitudes = table.columns.at(longitude);
        for (int row = 0; row < table.LongestColumn(); ++row) {
            if (IsUsablePosition(latitudes.ValueAt(row), longitudes.ValueAt(row)))
                return true;
        }
    }
    return false;
}

void ZDataExport::FindPositionColumns(const ZExportTable& table, int& time, int& latitude,
                                      int& longitude, int& altitude)
{
    time = latitude = longitude = altitude = -1;
    for (int index = 0; index < table.columns.size(); ++index) {
        const ZExportColumn& column = table.columns.at(index);
        if (column.measurementType == kTimeType)
            time = index;
        switch (RoleOf(column)) {
        case PositionRole::Latitude:
            latitude = index;
            break;
        case PositionRole::Longitude:
            longitude = index;
            break;
        case PositionRole::Altitude:
            altitude = index;
            break;
        case PositionRole::None:
            break;
        }
        if (time >= 0 && latitude >= 0 && longitude >= 0 && altitude >= 0)
            return;
    }
}

void ZDataExport::WritePointDescription(QTextStream& stream, const ZExportTable& table, int row,
                                        const QString& separator, bool shortNames)
{
    if (table.columns.isEmpty())
        return;
    stream << Escaped(table.columns.first().name) << separator;
    const bool rightToLeft = ZLocaleSettings::Instance().IsRightToLeft();
    const int last = table.columns.size() - 1;
    for (int index = 0; index <= last; ++index) {
        const ZExportColumn& column = table.columns.at(index);
        if (!column.hasSource || column.measurementType == kHeadingType ||
            column.measurementType == kSpeedType)
            continue;
        const QString heading = FormatNameAndUnit(shortNames ? column.shortName : column.longName,
                                                  column.units, false, false);
        const QString value = column.TextAt(row);
        const QString pair = rightToLeft ? QStringLiteral("%2 = %1") : QStringLiteral("%1 = %2");
        stream << Escaped(pair.arg(heading, value));
        if (index != last)
            stream << separator;
    }
}

bool ZDataExport::WriteGpxTracks(QTextStream& stream, const QList<ZExportTable>& tables)
{
    if (tables.isEmpty())
        return false;
    const QString separator = Separator(GpxDescription) + QLatin1Char('\n');
    for (const ZExportTable& found : tables) {
        int time = -1, latitude = -1, longitude = -1, altitude = -1;
        FindPositionColumns(found, time, latitude, longitude, altitude);
        if (latitude < 0 || longitude < 0)
            continue;
        const ZExportTable table =
            WithPositionTexts(found, {latitude, longitude, altitude}, kGpxDecimals);
        const ZExportColumn& latitudes = table.columns.at(latitude);
        const ZExportColumn& longitudes = table.columns.at(longitude);
        stream << "\t<trk>\r";
        stream << QStringLiteral("\t<name>%1</name>\n").arg(Escaped(latitudes.name));
        stream << "\t<trkseg>\n";
        int point = 0;
        const int rows = table.LongestColumn();
        for (int row = 0; row < rows; ++row) {
            const double lat = latitudes.ValueAt(row);
            const double lon = longitudes.ValueAt(row);
            if (!IsUsablePosition(lat, lon))
                continue;
            stream << QStringLiteral("\t<trkpt lat= \"%1\" lon=\"%2\">\n")
                          .arg(Coordinate(lat, kGpxDecimals),
                               Coordinate(GpxLongitude(lon), kGpxDecimals));
            stream << QStringLiteral("\t\t<name>%1</name>\n")
                          .arg(QStringLiteral("Point #%1").arg(++point));
            stream << "\t\t<desc>\n";
            WritePointDescription(stream, table, row, separator, false);
            stream << "\n\t\t</desc>\n";
            stream << "\t</trkpt>\n";
        }
        stream << "\t</trkseg>\n";
        stream << "\t</trk>\n";
    }
    return true;
}

bool ZDataExport::WriteKmlFolders(QTextStream& stream, const QList<ZExportTable>& tables)
{
    if (tables.isEmpty())
        return false;
    const QString separator = Separator(Kml) + QLatin1Char('\n');
    for (const ZExportTable& found : tables) {
        int time = -1, latitude = -1, longitude = -1, altitude = -1;
        FindPositionColumns(found, time, latitude, longitude, altitude);
        if (latitude < 0 || longitude < 0)
            continue;
        const ZExportTable table =
            WithPositionTexts(found, {latitude, longitude, altitude}, kKmlDecimals);
        const ZExportColumn& latitudes = table.columns.at(latitude);
        const ZExportColumn& longitudes = table.columns.at(longitude);
        const QDateTime start = latitudes.startTime;
        const QString runName = Escaped(latitudes.name);
        stream << "\t\t<Folder>\n";
        stream << QStringLiteral("\t\t\t<name>%1, %2</name>\n")
                      .arg(QStringLiteral("Data Points"), runName);
        QString route = QStringLiteral("\t\t<Folder>\n");
        route += QStringLiteral("\t\t\t<name>%1, %2</name>\n\t\t\t<Placemark>\n\t\t\t\t<name>%3"
                                "</name>\n\t\t\t\t<styleUrl>#routeStyle</styleUrl>\n\t\t\t\t"
                                "<LineString>\n\t\t\t\t<tessellate>1</tessellate>\n\t\t\t\t\t"
                                "<coordinates>")
                     .arg(QStringLiteral("Route"), runName, QStringLiteral("Path"));
        int point = 0;
        const int rows = table.LongestColumn();
        for (int row = 0; row < rows; ++row) {
            const double lat = latitudes.ValueAt(row);
            const double lon = longitudes.ValueAt(row);
            if (!IsUsablePosition(lat, lon))
                continue;
            const QString alt =
                altitude >= 0 ? Coordinate(table.columns.at(altitude).ValueAt(row), kKmlDecimals)
                              : QString();
            const QString latText = Coordinate(lat, kKmlDecimals);
            const QString lonText = Coordinate(lon, kKmlDecimals);
            stream << QStringLiteral("\t\t\t<Placemark>\n\t\t\t\t<name>%1</name>\n\t\t\t\t"
                                     "<styleUrl>#waypoint</styleUrl>\n\t\t\t\t<TimeStamp>\n"
                                     "\t\t\t\t\t<when>%2</when>\n\t\t\t\t</TimeStamp>\n")
                          .arg(QStringLiteral("Point #%1").arg(++point),
                               TimeStamp(start, table, time, row));
            stream << "\t\t\t\t<description>\n";
            WritePointDescription(stream, table, row, separator, false);
            stream << "\n\n\t\t\t\t</description>\n";
            stream << QStringLiteral("\t\t\t\t<Point>\n\t\t\t\t\t<coordinates>%1,%2,%3"
                                     "</coordinates>\n\t\t\t\t</Point>\n")
                          .arg(lonText, latText, alt);
            stream << "\t\t\t</Placemark>\n";
            route += QStringLiteral("%1,%2,%3 ").arg(lonText, latText, alt);
        }
        stream << "\t\t</Folder>\n";
        route += QStringLiteral("\n\t\t\t\t\t</coordinates>\n\t\t\t\t</LineString>\n\t\t\t"
                                "</Placemark>\n");
        route += QStringLiteral("\t\t</Folder>\n");
        stream << route;
    }
    return true;
}

void ZDataExport::WriteGpxFile(QTextStream& stream, const QList<ZExportTable>& tables)
{
    stream << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    // GPX 1.1 requires the creator, and takes the file's title and its author only inside the
    // metadata element, so that readers which check the schema accept the file.
    stream << "<gpx xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" version=\"1.1\" "
              "xmlns=\"http://www.topografix.com/GPX/1/1\" creator=\""
           << Escaped(GetSettingsApplicationName()) << "\">\n";
    stream << "\t<metadata>\r";
    stream << HeaderLine("\t\t<name>%1 %2, %3</name>\r");
    stream << "\t\t<author>\r";
    stream << "\t\t\t<name>Varnic scientific</name>\r";
    stream << "\t\t\t<email id=\"support\" domain=\"varnicscientific.com\"/>\r";
    stream << "\t\t\t<link href=\"https://www.varnicscientific.com\"><text>Varnic scientific"
              "</text></link>\r";
    stream << "\t\t</author>\r";
    stream << "\t</metadata>\n";
    WriteGpxTracks(stream, tables);
    stream << "</gpx>\n";
}

void ZDataExport::WriteKmlFile(QTextStream& stream, const QList<ZExportTable>& tables)
{
    stream << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    stream << "<kml xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns=\"http://earth.google.com/kml/2.1\">\n";
    stream << "\t<Document>\n";
    stream << HeaderLine("\t<description>%1 %2, %3</description>\n");
    const char* icon = "http://maps.google.com/mapfiles/kml/pushpin/ylw-pushpin.png";
    stream << "\t\t<Style id=\"waypoint_n\">\n"
              "\t\t\t<IconStyle>\n"
              "\t\t\t\t<Icon>\n"
              "\t\t\t\t\t<href>"
           << icon
           << "</href>\n"
              "\t\t\t\t</Icon>\n"
              "\t\t\t</IconStyle>\n"
              "\t\t</Style>\n"
              "\t\t<Style id=\"waypoint_h\">\n"
              "\t\t\t<IconStyle>\n"
              "\t\t\t\t<scale>1.2</scale>\n"
              "\t\t\t\t<Icon>\n"
              "\t\t\t\t\t<href>"
           << icon
           << "</href>\n"
              "\t\t\t\t</Icon>\n"
              "\t\t\t</IconStyle>\n"
              "\t\t</Style>\n"
              "\t\t<StyleMap id=\"waypoint\">\n"
              "\t\t\t<Pair>\n"
              "\t\t\t\t<key>normal</key>\n"
              "\t\t\t\t<styleUrl>#waypoint_n</styleUrl>\n"
              "\t\t\t</Pair>\n"
              "\t\t\t<Pair>\n"
              "\t\t\t\t<key>highlight</key>\n"
              "\t\t\t\t<styleUrl>#waypoint_h</styleUrl>\n"
              "\t\t\t</Pair>\n"
              "\t\t</StyleMap>\n"
              "\t\t<Style id=\"routeStyle\">\n"
              "\t\t\t<LineStyle>\n"
              "\t\t\t\t<color>64eeee17</color>\n"
              "\t\t\t\t<width>6</width>\n"
              "\t\t\t</LineStyle>\n"
              "\t\t</Style>\n";
    WriteKmlFolders(stream, tables);
    stream << "\t</Document>\n</kml>\n";
}

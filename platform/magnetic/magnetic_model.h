// The World Magnetic Model: its coefficient file, the model moved to a date and the main field's
// geomagnetic elements at a geodetic position. Written from the model's published definition.
#pragma once

#include <QString>

#include <optional>
#include <vector>

class QByteArray;
class QDate;
class GeoidGrid;

// Degrees a coefficient file may hold; the published model stops at 12.
constexpr int kMagneticMaxDegree = 12;
// Largest coefficient file read (the published one is a few kilobytes).
constexpr int kMagneticFileLimit = 64 * 1024;

// Spherical-harmonic coefficients in nT (g, h) and nT per year (gDot, hDot), indexed by
// `MagneticIndex` (n, m) for 0 <= m <= n <= maxDegree.
struct MagneticModel {
    double epoch = 0.0;
    QString name;
    QString releaseDate;
    int maxDegree = 0;
    std::vector<double> g, h, gDot, hDot;
};

inline int MagneticIndex(int n, int m) { return n * (n + 1) / 2 + m; }

// Reads the text layout of a coefficient file: a header line (epoch, model name, release date),
// lines "n m g h gDot hDot" and a closing line of nines. Returns false with a clear `error` on a
// degree outside 1-12, m > n, a short or non-numeric line, an oversized text or a missing
// terminator.
bool ParseMagneticModel(const QByteArray& text, MagneticModel& model, QString* error);
bool LoadMagneticModel(const QString& path, MagneticModel& model, QString* error);

// The model's main field coefficients at `decimalYear`, rates applied from the epoch.
MagneticModel TimeAdjustedModel(const MagneticModel& model, double decimalYear);

// year + (day of year − 1) / days in the year.
double DecimalYear(const QDate& date);

// Field components in nT along geodetic north, east and down, and the declination in degrees
// (east positive).
struct GeomagneticElements {
    double north = 0.0;
    double east = 0.0;
    double down = 0.0;
    double declination = 0.0;
};

// The field of a time-adjusted model at a geodetic position on WGS-84; the height is above the
// ellipsoid, in km.
GeomagneticElements ComputeGeomagneticElements(const MagneticModel& timed, double latitudeDeg,
                                               double longitudeDeg, double heightKm);

// Debug lines of a declination that cannot be computed.
extern const char* const kMagneticModelNotFound;
extern const char* const kMagneticModelNotAllocated;

// The declination (degrees, east positive) on `date` at a position whose altitude is above mean
// sea level, turned into an ellipsoid height with `geoid` when one is given. Reads
// `<resourcePath>/WorldMagneticModel/WMM.COF` each time; on failure returns nothing and puts
// one of the debug lines above in `error`.
std::optional<double> MagneticDeclination(const QString& resourcePath, double longitudeDeg,
                                          double latitudeDeg, double altitudeKm, const QDate& date,
                                          const GeoidGrid* geoid, QString* error);

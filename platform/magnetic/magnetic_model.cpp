// Coefficient reading, secular variation and the spherical-harmonic synthesis of the main field.
#include "platform/magnetic/magnetic_model.h"

#include "platform/magnetic/geoid_grid.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cmath>

const char* const kMagneticModelNotFound =
    "WMM.COF not found.  Magnetic Declenation can not be found.";
const char* const kMagneticModelNotAllocated =
    "Magnetic model not loaded or timed magnetic model can't allocate memory.";

namespace {

constexpr double kMagReferenceRadiusKm = 6371.2;
constexpr double kMagEllipsoidA = 6378.137;
constexpr double kMagEllipsoidInvF = 298.257223563;
constexpr double kMagPi = 3.14159265358979323846;

double MagRadians(double degrees) { return degrees * kMagPi / 180.0; }
double MagDegrees(double radians) { return radians * 180.0 / kMagPi; }

bool MagFail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool MagIsTerminator(const QByteArray& line)
{
    return line.size() >= 4 && line.startsWith("9999");
}

std::vector<double> MagZeros(int maxDegree)
{
    return std::vector<double>(MagneticIndex(maxDegree, maxDegree) + 1, 0.0);
}

} // namespace

bool ParseMagneticModel(const QByteArray& text, MagneticModel& model, QString* error)
{
    if (text.size() > kMagneticFileLimit)
        return MagFail(error, QStringLiteral("The coefficient file is larger than %1 bytes.")
                                  .arg(kMagneticFileLimit));
    const QList<QByteArray> lines = text.split('\n');
    int index = 0;
    while (index < lines.size() && lines[index].trimmed().isEmpty())
        ++index;
    if (index >= lines.size())
        return MagFail(error, QStringLiteral("The coefficient file is empty."));

    MagneticModel read;
    const QList<QByteArray> header = lines[index].simplified().split(' ');
    bool ok = false;
    read.epoch = header.value(0).toDouble(&ok);
    if (!ok || header.size() < 2 || !std::isfinite(read.epoch))
        return MagFail(error, QStringLiteral("Line %1: the header needs an epoch and a model name.")
                                  .arg(index + 1));
    read.name = QString::fromLatin1(header[1]);
    read.releaseDate = QString::fromLatin1(header.value(2));
    read.maxDegree = 0;
    read.g = read.h = read.gDot = read.hDot = MagZeros(kMagneticMaxDegree);

    bool terminated = false;
    for (++index; index < lines.size(); ++index) {
        const QByteArray line = lines[index].simplified();
        if (line.isEmpty())
            continue;
        if (MagIsTerminator(line)) {
            terminated = true;
            break;
        }
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 6)
            return MagFail(error, QStringLiteral("Line %1: expected n m g h gdot hdot.").arg(index + 1));
        bool okN = false, okM = false;
        const int n = fields[0].toInt(&okN);
        const int m = fields[1].toInt(&okM);
        double values[4];
        bool numbers = okN && okM;
        for (int k = 0; k < 4 && numbers; ++k) {
            values[k] = fields[2 + k].toDouble(&numbers);
            numbers = numbers && std::isfinite(values[k]);
        }
        if (!numbers)
            return MagFail(error, QStringLiteral("Line %1: a value is not a number.").arg(index + 1));
        if (n < 1 || n > kMagneticMaxDegree)
            return MagFail(error, QStringLiteral("Line %1: degree %2 is outside 1-%3.")
                                      .arg(index + 1).arg(n).arg(kMagneticMaxDegree));
        if (m < 0 || m > n)
            return MagFail(error, QStringLiteral("Line %1: order %2 is outside 0-%3.")
                                      .arg(index + 1).arg(m).arg(n));
        const int at = MagneticIndex(n, m);
        read.g[at] = values[0];
        read.h[at] = values[1];
        read.gDot[at] = values[2];
        read.hDot[at] = values[3];
        read.maxDegree = std::max(read.maxDegree, n);
    }
    if (!terminated)
        return MagFail(error, QStringLiteral("The coefficient file has no closing line of nines."));
    if (read.maxDegree == 0)
        return MagFail(error, QStringLiteral("The coefficient file holds no coefficients."));
    const size_t size = MagneticIndex(read.maxDegree, read.maxDegree) + 1;
    read.g.resize(size);
    read.h.resize(size);
    read.gDot.resize(size);
    read.hDot.resize(size);
    model = std::move(read);
    return true;
}

bool LoadMagneticModel(const QString& path, MagneticModel& model, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return MagFail(error, QStringLiteral("Cannot open %1.").arg(path));
    return ParseMagneticModel(file.read(kMagneticFileLimit + 1), model, error);
}

MagneticModel TimeAdjustedModel(const MagneticModel& model, double decimalYear)
{
    MagneticModel timed = model;
    const double years = decimalYear - model.epoch;
    for (size_t i = 0; i < timed.g.size(); ++i) {
        timed.g[i] += years * model.gDot[i];
        timed.h[i] += years * model.hDot[i];
        timed.gDot[i] = timed.hDot[i] = 0.0;
    }
    timed.epoch = decimalYear;
    return timed;
}

double DecimalYear(const QDate& date)
{
    return date.year() + double(date.dayOfYear() - 1) / date.daysInYear();
}

GeomagneticElements ComputeGeomagneticElements(const MagneticModel& timed, double latitudeDeg,
                                               double longitudeDeg, double heightKm)
{
    // Geodetic to geocentric on WGS-84.
    const double f = 1.0 / kMagEllipsoidInvF;
    const double e2 = f * (2.0 - f);
    const double lat = MagRadians(latitudeDeg);
    const double lon = MagRadians(longitudeDeg);
    const double sinLat = std::sin(lat);
    const double primeVertical = kMagEllipsoidA / std::sqrt(1.0 - e2 * sinLat * sinLat);
    const double p = (primeVertical + heightKm) * std::cos(lat);
    const double z = (primeVertical * (1.0 - e2) + heightKm) * sinLat;
    const double r = std::sqrt(p * p + z * z);
    const double geocentricLat = std::atan2(z, p);

    // Schmidt semi-normalised associated Legendre functions of cos(colatitude) and their
    // derivatives with respect to colatitude.
    const double cosT = std::sin(geocentricLat);
    double sinT = std::cos(geocentricLat);
    // At a pole the east component divides by sin(colatitude); a hair's offset keeps it finite.
    if (sinT < 1e-12)
        sinT = 1e-12;
    const int N = timed.maxDegree;
    std::vector<double> P(MagneticIndex(N, N) + 1, 0.0), dP(P.size(), 0.0);
    P[0] = 1.0;
    for (int n = 1; n <= N; ++n) {
        const int nn = MagneticIndex(n, n);
        const int prev = MagneticIndex(n - 1, n - 1);
        const double k = n == 1 ? 1.0 : std::sqrt(1.0 - 1.0 / (2.0 * n));
        P[nn] = k * sinT * P[prev];
        dP[nn] = k * (cosT * P[prev] + sinT * dP[prev]);
        for (int m = 0; m < n; ++m) {
            const int at = MagneticIndex(n, m);
            const int one = MagneticIndex(n - 1, m);
            const double denom = std::sqrt(double(n * n - m * m));
            double value = (2 * n - 1) * cosT * P[one];
            double slope = (2 * n - 1) * (cosT * dP[one] - sinT * P[one]);
            if (n - 2 >= m) {
                const int two = MagneticIndex(n - 2, m);
                const double c = std::sqrt(double((n - 1) * (n - 1) - m * m));
                value -= c * P[two];
                slope -= c * dP[two];
            }
            P[at] = value / denom;
            dP[at] = slope / denom;
        }
    }

    double bR = 0.0, bTheta = 0.0, bPhi = 0.0;
    const double ratio = kMagReferenceRadiusKm / r;
    double power = ratio * ratio;
    for (int n = 1; n <= N; ++n) {
        power *= ratio; // (a/r)^(n+2)
        for (int m = 0; m <= n; ++m) {
            const int at = MagneticIndex(n, m);
            const double cm = std::cos(m * lon);
            const double sm = std::sin(m * lon);
            const double gh = timed.g[at] * cm + timed.h[at] * sm;
            bR += (n + 1) * power * gh * P[at];
            bTheta -= power * gh * dP[at];
            bPhi += power * m * (timed.g[at] * sm - timed.h[at] * cm) * P[at];
        }
    }
    bPhi /= sinT;

    // Geocentric north, east, down, then rotated to the geodetic frame.
    const double northC = -bTheta;
    const double downC = -bR;
    const double psi = geocentricLat - lat;
    GeomagneticElements elements;
    elements.north = northC * std::cos(psi) - downC * std::sin(psi);
    elements.east = bPhi;
    elements.down = northC * std::sin(psi) + downC * std::cos(psi);
    elements.declination = MagDegrees(std::atan2(elements.east, elements.north));
    return elements;
}

std::optional<double> MagneticDeclination(const QString& resourcePath, double longitudeDeg,
                                          double latitudeDeg, double altitudeKm, const QDate& date,
                                          const GeoidGrid* geoid, QString* error)
{
    MagneticModel model;
    if (!LoadMagneticModel(resourcePath + QStringLiteral("/WorldMagneticModel/WMM.COF"), model,
                           nullptr)) {
        if (error)
            *error = QString::fromLatin1(kMagneticModelNotFound);
        return std::nullopt;
    }
    if (!date.isValid()) {
        if (error)
            *error = QString::fromLatin1(kMagneticModelNotAllocated);
        return std::nullopt;
    }
    double heightKm = altitudeKm;
    if (geoid && !geoid->IsEmpty())
        heightKm += geoid->HeightAt(latitudeDeg, longitudeDeg) / 1000.0;
    const MagneticModel timed = TimeAdjustedModel(model, DecimalYear(date));
    return ComputeGeomagneticElements(timed, latitudeDeg, longitudeDeg, heightKm).declination;
}

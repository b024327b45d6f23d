// The magnetic model layer: the published 2025 coefficients against reference declinations,
// dipole fields against their closed form, secular variation, and the coefficient reader's
// refusals.
#include "platform/magnetic/magnetic_model.h"

#include "platform/magnetic/geoid_grid.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

QByteArray Nines() { return QByteArray(48, '9') + '\n'; }

// A coefficient file of the given lines "n m g h gdot hdot" at `epoch`.
QByteArray CoefficientFile(double epoch, const QByteArray& lines)
{
    return QByteArray::number(epoch, 'f', 1) + "  TEST-MODEL  01/01/2025\n" + lines + Nines();
}

MagneticModel Parse(const QByteArray& text)
{
    MagneticModel model;
    QString error;
    EXPECT_TRUE(ParseMagneticModel(text, model, &error)) << error.toStdString();
    return model;
}

QString SourceFile(const char* relative)
{
    return qEnvironmentVariable("LUMETRA_SOURCE_DIR") + QLatin1Char('/') + QLatin1String(relative);
}

// Declination of a pure dipole with moment along (g11, h11, g10), worked out in Earth-fixed
// Cartesian coordinates: B ∝ 3(m·r̂)r̂ − m, projected on the local geodetic north and east.
double DipoleDeclination(double g10, double g11, double h11, double latDeg, double lonDeg)
{
    const double a = 6378.137;
    const double f = 1 / 298.257223563;
    const double e2 = f * (2 - f);
    const double lat = latDeg * kPi / 180, lon = lonDeg * kPi / 180;
    const double N = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    const double pos[3] = {N * std::cos(lat) * std::cos(lon), N * std::cos(lat) * std::sin(lon),
                           N * (1 - e2) * std::sin(lat)};
    const double r = std::sqrt(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2]);
    const double unit[3] = {pos[0] / r, pos[1] / r, pos[2] / r};
    const double m[3] = {g11, h11, g10};
    const double mr = m[0] * unit[0] + m[1] * unit[1] + m[2] * unit[2];
    double b[3];
    for (int i = 0; i < 3; ++i)
        b[i] = 3 * mr * unit[i] - m[i];
    const double east[3] = {-std::sin(lon), std::cos(lon), 0};
    const double north[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon),
                             std::cos(lat)};
    const double be = b[0] * east[0] + b[1] * east[1] + b[2] * east[2];
    const double bn = b[0] * north[0] + b[1] * north[1] + b[2] * north[2];
    return std::atan2(be, bn) * 180 / kPi;
}

TEST(MagneticModel, PublishedCoefficientsGiveTheReferenceDeclinations)
{
    MagneticModel model;
    QString error;
    ASSERT_TRUE(LoadMagneticModel(SourceFile("resources/WorldMagneticModel/WMM.COF"), model, &error))
        << error.toStdString();
    EXPECT_EQ(model.maxDegree, 12);
    EXPECT_DOUBLE_EQ(model.epoch, 2025.0);
    // Reference north and east components (nT) of the 2025 model at sea level; the declination
    // is their angle.
    struct Case {
        double lat, lon, heightKm, year, north, east;
    };
    const Case cases[] = {
        {80, 0, 0, 2025.0, 6521.6, 145.9},
        {0, 120, 0, 2025.0, 39677.8, -109.6},
        {-80, 240, 0, 2025.0, 6117.5, 15751.9},
        {51.5, -0.1, 0, 2027.5, 19555.6, 458.2},
        {-33.9, 151.2, 1.5, 2026.25, 23978.4, 5458.0},
        {40, -105, 0, 2029.9, 20570.0, 2625.3},
    };
    for (const Case& c : cases) {
        const GeomagneticElements field =
            ComputeGeomagneticElements(TimeAdjustedModel(model, c.year), c.lat, c.lon, c.heightKm);
        const double expected = std::atan2(c.east, c.north) * 180 / kPi;
        EXPECT_NEAR(field.declination, expected, 0.01) << c.lat << ", " << c.lon << " in " << c.year;
        EXPECT_NEAR(field.north, c.north, 5.0);
        EXPECT_NEAR(field.east, c.east, 5.0);
    }
}

TEST(MagneticModel, AxialDipoleHasNoDeclination)
{
    const MagneticModel model = Parse(CoefficientFile(2025.0, "1 0 -30000 0 0 0\n"));
    for (double lat : {-60.0, -10.0, 0.0, 35.0, 75.0})
        for (double lon : {-170.0, -45.0, 0.0, 90.0, 179.0}) {
            const GeomagneticElements field = ComputeGeomagneticElements(model, lat, lon, 0.0);
            EXPECT_NEAR(field.declination, 0.0, 1e-9) << lat << ", " << lon;
            EXPECT_NEAR(field.east, 0.0, 1e-6);
        }
}

TEST(MagneticModel, TiltedDipoleMatchesTheVectorField)
{
    const double g10 = -29000, g11 = -1500, h11 = 4500;
    const MagneticModel model = Parse(CoefficientFile(2025.0, "1 0 -29000 0 0 0\n1 1 -1500 4500 0 0\n"));
    const double points[][2] = {{0, 0}, {0, 60}, {0, -120}, {0, 170}, {47.3, -122.6}};
    for (const auto& point : points) {
        const GeomagneticElements field = ComputeGeomagneticElements(model, point[0], point[1], 0.0);
        EXPECT_NEAR(field.declination, DipoleDeclination(g10, g11, h11, point[0], point[1]), 1e-6)
            << point[0] << ", " << point[1];
    }
}

TEST(MagneticModel, RatesMoveTheModelToTheDate)
{
    const QByteArray withRates = CoefficientFile(
        2020.0, "1 0 -29000 0 10 0\n1 1 -1500 4500 8 -20\n2 1 3000 -3000 -5 -25\n3 3 450 -550 -3 2\n");
    const QByteArray moved = CoefficientFile(
        2022.5, "1 0 -28975 0 10 0\n1 1 -1480 4450 8 -20\n2 1 2987.5 -3062.5 -5 -25\n"
                "3 3 442.5 -545 -3 2\n");
    const MagneticModel a = TimeAdjustedModel(Parse(withRates), 2022.5);
    const MagneticModel b = TimeAdjustedModel(Parse(moved), 2022.5);
    for (double lat : {-45.0, 0.0, 30.0, 66.0})
        for (double lon : {-100.0, 15.0, 140.0}) {
            const GeomagneticElements fa = ComputeGeomagneticElements(a, lat, lon, 2.0);
            const GeomagneticElements fb = ComputeGeomagneticElements(b, lat, lon, 2.0);
            EXPECT_NEAR(fa.declination, fb.declination, 1e-9);
            EXPECT_NEAR(fa.down, fb.down, 1e-6);
        }
}

TEST(MagneticModel, DecimalYearCountsDaysFromTheFirstOfJanuary)
{
    EXPECT_DOUBLE_EQ(DecimalYear(QDate(2025, 1, 1)), 2025.0);
    EXPECT_DOUBLE_EQ(DecimalYear(QDate(2025, 7, 2)), 2025.0 + 182.0 / 365.0);
    EXPECT_DOUBLE_EQ(DecimalYear(QDate(2028, 12, 31)), 2028.0 + 365.0 / 366.0);
}

TEST(MagneticModel, MalformedFilesAreRefusedWithAReason)
{
    struct Case {
        const char* name;
        QByteArray text;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", "empty"},
        {"no epoch", "WMM-2025 01/01/2025\n1 0 1 0 0 0\n" + Nines(), "epoch"},
        {"degree 0", CoefficientFile(2025, "0 0 1 0 0 0\n"), "degree 0"},
        {"degree 13", CoefficientFile(2025, "13 0 1 0 0 0\n"), "degree 13"},
        {"m above n", CoefficientFile(2025, "2 3 1 0 0 0\n"), "order 3"},
        {"negative m", CoefficientFile(2025, "2 -1 1 0 0 0\n"), "order -1"},
        {"short line", CoefficientFile(2025, "1 0 -29000 0 0\n"), "expected n m"},
        {"not a number", CoefficientFile(2025, "1 0 -29000 x 0 0\n"), "not a number"},
        {"infinite", CoefficientFile(2025, "1 0 inf 0 0 0\n"), "not a number"},
        {"no terminator", "2025.0 WMM 01/01/2025\n1 0 -29000 0 0 0\n", "nines"},
        {"no coefficients", CoefficientFile(2025, ""), "no coefficients"},
        {"oversized", CoefficientFile(2025, QByteArray(kMagneticFileLimit, ' ')), "larger"},
    };
    for (const Case& c : cases) {
        MagneticModel model;
        model.maxDegree = 7;
        QString error;
        EXPECT_FALSE(ParseMagneticModel(c.text, model, &error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.name << ": " << error.toStdString();
        EXPECT_EQ(model.maxDegree, 7) << c.name << " changed the model held";
    }
}

TEST(MagneticModel, DeclinationReadsTheResourceFolderOrSaysItIsMissing)
{
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    QString error;
    EXPECT_FALSE(MagneticDeclination(resources.path(), 10, 45, 0, QDate(2026, 3, 1), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("WMM.COF not found.  Magnetic Declenation can not be found."));

    ASSERT_TRUE(QDir(resources.path()).mkdir(QStringLiteral("WorldMagneticModel")));
    QFile file(resources.path() + QStringLiteral("/WorldMagneticModel/WMM.COF"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(CoefficientFile(2025.0, "1 0 -29000 0 0 0\n1 1 -1500 4500 0 0\n"));
    file.close();
    error.clear();
    const auto declination =
        MagneticDeclination(resources.path(), -122.6, 47.3, 1.5, QDate(2026, 3, 1), nullptr, &error);
    ASSERT_TRUE(declination) << error.toStdString();
    EXPECT_NEAR(*declination, DipoleDeclination(-29000, -1500, 4500, 47.3, -122.6), 1e-3);
    EXPECT_GT(*declination, 0.0) << "east of north must be positive here";
}

} // namespace

// The geoid grid: nodes, bilinear interpolation, wrapping across the date line and the checks on
// an image read from disk.
#include "platform/magnetic/geoid_grid.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDataStream>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A gtx image; `heights` row by row from the south.
QByteArray GridImage(double south, double west, double latStep, double lonStep, qint32 rows,
                     qint32 columns, const std::vector<float>& heights)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    out << south << west << latStep << lonStep << rows << columns;
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    for (float height : heights)
        out << height;
    return bytes;
}

// A world grid at 90° steps: 3 rows (−90, 0, 90) of 4 columns (−180, −90, 0, 90).
QByteArray WorldGrid()
{
    return GridImage(-90, -180, 90, 90, 3, 4, {1, 2, 3, 4, 10, 20, 30, 40, 5, 6, 7, 8});
}

TEST(GeoidGrid, InterpolatesBetweenNodesAndWrapsInLongitude)
{
    GeoidGrid grid;
    QString error;
    ASSERT_TRUE(grid.Parse(WorldGrid(), &error)) << error.toStdString();
    struct Case {
        double lat, lon, height;
    };
    const Case cases[] = {
        {0, -180, 10},  {0, 0, 30},      {0, 90, 40},     {0, 180, 10},    {0, -45, 25},
        {45, 0, 18.5},  {-45, -90, 11},  {0, 135, 25},    {0, -225, 25},   {90, 90, 8},
        {120, 0, 7},    {-100, -180, 1}, {0, 450, 40},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(grid.HeightAt(c.lat, c.lon), c.height, 1e-9) << c.lat << ", " << c.lon;
}

TEST(GeoidGrid, PartialGridClampsAtItsEdges)
{
    GeoidGrid grid;
    ASSERT_TRUE(grid.Parse(GridImage(0, 0, 1, 1, 2, 2, {0, 10, 20, 30}), nullptr));
    EXPECT_NEAR(grid.HeightAt(0.5, 0.5), 15, 1e-9);
    EXPECT_NEAR(grid.HeightAt(0, 5), 10, 1e-9);
    EXPECT_NEAR(grid.HeightAt(1, -3), 20, 1e-9);
}

TEST(GeoidGrid, BadImagesAreRefusedAndKeepTheGridHeld)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        QByteArray image;
        const char* reason;
    };
    const Case cases[] = {
        {"short header", WorldGrid().left(30), "shorter"},
        {"cut values", WorldGrid().chopped(4), "header needs"},
        {"extra bytes", WorldGrid() + "xx", "header needs"},
        {"no rows", GridImage(-90, -180, 90, 90, 0, 4, {}), "not a valid grid"},
        {"negative step", GridImage(-90, -180, -1, 90, 1, 1, {1}), "not a valid grid"},
        {"huge", GridImage(-90, -180, 1, 1, 100000, 100000, {}), "more than"},
        {"not a number", GridImage(0, 0, 1, 1, 1, 2, {1, nan}), "not a number"},
    };
    for (const Case& c : cases) {
        GeoidGrid grid;
        ASSERT_TRUE(grid.Parse(WorldGrid(), nullptr));
        QString error;
        EXPECT_FALSE(grid.Parse(c.image, &error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.name << ": " << error.toStdString();
        EXPECT_NEAR(grid.HeightAt(0, 0), 30, 1e-9) << c.name;
    }
}

TEST(GeoidGrid, Egm96HeightsOfTheBuiltInGrid)
{
    const GeoidGrid* grid = Egm96Geoid();
    ASSERT_NE(grid, nullptr) << "proj-data's EGM96 grid is not installed (scripts/install-deps.sh)";
    EXPECT_NEAR(grid->HeightAt(0, 0), 17.16, 0.01);
    // The grid wraps at the date line: both sides of it give one height.
    EXPECT_NEAR(grid->HeightAt(10, 180), grid->HeightAt(10, -180), 1e-9);
    EXPECT_NEAR(grid->HeightAt(10, 179.9), grid->HeightAt(10, -180.1), 1e-9);
}

} // namespace

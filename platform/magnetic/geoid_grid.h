// A geoid height grid in the PROJ "gtx" layout (EGM96 at 15 arc-minutes is the one the magnetic
// model uses): heights of the geoid above the WGS-84 ellipsoid, bilinear between nodes.
#pragma once

#include <QString>

#include <vector>

class QByteArray;

// Largest grid accepted: the 15-arc-minute world grid has 721 × 1440 nodes.
constexpr int kGeoidMaxNodes = 4 * 1024 * 1024;

class GeoidGrid {
public:
    // A big-endian header of four doubles (south latitude, west longitude, latitude step,
    // longitude step, degrees) and two int32 (rows, columns), then rows × columns float32
    // metres, rows south to north. False with `error` on a short, inconsistent or oversized
    // image; the grid held before is kept.
    bool Parse(const QByteArray& bytes, QString* error);
    bool Load(const QString& path, QString* error);

    bool IsEmpty() const { return m_heights.empty(); }
    // Geoid height in metres; longitude wraps when the grid spans the globe, latitude and a
    // partial grid's longitude clamp to the edge.
    double HeightAt(double latitudeDeg, double longitudeDeg) const;

private:
    double Node(int row, int column) const;

    double m_south = 0.0;
    double m_west = 0.0;
    double m_latStep = 0.0;
    double m_lonStep = 0.0;
    int m_rows = 0;
    int m_columns = 0;
    bool m_wraps = false;
    std::vector<float> m_heights;
};

// Where Debian's proj-data puts the EGM96 15-arc-minute grid.
extern const char* const kEgm96GridPath;

// The EGM96 grid built into the program, or without it the one proj-data installs, parsed once;
// null when neither is there.
const GeoidGrid* Egm96Geoid();

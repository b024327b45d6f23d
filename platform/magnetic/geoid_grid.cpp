// Reading a gtx geoid grid and interpolating it.
#include "platform/magnetic/geoid_grid.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>

#include <algorithm>
#include <cmath>

const char* const kEgm96GridPath = "/usr/share/proj/egm96_15.gtx";

namespace {

constexpr int kGeoidHeaderBytes = 4 * 8 + 2 * 4;

bool GeoidFail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool GeoidGrid::Parse(const QByteArray& bytes, QString* error)
{
    if (bytes.size() < kGeoidHeaderBytes)
        return GeoidFail(error, QStringLiteral("The geoid grid is shorter than its header."));
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::BigEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    double south = 0, west = 0, latStep = 0, lonStep = 0;
    qint32 rows = 0, columns = 0;
    in >> south >> west >> latStep >> lonStep >> rows >> columns;
    const bool finite = std::isfinite(south) && std::isfinite(west) && std::isfinite(latStep)
                        && std::isfinite(lonStep);
    if (!finite || latStep <= 0 || lonStep <= 0 || rows < 1 || columns < 1)
        return GeoidFail(error, QStringLiteral("The geoid grid's header is not a valid grid."));
    if (qint64(rows) * columns > kGeoidMaxNodes)
        return GeoidFail(error, QStringLiteral("The geoid grid has more than %1 nodes.")
                                    .arg(kGeoidMaxNodes));
    const qint64 expected = kGeoidHeaderBytes + qint64(rows) * columns * 4;
    if (bytes.size() != expected)
        return GeoidFail(error, QStringLiteral("The geoid grid holds %1 bytes; its header needs %2.")
                                    .arg(bytes.size()).arg(expected));
    std::vector<float> heights(size_t(rows) * columns);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    for (float& height : heights) {
        in >> height;
        if (!std::isfinite(height))
            return GeoidFail(error, QStringLiteral("The geoid grid holds a value that is not a number."));
    }
    m_south = south;
    m_west = west;
    m_latStep = latStep;
    m_lonStep = lonStep;
    m_rows = rows;
    m_columns = columns;
    m_wraps = columns * lonStep >= 360.0 - 1e-9;
    m_heights = std::move(heights);
    return true;
}

bool GeoidGrid::Load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return GeoidFail(error, QStringLiteral("Cannot open %1.").arg(path));
    const qint64 limit = kGeoidHeaderBytes + qint64(kGeoidMaxNodes) * 4;
    if (file.size() > limit)
        return GeoidFail(error, QStringLiteral("The geoid grid has more than %1 nodes.")
                                    .arg(kGeoidMaxNodes));
    return Parse(file.readAll(), error);
}

double GeoidGrid::Node(int row, int column) const
{
    row = std::clamp(row, 0, m_rows - 1);
    if (m_wraps)
        column = ((column % m_columns) + m_columns) % m_columns;
    else
        column = std::clamp(column, 0, m_columns - 1);
    return m_heights[size_t(row) * m_columns + column];
}

double GeoidGrid::HeightAt(double latitudeDeg, double longitudeDeg) const
{
    if (m_heights.empty() || !std::isfinite(latitudeDeg) || !std::isfinite(longitudeDeg))
        return 0.0;
    double y = (latitudeDeg - m_south) / m_latStep;
    y = std::clamp(y, 0.0, double(m_rows - 1));
    double x = longitudeDeg - m_west;
    if (m_wraps) {
        x = std::fmod(x, 360.0);
        if (x < 0)
            x += 360.0;
        x /= m_lonStep;
    } else {
        x = std::clamp(x / m_lonStep, 0.0, double(m_columns - 1));
    }
    const int row = int(std::floor(y));
    const int column = int(std::floor(x));
    const double fy = y - row;
    const double fx = x - column;
    const double south = Node(row, column) * (1 - fx) + Node(row, column + 1) * fx;
    const double north = Node(row + 1, column) * (1 - fx) + Node(row + 1, column + 1) * fx;
    return south * (1 - fy) + north * fy;
}

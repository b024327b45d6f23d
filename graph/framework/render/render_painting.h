// Arithmetic of a renderer's incremental painting, apart from any painter: how many points one
// paint may take given how fast the last one drew, and the column-by-column thinning of a long
// connecting line, which keeps the pixels it colours.
#pragma once

#include <QPointF>

#include <cmath>

// The batch size after a paint that drew `drawn` points in `elapsedMs`: the points one paint
// interval can draw, unless that is within 15 % of the present size; never below the minimum.
// A paint of at most half the minimum says nothing about the speed and changes nothing.
unsigned AdaptedBatchSize(unsigned drawn, double elapsedMs, unsigned interval, unsigned batch,
                          unsigned minimum);

// Thins a polyline whose vertices come one by one: within one pixel column it keeps the first
// vertex, the lowest and the highest (in the order they came) and the last, and folds the rest.
// The thinned line colours the same pixels as the whole one, since every segment between two
// vertices of one column stays in that column and the kept ones span the same rows. Vertices
// come out through push, in order.
class ZColumnReducer {
public:
    template <typename Push>
    void Add(const QPointF& p, Push&& push)
    {
        const double column = ColumnOf(p.x());
        if (m_count > 0 && column == m_column) {
            Extend(p);
            return;
        }
        Flush(push);
        Start(p, column);
        push(p);
    }
    // Ends the present column: its kept vertices come out.
    template <typename Push>
    void Flush(Push&& push)
    {
        if (m_count > 1) {
            const int last = m_count - 1;
            const bool lowFirst = m_lowIndex < m_highIndex;
            const int a = lowFirst ? m_lowIndex : m_highIndex;
            const int b = lowFirst ? m_highIndex : m_lowIndex;
            const QPointF& pa = lowFirst ? m_low : m_high;
            const QPointF& pb = lowFirst ? m_high : m_low;
            int kept = 1;
            if (a > 0 && a < last) {
                push(pa);
                ++kept;
            }
            if (b > 0 && b < last && b != a) {
                push(pb);
                ++kept;
            }
            push(m_last);
            ++kept;
            m_folded += m_count - kept;
        }
        m_count = 0;
    }
    void Reset()
    {
        m_count = 0;
        m_folded = 0;
    }
    // Vertices left out since the last reset.
    long long Folded() const { return m_folded; }
    // The pixel column a coordinate falls in, as the raster engine draws a thin line.
    static double ColumnOf(double x) { return std::floor(x); }

private:
    void Start(const QPointF& p, double column)
    {
        m_column = column;
        m_count = 1;
        m_low = m_high = m_last = p;
        m_lowIndex = m_highIndex = 0;
    }
    void Extend(const QPointF& p)
    {
        if (p.y() < m_low.y()) {
            m_low = p;
            m_lowIndex = m_count;
        }
        if (p.y() > m_high.y()) {
            m_high = p;
            m_highIndex = m_count;
        }
        m_last = p;
        ++m_count;
    }

    double m_column = 0.0;
    int m_count = 0;
    QPointF m_low;
    QPointF m_high;
    QPointF m_last;
    int m_lowIndex = 0;
    int m_highIndex = 0;
    long long m_folded = 0;
};

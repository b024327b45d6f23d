// Shared by the tests of the x axes and their associations: dependent measurements of the plain
// base that the repository stand-in finds, data sets over explicit or evenly spaced x values,
// and reading a set back whole.
#pragma once

#include "tests/data/measurements/measurement_fixture.h"

#include <QUuid>

#include <memory>
#include <vector>

namespace AxisTest {

using MeasurementTest::PlainMeasurement;

class AxisFixture : public MeasurementTest::MeasurementFixture {
protected:
    // A measurement of that source type whose x values are of that type; found by the
    // repository stand-in.
    PlainMeasurement& AddSource(qint32 xType = 6, qint32 sourceType = 1011);
    // Lets the repository stand-in find the source.
    void Register(ZData::IDataSource& source);
    // A set of the source with these x values (y = 10 x).
    ZDataSet* AddExplicitSet(PlainMeasurement& source, const QUuid& id, qint32 runNumber,
                             const std::vector<double>& xs, qint32 kind = 1);
    // A set of count evenly spaced x values from start.
    ZDataSet* AddIntervalSet(PlainMeasurement& source, const QUuid& id, qint32 runNumber,
                             double start, double step, quint32 count, qint32 kind = 1);
    // Appends points to a set, as one block.
    static void Append(ZDataSet& set, const std::vector<double>& xs);
    // Every x (y) value of the set, ignoring the replay limit.
    static std::vector<double> Xs(const ZDataSet& set);
    static std::vector<double> Ys(const ZDataSet& set);
    // The storage type of the set's first x column.
    static int IndependentStorageType(const ZDataSet& set);

    std::vector<std::unique_ptr<PlainMeasurement>> sources;
};

} // namespace AxisTest

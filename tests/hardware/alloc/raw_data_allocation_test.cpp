// Raw sample records on their way to the data layer must not touch the heap once a run is set
// up: the sensor's macros, their calibrations and averaging, the output buffers and the raise of
// new data. This program replaces the global allocator with a counting one, so it runs apart
// from the other hardware tests.
#include "foundation/events.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/polynomial_cal_set.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"

#include "tests/support/alloc/counting_allocator.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <vector>

using TestSupport::AllocationsDuring;

namespace {

// A count with a polynomial correction in the analog field, the analog field averaged over
// four samples, and a 32-bit count held within limits: eight bytes per record.
const char* const kDatasheet = R"(<Sensor ID="500" DefaultRate="100Hz">
  <Measurement ID="1" Type="RawDigital" DataSize="2" UserCalType="Polynomial:2"/>
  <Measurement ID="2" Type="RawAnalog" DataSize="2"/>
  <Measurement ID="3" Type="RawDigital" DataSize="4" Limits="0,1000000"/>
</Sensor>)";
constexpr int kRecordLength = 8;
constexpr int kRecordsPerBlock = 50;

// What the data layer does with new data: takes the values without keeping the storage.
class PointCounter : public ZEventHandlerHost {
public:
    void OnNewData(Kestrom::IDataStreamProvider&, Kestrom::ZNewDataEventArgs& args)
    {
        for (int i = 0; i < args.count; ++i)
            sum += args.points[i].y;
        points += args.count;
    }
    double sum = 0.0;
    long points = 0;
};

std::vector<quint8> Block()
{
    std::vector<quint8> bytes(std::size_t(kRecordsPerBlock * kRecordLength));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = quint8(i * 37 + 11);
    return bytes;
}

TEST(RawDataAllocation, RecordsBecomeNewDataWithoutAllocating)
{
    for (bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batches" : "ring");
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QString::fromLatin1(kDatasheet)));
        VarnicSensor sensor;
        bool loaded = false;
        // Building the sensor takes memory: the allocator counts in this program.
        EXPECT_GT(
            AllocationsDuring([&] { loaded = sensor.LoadDatasheet(document.documentElement()); }),
            0);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(sensor.GetRecordLength(), kRecordLength);
        VarnicMeasurement* corrected = sensor.FindMeasurementById(1);
        PolynomialCalSet& calibrations = *corrected->GetMacro()->polyCal;
        calibrations.activeCount = 2;
        calibrations.activeCoefficients[0] = 0.5;
        calibrations.activeCoefficients[1] = 0.25;
        ASSERT_TRUE(sensor.FindMeasurementById(2)->SetAveraging(4));

        PointCounter counter;
        for (VarnicMeasurement* measurement : sensor.Measurements()) {
            measurement->GetMacro()->ConfigureOutput(64, batch);
            measurement->newData.AddDelegate(&counter, &PointCounter::OnNewData);
        }
        sensor.PrepareSampling();
        const std::vector<quint8> block = Block();
        // The first block fills the averaging window.
        sensor.ProcessRawData(block.data(), int(block.size()), false);
        const long before = counter.points;

        const long allocations = AllocationsDuring([&] {
            for (int i = 0; i < 40; ++i)
                sensor.ProcessRawData(block.data(), int(block.size()), false);
        });

        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(counter.points - before, 40L * kRecordsPerBlock * 3)
            << "every record's three points reach the subscriber";
    }
}

} // namespace

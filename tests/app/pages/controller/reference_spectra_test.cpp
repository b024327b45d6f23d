// The emission lines of a new experiment: eight element sets in one "RefSpectra" measurement,
// each scaled to its strongest line, and the nitrogen set added to a document that lacks it.
#include "data/measurements/configurable_measurement.h"
#include "data/measurements/measurement_classes.h"
#include "data/repository/data_repository.h"
#include "foundation/data_value.h"
#include "tests/app/pages/controller/controller_fixture.h"

#include <algorithm>
#include <array>

namespace ControllerTest {
namespace {

// Creates the reference spectra through the controller and reads them back from the repository,
// point by point. The controller gives the id of the measurement and a map from element code to
// data set id; Points turns such a pair of ids into coordinates. RegisterMeasurementClasses has to
// run before a test creates a measurement, and a controller has to be made before its map is read.
class ReferenceSpectra : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // As the program does at start-up, so the repository can make configurable measurements.
        RegisterMeasurementClasses();
    }
    ZData::IDataMeasurement* Measurement(const QUuid& id)
    {
        return ZDataRepository::Instance()->FindMeasurement(id);
    }
    // The set's points as (x, y).
    QVector<QPointF> Points(const QUuid& source, const QUuid& set)
    {
        QVector<QPointF> points;
        // The source must name an existing measurement, which the tests make sure of first; a set
        // without read access gives an empty list, which then fails the size check.
        ZData::IDataRead* read = Measurement(source)->GetDataSetRead(set);
        if (!read)
            return points;
        for (quint32 i = 0; i < read->GetCount(); ++i) {
            ZDataValue x, y;
            read->GetIndependentValue(i, x);
            read->GetValue(i, y);
            points.append(QPointF(x.ToDouble(), y.ToDouble()));
        }
        return points;
    }
};

TEST_F(ReferenceSpectra, ANewExperimentHoldsTheEightElementSets)
{
    // Each relative value is the line's intensity divided by that of the set's strongest line:
    // mercury's 6000 of 12000 gives 0.5 at 546.075, and 435.8335 gets 1.
    const struct {
        int code;
        const char* symbol;
        int count;
        // A line of the set and its relative intensity.
        double wavelength;
        double relative;
        // Where y is exactly 1.
        double strongest;
    } cases[] = {
        {1, "H", 8, 486.135, 180000.0 / 500000, 656.279},
        {2, "He", 12, 706.571, 30.0 / 500, 388.8648},
        {3, "Ar", 23, 727.2936, 2000.0 / 35000, 912.2967},
        {4, "Xe", 19, 916.2652, 500.0 / 10000, 823.16336},
        {6, "Hg", 26, 546.075, 6000.0 / 12000, 435.8335},
        {7, "Na", 20, 589.5924237, 0.5, 588.9950954},
        {8, "Ne", 53, 703.24128, 0.85, 692.94672},
        {9, "N", 81, 1358.133, 0.2, 119.955},
    };
    MakeController();
    controller->CreateReferenceSpectra();
    const QUuid source = controller->RefSpectraSrcID();
    ZData::IDataMeasurement* spectra = Measurement(source);
    ASSERT_NE(spectra, nullptr);
    EXPECT_EQ(spectra->GetLongName(), QStringLiteral("RefSpectra"));
    EXPECT_EQ(spectra->GetSourceType(), 1011);
    const QMap<int, QUuid>& map = controller->RefSpectraIDMap();
    // Codes 0 and 5 have no set, so a code is not a position: the fifth set in the map has code 6.
    EXPECT_EQ(map.keys(), (QList<int>{1, 2, 3, 4, 6, 7, 8, 9}));
    EXPECT_FALSE(map.contains(0));
    EXPECT_FALSE(map.contains(5));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        const QUuid set = map.value(c.code);
        ZData::IDataInfo* info = spectra->GetDataSetInfo(set);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetName(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(info->GetDataGroupNumber(), c.code);
        const QVector<QPointF> points = Points(source, set);
        ASSERT_EQ(points.size(), c.count);
        double largest = 0.0;
        for (const QPointF& p : points)
            largest = std::max(largest, p.y());
        // Exact equality holds since a finite number other than zero divided by itself is exactly
        // 1 in floating point.
        EXPECT_EQ(largest, 1.0);
        auto at = [&](double wavelength) {
            // The wavelengths are expected back unchanged, so they are matched exactly; one that
            // is not found gives end(), which must be ruled out before its y is read.
            return std::find_if(points.begin(), points.end(),
                                [&](const QPointF& p) { return p.x() == wavelength; });
        };
        ASSERT_NE(at(c.wavelength), points.end());
        EXPECT_DOUBLE_EQ(at(c.wavelength)->y(), c.relative);
        ASSERT_NE(at(c.strongest), points.end());
        EXPECT_EQ(at(c.strongest)->y(), 1.0);
    }
    // Neon's list ends in eight points at the origin.
    const QVector<QPointF> neon = Points(source, map.value(8));
    // With 53 points, indexes 45 to 52 are the eight at the origin, so 45 entries come before
    // them.
    for (int i = 45; i < 53; ++i)
        EXPECT_EQ(neon[i], QPointF(0, 0)) << i;
    // Nitrogen's strongest line is there twice.
    const QVector<QPointF> nitrogen = Points(source, map.value(9));
    EXPECT_EQ(std::count_if(nitrogen.begin(), nitrogen.end(),
                            [](const QPointF& p) { return p.y() == 1.0; }),
              2);
}

TEST_F(ReferenceSpectra, NitrogenIsAddedToAMeasurementWithoutIt)
{
    MakeController();
    ZDataToken token;
    ZDataRepository::Instance()->CreateConfigurableMeasurement(
        token, QStringLiteral("RefSpectra"), {0, 4094, 1, 1, 1, 1, 0, 0, 0, 1});
    ASSERT_FALSE(token.EUID().isNull());
    controller->AddNitrogenReferenceSpectrum(token.EUID());
    // The id map gains just the nitrogen entry: adding one set does not bring in the other seven.
    ASSERT_EQ(controller->RefSpectraIDMap().keys(), QList<int>{9});
    EXPECT_EQ(Points(token.EUID(), controller->RefSpectraIDMap().value(9)).size(), 81);

    // Anything but a configurable measurement gets nothing.
    MakeController();
    // A new random id names no measurement. The second controller is needed because the first
    // one's map already holds code 9.
    controller->AddNitrogenReferenceSpectrum(QUuid::createUuid());
    EXPECT_TRUE(controller->RefSpectraIDMap().isEmpty());
}

} // namespace
} // namespace ControllerTest

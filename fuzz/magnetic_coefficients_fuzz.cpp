// World Magnetic Model data read from disk: a coefficient file and a geoid grid.
// Promises: no crash; an accepted coefficient file has degrees 1-12 and, with coefficients
// below 1e6 nT, gives a finite declination; an accepted grid gives finite heights anywhere,
// also far outside its span.
//
// Input: first byte even: the bytes of a coefficient file; odd: the bytes after it as a gtx grid.
#include "platform/magnetic/geoid_grid.h"
#include "platform/magnetic/magnetic_model.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1 << 22))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    if (data[0] % 2 == 0) {
        MagneticModel model;
        if (!ParseMagneticModel(bytes, model, nullptr))
            return 0;
        if (model.maxDegree < 1 || model.maxDegree > kMagneticMaxDegree)
            std::abort();
        const MagneticModel timed = TimeAdjustedModel(model, model.epoch + 1.5);
        bool modest = true;
        for (size_t i = 0; i < timed.g.size(); ++i)
            modest = modest && std::fabs(timed.g[i]) < 1e6 && std::fabs(timed.h[i]) < 1e6;
        for (const double lat : {-90.0, -33.0, 0.0, 51.5, 90.0}) {
            const double declination = ComputeGeomagneticElements(timed, lat, 17.0, 0.3).declination;
            if (modest && !std::isfinite(declination))
                std::abort();
        }
        return 0;
    }
    GeoidGrid grid;
    if (!grid.Parse(bytes, nullptr))
        return 0;
    for (const double lat : {-1e9, -90.0, 0.0, 45.5, 90.0, 1e9})
        for (const double lon : {-1e9, -180.0, 0.0, 179.9, 360.0, 1e9})
            if (!std::isfinite(grid.HeightAt(lat, lon)))
                std::abort();
    return 0;
}

// The ladder of standard rates.
#include "experiment/settings/standard_rates.h"

#include "experiment/common/rate_steps.h"
#include "foundation/unit_codes.h"

namespace ExperimentControls {

const std::vector<SamplingRate>& StandardRateLadder()
{
    using namespace UnitCode;
    // One second is kept as one hertz: the ladder turns from periods to frequencies there.
    static const std::vector<SamplingRate> ladder = {
        {24.0, Hours},      {12.0, Hours},      {4.0, Hours},       {3.0, Hours},
        {2.0, Hours},       {1.0, Hours},       {30.0, Minutes},    {15.0, Minutes},
        {10.0, Minutes},    {5.0, Minutes},     {2.0, Minutes},     {1.0, Minutes},
        {30.0, Seconds},    {15.0, Seconds},    {10.0, Seconds},    {5.0, Seconds},
        {2.0, Seconds},     {1.0, Hertz},       {2.0, Hertz},       {5.0, Hertz},
        {10.0, Hertz},      {20.0, Hertz},      {25.0, Hertz},      {40.0, Hertz},
        {50.0, Hertz},      {100.0, Hertz},     {200.0, Hertz},     {250.0, Hertz},
        {500.0, Hertz},     {1.0, KiloHertz},   {2.0, KiloHertz},   {2.5, KiloHertz},
        {4.0, KiloHertz},   {5.0, KiloHertz},   {10.0, KiloHertz},  {20.0, KiloHertz},
        {25.0, KiloHertz},  {40.0, KiloHertz},  {50.0, KiloHertz},  {100.0, KiloHertz},
        {200.0, KiloHertz}, {250.0, KiloHertz}, {400.0, KiloHertz}, {500.0, KiloHertz},
        {1.0, MegaHertz},   {2.0, MegaHertz},   {2.5, MegaHertz},   {4.0, MegaHertz},
        {5.0, MegaHertz},   {10.0, MegaHertz},  {20.0, MegaHertz},  {25.0, MegaHertz},
        {40.0, MegaHertz},  {50.0, MegaHertz},  {100.0, MegaHertz}, {200.0, MegaHertz},
        {250.0, MegaHertz}, {400.0, MegaHertz}, {500.0, MegaHertz}, {1.0, GigaHertz}};
    return ladder;
}

std::vector<SamplingRate> LadderBetween(const std::vector<SamplingRate>& ladder, double fastest,
                                        double slowest)
{
    std::vector<SamplingRate> rates;
    for (const SamplingRate& rate : ladder) {
        const double period = PeriodSeconds(rate);
        if (fastest <= period && period <= slowest)
            rates.push_back(rate);
    }
    return rates;
}

} // namespace ExperimentControls

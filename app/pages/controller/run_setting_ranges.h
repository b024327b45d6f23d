// The ranges within which the page tools offer each acquisition setting of a run. A run's stored
// settings come from documents too, and hand on to the spectrometer only what a tool could have
// set.
#pragma once

namespace RunSettingRanges {

constexpr int ShortestIntegrationMs = 1;
constexpr int LongestIntegrationMs = 1000;
constexpr int FewestScans = 1;
constexpr int MostScans = 25;
constexpr int LeastSmoothing = 1;
constexpr int MostSmoothing = 25;
// No page shows the boxcar slider, so runs store the device's own width, which is 0 (no boxcar)
// unless a document's panel set it: a stored 0 goes back to the device as it was recorded.
constexpr int LeastStoredSmoothing = 0;
// The Savitzky-Golay slider's positions; a span is -1 (none stored), 0 (off) or up to the
// longest its last position gives on any page.
constexpr int LastSpanPosition = 50;
constexpr int LongestSpan = 2 * LastSpanPosition + 29;
// The bandwidth slider counts tenths of a nanometre.
constexpr int WidestBandwidthTenths = 100;
constexpr double WidestBandwidthNm = WidestBandwidthTenths / 10.0;
// The bandwidth a solution run is analysed with until one is chosen for it.
constexpr double FirstBandwidthNm = 1.0;
// The wavelength calibration slider counts tenths of a nanometre either way.
constexpr int LargestOffsetTenths = 200;
constexpr double LargestOffsetNm = LargestOffsetTenths / 10.0;

} // namespace RunSettingRanges

// A small unit catalogue for the data tests, loaded once into the process-wide datasheet
// catalogue and unit table: time (s, ms, min), temperature (C, F, K, with offsets) and one
// sensor whose measurement 5 is a temperature. One temperature unit has a scale of 0: it is
// offered but never converted.
#pragma once

namespace TestUnits {

constexpr int Seconds = 256;
constexpr int Milliseconds = 257;
constexpr int Minutes = 259;
constexpr int Celsius = 512;
constexpr int Fahrenheit = 513;
constexpr int Kelvin = 514;
constexpr int UnscaledTemperature = 515;
// The sensor type and measurement number the catalogue describes.
constexpr int SensorType = 20165;
constexpr int TemperatureMeasurement = 5;

// Safe to call from every test; loads the catalogue the first time.
void Install();

} // namespace TestUnits

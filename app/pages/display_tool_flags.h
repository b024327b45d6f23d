// The bits of a page's display-tool mask: each names the control of the display tool bar that the
// page shows; the bar shows exactly the controls whose bits are set.
#pragma once

namespace DisplayToolFlags {

// Bits 0 and 2 control nothing: the pages set them and no code reads them. They are named so the
// masks can be written whole and keep the values the pages report.
constexpr int UnreadBit0 = 0x0001;
constexpr int RunPicker = 0x0002;
constexpr int UnreadBit2 = 0x0004;
// The dark and reference calibration buttons; wavelength calibration has its own bit.
constexpr int DarkAndReference = 0x0008;
constexpr int WavelengthCalibration = 0x0010;
constexpr int ScaleToFit = 0x0020;
constexpr int CoordinateTool = 0x0040;
constexpr int Annotation = 0x0080;
constexpr int LinearFit = 0x0100;
constexpr int ComparisonMode = 0x0200;
constexpr int ColorSpectrumBackground = 0x0400;
constexpr int DualYAxes = 0x0800;
constexpr int ReferenceSpectra = 0x1000;
constexpr int Selection = 0x2000;
constexpr int LiveScan = 0x4000;
constexpr int Monitor = 0x8000;

} // namespace DisplayToolFlags

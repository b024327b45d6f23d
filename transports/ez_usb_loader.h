// Bringing up EZ-USB boards that start without firmware: their 8051 RAM image and the load
// through the chip's own firmware-load request.
#pragma once

#include <QByteArray>

class UsbDriver;

namespace EzUsb {

// A board without firmware presents itself as the maker's product 1.
constexpr int UnprogrammedProductId = 1;
constexpr quint8 FirmwareLoadRequest = 0xA0;
// Writing 1 here holds the 8051 in reset, writing 0 lets it run.
constexpr quint16 CpuControlRegister = 0x7F92;
constexpr int ChunkSize = 1000;

// The image loaded into such boards. The program carries none (the board's firmware is not
// ours to ship), so until one is supplied here these boards are left unprogrammed. An empty
// image takes it back; one larger than the 16-bit load address reaches is refused.
bool SetRamImage(const QByteArray& image);
QByteArray RamImage();
bool HasRamImage();

// Holds the CPU in reset, writes the image from RAM address 0 in chunks and releases the CPU;
// false, leaving the CPU in reset, when the reset or a chunk fails or there is no image.
bool LoadRamImage(UsbDriver& driver, const QByteArray& image);

} // namespace EzUsb

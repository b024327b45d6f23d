// The command layer of the spectrometers: recognises the model behind a USB driver, speaks its
// protocol and turns its spectra into percent of full scale.
#pragma once

#include "backends/spectrometer_protocol.h"

#include <QString>
#include <mutex>
#include <vector>

class UsbDriver;

// One attached instrument, used from the acquisition thread and the GUI thread alike: every
// operation holds the device mutex for its whole exchange, so exchanges never interleave.
// Every operation fails (false, empty text, -1) while no usable instrument is attached.
class SpectrometerDevice {
public:
    SpectrometerDevice();
    ~SpectrometerDevice();
    SpectrometerDevice(const SpectrometerDevice&) = delete;
    SpectrometerDevice& operator=(const SpectrometerDevice&) = delete;

    // Binds a driver (not owned) and brings the instrument up: model from the product id,
    // status, initialize command. Null detaches and answers true. A product of no model answers
    // false without a word to the device.
    bool Attach(UsbDriver* driver);

    bool Initialize();
    QString ReadSerialNumber();
    bool ReadInfoSlot(int slot, QString& text);
    bool ReadStatus(SpectrometerStatus& status);
    // One spectrum in percent of full scale; out keeps its storage when the count is unchanged.
    bool ReadSpectrum(std::vector<double>& out);
    bool SetIntegrationTime(qint32 microseconds);
    bool SetOutput(int output, bool on);
    bool SetOutputLevel(int output, int level);
    bool SetTriggerMode(int mode);
    bool WriteSetting1(int value);
    bool WriteSetting2(int value);
    // The maker's calibration parameter block (vendor request 5 at index 0xA500).
    bool ReadParameterBlock(void* buffer, int length, int* transferred);
    bool WriteParameterBlock(const void* data, int length);

    // Further vendor requests of the maker's instrument; their meaning is the instrument's.
    // Requests 33 and 36 read a 16-bit value; -1 on failure.
    int ReadSettingWord(quint8 request);
    // Requests 34 and 37 read the byte of an output; -1 on failure.
    int ReadOutputByte(quint8 request, int output);
    // Request 36 written like 32.
    bool WriteSetting3(int value);
    // Request 37 written like 34.
    bool SetOutputLevel2(int output, int level);
    // Requests 130 and 131 without arguments.
    bool SendPlainRequest(quint8 request);
    // Request 251 with the value at index 0x2900.
    bool SendRequest251(int value);

    // What the attach found.
    UsbDriver* Driver() const;
    QString Name() const;
    SpectrometerProtocol Protocol() const;
    int PixelCount() const;
    bool IsWireless() const;
    bool IsHighSpeed() const;
    double LowerWavelengthLimit() const;
    double UpperWavelengthLimit() const;

private:
    // The Brolight exchange: frames the code and payload (none when an answer is wanted),
    // writes it and reads the answer, whose payload goes to buffer (at most length bytes,
    // count in received). The caller holds the device mutex.
    bool ExchangePacket(quint8 code, bool wantAnswer, quint8* buffer, int length, int* received);
    bool Usable() const;
    bool ReadStatusLocked(SpectrometerStatus& status);
    bool VendorOut(quint8 request, quint16 value, quint16 index);
    // A request without data that only the maker's instrument knows; takes the device mutex.
    bool MakerRequestOut(quint8 request, quint16 value, quint16 index);
    // A bulk command on the command pipe, and one with its answer from the response pipe.
    bool Command(const quint8* bytes, int length);
    bool CommandWithAnswer(const quint8* bytes, int length, quint8* answer, int answerLength,
                           int* received);
    bool ReadRawSpectrum(int& byteCount, const quint8*& pixels);

    UsbDriver* m_driver = nullptr;
    mutable std::mutex m_mutex;
    // The model table's row of the attached instrument; null while none is usable.
    const SpectrometerModel* m_model = nullptr;
    SpectrometerProtocol m_protocol = SpectrometerProtocol::None;
    bool m_highSpeed = false;
    bool m_wireless = false;

    // Raw spectrum bytes (2 × pixels + 10) and the packet buffer, kept between reads.
    std::vector<quint8> m_raw;
    std::vector<quint8> m_packet;
};

// What a sensor and a document hand the calibration code: the 488-byte calibration block read
// from a sensor's memory, a cap-coefficient record as the user pastes it, the answers of an
// optical dissolved-oxygen sensor to its commands, and a measurement element with
// "PolynomialCal" children.
//
// Input: one byte choosing the reader, then what it reads.
#include "foundation/settings.h"
#include "foundation/xml_text.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "hardware/model/odo_protocol.h"
#include "hardware/model/polynomial_cal_set.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"

#include <QDomDocument>
#include <QDomElement>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void SetUp()
{
    SetCommonResourcePath(FuzzSupport::ScratchPath() + QStringLiteral("/res"));
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameSlots(const PolynomialCalSet& a, const PolynomialCalSet& b)
{
    if (a.Calibrations().keys() != b.Calibrations().keys())
        return false;
    for (int key : a.Calibrations().keys()) {
        const PolynomialCal& x = *a.Find(key);
        const PolynomialCal& y = *b.Find(key);
        if (x.name != y.name || x.indUnits != y.indUnits || x.depUnits != y.depUnits ||
            x.dateTime != y.dateTime || x.coefficients.size() != y.coefficients.size())
            return false;
        for (int i = 0; i < x.coefficients.size(); ++i) {
            if (!SameBits(x.coefficients[i], y.coefficients[i]))
                return false;
        }
    }
    return true;
}

// The block as a sensor's memory holds it: loaded, stored again, and the stored block loaded.
void ReadBlock(FuzzInput& input)
{
    QByteArray bytes = input.Bytes(SensorCalBlock::Size);
    bytes.append(QByteArray(SensorCalBlock::Size - bytes.size(), '\0'));
    const auto* block = reinterpret_cast<const quint8*>(bytes.constData());
    PolynomialCalSet first;
    std::array<double, 4> points{};
    if (!SensorCalBlock::Load(block, first, points))
        return;
    std::array<quint8, SensorCalBlock::Size> stored{};
    SensorCalBlock::Store(first, points, stored.data());
    PolynomialCalSet second;
    std::array<double, 4> again{};
    FUZZ_CHECK(SensorCalBlock::Load(stored.data(), second, again));
    FUZZ_CHECK(SameSlots(first, second));
    for (std::size_t i = 0; i < points.size(); ++i)
        FUZZ_CHECK(SameBits(points[i], again[i]));
}

// An interface whose sensor-data reads answer from the input; it checks the size of each
// transfer against what the sensor's commands may send.
class AnsweringInterface : public VarnicInterface {
public:
    explicit AnsweringInterface(FuzzInput& input) : m_input(input) {}

    bool WriteSensorData(int, int size, const quint8* buffer) override
    {
        // A command's data is the largest thing the sensor is sent in one write.
        FUZZ_CHECK(size >= 0 && size <= OdoProtocol::MaxCommandData);
        FUZZ_CHECK(size == 0 || buffer);
        written += size;
        return (m_input.Byte() & 7) != 0;
    }
    bool ReadSensorData(int, int size, quint8* buffer) override
    {
        FUZZ_CHECK(size > 0 && size <= OdoProtocol::MaxCommandData);
        if ((m_input.Byte() & 7) == 0)
            return false;
        const QByteArray answer = m_input.Bytes(std::size_t(size));
        std::memcpy(buffer, answer.constData(), std::size_t(answer.size()));
        return true;
    }

    int written = 0;

private:
    FuzzInput& m_input;
};

struct OdoSensor {
    explicit OdoSensor(FuzzInput& input) : interface(input), channel(&interface)
    {
        sensor.SetId(236);
        sensor.SetInterface(&interface);
        sensor.AddChannel(&channel);
    }
    AnsweringInterface interface;
    VarnicInterfaceChannel channel;
    VarnicSensor sensor;
};

void WriteCapRecord(FuzzInput& input)
{
    const QByteArray text = input.ShortBytes();
    OdoSensor odo(input);
    int status = 99;
    const bool sent = odo.sensor.WriteCapCoefficients(text, status);
    FUZZ_CHECK(sent == (status == 0));
    FUZZ_CHECK(status <= 0 && status >= -6);
    // The command byte and one record at most.
    FUZZ_CHECK(odo.interface.written <= 1 + OdoProtocol::CapRecordSize);
}

void ExchangeCommand(FuzzInput& input)
{
    const quint16 code = input.U16();
    const int length = int(input.Below(40));
    const bool reads = input.Flag();
    OdoSensor odo(input);
    // Exactly as many bytes as the caller says it holds, so a copy past them is caught.
    std::vector<quint8> buffer(static_cast<std::size_t>(length));
    int copied = -1;
    const bool ok = odo.sensor.ExecuteODOWriteCmd(code, buffer.empty() ? nullptr : buffer.data(),
                                                  length, reads ? &copied : nullptr);
    if (ok && reads && length > 0)
        FUZZ_CHECK(copied >= 0 && copied <= length);
    FUZZ_CHECK(odo.interface.written <= 4 + OdoProtocol::MaxCommandData);
}

QByteArray SavedText(const PolynomialCalSet& set)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Measurement"));
    document.appendChild(element);
    set.Save(element);
    return XmlText(document, 1);
}

// A measurement element from a document: what a load keeps saves the same after another load.
void LoadElement(FuzzInput& input)
{
    QDomDocument document;
    if (!FuzzSupport::ReadInputXml(input.Rest(), document))
        return;
    PolynomialCalSet first;
    first.Load(document.documentElement());
    QDomDocument saved;
    QDomElement element = saved.createElement(QStringLiteral("Measurement"));
    saved.appendChild(element);
    first.Save(element);
    PolynomialCalSet second;
    second.Load(element);
    FUZZ_CHECK(SavedText(second) == XmlText(saved, 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce(SetUp);
    FuzzInput input(data, size);
    switch (input.Byte() % 4) {
    case 0:
        ReadBlock(input);
        break;
    case 1:
        WriteCapRecord(input);
        break;
    case 2:
        ExchangeCommand(input);
        break;
    default:
        LoadElement(input);
        break;
    }
    return 0;
}

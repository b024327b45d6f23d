// The root finds a Brevo or a Corvi on a serial port of the USB-to-serial adapter through the
// drivers' own detection, and hands the port to a new interface of the kind.
#include "backends/brevo_interface.h"
#include "backends/corvi_interface.h"
#include "tests/backends/legacy_rig.h"
#include "tests/support/log_capture.h"
#include "transports/usb_driver.h"

#include <vector>

namespace LegacyDetectionTests {

constexpr int kLegacyAdapterProduct = 256;

class LegacyAdapterUsb : public UsbDriver {
public:
    int VendorId() const override { return VarnicVendorId; }
    int ProductId() const override { return kLegacyAdapterProduct; }
    QString DeviceName() const override { return QStringLiteral("USB:adapter"); }
};

// Ports of the adapter whose peer the test chooses.
class LegacyPorts : public IUsbSerialPorts {
public:
    ISerialPort* Open(UsbDriver* device) override
    {
        auto* port = new LegacyRig::Port;
        port->peer = peer;
        bound.append({port, device});
        return port;
    }
    bool IsBoundTo(ISerialPort* port, UsbDriver* device) override
    {
        return bound.contains({port, device});
    }
    void Destroy(ISerialPort* port) override
    {
        for (int i = bound.size() - 1; i >= 0; --i) {
            if (bound[i].first == port)
                bound.removeAt(i);
        }
        delete port;
    }

    std::function<void(LegacyRig::Port&, const QByteArray&)> peer;
    QList<QPair<ISerialPort*, UsbDriver*>> bound;
};

void AnswerAsBrevo(LegacyRig::Port& port, const QByteArray& written)
{
    if (written == QByteArray(1, '\x01')) {
        QByteArray reply(36, ' ');
        reply.replace(16, 5, "Brevo");
        reply[32] = 'D';
        port.rx.append(reply);
    }
}

void AnswerAsCorviInRam(LegacyRig::Port& port, const QByteArray& written)
{
    if (written == QByteArray(1, '\x01'))
        port.rx.append(QByteArray("Corvii  1.00RAM"));
}

class LegacyDetectionTest : public LegacyRig::Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ZHardwareServices installed;
        installed.catalog = catalog.get();
        installed.strings = strings.get();
        installed.usbSerialPorts = &ports;
        adapterServices = std::make_unique<ZHardwareServicesScope>(installed);
    }
    void TearDown() override
    {
        VarnicHardware::DestroyInstance();
        adapterServices.reset();
        Fixture::TearDown();
    }

    LegacyPorts ports;
    LegacyAdapterUsb adapter;
    std::unique_ptr<ZHardwareServicesScope> adapterServices;
};

TEST_F(LegacyDetectionTest, TheAnsweringFamilyBecomesTheInterface)
{
    struct Case {
        const char* name;
        std::function<void(LegacyRig::Port&, const QByteArray&)> peer;
        int kind;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"Brevo", AnswerAsBrevo, BrevoInterface::Kind, "Detected Brevo on serial port"},
        {"Corvi already in RAM", AnswerAsCorviInRam, CorviInterface::Kind,
         "Detected Corvi on serial port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VarnicHardware::DestroyInstance();
        VarnicHardware::CreateInstance(true);
        ports.peer = c.peer;
        TestSupport::LogCapture log;
        Root().OnDriverAdded(&adapter);
        ASSERT_EQ(Root().SerialPorts().size(), size_t(1));
        ISerialPort* port = Root().SerialPorts().front();
        Root().DetectSerialInterface();
        ASSERT_EQ(Root().Interfaces().size(), 1);
        VarnicInterface* found = Root().Interfaces().first();
        EXPECT_EQ(found->GetKind(), c.kind);
        EXPECT_EQ(found->GetSerialPort(), port);
        EXPECT_TRUE(log.Has(QString::fromLatin1(c.line)));
        if (c.kind == BrevoInterface::Kind)
            EXPECT_NE(dynamic_cast<BrevoInterface*>(found), nullptr);
        else
            EXPECT_NE(dynamic_cast<CorviInterface*>(found), nullptr);
        Root().OnDriverRemoved(&adapter);
    }
}

TEST_F(LegacyDetectionTest, ASilentPortCreatesNothing)
{
    ports.peer = nullptr;
    Root().OnDriverAdded(&adapter);
    ASSERT_EQ(Root().SerialPorts().size(), size_t(1));
    Root().DetectSerialInterface();
    EXPECT_TRUE(Root().Interfaces().isEmpty());
    Root().OnDriverRemoved(&adapter);
}

} // namespace LegacyDetectionTests

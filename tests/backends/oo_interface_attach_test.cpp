// The spectrometer interface against simulated instruments, without sampling: its channel,
// attaching each family with its wavelength calibration, the calibration failures, the
// settings that reach the instrument, the keep-alive of the wireless transports, and the
// calibration file kept with a document.
#include "backends/spectrometer_calibration.h"
#include "foundation/settings.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/root/interface_factory.h"
#include "tests/support/log_capture.h"
#include "tests/support/spectrometer/spectrometer_rig.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <limits>

using namespace SpectrometerTest;
using TestSupport::LogCapture;

namespace {

// A USB device of the spectrometer makers that is no known model; counts what is asked of it.
class UnknownDriver : public UsbDriver {
public:
    int VendorId() const override { return 0x2457; }
    int ProductId() const override { return 0x1099; }
    bool VendorRequestIn(quint8, quint16, quint16, void*, int, int*) override
    {
        ++calls;
        return false;
    }
    bool VendorRequestOut(quint8, quint16, quint16, const void*, int) override
    {
        ++calls;
        return false;
    }
    bool BulkRead(quint8, void*, int, int*) override
    {
        ++calls;
        return false;
    }
    bool BulkWrite(quint8, const void*, int, int*) override
    {
        ++calls;
        return false;
    }
    int calls = 0;
};

class SpectrometerAttachTest : public SpectrometerFixture {
protected:
    // Attaches the maker's instrument and takes dark and reference.
    void AttachCalibrated()
    {
        Plug(Model::Varnic);
        Create(KindVarnic);
        ASSERT_TRUE(spectrometer->SetDriver(driver));
        Calibrate();
    }

    // The interface's element of a document.
    QDomElement SavedElement()
    {
        QDomElement element = document.createElement(QStringLiteral("Interface"));
        document.appendChild(element);
        spectrometer->Save(element);
        return element;
    }

    QDomDocument document;
};

} // namespace

TEST_F(SpectrometerAttachTest, EachKindIsRegisteredWithOneSpectrometerChannel)
{
    ZInterfaceFactoryScope scope;
    RegisterSpectrometerInterfaces();
    for (int kind : {KindOceanOptics, KindVarnic, KindBrolight}) {
        std::unique_ptr<VarnicInterface> created(ZInterfaceFactory::Instance().Create(kind, 0));
        auto* interface = dynamic_cast<OOInterface*>(created.get());
        ASSERT_NE(interface, nullptr) << kind;
        EXPECT_EQ(interface->GetKind(), kind);
        EXPECT_FALSE(interface->IsConnected());
        EXPECT_EQ(interface->GetSpectrometerSettings(),
                  static_cast<Kestrom::ISpectrometerSettings*>(interface));
        ASSERT_EQ(interface->Channels().size(), 1);
        VarnicInterfaceChannel* channel = interface->Channels().first();
        EXPECT_EQ(channel->GetId(), 0);
        EXPECT_EQ(channel->GetType(), VarnicInterfaceChannel::TypeQJAnalog);
        EXPECT_FALSE(channel->HasPlugDetection());
        EXPECT_EQ(channel->GetDisplayName(), QStringLiteral("Spectrometer"));
        EXPECT_EQ(channel->GetSensor(), nullptr);
    }
    EXPECT_FALSE(ZInterfaceFactory::Instance().HasKind(21));
}

TEST_F(SpectrometerAttachTest, MakersInstrumentAttachesWithItsCalibrationAndWindow)
{
    Plug(Model::Varnic);
    Create(KindVarnic);
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    EXPECT_TRUE(spectrometer->IsConnected());
    EXPECT_EQ(spectrometer->GetDriver(), driver);
    EXPECT_EQ(spectrometer->SerialNumber(), sim->SerialNumber());

    const std::vector<double> expected = sim->Wavelengths();
    const std::vector<double> wavelengths = spectrometer->Wavelengths();
    ASSERT_EQ(wavelengths.size(), 3694u);
    for (std::size_t i = 0; i < wavelengths.size(); i += 97)
        EXPECT_NEAR(wavelengths[i], expected[i], 1e-9) << i;

    // From the last pixel below 380 nm to the first above 950 nm.
    int first = 0;
    int last = 0;
    spectrometer->PixelWindow(first, last);
    ASSERT_GT(first, 0);
    ASSERT_LT(last, 3693);
    EXPECT_LT(wavelengths[std::size_t(first)], 380.0);
    EXPECT_GE(wavelengths[std::size_t(first + 1)], 380.0);
    EXPECT_GT(wavelengths[std::size_t(last)], 950.0);
    EXPECT_LE(wavelengths[std::size_t(last - 1)], 950.0);

    // The stored settings reach the instrument: integration time and every output off.
    EXPECT_EQ(sim->IntegrationTimeUs(), OOInterface::DefaultIntegrationUs);
    EXPECT_EQ(sim->RequestCount(3), 8);
    // The default analysis wavelength of 500 nm finds its pixel once calibrated.
    const int pixel = spectrometer->AnalysisPixel();
    EXPECT_NEAR(wavelengths[std::size_t(pixel)], 500.0, 0.1);
}

TEST_F(SpectrometerAttachTest, OtherFamiliesTakeTheirCoefficientsFromTexts)
{
    const std::pair<Model, int> cases[] = {
        {Model::USB4000, KindOceanOptics},
        {Model::USB650, KindOceanOptics},
        {Model::Brolight, KindBrolight},
    };
    for (const auto& [model, kind] : cases) {
        SCOPED_TRACE(Platform::SimulatedSpectrometer::NameOf(model).toStdString());
        Plug(model);
        Create(kind);
        ASSERT_TRUE(spectrometer->SetDriver(driver));
        const std::vector<double> expected = sim->Wavelengths();
        const std::vector<double> wavelengths = spectrometer->Wavelengths();
        ASSERT_EQ(wavelengths.size(), expected.size());
        for (std::size_t i = 0; i < wavelengths.size(); i += 101)
            EXPECT_NEAR(wavelengths[i], expected[i], 1e-6) << i;
        int first = -1;
        int last = -1;
        spectrometer->PixelWindow(first, last);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, int(expected.size()) - 1);
        EXPECT_EQ(spectrometer->SerialNumber(), sim->SerialNumber());
    }
}

TEST_F(SpectrometerAttachTest, BadCoefficientBlockIsLoggedAndRefusesTheDriver)
{
    Plug(Model::Varnic);
    sim->SetBadCalibrationSignature(true);
    Create(KindVarnic);
    LogCapture log;
    EXPECT_FALSE(spectrometer->SetDriver(driver));
    EXPECT_TRUE(log.Has(QStringLiteral("Invalid calibration coefficient data: sig=ca1da4b, "
                                       "type=3, cnt=4")))
        << log.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(spectrometer->IsConnected());
    EXPECT_EQ(spectrometer->GetDriver(), nullptr);
}

TEST_F(SpectrometerAttachTest, UnreadableCoefficientBlockLogsWhatCame)
{
    Plug(Model::Varnic);
    Create(KindVarnic);
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    const std::pair<int, const char*> cases[] = {
        {100, "actual=100"},
        {-1, "actual=0"},
    };
    for (const auto& [shortened, text] : cases) {
        if (shortened >= 0)
            sim->ShortenNextAnswer(shortened);
        else
            sim->FailNextRequest();
        LogCapture log;
        EXPECT_FALSE(spectrometer->ReadWavelengthCalibration()) << text;
        EXPECT_TRUE(log.Has(
            QStringLiteral("Failed to read back pixel-to-wavelength calibration coefficients: ") +
            QLatin1String(text)))
            << log.Texts().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(SpectrometerAttachTest, AProductOfNoModelIsRefusedAndLeavesNothingAttached)
{
    UnknownDriver unknown;
    Create(KindOceanOptics);
    EXPECT_FALSE(spectrometer->SetDriver(&unknown));
    EXPECT_FALSE(spectrometer->IsConnected());
    EXPECT_EQ(spectrometer->GetDriver(), nullptr);
    EXPECT_EQ(unknown.calls, 0);
    EXPECT_TRUE(spectrometer->SetDriver(nullptr));
}

TEST_F(SpectrometerAttachTest, AnInstrumentSilentFromTheStartIsRefusedWithinItsTimeOut)
{
    Plug(Model::USB4000);
    Create(KindOceanOptics);
    // The status command is taken and never answered.
    sim->SilenceNextRequest();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(spectrometer->SetDriver(driver));
    EXPECT_LT(timer.elapsed(), 5000) << "the answer is awaited 1050 ms";
    EXPECT_FALSE(spectrometer->IsConnected());

    // The instrument answers again: the next hand-over brings it up.
    EXPECT_TRUE(spectrometer->SetDriver(driver));
    EXPECT_TRUE(spectrometer->IsConnected());
}

TEST_F(SpectrometerAttachTest, OutputsAndDeviceSettingsReachTheInstrument)
{
    Plug(Model::Varnic);
    Create(KindVarnic);
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    const int switched = sim->RequestCount(3);

    EXPECT_TRUE(spectrometer->SetOutput(1, true));
    EXPECT_TRUE(sim->Output(1));
    EXPECT_TRUE(spectrometer->SetOutput(1, true));
    EXPECT_EQ(sim->RequestCount(3), switched + 1) << "an unchanged output is not sent again";
    EXPECT_TRUE(spectrometer->GetOutput(1));
    EXPECT_TRUE(spectrometer->SetOutput(1, false));
    EXPECT_FALSE(sim->Output(1));
    EXPECT_EQ(sim->RequestCount(3), switched + 2);

    EXPECT_FALSE(spectrometer->GetOutput(8));
    EXPECT_FALSE(spectrometer->GetOutput(-1));
    EXPECT_FALSE(spectrometer->SetOutput(8, true));

    EXPECT_TRUE(spectrometer->SetOutputLevel(2, 77));
    EXPECT_EQ(sim->OutputLevel(2), 77);
    EXPECT_EQ(spectrometer->GetDeviceSetting1(), 1);
    EXPECT_EQ(spectrometer->GetDeviceSetting2(), 0);
    EXPECT_TRUE(spectrometer->SetDeviceSetting1(5));
    EXPECT_TRUE(spectrometer->SetDeviceSetting2(9));
    EXPECT_EQ(sim->Setting(32), 5);
    EXPECT_EQ(sim->Setting(33), 9);
    EXPECT_EQ(spectrometer->GetDeviceSetting1(), 5);
    EXPECT_EQ(spectrometer->GetDeviceSetting2(), 9);

    EXPECT_TRUE(spectrometer->SetAuxiliaryFlag(true));
    EXPECT_TRUE(spectrometer->GetAuxiliaryFlag());
    EXPECT_TRUE(spectrometer->SetWavelengthOffset(-0.75));
    EXPECT_EQ(spectrometer->GetWavelengthOffset(), -0.75);
    EXPECT_TRUE(spectrometer->SetBoxcarWidth(3));
    EXPECT_EQ(spectrometer->GetBoxcarWidth(), 3);
    EXPECT_TRUE(spectrometer->SetScansToAverage(30));
    EXPECT_EQ(spectrometer->GetScansToAverage(), 25);
    EXPECT_TRUE(spectrometer->SetColorTemperature(3100.7));
    EXPECT_EQ(spectrometer->GetColorTemperature(), 3100.0);
    EXPECT_TRUE(spectrometer->SetSavitzkyGolaySpan(0));
    EXPECT_FALSE(spectrometer->SetSavitzkyGolaySpan(4));
    EXPECT_EQ(spectrometer->GetSavitzkyGolaySpan(), 4);
    EXPECT_TRUE(spectrometer->SetSavitzkyGolaySpan(7));
    EXPECT_FALSE(spectrometer->SetAnalysisWavelength(300.0));
    EXPECT_EQ(spectrometer->GetAnalysisWavelength(), 300.0);
    EXPECT_TRUE(spectrometer->SetAnalysisWavelength(600.0));
    EXPECT_TRUE(spectrometer->SetBandwidth(10.0));
    EXPECT_EQ(spectrometer->GetBandwidth(), 10.0);
    EXPECT_GT(spectrometer->HalfBand(), 0);
}

TEST_F(SpectrometerAttachTest, StoredOutputsAndIntegrationTimeAreSentToTheNextInstrument)
{
    Plug(Model::Varnic);
    Create(KindVarnic);
    EXPECT_TRUE(spectrometer->SetOutput(2, true));
    EXPECT_TRUE(spectrometer->SetIntegrationTime(120000));
    EXPECT_EQ(spectrometer->GetIntegrationTime(), 120000);
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    EXPECT_TRUE(sim->Output(2));
    EXPECT_FALSE(sim->Output(0));
    EXPECT_EQ(sim->IntegrationTimeUs(), 120000);
    EXPECT_TRUE(spectrometer->SetIntegrationTimeNow(30000));
    EXPECT_EQ(sim->IntegrationTimeUs(), 30000);
    EXPECT_EQ(spectrometer->GetIntegrationTime(), 30000);
}

// A read waits for the integration time under the lock the GUI thread's setters take: a time
// the loop cannot pace (a stored 2147483647 us would wait 35 minutes) never reaches it, nor do
// values the pipeline could not hold.
TEST_F(SpectrometerAttachTest, SettingsItCannotPaceOrHoldAreRefusedAndTheLastKept)
{
    Plug(Model::Varnic);
    Create(KindVarnic);
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    ASSERT_TRUE(spectrometer->SetIntegrationTimeNow(30000));
    const int refusedTimes[] = {std::numeric_limits<int>::max(), OOInterface::LongestIntegrationUs + 1,
                                0, -5000, std::numeric_limits<int>::min()};
    for (int microseconds : refusedTimes) {
        SCOPED_TRACE(microseconds);
        EXPECT_FALSE(spectrometer->SetIntegrationTime(microseconds));
        EXPECT_FALSE(spectrometer->SetIntegrationTimeNow(microseconds));
        EXPECT_EQ(spectrometer->GetIntegrationTime(), 30000);
        EXPECT_EQ(sim->IntegrationTimeUs(), 30000);
    }
    EXPECT_TRUE(spectrometer->SetIntegrationTimeNow(OOInterface::LongestIntegrationUs));
    EXPECT_EQ(sim->IntegrationTimeUs(), OOInterface::LongestIntegrationUs);

    ASSERT_TRUE(spectrometer->SetBandwidth(2.0));
    for (double nanometres : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(spectrometer->SetBandwidth(nanometres));
        EXPECT_EQ(spectrometer->GetBandwidth(), 2.0);
    }
    ASSERT_TRUE(spectrometer->SetSavitzkyGolaySpan(7));
    EXPECT_FALSE(spectrometer->SetSavitzkyGolaySpan(std::numeric_limits<int>::max()));
    EXPECT_EQ(spectrometer->GetSavitzkyGolaySpan(), 7);
    for (double kelvin : {std::nan(""), 1e300, -5.0}) {
        EXPECT_FALSE(spectrometer->SetColorTemperature(kelvin));
        EXPECT_EQ(spectrometer->GetColorTemperature(), double(ZSpectrumPipeline::DefaultColorTemperature));
    }
}

TEST_F(SpectrometerAttachTest, KeepAliveOnlyOnTheWirelessTransportsAtMostEveryTwoSeconds)
{
    ManualStopwatch clock(10000.0);
    Platform::SimulatedSpectrometer::Options wireless;
    wireless.wireless = true;
    struct Case {
        bool wireless;
        double advanceMs;
        int requests;
    };
    // Request 5 carries the information slots; each row advances the clock, then polls.
    const Case wirelessCases[] = {
        {true, 0, 1}, {true, 1000, 0}, {true, 1000, 0}, {true, 1, 1}, {true, 2500, 1}};
    Plug(Model::Varnic, wireless);
    Create(KindVarnic);
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    for (const Case& c : wirelessCases) {
        clock.Advance(c.advanceMs);
        const int before = sim->RequestCount(5);
        spectrometer->PollForConnections();
        EXPECT_EQ(sim->RequestCount(5) - before, c.requests) << c.advanceMs;
    }

    Plug(Model::Varnic);
    Create(KindVarnic);
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    for (int i = 0; i < 3; ++i) {
        clock.Advance(2500);
        const int before = sim->RequestCount(5);
        spectrometer->PollForConnections();
        EXPECT_EQ(sim->RequestCount(5), before) << "wired";
    }
}

TEST_F(SpectrometerAttachTest, ReattachingKeepsCalibrationOnlyForTheSameInstrument)
{
    AttachCalibrated();
    ASSERT_TRUE(spectrometer->HasDark());
    ASSERT_TRUE(spectrometer->HasReference());

    ASSERT_TRUE(spectrometer->SetDriver(nullptr));
    EXPECT_FALSE(spectrometer->IsConnected());
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    EXPECT_TRUE(spectrometer->HasDark()) << "same serial number";
    EXPECT_TRUE(spectrometer->HasReference());

    ASSERT_TRUE(spectrometer->SetDriver(nullptr));
    sim->SetSerialNumber(QStringLiteral("SV1A9999"));
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    EXPECT_FALSE(spectrometer->HasDark()) << "another instrument";
    EXPECT_FALSE(spectrometer->HasReference());
    EXPECT_EQ(spectrometer->SerialNumber(), QStringLiteral("SV1A9999"));
}

TEST_F(SpectrometerAttachTest, SaveWritesTheCalibrationFileAndNamesIt)
{
    AttachCalibrated();
    const QDomElement element = SavedElement();
    EXPECT_EQ(element.attribute(QStringLiteral("SerialNumber")), sim->SerialNumber());
    const QString name = element.firstChildElement(QStringLiteral("SpectrometerCal"))
                             .attribute(QStringLiteral("FileName"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^data/SpecCal_[0-9a-f]{16}_[0-9]+\\.tmp$"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    EXPECT_EQ(spectrometer->CalibrationFileName(), name);

    const QByteArray bytes = folder.Read(name);
    const int n = 3694;
    ASSERT_EQ(bytes.size(), 8 + 24 * n);
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("27c39a466e0e0000"));
    EXPECT_EQ(bytes, SpectrometerCalibration::EncodeFile(spectrometer->ReferenceSpectrum(),
                                                         spectrometer->DarkSpectrum(),
                                                         spectrometer->Wavelengths()));

    // A second save keeps the name and replaces the content.
    ASSERT_TRUE(spectrometer->ClearCalibration());
    ASSERT_TRUE(spectrometer->TakeReference());
    ASSERT_TRUE(spectrometer->TakeDark());
    QDomElement again = document.createElement(QStringLiteral("Interface"));
    spectrometer->Save(again);
    EXPECT_EQ(again.firstChildElement(QStringLiteral("SpectrometerCal"))
                  .attribute(QStringLiteral("FileName")),
              name);
    EXPECT_EQ(folder.Read(name), SpectrometerCalibration::EncodeFile(
                                     spectrometer->ReferenceSpectrum(),
                                     spectrometer->DarkSpectrum(), spectrometer->Wavelengths()));
}

TEST_F(SpectrometerAttachTest, SaveWithoutAReferenceNamesNoFile)
{
    Plug(Model::Varnic);
    Create(KindVarnic);
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    ASSERT_TRUE(spectrometer->TakeDark());
    const QDomElement element = SavedElement();
    EXPECT_TRUE(element.firstChildElement(QStringLiteral("SpectrometerCal")).isNull());
    EXPECT_EQ(element.attribute(QStringLiteral("SerialNumber")), sim->SerialNumber());
    EXPECT_TRUE(QDir(folder.FilePath(QStringLiteral("data"))).entryList(QDir::Files).isEmpty());
}

TEST_F(SpectrometerAttachTest, SaveThatCannotWriteTheFileNamesNoFile)
{
    AttachCalibrated();
    // A file where the data folder should be.
    ASSERT_TRUE(folder.Write(QStringLiteral("data"), QByteArray("not a folder")));
    const QDomElement element = SavedElement();
    EXPECT_TRUE(element.firstChildElement(QStringLiteral("SpectrometerCal")).isNull());
}

TEST_F(SpectrometerAttachTest, LoadTakesDarkAndReferenceBackForTheSameInstrument)
{
    AttachCalibrated();
    const std::vector<double> dark = spectrometer->DarkSpectrum();
    const std::vector<double> reference = spectrometer->ReferenceSpectrum();
    const QDomElement element = SavedElement();

    Create(KindVarnic);
    spectrometer->Load(element);
    EXPECT_EQ(spectrometer->DarkSpectrum(), dark);
    EXPECT_EQ(spectrometer->ReferenceSpectrum(), reference);
    EXPECT_EQ(spectrometer->SerialNumber(), sim->SerialNumber());
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    EXPECT_EQ(spectrometer->DarkSpectrum(), dark);

    // A document saved where the separator is a backslash names the same file.
    QDomElement windows = element.cloneNode(true).toElement();
    QDomElement calibration = windows.firstChildElement(QStringLiteral("SpectrometerCal"));
    calibration.setAttribute(QStringLiteral("FileName"),
                             calibration.attribute(QStringLiteral("FileName"))
                                 .replace(QLatin1Char('/'), QLatin1Char('\\')));
    Create(KindVarnic);
    spectrometer->Load(windows);
    EXPECT_EQ(spectrometer->DarkSpectrum(), dark);
    EXPECT_EQ(spectrometer->CalibrationFileName(),
              calibration.attribute(QStringLiteral("FileName"))
                  .replace(QLatin1Char('\\'), QLatin1Char('/')));

    Create(KindVarnic);
    spectrometer->Load(element);
    sim->SetSerialNumber(QStringLiteral("SV1A0001"));
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    EXPECT_FALSE(spectrometer->HasDark());
    EXPECT_FALSE(spectrometer->HasReference());
}

TEST_F(SpectrometerAttachTest, ADocumentSavedAgainWithoutTheInstrumentKeepsItsCalibration)
{
    AttachCalibrated();
    const std::vector<double> dark = spectrometer->DarkSpectrum();
    const QDomElement element = SavedElement();
    const QString name = element.firstChildElement(QStringLiteral("SpectrometerCal"))
                             .attribute(QStringLiteral("FileName"));
    const QByteArray bytes = folder.Read(name);

    // Opened where no instrument is attached, then saved again.
    Create(KindVarnic);
    spectrometer->Load(element);
    QDomElement again = document.createElement(QStringLiteral("Interface"));
    spectrometer->Save(again);
    EXPECT_EQ(again.firstChildElement(QStringLiteral("SpectrometerCal"))
                  .attribute(QStringLiteral("FileName")),
              name);
    EXPECT_EQ(folder.Read(name), bytes) << "the file is left as it was";

    // Spectra that differ from the file's are not named as its content.
    ASSERT_TRUE(folder.Write(
        name, SpectrometerCalibration::EncodeFile(std::vector<double>(dark.size(), 1.0), dark,
                                                  std::vector<double>(dark.size(), 500.0))));
    QDomElement changed = document.createElement(QStringLiteral("Interface"));
    spectrometer->Save(changed);
    EXPECT_TRUE(changed.firstChildElement(QStringLiteral("SpectrometerCal")).isNull());
}

TEST_F(SpectrometerAttachTest, LoadLeavesTheSpectraWhenTheFileIsUnusable)
{
    AttachCalibrated();
    const std::vector<double> dark = spectrometer->DarkSpectrum();
    const QDomElement element = SavedElement();
    const QString name = element.firstChildElement(QStringLiteral("SpectrometerCal"))
                             .attribute(QStringLiteral("FileName"));
    const QByteArray whole = folder.Read(name);
    QByteArray otherMagic = whole;
    otherMagic[3] = 0;
    QByteArray tooFew = whole;
    tooFew[4] = char(0xE8);
    tooFew[5] = char(0x03);
    for (const QByteArray& bytes : {otherMagic, tooFew, whole.left(24 * 3694)}) {
        ASSERT_TRUE(folder.Write(name, bytes));
        spectrometer->Load(element);
        EXPECT_EQ(spectrometer->DarkSpectrum(), dark);
    }
    QFile::remove(folder.FilePath(name));
    Create(KindVarnic);
    spectrometer->Load(element);
    EXPECT_FALSE(spectrometer->HasDark());
    EXPECT_EQ(spectrometer->CalibrationFileName(), name);
}

TEST_F(SpectrometerAttachTest, LoadRefusesCalibrationFilesOutsideTheDataFolder)
{
    AttachCalibrated();
    const QDomElement saved = SavedElement();
    const QString name = saved.firstChildElement(QStringLiteral("SpectrometerCal"))
                             .attribute(QStringLiteral("FileName"));
    const QByteArray valid = folder.Read(name);
    // The same valid content lies where a crafted document points.
    ASSERT_TRUE(folder.Write(QStringLiteral("outside.tmp"), valid));
    ASSERT_TRUE(folder.Write(QStringLiteral("data/sub/nested.tmp"), valid));
    const QString absolute = folder.FilePath(QStringLiteral("outside.tmp"));
    ASSERT_TRUE(QFile::link(absolute, folder.FilePath(QStringLiteral("data/link.tmp"))));
    const QString crafted[] = {
        QStringLiteral("outside.tmp"),           QStringLiteral("data/../outside.tmp"),
        QStringLiteral("data\\..\\outside.tmp"), QStringLiteral("data/sub/nested.tmp"),
        QStringLiteral("data/link.tmp"),         absolute,
    };
    for (const QString& stored : crafted) {
        SCOPED_TRACE(stored.toStdString());
        QDomDocument crafty;
        QDomElement element = crafty.createElement(QStringLiteral("Interface"));
        QDomElement child = crafty.createElement(QStringLiteral("SpectrometerCal"));
        child.setAttribute(QStringLiteral("FileName"), stored);
        element.appendChild(child);

        Create(KindVarnic);
        LogCapture log;
        spectrometer->Load(element);
        EXPECT_FALSE(spectrometer->HasDark());
        EXPECT_FALSE(spectrometer->HasReference());
        EXPECT_TRUE(spectrometer->CalibrationFileName().isEmpty());
        EXPECT_TRUE(log.HasFragment(stored));

        // Saving afterwards writes a new file in the data folder, never to the crafted path.
        ASSERT_TRUE(spectrometer->SetDriver(driver));
        Calibrate();
        QDomElement resaved = crafty.createElement(QStringLiteral("Interface"));
        spectrometer->Save(resaved);
        const QString written = resaved.firstChildElement(QStringLiteral("SpectrometerCal"))
                                    .attribute(QStringLiteral("FileName"));
        EXPECT_TRUE(written.startsWith(QStringLiteral("data/SpecCal_")));
        EXPECT_NE(written, name);
        EXPECT_EQ(folder.Read(QStringLiteral("outside.tmp")), valid);
        EXPECT_EQ(folder.Read(QStringLiteral("data/sub/nested.tmp")), valid);
    }
}

// Two spectrometers of a document that name one calibration file: the second keeps what it read
// in a copy of its own, so that each save of the one leaves the other's calibration whole.
TEST_F(SpectrometerAttachTest, TwoSpectrometersNamingOneCalibrationFileKeepEachTheirOwn)
{
    AttachCalibrated();
    const std::vector<double> dark = spectrometer->DarkSpectrum();
    const std::vector<double> reference = spectrometer->ReferenceSpectrum();
    const QDomElement element = SavedElement();
    const QString name = element.firstChildElement(QStringLiteral("SpectrometerCal"))
                             .attribute(QStringLiteral("FileName"));
    const QByteArray bytes = folder.Read(name);

    std::unique_ptr<OOInterface> first = std::move(spectrometer);
    Create(KindVarnic);
    spectrometer->Load(element);
    EXPECT_EQ(spectrometer->DarkSpectrum(), dark);
    EXPECT_EQ(spectrometer->ReferenceSpectrum(), reference);
    const QString second = spectrometer->CalibrationFileName();
    EXPECT_NE(second, name) << "both spectrometers write the one file";

    // The first is calibrated afresh over a brighter lamp and saved; the second, saved again
    // without its instrument, still names the calibration it read.
    ASSERT_TRUE(folder.Write(name, SpectrometerCalibration::EncodeFile(
                                       std::vector<double>(dark.size(), 1.0), dark,
                                       first->Wavelengths())));
    QDomElement again = document.createElement(QStringLiteral("Interface"));
    spectrometer->Save(again);
    EXPECT_EQ(again.firstChildElement(QStringLiteral("SpectrometerCal"))
                  .attribute(QStringLiteral("FileName")),
              second);
    EXPECT_EQ(folder.Read(second), bytes);
    first.reset();
}

// A document may bring a value file whose name has the pattern of calibration files; a
// calibration saved later writes a file of its own and leaves that one as it was.
TEST_F(SpectrometerAttachTest, ACalibrationSavedLaterPassesOverFilesThatAreThere)
{
    AttachCalibrated();
    QDomElement element = SavedElement();
    const QString taken = element.firstChildElement(QStringLiteral("SpectrometerCal"))
                              .attribute(QStringLiteral("FileName"));
    // The same spectrometer in a document saved before it was calibrated.
    element.removeChild(element.firstChildElement(QStringLiteral("SpectrometerCal")));
    // The names the next saves would make, each taken by a file of the document.
    const QRegularExpressionMatch parts =
        QRegularExpression(QStringLiteral("^(data/SpecCal_[0-9a-f]{16}_)([0-9]+)\\.tmp$"))
            .match(taken);
    ASSERT_TRUE(parts.hasMatch()) << taken.toStdString();
    QStringList brought;
    for (int next = 1; next <= 8; ++next) {
        brought << parts.captured(1) + QString::number(parts.captured(2).toInt() + next) +
                       QStringLiteral(".tmp");
        ASSERT_TRUE(folder.Write(brought.last(), "values of another part"));
    }

    Create(KindVarnic);
    spectrometer->Load(element);
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    Calibrate();
    const QString written = SavedElement()
                                .firstChildElement(QStringLiteral("SpectrometerCal"))
                                .attribute(QStringLiteral("FileName"));
    ASSERT_TRUE(written.startsWith(parts.captured(1))) << written.toStdString();
    EXPECT_FALSE(brought.contains(written)) << written.toStdString();
    EXPECT_NE(written, taken);
    for (const QString& file : brought)
        EXPECT_EQ(folder.Read(file), QByteArray("values of another part")) << file.toStdString();
}

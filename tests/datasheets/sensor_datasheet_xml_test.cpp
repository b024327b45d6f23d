// The datasheet model and its XML form: sensor and measurement attributes, rates, icons,
// versions, calculation types, texts from the datasheet strings, and the model's queries.
#include "datasheets/sensor_datasheet.h"
#include "tests/datasheets/catalog_fixture.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>

#include <gtest/gtest.h>

using TestSupport::CatalogFixture;

namespace {

const QByteArray kThermometerStrings = "[SensorStrings]\nThermo=Thermometer\n"
                            "[MeasurementStrings]\nTemp=Temperature\nPort=Port %1\nP=P%1 short\n"
                            "[GenericMeasurementStrings]\nTemp=Temperature (generic)\n"
                            "Port=Generic %1\n"
                            "[UnitStrings]\nDegC=\xC2\xB0"
                            "C\n";

class DatasheetXmlForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture.WriteStrings(QStringLiteral("enu"), kThermometerStrings);
        fixture.strings.Reload(QStringLiteral("enu"));
    }

    // Parses one element from text.
    QDomElement Element(const QString& xml)
    {
        document = QDomDocument();
        EXPECT_TRUE(document.setContent(xml));
        return document.documentElement();
    }

    bool Load(SensorDatasheet& datasheet, const QString& xml)
    {
        return datasheet.LoadXml(Element(xml), fixture.strings);
    }

    QDomElement Save(const SensorDatasheet& datasheet)
    {
        output = QDomDocument();
        QDomElement sensor = output.createElement(QStringLiteral("Sensor"));
        output.appendChild(sensor);
        EXPECT_TRUE(datasheet.SaveXml(sensor));
        return sensor;
    }

    CatalogFixture fixture;
    QDomDocument document;
    QDomDocument output;
};

} // namespace

TEST_F(DatasheetXmlForm, NewObjectsStartEmpty)
{
    SensorDatasheet datasheet;
    EXPECT_TRUE(datasheet.fixedPointParams);
    EXPECT_EQ(datasheet.id, 0);
    EXPECT_TRUE(datasheet.measurements.empty());
    DatasheetMeasurement& m = datasheet.AddMeasurement();
    EXPECT_EQ(m.owner, &datasheet);
    EXPECT_EQ(m.calc.measurement, &m);
    for (const QString* text : {&m.name, &m.units, &m.shortName, &m.localizedName,
                                &m.localizedUnits, &m.localizedShortName})
        EXPECT_EQ(*text, "@");
    EXPECT_EQ(m.calc.type, CalcDirect);
    EXPECT_EQ(m.calc.dataSize, 0);
}

TEST_F(DatasheetXmlForm, SensorAttributesAreWritten)
{
    SensorDatasheet datasheet;
    datasheet.id = 1234;
    datasheet.maxDatasheetSize = 800;
    datasheet.sensorClass = 3;
    datasheet.version = {'1', '.', '0', '5'};
    datasheet.model = "TMP-BTA";
    datasheet.name = "Thermometer";
    datasheet.latency = 4000000000u;
    datasheet.warmup = 250;
    datasheet.icon = QByteArray::fromHex("00ff10ab");
    datasheet.minRate = kRateCodeSeconds | 2;
    datasheet.maxRate = 100;
    datasheet.defaultRate = 0;
    datasheet.AddMeasurement().id = 4;
    datasheet.supportedCommands = {{0x21, 6}};

    const QDomElement sensor = Save(datasheet);
    const QList<std::pair<QString, QString>> expected = {
        {"ID", "1234"},          {"MaxDatasheet", "800"},
        {"FloatParams", "0"},    {"Class", "3"},
        {"Version", "1.5"},      {"Model", "TMP-BTA"},
        {"Name", "Thermometer"}, {"Latency", "4000000000"},
        {"Warmup", "250"},       {"Icon", "00ff10ab" + QString(56, QLatin1Char('0'))},
        {"MinRate", "2s"},       {"MaxRate", "100Hz"},
        {"DefaultRate", "0Hz"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(sensor.attribute(name), value) << name.toStdString();
    EXPECT_EQ(sensor.attributes().count(), expected.size());
    EXPECT_EQ(sensor.firstChildElement(QStringLiteral("Measurement")).attribute("ID"), "4");
    const QDomElement command = sensor.firstChildElement(QStringLiteral("SupportedCmd"));
    EXPECT_EQ(command.attribute("ID"), "33");
    EXPECT_EQ(command.attribute("Size"), "6");
}

TEST_F(DatasheetXmlForm, FloatParamsFollowsTheIdBothWays)
{
    struct Case {
        int id;
        QString written;
        QString attributeOnRead;
        bool fixedPointAfterRead;
    };
    const Case cases[] = {
        {20500, "1", "0", false}, {1234, "0", "1", true},  {30999, "1", "0", false},
        {19999, "0", "1", true},  {21000, "0", "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SensorDatasheet datasheet;
        datasheet.id = static_cast<std::uint16_t>(c.id);
        EXPECT_EQ(Save(datasheet).attribute("FloatParams"), c.written);

        SensorDatasheet back;
        ASSERT_TRUE(Load(back, QStringLiteral("<Sensor ID=\"%1\" FloatParams=\"%2\"/>")
                                   .arg(c.id)
                                   .arg(c.attributeOnRead)));
        EXPECT_EQ(back.fixedPointParams, c.fixedPointAfterRead);
    }
}

TEST_F(DatasheetXmlForm, RateTexts)
{
    struct Case {
        QString text;
        std::uint32_t code;
        QString writtenBack;
    };
    const Case cases[] = {
        {"20Hz", 20, "20Hz"},
        {"2s", kRateCodeSeconds | 2, "2s"},
        {"3600s", kRateCodeSeconds | 3600, "3600s"},
        {"20", 0, "0Hz"},
        {"Hz", 0, "0Hz"},
        {"fastHz", 0, "0Hz"},
        {"", 0, "0Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SensorDatasheet datasheet;
        ASSERT_TRUE(Load(datasheet, QStringLiteral("<Sensor MinRate=\"%1\" MaxRate=\"%1\" "
                                                   "DefaultRate=\"%1\"/>")
                                        .arg(c.text)));
        EXPECT_EQ(datasheet.minRate, c.code);
        EXPECT_EQ(datasheet.maxRate, c.code);
        EXPECT_EQ(datasheet.defaultRate, c.code);
        const QDomElement sensor = Save(datasheet);
        EXPECT_EQ(sensor.attribute("MinRate"), c.writtenBack);
        EXPECT_EQ(sensor.attribute("DefaultRate"), c.writtenBack);
    }
}

TEST_F(DatasheetXmlForm, IconNeedsSixtyFourHexDigits)
{
    const QString digits = QStringLiteral("0123456789abcdefFEDCBA9876543210") +
                           QStringLiteral("00112233445566778899aabbccddeeff");
    struct Case {
        QString text;
        QByteArray icon;
    };
    const Case cases[] = {
        {digits.left(63), QByteArray()},
        {digits, QByteArray::fromHex(digits.toLatin1())},
        {digits + "77", QByteArray::fromHex(digits.toLatin1())},
        {"zz" + digits.mid(2), QByteArray(1, '\0') + QByteArray::fromHex(digits.mid(2).toLatin1())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SensorDatasheet datasheet;
        ASSERT_TRUE(Load(datasheet, QStringLiteral("<Sensor Icon=\"%1\"/>").arg(c.text)));
        EXPECT_EQ(datasheet.icon.toHex(), c.icon.toHex());
    }
}

TEST_F(DatasheetXmlForm, VersionTexts)
{
    struct Case {
        QString text;
        std::uint32_t number;
        QString writtenBack;
    };
    const Case cases[] = {
        {"2.10", 0x2000A, "2.10"},   {"1.05", 0x10005, "1.5"}, {"2.00", 0x20000, "2.0"},
        {"2.0", 0x20000, "2.0"},     {"1.5", 0x10005, "1.5"},  {"abcd", 0, "0.0"},
        {"12.345", 0xC0003, "12.3"}, {"v3.1", 0x30001, "3.1"}, {"", 0, "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SensorDatasheet datasheet;
        ASSERT_TRUE(Load(datasheet, QStringLiteral("<Sensor Version=\"%1\"/>").arg(c.text)));
        EXPECT_EQ(datasheet.VersionNumber(), c.number);
        EXPECT_EQ(SensorDatasheet::ParseVersionNumber(c.text), c.number);
        EXPECT_EQ(Save(datasheet).attribute("Version"), c.writtenBack);
    }
}

TEST_F(DatasheetXmlForm, SensorFieldsAndTextsAreRead)
{
    SensorDatasheet datasheet;
    ASSERT_TRUE(Load(datasheet, "<Sensor ID=\"1001\" MaxDatasheet=\"2048\" Class=\"4\" "
                                "Model=\"  TMP-BTA \" Tag=\"Thermo\" Latency=\"7\" Warmup=\"9\" "
                                "LanguageID=\"1031\"><SupportedCmd ID=\"1\" Size=\"2\"/>"
                                "<Measurement ID=\"3\" Type=\"Direct\"/></Sensor>"));
    EXPECT_EQ(datasheet.id, 1001);
    EXPECT_EQ(datasheet.maxDatasheetSize, 2048);
    EXPECT_EQ(datasheet.sensorClass, 4);
    EXPECT_EQ(datasheet.model, "TMP-BTA");
    EXPECT_EQ(datasheet.name, "Thermometer");
    EXPECT_EQ(datasheet.localizedName, "Thermometer");
    EXPECT_EQ(datasheet.latency, 7u);
    EXPECT_EQ(datasheet.warmup, 9u);
    EXPECT_EQ(datasheet.languageId, 1031);
    EXPECT_TRUE(datasheet.supportedCommands.isEmpty());
    ASSERT_EQ(datasheet.measurements.size(), 1u);
    EXPECT_EQ(datasheet.measurements[0]->owner, &datasheet);

    SensorDatasheet unknown;
    ASSERT_TRUE(Load(unknown, "<Sensor Tag=\"Nobody\"/>"));
    EXPECT_EQ(unknown.name, "?Nobody?");
    EXPECT_EQ(unknown.localizedName, "?Nobody%1?");
}

TEST_F(DatasheetXmlForm, MeasurementTextsComeFromTheStringsWithTheOrdinalFilledIn)
{
    SensorDatasheet datasheet;
    ASSERT_TRUE(Load(datasheet, "<Sensor><Measurement ID=\"1\" Type=\"Direct\" NameTag=\"Port\" "
                                "ShortNameTag=\"P\" UnitType=\"DegC\" Ordinal=\"3\"/>"
                                "<Measurement ID=\"2\" Type=\"Direct\" NameTag=\"Temp\"/>"
                                "</Sensor>"));
    const DatasheetMeasurement& port = *datasheet.measurements[0];
    EXPECT_EQ(port.name, "Port 3");
    EXPECT_EQ(port.localizedName, "Generic 3");
    EXPECT_EQ(port.shortName, "P3 short");
    EXPECT_EQ(port.localizedShortName, "P3 short");
    EXPECT_EQ(port.units, QStringLiteral("\u00B0C"));
    EXPECT_EQ(port.localizedUnits, QStringLiteral("\u00B0C"));

    const DatasheetMeasurement& temp = *datasheet.measurements[1];
    EXPECT_EQ(temp.name, "Temperature");
    EXPECT_EQ(temp.localizedName, "Temperature (generic)");
    EXPECT_EQ(temp.shortName, "");
    EXPECT_EQ(temp.units, "");
}

TEST_F(DatasheetXmlForm, MeasurementAttributesAreWrittenAndReadBack)
{
    SensorDatasheet datasheet;
    DatasheetMeasurement& m = datasheet.AddMeasurement();
    m.id = 12;
    m.name = "Force";
    m.units = "N";
    m.shortName = "F";
    m.visibleSds = true;
    m.trovixDisplay = true;
    m.offsetZero = true;
    m.accuracy = 0.1;
    m.precision = 200;
    m.display = DisplayMeter;
    m.minimum = -50.5;
    m.maximum = static_cast<double>(0.1f);
    m.typicalMin = -1e-7;
    m.typicalMax = 1e6;
    m.calc.type = CalcUserCal;
    m.calc.calFlags = {true, false, true, false};
    m.calc.inputs = {3};
    m.calc.params = {0.1, 2.5e-7, 1234567.0, -3.0};

    const QDomElement element = Save(datasheet).firstChildElement(QStringLiteral("Measurement"));
    const QList<std::pair<QString, QString>> expected = {
        {"Type", "UserCal"},
        {"CalFlags", "1,0,1,0"},
        {"Params", "0.1,2.5e-07,1.23457e+06,-3"},
        {"Inputs", "3"},
        {"ID", "12"},
        {"Name", "Force"},
        {"Units", "N"},
        {"VisibleSds", "1"},
        {"Internal", "0"},
        {"TrovixDefault", "0"},
        {"TrovixDisplay", "1"},
        {"ZeroOnRead", "0"},
        {"OffsetZero", "1"},
        {"Precision", "200"},
        {"Display", "Meter"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(element.attribute(name), value) << name.toStdString();
    EXPECT_FALSE(element.hasAttribute("ShortName"));

    DatasheetMeasurement back;
    ASSERT_TRUE(back.LoadXml(element, fixture.strings));
    EXPECT_EQ(back.id, 12);
    EXPECT_EQ(back.accuracy, 0.1);
    EXPECT_EQ(back.minimum, -50.5);
    EXPECT_EQ(back.maximum, static_cast<double>(0.1f));
    EXPECT_EQ(back.typicalMin, -1e-7);
    EXPECT_EQ(back.typicalMax, 1e6);
    EXPECT_EQ(back.precision, 200);
    EXPECT_EQ(back.display, DisplayMeter);
    EXPECT_TRUE(back.visibleSds);
    EXPECT_TRUE(back.trovixDisplay);
    EXPECT_TRUE(back.offsetZero);
    EXPECT_FALSE(back.internal);
    EXPECT_EQ(back.calc.type, CalcUserCal);
    const std::array<bool, 4> flags{true, false, true, false};
    EXPECT_EQ(back.calc.calFlags, flags);
    EXPECT_EQ(back.calc.params, QVector<double>({0.1, 2.5e-7, 1234570.0, -3.0}));
}

TEST_F(DatasheetXmlForm, DisplayKinds)
{
    struct Case {
        std::uint8_t code;
        QString text;
        std::uint8_t readBack;
    };
    const Case cases[] = {
        {0, "None", 0},  {1, "Digits", 1}, {2, "Graph", 2},
        {3, "Table", 3}, {4, "Meter", 4},  {7, "Unknown", 0},
    };
    for (const Case& c : cases) {
        SensorDatasheet datasheet;
        datasheet.AddMeasurement().display = c.code;
        const QDomElement element = Save(datasheet).firstChildElement();
        EXPECT_EQ(element.attribute("Display"), c.text);
        DatasheetMeasurement back;
        ASSERT_TRUE(back.LoadXml(element, fixture.strings));
        EXPECT_EQ(back.display, c.readBack) << c.text.toStdString();
    }
}

TEST_F(DatasheetXmlForm, CalcTypeNamesBothWays)
{
    struct Case {
        int type;
        int subtype;
        QString name;
        bool readable;
    };
    const Case cases[] = {
        {CalcDirect, 0, "Direct", true},
        {CalcRawAnalog, 0, "RawAnalog", true},
        {CalcRawDigital, 0, "RawDigital", true},
        {CalcFactoryCal, 0, "FactoryCal", true},
        {CalcUserCal, 0, "UserCal", true},
        {CalcFunction, 1, "Smooth", true},
        {CalcFunction, 2, "Rate", true},
        {CalcFunction, 3, "USoundPos", true},
        {CalcFunction, 4, "RotaryPos", true},
        {CalcFunction, 5, "Derivative", true},
        {CalcFunction, 6, "Absorbance", true},
        {CalcFunction, 7, "LinearConv", true},
        {CalcFunction, 13, "Temperature", true},
        {CalcFunction, 14, "CITemperature", true},
        {CalcFunction, 15, "Period", true},
        {CalcFunction, 9, "Unknown", false},
        {CalcMultiInput, 8, "TwoInputCombo", true},
        {CalcMultiInput, 9, "TwoInputVector", true},
        {CalcMultiInput, 10, "ThreeInputVector", true},
        {CalcPolynomial, 0, QString(), false},
        {CalcText, 0, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 100 + c.subtype);
        SensorDatasheet datasheet;
        DatasheetMeasurement& m = datasheet.AddMeasurement();
        m.calc.type = c.type;
        m.calc.subtype = c.subtype;
        m.calc.dataSize = 2;
        m.calc.text = "ignored";
        const QDomElement element = Save(datasheet).firstChildElement();
        EXPECT_EQ(element.attribute("Type"), c.name);
        EXPECT_EQ(element.hasAttribute("Type"), !c.name.isNull());
        EXPECT_FALSE(element.hasAttribute("Text"));
        if (c.type == CalcDirect) {
            EXPECT_EQ(element.attribute("DataSize"), "4");
        }
        if (c.type == CalcRawAnalog || c.type == CalcRawDigital) {
            EXPECT_EQ(element.attribute("DataSize"), "2");
        }

        DatasheetCalc back;
        EXPECT_EQ(back.LoadXml(element), c.readable);
        if (c.readable) {
            EXPECT_EQ(back.type, c.type);
            if (c.type == CalcFunction || c.type == CalcMultiInput) {
                EXPECT_EQ(back.subtype, c.subtype);
            }
        }
    }
}

TEST_F(DatasheetXmlForm, InputsAndParamsLists)
{
    QStringList twenty;
    for (int i = 1; i <= 20; ++i)
        twenty << QString::number(i);
    QStringList forty;
    for (int i = 0; i < 40; ++i)
        forty << QString::number(i * 0.5);
    struct Case {
        QString inputs;
        QString params;
        QVector<int> expectedInputs;
        int paramCount;
    };
    const Case cases[] = {
        {"5,6,,7", "1.5,,x", {5, 6, 7}, 2},
        {twenty.join(','),
         forty.join(','),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         40},
        {"2.9,-3.7", "", {2, -3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs.toStdString());
        DatasheetCalc calc;
        ASSERT_TRUE(calc.LoadXml(Element(
            QStringLiteral("<Measurement Type=\"TwoInputCombo\" Inputs=\"%1\" Params=\"%2\"/>")
                .arg(c.inputs, c.params))));
        EXPECT_EQ(calc.inputs, c.expectedInputs);
        EXPECT_EQ(calc.params.size(), c.paramCount);
    }
    DatasheetCalc calc;
    ASSERT_TRUE(calc.LoadXml(Element("<M Type=\"Rate\" Params=\"1.5,,x\"/>")));
    EXPECT_EQ(calc.params, QVector<double>({1.5, 0.0}));
}

TEST_F(DatasheetXmlForm, CalFlagsNeedExactlyFourParts)
{
    struct Case {
        QString text;
        std::array<bool, 4> flags;
    };
    const Case cases[] = {
        {"1,0,1,1", {true, false, true, true}},
        {"0,,2,0,-1", {false, true, false, true}},
        {"1,1,1", {false, false, false, false}},
        {"", {false, false, false, false}},
    };
    for (const Case& c : cases) {
        DatasheetCalc calc;
        ASSERT_TRUE(calc.LoadXml(
            Element(QStringLiteral("<M Type=\"UserCal\" CalFlags=\"%1\"/>").arg(c.text))));
        EXPECT_EQ(calc.calFlags, c.flags) << c.text.toStdString();
    }
}

TEST_F(DatasheetXmlForm, ABadCalcTypeFailsTheLoadButKeepsEarlierMeasurements)
{
    for (const QString& bad :
         {QStringLiteral(" Type=\"Bogus\""), QStringLiteral(" Type=\"\""), QString()}) {
        SensorDatasheet datasheet;
        EXPECT_FALSE(
            Load(datasheet, QStringLiteral("<Sensor><Measurement ID=\"1\" Type=\"Direct\"/>"
                                           "<Measurement ID=\"2\"%1/>"
                                           "<Measurement ID=\"3\" Type=\"Direct\"/>"
                                           "</Sensor>")
                                .arg(bad)));
        ASSERT_EQ(datasheet.measurements.size(), 1u);
        EXPECT_EQ(datasheet.measurements[0]->id, 1);
    }
}

TEST_F(DatasheetXmlForm, SaveFailsOnAnEmptyMeasurementEntry)
{
    SensorDatasheet datasheet;
    datasheet.AddMeasurement().id = 1;
    datasheet.measurements.emplace_back();
    datasheet.AddMeasurement().id = 3;
    QDomDocument document;
    QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
    EXPECT_FALSE(datasheet.SaveXml(sensor));
    EXPECT_EQ(sensor.elementsByTagName(QStringLiteral("Measurement")).count(), 1);
    EXPECT_EQ(sensor.attribute("ID"), "0");
}

TEST_F(DatasheetXmlForm, FindMeasurementElement)
{
    const QDomElement sensor = Element("<Sensor><Measurement ID=\"x\"/><Measurement ID=\"07\"/>"
                                       "<Other ID=\"8\"/><Measurement ID=\"8\" N=\"first\"/>"
                                       "<Measurement ID=\"8\" N=\"second\"/></Sensor>");
    EXPECT_EQ(DatasheetXml::FindMeasurementElement(sensor, 8).attribute("N"), "first");
    EXPECT_EQ(DatasheetXml::FindMeasurementElement(sensor, 7).attribute("ID"), "07");
    EXPECT_TRUE(DatasheetXml::FindMeasurementElement(sensor, 0).isNull());
    EXPECT_TRUE(DatasheetXml::FindMeasurementElement(sensor, 9).isNull());
}

TEST_F(DatasheetXmlForm, CalibrationQueries)
{
    const auto build = [](SensorDatasheet& d, int sensorId) {
        d.id = static_cast<std::uint16_t>(sensorId);
        struct Row {
            int id, type, subtype;
            QVector<int> inputs;
        };
        for (const Row& row : {Row{1, CalcRawAnalog, 0, {}}, Row{2, CalcFactoryCal, 0, {1}},
                               Row{3, CalcFunction, 7, {2}}, Row{4, CalcUserCal, 0, {3}},
                               Row{5, CalcFunction, 4, {4}}, Row{6, CalcUserCal, 0, {42}}}) {
            DatasheetMeasurement& m = d.AddMeasurement();
            m.id = static_cast<std::uint16_t>(row.id);
            m.calc.type = row.type;
            m.calc.subtype = row.subtype;
            m.calc.inputs = row.inputs;
            m.calc.params = {row.id * 1.0, 2.0, 3.0, 4.0, 5.0};
        }
    };
    SensorDatasheet datasheet;
    build(datasheet, 1001);
    EXPECT_FALSE(datasheet.IsCalibrationStage(1));
    EXPECT_TRUE(datasheet.IsCalibrationStage(2));
    EXPECT_TRUE(datasheet.IsCalibrationStage(3));
    EXPECT_TRUE(datasheet.IsCalibrationStage(4));
    EXPECT_FALSE(datasheet.IsCalibrationStage(5));
    EXPECT_FALSE(datasheet.IsCalibrationStage(99));
    EXPECT_EQ(datasheet.CalibrationSource(4)->id, 1);
    EXPECT_EQ(datasheet.CalibrationSource(5)->id, 5);
    EXPECT_EQ(datasheet.CalibrationSource(6)->id, 6);
    EXPECT_EQ(datasheet.CalibrationSource(99), nullptr);

    SensorDatasheet special;
    build(special, 207);
    EXPECT_FALSE(special.IsCalibrationStage(2));
    EXPECT_TRUE(special.IsCalibrationStage(3));
    EXPECT_EQ(special.CalibrationSource(4)->id, 2);

    EXPECT_EQ(datasheet.FirstFactoryCal(), &datasheet.FindMeasurement(2)->calc);
    QVector<DatasheetCalc*> calcs;
    EXPECT_EQ(datasheet.FactoryCals(calcs), 1);
    EXPECT_EQ(calcs.first(), datasheet.FirstFactoryCal());

    SensorDatasheet other;
    build(other, 1001);
    other.FindMeasurement(2)->calc.params = {9.0, 8.0, 7.0, 6.0, 5.0};
    datasheet.CopyFactoryCals(other);
    EXPECT_EQ(datasheet.FindMeasurement(2)->calc.params, QVector<double>({9, 8, 7, 6, 5}));
    EXPECT_EQ(datasheet.FindMeasurement(4)->calc.params.first(), 4.0);

    EXPECT_EQ(datasheet.MeasurementAt(0)->id, 1);
    EXPECT_EQ(datasheet.MeasurementAt(6), nullptr);
    EXPECT_EQ(datasheet.MeasurementAt(-1), nullptr);
}

TEST_F(DatasheetXmlForm, ClearingKeepsTheHeaderAndClearLocalizedTextsDropsTranslations)
{
    SensorDatasheet datasheet;
    datasheet.id = 5;
    datasheet.minRate = 10;
    datasheet.version = {'2', '.', '0', '0'};
    datasheet.languageId = 1031;
    datasheet.name = "n";
    datasheet.localizedName = "l";
    datasheet.icon = QByteArray(32, 'x');
    DatasheetMeasurement& m = datasheet.AddMeasurement();
    m.reserved4 = true;
    datasheet.ClearLocalizedTexts();
    EXPECT_EQ(datasheet.languageId, 0);
    EXPECT_TRUE(datasheet.localizedName.isEmpty());
    EXPECT_TRUE(m.localizedName.isEmpty());
    EXPECT_TRUE(m.localizedUnits.isEmpty());
    EXPECT_TRUE(m.localizedShortName.isEmpty());
    EXPECT_EQ(m.name, "@");
    EXPECT_FALSE(m.reserved4);

    EXPECT_TRUE(datasheet.Clear());
    EXPECT_TRUE(datasheet.measurements.empty());
    EXPECT_TRUE(datasheet.icon.isEmpty());
    EXPECT_TRUE(datasheet.name.isEmpty());
    EXPECT_EQ(datasheet.id, 5);
    EXPECT_EQ(datasheet.minRate, 10u);
    EXPECT_EQ(datasheet.VersionNumber(), 0x20000u);
}

// Conversion of compact datasheets into catalogue elements, the name and unit rules it uses,
// and the ordered XML writer with its file forms.
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_conversion.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"
#include "tests/support/sds_image_builder.h"
#include "tests/support/temp_folder.h"

#include <QBuffer>
#include <QDir>
#include <QDomDocument>

#include <gtest/gtest.h>

using namespace DatasheetConversion;
using TestSupport::LogCapture;
using TestSupport::SdsImageBuilder;
using TestSupport::SdsMeasurement;
using TestSupport::SdsU16;
using TestSupport::TempFolder;

namespace {

// Sorts the pairs because the attribute map promises no order. Comparing the full text also
// catches attributes that should not be there. The sort goes by character code over name and value
// together, so "Icon=" comes before "IconID=", as "=" is lower than "I". An empty value shows as a
// bare "SymbolTag=".
QString Attributes(const QDomElement& element)
{
    QStringList pairs;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        pairs << map.item(i).nodeName() + "=" + map.item(i).nodeValue();
    pairs.sort();
    return pairs.join(' ');
}

// Fixes the unit and the display kind, so measurements made here differ in ID, name and flags
// alone. Display 2 is the value that comes out as "Graph".
SdsMeasurement Named(std::uint16_t id, const QByteArray& name, std::uint8_t flags)
{
    SdsMeasurement m;
    m.id = id;
    m.name = name;
    m.units = "N";
    m.flags = flags;
    m.display = 2;
    return m;
}

class RawConversion : public ::testing::Test {
protected:
    // Uses EXPECT and not ASSERT, since ASSERT can return only from a function without a result.
    // After a failed conversion the caller still gets the element and goes on.
    QDomElement Convert(const QByteArray& bytes, const QString& path = QString())
    {
        QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
        document.appendChild(sensor);
        EXPECT_TRUE(ZDatasheetCatalog::RawDatasheetToDom(path, bytes, sensor));
        return sensor;
    }

    QDomDocument document;
};

// Writes to memory with the catalogue's attribute order. The buffer is not opened in text mode, so
// the line ends arrive just as the writer produced them.
QString WriteToText(const QDomElement& element)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(WriteXmlElement(element, buffer, CatalogueAttributeOrder()));
    return QString::fromUtf8(buffer.data());
}

} // namespace

TEST_F(RawConversion, SampleSensorInTheCatalogueVocabulary)
{
    const QDomElement sensor =
        Convert(SdsImageBuilder::Sample(1001).Build(), QStringLiteral("/data/sds/temp.sds"));
    EXPECT_EQ(Attributes(sensor),
              "Class=2 DefaultRate=2Hz FileName=temp.sds FloatParams=0 ID=1001 "
              "Icon=00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9 "
              "IconID=0 Latency=10 MaxDatasheet=8192 MaxRate=100Hz MinRate=3600s "
              "Model=TMP-BTA Tag=TemperatureProbe Version=2.0 Warmup=500");

    // The raw measurement is internal, so it has no Visible, Display or SymbolTag, and it carries
    // a DataSize that the calibrated one below does not have.
    const QDomElement raw = sensor.firstChildElement(QStringLiteral("Measurement"));
    EXPECT_EQ(Attributes(raw), "Accuracy=0 DataSize=2 ID=0 Internal=1 Maximum=5 Minimum=0 "
                               "NameTag=Raw Precision=2 Type=RawAnalog TypicalMax=0 "
                               "TypicalMin=0 UnitType=V");

    const QDomElement temperature = raw.nextSiblingElement(QStringLiteral("Measurement"));
    EXPECT_EQ(Attributes(temperature),
              "Accuracy=0.5 Display=Digits ID=1 Inputs=0 Maximum=135 Minimum=-40 "
              "NameTag=Temperature Params=0,25,-0.5,0 Precision=1 SymbolTag= TrovixDefault=1 "
              "TrovixDisplay=1 Type=FactoryCal TypicalMax=100 TypicalMin=-20 UnitType=DegC "
              "Visible=1 VisibleSds=1");
    // attribute() gives an empty text for an empty and for a missing attribute alike, so presence
    // has to be asked for separately.
    EXPECT_TRUE(temperature.hasAttribute("SymbolTag"));
    // The attribute is left out, not written as 0, when no measurement asks for zeroing.
    EXPECT_FALSE(sensor.hasAttribute("ZeroOnRead"));
}

TEST_F(RawConversion, FileNameIsTheLastPathComponent)
{
    const QByteArray image = SdsImageBuilder::Sample().Build();
    // Both slash and backslash separate path components, whatever the platform. A path that ends
    // in a separator has an empty last component and so gives an empty name.
    const std::pair<QString, QString> cases[] = {{"", ""},
                                                 {"probe.sds", "probe.sds"},
                                                 {"C:\\Sensors\\probe.sds", "probe.sds"},
                                                 {"/a/b/", ""}};
    for (const auto& [path, name] : cases) {
        // Starts each case with an empty document, so that the sensor added by Convert is its only
        // root.
        document = QDomDocument();
        EXPECT_EQ(Convert(image, path).attribute("FileName"), name) << path.toStdString();
    }
}

TEST_F(RawConversion, RepeatedNamesAndInternalMeasurementsAreHidden)
{
    SdsImageBuilder builder;
    // The flags are bits: 0x01 shows up as VisibleSds, 0x02 as Internal and 0x40 as ZeroOnRead, so
    // 0x03 is both visible and internal. The first two measurements are alike except for their ID,
    // which leaves the repeated name as the only reason to treat them differently.
    builder.Add(Named(1, "Force", 0x01))
        .Add(Named(2, "Force", 0x01))
        .Add(Named(3, "Spare", 0x03))
        .Add(Named(4, "Zeroed", 0x40));
    const QDomElement sensor = Convert(builder.Build());
    QVector<QDomElement> measurements;
    for (QDomElement m = sensor.firstChildElement("Measurement"); !m.isNull();
         m = m.nextSiblingElement("Measurement"))
        measurements << m;
    // Stops the test if a measurement is missing, as the indexes up to 3 below rely on it.
    ASSERT_EQ(measurements.size(), 4);

    EXPECT_EQ(measurements[0].attribute("Visible"), "1");
    EXPECT_TRUE(measurements[0].hasAttribute("SymbolTag"));
    EXPECT_EQ(measurements[0].attribute("Display"), "Graph");
    EXPECT_FALSE(measurements[0].hasAttribute("InternalUnit"));

    // The second "Force" is kept under its own name but marked InternalUnit, and it loses the
    // attributes that would show it.
    EXPECT_EQ(measurements[1].attribute("InternalUnit"), "1");
    EXPECT_FALSE(measurements[1].hasAttribute("Visible"));
    EXPECT_FALSE(measurements[1].hasAttribute("SymbolTag"));
    EXPECT_FALSE(measurements[1].hasAttribute("Display"));
    EXPECT_EQ(measurements[1].attribute("NameTag"), "Force");

    EXPECT_EQ(measurements[2].attribute("Internal"), "1");
    // The flag from the sensor is still recorded here, although being internal keeps Visible from
    // being written. The two attributes can therefore disagree.
    EXPECT_EQ(measurements[2].attribute("VisibleSds"), "1");
    EXPECT_FALSE(measurements[2].hasAttribute("Visible"));
    EXPECT_FALSE(measurements[2].hasAttribute("SymbolTag"));
    EXPECT_FALSE(measurements[2].hasAttribute("Display"));

    EXPECT_EQ(measurements[3].attribute("ZeroOnRead"), "1");
    EXPECT_FALSE(measurements[3].hasAttribute("VisibleSds"));
    // One measurement with the flag is enough to set the attribute on the sensor as well.
    EXPECT_EQ(sensor.attribute("ZeroOnRead"), "1");
}

TEST_F(RawConversion, FixedPointResidueIsTidied)
{
    SdsImageBuilder builder(1001);
    SdsMeasurement m = Named(1, "Level", 0x01);
    // Values such as 0.1 have no exact form in steps of 1/65536: the nearest step below is
    // 6553/65536, about 0.0999908. The attributes must show the short number that was meant, both
    // in single fields and inside the Params list.
    m.accuracy = 0.1;
    m.minimum = -2.2;
    m.calc = SdsImageBuilder::Calc(3, SdsU16(0), {0.1, 1.7, -0.3, 100.05}, true);
    builder.Add(m);
    const QDomElement measurement = Convert(builder.Build()).firstChildElement("Measurement");
    EXPECT_EQ(measurement.attribute("Accuracy"), "0.1");
    EXPECT_EQ(measurement.attribute("Minimum"), "-2.2");
    EXPECT_EQ(measurement.attribute("Params"), "0.1,1.7,-0.3,100.05");
}

TEST_F(RawConversion, DamagedImageLeavesTheElementAlone)
{
    QByteArray image = SdsImageBuilder::Sample().Build();
    // Changes a single byte and keeps the length, so the damage has to be noticed from the
    // content.
    image[40] = static_cast<char>(image[40] + 1);
    QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
    // An attribute set beforehand shows that a refused image neither adds to the element nor
    // clears it.
    sensor.setAttribute("Kept", "yes");
    LogCapture log;
    EXPECT_FALSE(ZDatasheetCatalog::RawDatasheetToDom(QString(), image, sensor));
    // Compares the whole log, so a second message would fail as well as a missing one.
    EXPECT_EQ(log.Texts(), QStringList({"***** Failed to parse raw datasheet data ***"}));
    EXPECT_EQ(Attributes(sensor), "Kept=yes");
    EXPECT_FALSE(sensor.hasChildNodes());
}

TEST(DatasheetNames, TagFromName)
{
    const std::pair<QString, QString> cases[] = {
        {"% max", "percentmax"},
        {"Force (N)", "ForceN"},
        {"pH", "pH"},
        {"pH 2", "pH2"},
        {"PH", "PH"},
        {QStringLiteral("\u0394x"), "deltaUx"},
        {QStringLiteral("\u03C9 \u03A9 \u03B8 \u03B1 \u03C3 \u03BB"),
         "omegaLomegaUthetaLalphaLsigmaLlamdaL"},
        {QStringLiteral("\uFFFDC"), "C"},
        {QStringLiteral("Temp 1.5 \u00E9"), QStringLiteral("Temp15\u00E9")},
        {QStringLiteral("x\u00B2"), "x"},
        {"", ""},
    };
    for (const auto& [name, tag] : cases)
        EXPECT_EQ(TagFromName(name), tag) << name.toStdString();
}

TEST(DatasheetNames, UnitTypeOfUnits)
{
    // Known units match in any letter case, and unknown ones come back between question marks.
    // U+FFFD is read by what follows it: alone or before C or F it means degrees, before "S/cm" or
    // "w/M^2" it means micro. The plain "uC" must not be taken for degrees. In "N/m^2" the caret
    // goes and the 2 stays, whereas a superscript two is kept as it is, so the two spellings give
    // different tags.
    const std::pair<QString, QString> cases[] = {
        {"VOLTS", "V"},
        {"degc", "DegC"},
        {"", "Unitless"},
        {"furlong", "?? furlong ??"},
        {QStringLiteral("\uFFFDC"), "DegC"},
        {QStringLiteral("\uFFFDF"), "DegF"},
        {QStringLiteral("\uFFFD"), "Deg"},
        {QStringLiteral("\uFFFDS/cm"), "uSpcm"},
        {QStringLiteral("\uFFFDw/M^2"), "uWpm2"},
        {"uC", "uC"},
        {"MicroC", "MicroC"},
        {"uF", "uF"},
        {QStringLiteral("N/m\u00B2"), QStringLiteral("Nm\u00B2")},
        {"N/m^2", "Nm2"},
        {"m/s/s", "ms2"},
        {"k/hr", "kph"},
        {"respirations/min", "respirationsmin"},
        {"W/m^2", "wpm2"},
        {"mm hg", "mmHg"},
    };
    for (const auto& [units, tag] : cases)
        EXPECT_EQ(UnitTypeOfUnits(units), tag) << units.toStdString();
}

TEST(DatasheetNames, TidyDatasheetNumber)
{
    // Numbers are rounded to five decimals, as 0.123456 to 0.12346, and a result one step away
    // from a rounder number is moved onto it. 6553/65536 is 0.09999084, which rounds to 0.09999
    // and then becomes 0.1. Negative numbers mirror the positive ones, 1.5 passes unchanged, and
    // text that is no number gives 0. The 17 digits carry the quotient into the text without loss.
    const std::pair<QString, double> cases[] = {
        {"1.99999", 2.0},
        {"2.00001", 2.0},
        {"-1.99999", -2.0},
        {"-2.00001", -2.0},
        {"1.5", 1.5},
        {"0.123456", 0.12346},
        {QString::number(6553.0 / 65536.0, 'g', 17), 0.1},
        {QString::number(-6553.0 / 65536.0, 'g', 17), -0.1},
        {"not a number", 0.0},
        {"1e6", 1e6},
    };
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(TidyDatasheetNumber(text), value) << text.toStdString();
}

TEST(OrderedXml, IdAndTagFirstThenSortedAttributesAndIndentation)
{
    QDomDocument document;
    QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
    // Set in a mixed order on purpose. After ID and Tag the rest goes by character code, which
    // puts capitals first: B, Z, then a.
    sensor.setAttribute("Z", "1");
    sensor.setAttribute("a", "2");
    sensor.setAttribute("B", "3");
    sensor.setAttribute("Tag", "T");
    sensor.setAttribute("ID", "9");
    QDomElement measurement = document.createElement(QStringLiteral("Measurement"));
    measurement.setAttribute("Visible", "1");
    measurement.setAttribute("Params", "1,2");
    measurement.setAttribute("NameTag", "Force");
    measurement.setAttribute("ID", "0");
    sensor.appendChild(measurement);
    sensor.appendChild(document.createComment(QStringLiteral(" a note ")));
    // Text between elements is not written, while the comment before it is.
    sensor.appendChild(document.createTextNode(QStringLiteral("dropped")));
    // Its only child is text that gets dropped. The element still has a child, so it is written as
    // an opening and a closing tag with nothing between, not in the short form.
    QDomElement withText = document.createElement(QStringLiteral("Note"));
    withText.appendChild(document.createTextNode(QStringLiteral("dropped too")));
    sensor.appendChild(withText);

    // The topmost element is already indented by two blanks, and each level adds two more.
    EXPECT_EQ(WriteToText(sensor).toStdString(),
              "  <Sensor ID=\"9\" Tag=\"T\" B=\"3\" Z=\"1\" a=\"2\">\r\n"
              "    <Measurement ID=\"0\" NameTag=\"Force\" Params=\"1,2\" Visible=\"1\"/>\r\n"
              "    <!-- a note -->\r\n"
              "    <Note>\r\n"
              "    </Note>\r\n"
              "  </Sensor>\r\n");
}

TEST(OrderedXml, AttributeOrderFollowsThePathSuffix)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Datasheets"));
    document.appendChild(root);
    // Gives each element the same six attributes, set in an order that matches none of the
    // expected ones. The returned element is a handle to the node in the tree, so children added
    // through it later end up in the document.
    const auto child = [&document](QDomElement& parent, const QString& name) {
        QDomElement element = document.createElement(name);
        for (const char* attribute : {"Zed", "Tag", "UnitGroup", "Scale", "ID", "MeasID"})
            element.setAttribute(attribute, "v");
        parent.appendChild(element);
        return element;
    };
    QDomElement generics = child(root, "GenericMeasurements");
    child(generics, "Measurement");
    QDomElement units = child(root, "Units");
    QDomElement group = child(units, "UnitGroup");
    child(group, "Unit");
    child(root, "SubUnit");
    child(root, "Macro");

    const QStringList lines = WriteToText(root).split("\r\n");
    // Finds the first line that starts with the given text, or gives an empty text. "<Unit " needs
    // its trailing blank, since "<Unit" alone would stop at the Units or UnitGroup line that comes
    // earlier.
    const auto tagLine = [&lines](const QString& start) {
        for (const QString& line : lines)
            if (line.trimmed().startsWith(start))
                return line.trimmed();
        return QString();
    };
    // Measurement puts ID, Tag and UnitGroup first, and the remaining names follow sorted. The
    // groups below differ in which names lead: UnitGroup has ID and Tag, Unit adds Scale to these.
    EXPECT_EQ(tagLine("<Measurement"), "<Measurement ID=\"v\" Tag=\"v\" UnitGroup=\"v\" "
                                       "MeasID=\"v\" Scale=\"v\" Zed=\"v\"/>");
    EXPECT_EQ(tagLine("<UnitGroup"), "<UnitGroup ID=\"v\" Tag=\"v\" MeasID=\"v\" Scale=\"v\" "
                                     "UnitGroup=\"v\" Zed=\"v\">");
    EXPECT_EQ(tagLine("<Unit "), "<Unit ID=\"v\" Tag=\"v\" Scale=\"v\" MeasID=\"v\" "
                                 "UnitGroup=\"v\" Zed=\"v\"/>");
    // A name that merely ends in a listed one is not that element.
    EXPECT_EQ(tagLine("<SubUnit"), "<SubUnit ID=\"v\" MeasID=\"v\" Scale=\"v\" Tag=\"v\" "
                                   "UnitGroup=\"v\" Zed=\"v\"/>");
    // Macro leads with MeasID and Tag, so here ID is just one of the sorted rest and comes third.
    EXPECT_EQ(tagLine("<Macro"), "<Macro MeasID=\"v\" Tag=\"v\" ID=\"v\" Scale=\"v\" "
                                 "UnitGroup=\"v\" Zed=\"v\"/>");
    // Checks the depth as well: Datasheets starts at two blanks, Units at four, UnitGroup at six
    // and Unit at eight.
    EXPECT_TRUE(lines.contains("        <Unit ID=\"v\" Tag=\"v\" Scale=\"v\" MeasID=\"v\" "
                               "UnitGroup=\"v\" Zed=\"v\"/>"));
}

// Model and name texts come from sensor memory: whatever they hold, the file must stay
// well-formed and read back as the same text.
TEST(OrderedXml, AttributeValuesAreEscaped)
{
    // Besides the markup characters this holds a tab, a line feed and a carriage return. Written
    // raw, an XML reader would turn those into blanks in an attribute, so they only survive as
    // character references.
    const QString hostile = QStringLiteral("a\"b<c>d&e'f\tg\nh\ri");
    // XML 1.0 has no way to hold most control characters, a lone surrogate or U+FFFE, not even as
    // references, so each becomes U+FFFD. A proper surrogate pair, as in the emoji, must stay
    // whole. The last value tries to close the attribute and start an element of its own.
    const std::pair<QString, QString> cases[] = {
        {hostile, hostile},
        {QStringLiteral("x\x01y\x1Fz"), QStringLiteral("x\uFFFDy\uFFFDz")},
        {QString(QChar(0xD800)) + "q", QStringLiteral("\uFFFDq")},
        {QStringLiteral("\U0001F600\uFFFE"), QStringLiteral("\U0001F600\uFFFD")},
        {QStringLiteral("\"/><Injected a=\""), QStringLiteral("\"/><Injected a=\"")},
    };
    for (const auto& [value, readBack] : cases) {
        QDomDocument document;
        QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
        sensor.setAttribute("Model", value);
        const QString text = WriteToText(sensor);
        QDomDocument parsed;
        QString error;
        ASSERT_TRUE(parsed.setContent(text, &error)) << error.toStdString() << text.toStdString();
        EXPECT_EQ(parsed.documentElement().attribute("Model"), readBack);
        // One attribute and no child element mean that the quote and the brackets stayed part of
        // the value.
        EXPECT_EQ(parsed.documentElement().attributes().count(), 1);
        EXPECT_TRUE(parsed.documentElement().firstChildElement().isNull());
    }
    // Pins the exact forms. The ampersands that the escapes bring in must not be escaped again, or
    // "<" would come out as "&amp;lt;".
    EXPECT_EQ(EscapeAttributeValue(QStringLiteral("&<>\"'\t\n\r")),
              "&amp;&lt;&gt;&quot;&apos;&#9;&#10;&#13;");
}

TEST(OrderedXml, FileFormReplacesTheFile)
{
    TempFolder folder;
    const QString path = folder.FilePath("out.xml");
    // The old content is far longer than the new, so anything left behind after the new text would
    // show in the comparison.
    ASSERT_TRUE(folder.Write("out.xml", QByteArray(5000, 'x')));
    QDomDocument document;
    QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
    sensor.setAttribute("ID", "5");
    sensor.setAttribute("Name", QStringLiteral("Caf\u00E9"));
    ASSERT_TRUE(WriteOrderedXmlFile(path, sensor));
    // The text is stored as UTF-8, where the accented e takes the two bytes C3 A9. The element
    // keeps its two blanks of indentation below the DOCTYPE line.
    EXPECT_EQ(folder.Read("out.xml"),
              "<!DOCTYPE Datasheets>\r\n  <Sensor ID=\"5\" Name=\"Caf\xC3\xA9\"/>\r\n");

    // Folders on the way are not created; the failure is reported through the result.
    EXPECT_FALSE(WriteOrderedXmlFile(folder.FilePath("missing/folder/out.xml"), sensor));
}

TEST(SdsFileConversion, WritesTheXmlBesideTheFile)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Write("probe.sds", SdsImageBuilder::Sample().Build()));
    LogCapture log;
    // The output name is the full input name with ".xml" added, so the ".sds" part stays in it.
    ASSERT_TRUE(ConvertSdsFile(folder.FilePath("probe.sds")));
    EXPECT_TRUE(log.Texts().isEmpty());

    const QByteArray written = folder.Read("probe.sds.xml");
    // Version comes before Class here, which sorting would not give: the leading attributes of a
    // sensor follow the catalogue's own order.
    EXPECT_TRUE(written.startsWith("<!DOCTYPE Datasheets>\r\n  <Sensor ID=\"1001\" "
                                   "Tag=\"TemperatureProbe\" Version=\"2.0\" Class=\"2\""));
    QDomDocument parsed;
    // Reading the file back checks that the result as a whole is well-formed, beyond the opening
    // compared above.
    ASSERT_TRUE(parsed.setContent(written));
    const QDomElement sensor = parsed.documentElement();
    EXPECT_EQ(sensor.attribute("FileName"), "probe.sds");
    EXPECT_EQ(sensor.elementsByTagName("Measurement").count(), 2);
    EXPECT_FALSE(written.contains("<?xml"));
}

TEST(SdsFileConversion, FailuresAreLoggedOnceAndLeaveNoOutput)
{
    TempFolder folder;
    QByteArray damaged = SdsImageBuilder::Sample().Build();
    // One byte short is enough for the image to be refused.
    damaged.chop(1);
    ASSERT_TRUE(folder.Write("damaged.sds", damaged));
    ASSERT_TRUE(folder.Write("blocked.sds", SdsImageBuilder::Sample().Build()));
    // A folder under the output name keeps the file from being opened for writing, which forces
    // the save step to fail after a good conversion without relying on access rights.
    ASSERT_TRUE(QDir().mkpath(folder.FilePath("blocked.sds.xml")));

    struct Case {
        QString file;
        QString message;
    };
    // One case for each step that can fail: opening, converting and saving. The first two messages
    // name the input file, the last one names the output file.
    const Case cases[] = {
        {folder.FilePath("absent.sds"),
         "Failed to open .sds file '" + folder.FilePath("absent.sds") + "'"},
        {folder.FilePath("damaged.sds"),
         "Failed to convert .sds file '" + folder.FilePath("damaged.sds") + "'"},
        {folder.FilePath("blocked.sds"),
         "Failed to save .xml file '" + folder.FilePath("blocked.sds.xml") + "'"},
    };
    for (const Case& c : cases) {
        // A capture for each case, so a count of 1 speaks for that call alone.
        LogCapture log;
        EXPECT_FALSE(ConvertSdsFile(c.file));
        EXPECT_EQ(log.Count(c.message), 1) << log.Texts().join('\n').toStdString();
    }
    // The blocked case is left out, because its output name is taken by the folder made above and
    // exists() answers true for folders too.
    EXPECT_FALSE(QFile::exists(folder.FilePath("absent.sds.xml")));
    EXPECT_FALSE(QFile::exists(folder.FilePath("damaged.sds.xml")));
}

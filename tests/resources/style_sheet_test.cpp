// The built-in application style sheet: the layout that start-up's line-by-line rewriting relies
// on (the menu marker, the right-to-left marker, one font size per line), the images it names, a
// rule for every object name the widgets take, and that Qt reads it and styles those widgets.
#include "resources/resources.h"
#include "tests/resources/resource_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kStyleSheet = QStringLiteral(":/Resources/SpectrometerStyleSheet.css");

// The selector of the rule that line `index` belongs to: the text before "{" of the last line
// that opens a rule, together with the selector lines just above it.
QString SelectorOfRuleAt(const QStringList& lines, int index)
{
    int open = index;
    while (open >= 0 && !lines[open].contains(QLatin1Char('{')))
        --open;
    if (open < 0)
        return QString();
    QString selector = lines[open].left(lines[open].indexOf(QLatin1Char('{'))).trimmed();
    for (int above = open - 1; above >= 0 && lines[above].trimmed().endsWith(QLatin1Char(','));
         --above)
        selector.prepend(lines[above].trimmed() + QLatin1Char(' '));
    return selector;
}

QColor PixelOfStyledFrame(const QString& objectName)
{
    QFrame frame;
    frame.setObjectName(objectName);
    frame.resize(120, 80);
    QImage image(frame.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta); // shows through wherever the sheet leaves the frame transparent
    frame.render(&image);
    return image.pixelColor(60, 40);
}

} // namespace

class StyleSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitLumetraResources(); }

    void SetUp() override
    {
        m_bytes = ResourceTest::ReadResource(kStyleSheet);
        ASSERT_FALSE(m_bytes.isEmpty()) << "cannot open " << kStyleSheet.toStdString();
        m_text = QString::fromUtf8(m_bytes);
        m_lines = m_text.split(QLatin1Char('\n'));
        m_menuMarker = -1;
        for (int i = 0; i < m_lines.size() && m_menuMarker < 0; ++i) {
            if (m_lines[i].contains(QLatin1String("QMenu")))
                m_menuMarker = i;
        }
    }

    QByteArray m_bytes;
    QString m_text;
    QStringList m_lines;
    int m_menuMarker = -1;
};

TEST_F(StyleSheet, MenuMarkerOpensTheMenuRulesAndNothingElseFollows)
{
    ASSERT_GE(m_menuMarker, 0);
    EXPECT_EQ(m_lines[m_menuMarker].trimmed(), QStringLiteral("/*** QMenu styling ***/"));
    // Start-up sets every font size from the marker on to the menu size, so only menu rules may
    // come after it.
    int menuRules = 0;
    for (int i = m_menuMarker + 1; i < m_lines.size(); ++i) {
        if (!m_lines[i].contains(QLatin1Char('{')))
            continue;
        ++menuRules;
        EXPECT_TRUE(SelectorOfRuleAt(m_lines, i).startsWith(QLatin1String("QMenu")))
            << "line " << i + 1 << ": " << m_lines[i].toStdString();
    }
    EXPECT_GE(menuRules, 3);
    EXPECT_FALSE(m_text.contains(QLatin1Char('\r')));
}

TEST_F(StyleSheet, RightToLeftMarkerPrecedesTheMenuItemPadding)
{
    QVector<int> markers;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].contains(QLatin1String("PAD_FIX")))
            markers.append(i);
    }
    ASSERT_EQ(markers.size(), 1);
    const int marker = markers.front();
    const QString comment = m_lines[marker].trimmed();
    EXPECT_TRUE(comment.startsWith(QLatin1String("/*")) && comment.endsWith(QLatin1String("*/")))
        << comment.toStdString();
    EXPECT_GT(marker, m_menuMarker);
    ASSERT_LT(marker + 1, m_lines.size());
    EXPECT_EQ(m_lines[marker + 1].trimmed(), QStringLiteral("padding-right:50px;"));
    EXPECT_EQ(SelectorOfRuleAt(m_lines, marker), QStringLiteral("QMenu::item"));
}

TEST_F(StyleSheet, EveryFontSizeStandsAloneOnItsLine)
{
    // Start-up takes the rest of the line after "font-size:" and cuts off "pt;", so anything
    // else on the line would corrupt the size it writes back.
    static const QRegularExpression wholeLine(QStringLiteral("^\\s*font-size:[0-9]+pt;$"));
    int sizes = 0;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (!m_lines[i].contains(QLatin1String("font-size:")))
            continue;
        ++sizes;
        EXPECT_TRUE(wholeLine.match(m_lines[i]).hasMatch())
            << "line " << i + 1 << ": " << m_lines[i].toStdString();
    }
    EXPECT_GT(sizes, 20);
}

TEST_F(StyleSheet, ImagesItNamesAreInTheTree)
{
    static const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    int images = 0;
    auto it = url.globalMatch(m_text);
    while (it.hasNext()) {
        const QString path = it.next().captured(1);
        ++images;
        EXPECT_TRUE(path.startsWith(QLatin1String(":/Resources/Images/"))) << path.toStdString();
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
    EXPECT_GE(images, 6);
}

TEST_F(StyleSheet, HoldsARuleForEveryObjectNameTheWidgetsTake)
{
    const char* const names[] = {
        // main window and pages
        "SpectrometerPage", "ModalOverlay",
        // main tool bar
        "MainToolBarFrame", "MainToolBarPageTool", "MainToolBarTool", "ShareButton",
        "PageButtonFrameLeft", "PageButtonFrameRight", "PageButtonFrameLight", "PlaceHolder",
        "SnapshotCount", "MainToolButtonFrame",
        // display tool bar, reference spectra tool and run picker
        "DisplayToolBarFrame", "HighDPIDisplayToolBarFrame", "RecordButton", "DisplayToolBarLabel",
        "DisplayToolBarClickableTool", "DisplayToolBarCheckableTool", "DisplayToolBarToolFrame",
        "DisplayToolBarRefSpectraButton", "ReferenceSpectraLabel", "PageToolBarToolFrame",
        "ChooseItemToolButton",
        // page tools
        "PageToolBarFrame", "PageToolBarInternalFrame", "PageToolsScrollArea",
        "PageToolBarTabFrame", "PageTool", "UpDownScrollButton", "ToolSeparator", "HighDPISlider",
        "IncDecToolButton", "HighDPIIncDecToolButton", "HighDPIChooseItemToolButton",
        "PageToolsLockButton", "PageSliderToolLabel", "PageSliderToolHintLabel",
        "SolutionNameLabel",
        // dialogs
        "AppDialogTitleBar", "AppDialogTitle", "ButtonFrame", "WispletDialog"};
    for (const char* name : names) {
        const QRegularExpression selector(QStringLiteral("#%1(?=[\\s,:{])").arg(name),
                                          QRegularExpression::MultilineOption);
        EXPECT_TRUE(selector.match(m_text).hasMatch()) << name;
    }
}

TEST_F(StyleSheet, QtReadsItAndStylesTheNamedWidgets)
{
    TestSupport::LogCapture log;
    qApp->setStyleSheet(m_text);

    const struct {
        const char* name;
        QColor colour;
    } frames[] = {
        {"", Qt::magenta}, // frames are transparent unless named
        {"MainToolBarFrame", QColor(0x00, 0x66, 0xB0)},
        {"DisplayToolBarFrame", QColor(0x00, 0x66, 0xB0)},
        {"PageToolBarFrame", QColor(0xE6, 0xE7, 0xE8)},
        {"PageToolBarInternalFrame", QColor(0x00, 0x66, 0xB0)},
        {"PageToolBarTabFrame", QColor(0x0A, 0x65, 0xAC)},
        {"AppDialogTitleBar", QColor(0x00, 0x66, 0xB0)},
        {"WispletDialog", QColor(0xFF, 0xFF, 0xFF)},
    };
    for (const auto& frame : frames) {
        EXPECT_EQ(PixelOfStyledFrame(QString::fromLatin1(frame.name)).name(), frame.colour.name())
            << '"' << frame.name << '"';
    }

    const struct {
        const char* name;
        int points;
    } labels[] = {
        {"", 12}, {"SolutionNameLabel", 14}, {"AppDialogTitle", 18}, {"SnapshotCount", 8}};
    for (const auto& entry : labels) {
        QLabel label;
        label.setObjectName(QString::fromLatin1(entry.name));
        label.ensurePolished();
        EXPECT_EQ(label.font().pointSize(), entry.points) << '"' << entry.name << '"';
    }
    QMenu menu;
    menu.ensurePolished();
    EXPECT_EQ(menu.font().pointSize(), 16);

    for (const QString& text : log.Texts())
        ADD_FAILURE() << "Qt reported: " << text.toStdString();
    qApp->setStyleSheet(QString());
}

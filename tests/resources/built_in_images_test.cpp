// The images built into the program: every name that code, dialogs and the style sheet load is
// in the tree, nothing else is, each one decodes to a picture that is not empty, and the state
// variants are the same drawing faded (disabled) or tinted (current page).
#include "resources/resources.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kImageFolder = QStringLiteral(":/Resources/Images/");

// The names are fixed: code, dialog files and the style sheet refer to them by path.
const char* const kImageNames[] = {
    "AddUnknown.svg",
    "AnalyzeConcentration.ico",
    "AnalyzeConcentration_Active.ico",
    "AnalyzeConcentration_Disabled.ico",
    "AnalyzeLight.ico",
    "AnalyzeLight_Active.ico",
    "AnalyzeLight_Disabled.ico",
    "AnalyzeSolution.ico",
    "AnalyzeSolution_Active.ico",
    "AnalyzeSolution_Disabled.ico",
    "AnalyzeTime.ico",
    "AnalyzeTime_Active.ico",
    "AnalyzeTime_Disabled.ico",
    "AnnotationTool.ico",
    "AnnotationTool_Disabled.ico",
    "AppAbout.ico",
    "AppBack.ico",
    "AppBack_Disabled.ico",
    "AppDialogClose.ico",
    "AppDocument.ico",
    "AppDocument_Disabled.ico",
    "AppImportDocument.ico",
    "AppJournalCopy.ico",
    "AppJournalCopy_Disabled.ico",
    "AppJournalDelete.ico",
    "AppJournalDelete_Disabled.ico",
    "AppJournalNextSnap.ico",
    "AppJournalPreviousSnap.ico",
    "AppJournalPrint.ico",
    "AppJournalSave.ico",
    "AppNext.ico",
    "AppNext-Disabled.ico",
    "AppPrevious.ico",
    "AppPrevious-Disabled.ico",
    "AppRecord.ico",
    "AppRecordDisabled.ico",
    "AppRecordStop.ico",
    "AppShare.ico",
    "AppShare_Disabled.ico",
    "AppShowJournal.ico",
    "AppSnapshot.ico",
    "AppWarning.ico",
    "AppWavelengthMissing.ico",
    "AutoScale.ico",
    "AutoScale_Disabled.ico",
    "Calibrate.ico",
    "Calibrate_Disabled.ico",
    "CalibrateDark.ico",
    "CalibrateDark_Disabled.ico",
    "CalibrateWavelength.ico",
    "CursorSelectCell.png",
    "CursorSelectColumn.png",
    "CursorSelectData.png",
    "CursorSelectRow.png",
    "ConnectedStatus.ico",
    "CoordinatesTool.ico",
    "CoordinatesTool_Disabled.ico",
    "CreateDocument.png",
    "LockLinearFitOffset24.ico",
    "LockLinearFitOffset_24.svg",
    "MonitorTool.ico",
    "MonitorTool_Disabled.ico",
    "VarnicLogo.png",
    "QuickCalc.ico",
    "RemoveUnknown.svg",
    "SelectTool.ico",
    "SelectTool_Disabled.ico",
    "ShowAllRuns.ico",
    "ShowAllRuns_Disabled.ico",
    "ShowGradient.ico",
    "ShowLinearFit.ico",
    "ShowLinearFit_Disabled.ico",
    "ShowTwoAxes.ico",
    "ShowWavelengthScanGraph.ico",
    "ShowWavelengthScanGraph_Disabled.ico",
    "Slider.png",
    "Slider_HIDPI.png",
    "SliderDisabled.png",
    "SliderDisabled_HIDPI.png",
    "Spectrometer.ico",
    "UNLockLinearFitOffset1_24.svg",
    "UNLockLinearFitOffset24.ico",
    "acceptTool.svg",
    "arrow-left-blue.svg",
    "arrow-right-blue.svg",
    "calCheckMark.svg",
    "deleteTool.svg",
    "editNameTool.svg",
    "general_Lock.svg",
    "hand.png",
    "scrollDown.ico",
    "scrollUp.ico",
};

QStringList ImageNames()
{
    QStringList names;
    for (const char* name : kImageNames)
        names << QString::fromLatin1(name);
    return names;
}

// Every frame of an image file: the sizes of an icon file, or the one picture.
QVector<QImage> Frames(const QString& path)
{
    QVector<QImage> frames;
    QImageReader reader(path);
    do {
        frames.append(reader.read().convertToFormat(QImage::Format_ARGB32));
    } while (reader.jumpToNextImage());
    return frames;
}

// The frame of an icon file with the given size, or a null image.
QImage FrameOfSize(const QString& path, int size)
{
    for (const QImage& frame : Frames(path)) {
        if (frame.width() == size && frame.height() == size)
            return frame;
    }
    return QImage();
}

QImage RenderSvg(const QString& path, int size)
{
    QSvgRenderer renderer(path);
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (!renderer.isValid())
        return image;
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

int VisiblePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return count;
}

// The picture a variant is compared with: the icon's 36-pixel frame (the tool bars' size),
// else the picture itself.
QImage ComparablePicture(const QString& name)
{
    const QString path = kImageFolder + name;
    if (name.endsWith(QLatin1String(".ico")))
        return FrameOfSize(path, 36);
    return Frames(path).value(0);
}

} // namespace

class BuiltInImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitLumetraResources(); }
};

TEST_F(BuiltInImages, TreeHoldsExactlyTheNamedImages)
{
    QStringList expected = ImageNames();
    ASSERT_EQ(expected.size(), 92);
    QStringList actual = QDir(kImageFolder).entryList(QDir::Files);
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    for (const QString& name : expected)
        EXPECT_TRUE(actual.contains(name)) << name.toStdString() << " is missing";
    for (const QString& name : actual)
        EXPECT_TRUE(expected.contains(name)) << name.toStdString() << " is not a named image";
}

TEST_F(BuiltInImages, EveryImageOpensAndShowsSomething)
{
    for (const QString& name : ImageNames()) {
        SCOPED_TRACE(name.toStdString());
        const QString path = kImageFolder + name;
        if (name.endsWith(QLatin1String(".svg"))) {
            EXPECT_TRUE(QSvgRenderer(path).isValid());
            EXPECT_GT(VisiblePixels(RenderSvg(path, 24)), 24);
            continue;
        }
        const QVector<QImage> frames = Frames(path);
        ASSERT_FALSE(frames.isEmpty());
        int largest = 0;
        for (const QImage& frame : frames) {
            ASSERT_FALSE(frame.isNull());
            EXPECT_GT(VisiblePixels(frame), frame.width()) << frame.width() << " px";
            largest = std::max(largest, frame.width());
        }
        // Icons also serve screens with a scale factor of 2, where tool bars ask for 72 px.
        if (name.endsWith(QLatin1String(".ico"))) {
            EXPECT_GT(frames.size(), 1);
            EXPECT_GE(largest, 72);
        }
    }
}

TEST_F(BuiltInImages, SizedPicturesHaveTheSizesTheStyleSheetAndDialogsUse)
{
    const struct {
        const char* name;
        QSize size;
    } pictures[] = {
        {"Slider.png", {32, 32}},
        {"SliderDisabled.png", {32, 32}},
        {"Slider_HIDPI.png", {64, 64}},
        {"SliderDisabled_HIDPI.png", {64, 64}},
    };
    for (const auto& picture : pictures) {
        EXPECT_EQ(QImage(kImageFolder + QLatin1String(picture.name)).size(), picture.size)
            << picture.name;
    }
    // The About dialog shows the program's icon at 256 x 256.
    EXPECT_FALSE(FrameOfSize(kImageFolder + QStringLiteral("Spectrometer.ico"), 256).isNull());
    // The graph tools' control buttons centre their picture at its own size in a 44 x 44 disc.
    EXPECT_EQ(QSvgRenderer(kImageFolder + QStringLiteral("deleteTool.svg")).defaultSize(),
              QSize(24, 24));
}

// A disabled variant is its base drawing, fainter everywhere; an active variant is its base
// drawing in the tool bar's highlight yellow.
TEST_F(BuiltInImages, StateVariantsAreTheirBaseDrawingFadedOrTinted)
{
    int variants = 0;
    for (const QString& name : ImageNames()) {
        QString base = name;
        const bool active = base.contains(QLatin1String("_Active"));
        base.remove(QLatin1String("_Active"));
        base.remove(QLatin1String("_Disabled"));
        base.remove(QLatin1String("-Disabled"));
        base.remove(QLatin1String("Disabled"));
        if (base == name)
            continue;
        ++variants;
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(ImageNames().contains(base)) << "no base image " << base.toStdString();
        const QImage basePicture = ComparablePicture(base);
        const QImage variant = ComparablePicture(name);
        ASSERT_FALSE(basePicture.isNull());
        ASSERT_EQ(variant.size(), basePicture.size());

        qint64 baseAlpha = 0;
        qint64 variantAlpha = 0;
        bool fainterEverywhere = true;
        bool sameShape = true;
        bool yellow = true;
        for (int y = 0; y < variant.height(); ++y) {
            for (int x = 0; x < variant.width(); ++x) {
                const QRgb a = basePicture.pixel(x, y);
                const QRgb b = variant.pixel(x, y);
                baseAlpha += qAlpha(a);
                variantAlpha += qAlpha(b);
                fainterEverywhere = fainterEverywhere && qAlpha(b) <= qAlpha(a);
                sameShape = sameShape && std::abs(qAlpha(b) - qAlpha(a)) <= 2;
                if (qAlpha(b) > 128)
                    yellow = yellow && qRed(b) > 230 && qGreen(b) > 220 && qBlue(b) < 40;
            }
        }
        if (active) {
            EXPECT_TRUE(sameShape);
            EXPECT_TRUE(yellow);
        } else {
            EXPECT_TRUE(fainterEverywhere);
            EXPECT_LT(variantAlpha * 10, baseAlpha * 6);
            EXPECT_GT(variantAlpha * 10, baseAlpha * 2);
        }
    }
    EXPECT_EQ(variants, 28);
}

// What the renderer tests share: the render-set fixture's plot area with one render set whose
// axes map one unit to one pixel (x 0..300 across the 300-pixel data area, y 0..250 up its 250
// pixels), renderers over the fake bundle, a drawing stopwatch that takes as long as the test
// says, the symbol cache in a test folder, and paints into images.
#pragma once

#include "foundation/stopwatch.h"
#include "graph/framework/render/data_symbol_renderer.h"
#include "graph/framework/render/two_dimension_data_render_aggregator.h"
#include "tests/graph/framework/render/render_set_fixture.h"
#include "tests/support/temp_folder.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cstdint>

namespace RenderSetTest {

// An axis owner that lets its axes follow new data.
class FollowingAxisOwner : public ILinearAxisOwner {
public:
    bool GetAxisOwnerFlag() const override { return true; }
};

class RendererFixture : public RenderSetFixture {
protected:
    void SetUp() override
    {
        RenderSetFixture::SetUp();
        ZDataSymbolRenderer::SetCacheFolder(symbols.FilePath(QStringLiteral("symbols")));
        PaintMilliseconds() = 300;
        ZStopwatch::SetCounterSource(&FakeCounter);
        set = MakeSet();
        xAxis = plotArea->independentAxis;
        yAxis = set->GetDependentAxis();
        xAxis->SetRange(0.0, 300.0);
        yAxis->SetRange(0.0, 250.0);
        plotArea->appearance.ShowDataPoints = false;
        plotArea->appearance.AntialiasedDrawing = false;
    }
    void TearDown() override
    {
        ZStopwatch::SetCounterSource(nullptr);
        ZDataSymbolRenderer::SetCacheFolder(QString());
        RenderSetFixture::TearDown();
    }

    // How long every paint takes by the drawing stopwatch.
    static std::int64_t& PaintMilliseconds()
    {
        static std::int64_t milliseconds = 300;
        return milliseconds;
    }
    // Each reading of the counter is one paint's time after the last: a start and a stop
    // measure exactly that.
    static std::int64_t FakeCounter()
    {
        static std::int64_t now = 0;
        now += PaintMilliseconds() * 1000000;
        return now;
    }

    // A shown renderer of the run's data on the set's axes, in a solid colour.
    ZTwoDimensionDataRender* MakeRenderer(int run = 0)
    {
        runs[size_t(run)]->colour = Curve.rgb();
        ZTwoDimensionDataRender* renderer =
            set->AddRendererForToken(runs[size_t(run)]->token, true);
        return renderer;
    }
    static TestSupport::FakeGraphBundle* BundleOf(const ZTwoDimensionDataRender* renderer)
    {
        return dynamic_cast<TestSupport::FakeGraphBundle*>(renderer->GetBundle());
    }

    // One paint of the renderer onto image (a fresh transparent one of the data area's size
    // when none is given).
    static QImage Paint(ZTwoDimensionDataRender* renderer, QImage image = QImage())
    {
        if (image.isNull()) {
            image = QImage(renderer->size().toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        renderer->paint(&painter, &option, nullptr);
        return image;
    }
    // Paints until the renderer has painted all it has; the number of paints.
    static int PaintAll(ZTwoDimensionDataRender* renderer, QImage& image)
    {
        int paints = 0;
        do {
            image = Paint(renderer, image);
            ++paints;
        } while (renderer->GetNextIndex() <= renderer->GetLastIndex() && paints < 1000);
        return paints;
    }
    // The whole scene, items where they stand, on white.
    QImage RenderScene()
    {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300));
        return image;
    }
    static bool IsCurve(const QColor& colour) { return colour.rgb() == Curve.rgb(); }

    static inline const QColor Curve = QColor(200, 0, 0);
    TestSupport::TempFolder symbols;
    ZRenderSet* set = nullptr;
    ZLinearAxis* xAxis = nullptr;
    ZLinearAxis* yAxis = nullptr;
};

} // namespace RenderSetTest

// A curve-fit result box for renderer tests: it records what the renderer tells it, saves its
// type and a mark, and counts the curve renderers that told it they went.
#pragma once

#include "graph/framework/render/curve_fit_display_item.h"

#include <QDomElement>
#include <QRectF>
#include <QString>

namespace RenderSetTest {

// Stands in for a curve-fit box by storing each setter's last value in public fields that tests
// read directly. The optional counter, owned by the test, goes up on construction and down on
// destruction, so a test can tell whether items were deleted.
class FakeCurveFitItem : public ICurveFitDisplayItem {
public:
    explicit FakeCurveFitItem(int type, int* alive = nullptr) : type(type), alive(alive)
    {
        if (alive)
            ++*alive;
    }
    ~FakeCurveFitItem() override
    {
        if (alive)
            --*alive;
    }

    int GetCurveFitType() const override { return type; }
    void SetParentItem(QGraphicsItem* item) override { parent = item; }
    void SetCurveFitVisible(bool visible) override { lineVisible = visible; }
    bool IsCurveFitVisible() const override { return lineVisible; }
    // Ignored until SetCurveFitActive(true) has been called. Making the fit inactive later leaves
    // the shown flag as it was.
    void SetCurveFitShown(bool show) override
    {
        if (valid)
            shown = show;
    }
    bool IsCurveFitShown() const override { return shown; }
    void SetRendererActive(bool on) override { active = on; }
    void SetCurveFitActive(bool on) override { valid = on; }
    bool IsCurveFitActive() const override { return valid; }
    void Save(QDomElement& element) const override
    {
        element.setAttribute(QStringLiteral("ZCFDICurveFitType"), type);
        element.setAttribute(QStringLiteral("Mark"), mark);
    }
    // Only the mark is read back, because the type is fixed by the constructor. A missing
    // attribute leaves the mark empty.
    void Restore(const QDomElement& element) override
    {
        mark = element.attribute(QStringLiteral("Mark"));
    }
    // Only the latest call is kept; -1 in both fields means that no unit was set.
    void SetInputUnit(int input, int unit) override
    {
        lastUnitInput = input;
        lastUnit = unit;
    }
    void SetCurveFitOwner(ICurveFitDisplayItemOwner* o) override { owner = o; }
    void SetItemGeometry(const QRectF& rect) override { geometry = rect; }
    ZData::IDataBundle* GetSourceBundle() const override { return source; }
    void ClearRenderer() override { ++renderersGone; }

    int type;
    int* alive;
    QGraphicsItem* parent = nullptr;
    bool lineVisible = true;
    bool shown = false;
    bool active = false;
    // Set by SetCurveFitActive and returned by IsCurveFitActive, whereas SetRendererActive sets
    // the separate active flag.
    bool valid = false;
    QString mark;
    int lastUnitInput = -1;
    int lastUnit = -1;
    ICurveFitDisplayItemOwner* owner = nullptr;
    QRectF geometry;
    ZData::IDataBundle* source = nullptr;
    int renderersGone = 0;
};

} // namespace RenderSetTest

// What the painting benchmarks share: points served from memory as a renderer's bundle, and a
// plot area that is only a data area of a given size with its two axes.
#pragma once

#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_owner.h"
#include "tests/support/data/fake_bundle_inputs.h"

#include <QGraphicsWidget>

#include <algorithm>
#include <vector>

namespace Bench {

class MemoryPoints : public TestSupport::FakeBundleInputs<ZData::IDataBundle2D> {
public:
    QUuid GetBundleId() const override { return {}; }
    int GetCount() const override { return int(xs.size()); }
    int GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                  std::vector<ZDataValue>& y) override
    {
        const int end = std::min(first + count, int(xs.size()));
        count = std::max(0, end - first);
        x.assign(xs.begin() + first, xs.begin() + first + count);
        y.assign(ys.begin() + first, ys.begin() + first + count);
        return 0;
    }

    std::vector<ZDataValue> xs;
    std::vector<ZDataValue> ys;
};

class BenchPlotArea : public QGraphicsWidget, public IRenderSetPlotArea {
public:
    BenchPlotArea(int width, int height, double xMinimum, double xMaximum, double yMinimum,
                  double yMaximum)
        : dataArea(new QGraphicsWidget(this))
    {
        dataArea->setGeometry(0, 0, width, height);
        xAxis = new ZLinearAxis(this, nullptr, nullptr, true, true);
        xAxis->resize(width, 40);
        xAxis->InitializeDataSelector();
        xAxis->SetRange(xMinimum, xMaximum);
        yAxis = new ZLinearAxis(this, nullptr, nullptr, false, true);
        yAxis->resize(40, height);
        yAxis->InitializeDataSelector();
        yAxis->SetRange(yMinimum, yMaximum);
    }
    QGraphicsWidget* DataAreaWidget() const override { return dataArea; }
    ZLinearAxis* GetIndependentAxis() const override { return xAxis; }

    QGraphicsWidget* dataArea;
    ZLinearAxis* xAxis;
    ZLinearAxis* yAxis;
};

} // namespace Bench

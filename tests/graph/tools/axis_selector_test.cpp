// The data selector on a linear axis: the axis finds every signal it connects by name, places
// the caption, and carries out the selector's requests.
#include "graph/framework/axis/linear_axis.h"
#include "tests/graph/tools/selector_fixture.h"
#include "tests/support/log_capture.h"

namespace SelectorTest {
namespace {

class NoContainer : public IInterdependentSizeObjectContainer {
public:
    bool OnExtentGrew(ZLinearAxis*, double) override { return false; }
    bool OnExtentShrank(ZLinearAxis*, double) override { return false; }
};

class CaptionedAxis : public ZLinearAxis {
public:
    using ZLinearAxis::ZLinearAxis;
    ZAxisDataSelector* CreateDataSelector() override { return new ZDataSelectorGraphicsItem(this); }
    ZDataSelectorGraphicsItem* Selector() const
    {
        return static_cast<ZDataSelectorGraphicsItem*>(GetDataSelector());
    }
};

TEST_F(SelectorFixture, AnAxisConnectsItsSelectorAndFollowsItsRequests)
{
    TestSupport::LogCapture log;
    NoContainer container;
    auto* axis = new CaptionedAxis(nullptr, &container, nullptr, true, true);
    std::unique_ptr<CaptionedAxis> owned(axis);
    scene.addItem(axis);
    axis->InitializeDataSelector();
    axis->resize(400, 40);
    EXPECT_TRUE(log.Texts(QtWarningMsg).isEmpty()) << log.Texts().join('\n').toStdString();

    ZDataSelectorGraphicsItem* caption = axis->Selector();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GraphicsItem(), caption);
    EXPECT_EQ(caption->GetNamingConvention(), 2);
    // The axis' bundle has no source yet: the caption invites a choice.
    EXPECT_EQ(caption->Text(), QStringLiteral("!Choose!"));

    TestSupport::FakeGraphBundle* axisBundle = services.BundleOf(axis);
    ASSERT_NE(axisBundle, nullptr);
    axisBundle->inputs[0].unit = 256;
    axisBundle->inputs[0].source = &force;
    axis->SetRange(0, 120);
    emit caption->UserRequestUnitChange(caption, ZData::UnitType::Enum(259));
    EXPECT_EQ(axisBundle->inputs[0].unit, 259);
    ZDataToken token = force.GetDataToken();
    emit caption->UserRequestMeasurementChange(caption, token);
    EXPECT_EQ(axis->CurrentDataToken(), token);

    // A caption whose text grows tells the axis, which places it again along its edge.
    const QPointF before = caption->pos();
    caption->SetText(QStringLiteral("A caption much wider than the one before"));
    EXPECT_NE(caption->pos(), before);
    EXPECT_NEAR(caption->mapRectToParent(caption->boundingRect()).center().x(), 200.0, 1.0);
}

} // namespace
} // namespace SelectorTest

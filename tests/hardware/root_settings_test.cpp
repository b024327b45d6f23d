// The root's settings element: its version and the derivative settings inside it.
#include "calculator/kernels/derivative_settings.h"
#include "tests/hardware/hardware_fixture.h"
#include "tests/support/event_recorder.h"

#include <QDomDocument>

using namespace HardwareTest;

namespace {

QDomElement ParseHardware(QDomDocument& document)
{
    EXPECT_TRUE(document.setContent(QStringLiteral("<Hardware Version=\"x\"/>")));
    return document.documentElement();
}

} // namespace

class RootDerivativeSettingsTest : public HardwareFixture {};

TEST_F(RootDerivativeSettingsTest, SettingsElementRoundTripsThem)
{
    IDerivativeSettings* held = Root().GetDerivativeSettings();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held, Root().GetDerivativeSettings()) << "the root hands out its own record";
    held->SetAlgorithm(1);
    held->SetSpan(13);
    held->SetAdaptive(true);

    QDomDocument document;
    QDomElement hardware = document.createElement(QStringLiteral("Hardware"));
    document.appendChild(hardware);
    Root().SaveSettings(hardware);
    EXPECT_EQ(hardware.attribute(QStringLiteral("Version")), QStringLiteral("1"));
    const QDomElement derivative = hardware.firstChildElement(QStringLiteral("KestromSettings"))
                                       .firstChildElement(QStringLiteral("Derivative"));
    ASSERT_FALSE(derivative.isNull());

    ZDerivativeSettings fresh;
    Root().SetDerivativeSettings(fresh);
    EXPECT_EQ(held->GetSpan(), 5);
    TestSupport::EventRecorder<Kestrom::IKestrom&> loaded(Root().SettingsLoaded);
    Root().LoadSettings(hardware);
    EXPECT_EQ(held->GetAlgorithm(), 1);
    EXPECT_EQ(held->GetSpan(), 13);
    EXPECT_TRUE(held->GetAdaptive());
    EXPECT_EQ(Root().SettingsVersion(), 1);
    EXPECT_EQ(loaded.Count(), 1);
}

TEST_F(RootDerivativeSettingsTest, SettingsWithoutTheChildKeepTheRecord)
{
    Root().GetDerivativeSettings()->SetSpan(21);
    QDomDocument document;
    Root().LoadSettings(ParseHardware(document));
    EXPECT_EQ(Root().GetDerivativeSettings()->GetSpan(), 21);
    EXPECT_EQ(Root().SettingsVersion(), 0);
}

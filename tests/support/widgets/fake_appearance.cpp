// Registers the test appearance for its lifetime.
#include "tests/support/widgets/fake_appearance.h"

namespace TestSupport {

FakeAppearance::FakeAppearance()
{
    SetGUIAppearance(this);
}

FakeAppearance::~FakeAppearance()
{
    if (GetGUIAppearance() == this)
        SetGUIAppearance(nullptr);
}

} // namespace TestSupport

// A system locale for tests: it reports whatever the test puts in `info`, so that language
// choice and digits do not depend on the machine the tests run on.
#pragma once

#include "platform/system_locale.h"

#include <QString>

namespace TestSupport {

class FixedSystemLocale : public Platform::ISystemLocale {
public:
    Platform::SystemLocaleInfo info;
    Platform::SystemLocaleInfo UserDefaultLocale() const override { return info; }
};

// English (United States) with Western digits.
Platform::SystemLocaleInfo EnglishUnitedStatesLocale();

// U+0660 to U+0669.
QString ArabicIndicDigits();

} // namespace TestSupport

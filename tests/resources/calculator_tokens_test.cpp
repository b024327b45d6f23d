// The program ships no calculator token file: loading the built-in one fails and leaves the
// token tables as they were, empty at start, for the calculator to work without. The loader
// itself is tested with token files of the tests' own.
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "resources/resources.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(CalculatorTokens, NoneIsBuiltInSoTheTablesStayEmpty)
{
    InitLumetraResources();
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Resources/Strings/Lumetra_enu.txt")));
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/Resources/Strings/Lumetra_calc_tokens.txt")));

    const QDir previous = GetResourcePath();
    SetResourcePath(QDir(QStringLiteral(":/Resources")));
    EXPECT_FALSE(ZResourceManager::LoadCalculatorTokens(QStringLiteral("Lumetra")));
    SetResourcePath(previous);
    EXPECT_TRUE(ZResourceManager::GetLanguagePairs().isEmpty());
    EXPECT_EQ(ZResourceManager::GetFunctionTokenCount(), 0);
    EXPECT_EQ(ZResourceManager::GetLocalizedTokenCount(), 0);
}

// Translated texts of the data layer from the string table.
#include "app/shell/language_texts.h"

#include "calculator/expressions/calc_manager.h"
#include "calculator/language/function_table.h"
#include "data/measurements/time_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QUuid>

namespace {

struct RunParameterName {
    const QUuid& parameterId;
    int stringId;
};

} // namespace

void ApplyRunParameterNames()
{
    ZData::IDataParameterControl* parameters = ZDataRepository::ParameterControl();
    if (!parameters)
        return;
    const RunParameterName names[] = {
        {RunParameterIds::Number, STR_SYSTEM_PARAMETER_RUN_NUMBER},
        {RunParameterIds::Name, STR_SYSTEM_PARAMETER_RUN_NAME},
        {RunParameterIds::StartTime, STR_SYSTEM_PARAMETER_START_TIME},
        {RunParameterIds::StopTime, STR_SYSTEM_PARAMETER_STOP_TIME},
        {RunParameterIds::RecordingStart, STR_SYSTEM_PARAMETER_RECORDING_START},
        {RunParameterIds::Rates, STR_SYSTEM_PARAMETER_RATES},
        {RunParameterIds::Mode, STR_SYSTEM_PARAMETER_MODE},
    };
    for (const RunParameterName& name : names)
        parameters->SetParameterDisplayName(name.parameterId,
                                            ZResourceManager::GetString(name.stringId));
}

void ApplyRepositoryTexts()
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return;
    const QString time = ZResourceManager::GetString(STR_REPOSITORY_TIME_LONG_NAME);
    const QString timeSymbol = ZResourceManager::GetString(STR_REPOSITORY_TIME_SYMBOL_NAME);
    repository->SetTimeText1(time);
    repository->SetTimeText2(time);
    repository->SetTimeText3(time);
    repository->SetTimeText4(time);
    repository->SetTimeSymbolText(timeSymbol);
    if (ZTimeMeasurement* timeSource = repository->GetMasterTime()) {
        timeSource->SetLongName(time);
        timeSource->SetShortName(time);
        timeSource->SetSymbolName(timeSymbol);
    }
    repository->SetCalculationSetText(ZResourceManager::GetString(STR_DATA_SET));
}

void ApplyCalculatorTexts()
{
    ZCalcManager* manager = ZCalcManager::GetInstance();
    if (!manager)
        return;
    ZCalcFunctionTable* table = manager->FunctionTable();
    // The language ids are numbers and the function names are typed into expressions: both
    // are read as the table has them, also while the string ids are shown.
    const uint primary =
        ZResourceManager::GetPlainString(STR_PRIMARY_LANGUAGE_ID).toUInt(nullptr, 16);
    const uint sub = ZResourceManager::GetPlainString(STR_SUB_LANGUAGE_ID).toUInt(nullptr, 16);
    table->SetLanguage(static_cast<uint16_t>(sub * 1024 + primary));
    const struct {
        int32_t functionId;
        int stringId;
    } names[] = {
        {21, STR_CALCULATOR_FUNCTION_TOKEN_ABSOLUTE_VALUE},
        {39, STR_CALCULATOR_FUNCTION_TOKEN_STATISTICAL_SUM},
        {47, STR_CALCULATOR_FUNCTION_TOKEN_LIMIT},
    };
    for (const auto& name : names)
        table->SetLocalizedName(name.functionId, ZResourceManager::GetPlainString(name.stringId));
    // Registered now rather than at the next Clear: the new names must parse from here on.
    manager->RegisterFunctionSymbols();
    manager->SetKeyedText(0, ZResourceManager::GetString(STR_CALCUALTOR_VALUE_RESULT_NOT_A_NUMBER));
}

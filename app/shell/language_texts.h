// The translated texts that the data layer keeps in process-wide variables: the names of the
// built-in run parameters, the time measurement's names and symbol, the default data-set name,
// and the calculator's language, localized function names and result text.
#pragma once

// The display names of the seven built-in run parameters; nothing without a run-parameter
// manager.
void ApplyRunParameterNames();
// The time measurement's names and symbol and the data-set name; nothing without a repository.
void ApplyRepositoryTexts();
// The calculator's function table takes the language and its three localized names, and the
// parser knows the functions by those names at once; nothing without a calculator.
void ApplyCalculatorTexts();

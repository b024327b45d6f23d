// The translated texts that the data layer keeps in process-wide variables: the names of the
// built-in run parameters, the time measurement's names and symbol, the default data-set name.
#pragma once

// The display names of the seven built-in run parameters; nothing without a run-parameter
// manager.
void ApplyRunParameterNames();
// The time measurement's names and symbol and the data-set name; nothing without a repository.
void ApplyRepositoryTexts();

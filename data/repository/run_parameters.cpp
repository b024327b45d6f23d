// The process-wide run-parameter store pointer.
#include "data/repository/run_parameters.h"

namespace {
IRunParameterStore* g_store = nullptr;
}

IRunParameterStore* GetRunParameterStore()
{
    return g_store;
}

void SetRunParameterStore(IRunParameterStore* store)
{
    g_store = store;
}

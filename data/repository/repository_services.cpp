// The process-wide repository services pointer.
#include "data/repository/repository_services.h"

namespace {
// Plain pointer without ownership: SetRepositoryServices overwrites it and neither deletes nor
// notifies the services that were installed before.
IRepositoryServices* g_repositoryServices = nullptr;
}

IRepositoryServices* GetRepositoryServices()
{
    return g_repositoryServices;
}

void SetRepositoryServices(IRepositoryServices* services)
{
    g_repositoryServices = services;
}

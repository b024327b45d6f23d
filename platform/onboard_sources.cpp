// The factory of the on-board sample sources.
#include "platform/onboard_sources.h"

#include <mutex>

namespace Platform {

namespace {

std::mutex gOnBoardFactoryMutex;

OnBoardSourceFactory& OnBoardFactory()
{
    static OnBoardSourceFactory factory;
    return factory;
}

} // namespace

bool IsSimulatedOnBoardModel(const QString& name)
{
    return name.trimmed() == QLatin1String("onboard");
}

void SetOnBoardSourceFactory(OnBoardSourceFactory factory)
{
    std::lock_guard<std::mutex> lock(gOnBoardFactoryMutex);
    OnBoardFactory() = std::move(factory);
}

std::unique_ptr<OnBoardSampleSource> CreateOnBoardSource(int channel)
{
    OnBoardSourceFactory factory;
    {
        std::lock_guard<std::mutex> lock(gOnBoardFactoryMutex);
        factory = OnBoardFactory();
    }
    return factory ? factory(channel) : nullptr;
}

} // namespace Platform

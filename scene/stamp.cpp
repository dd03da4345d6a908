// The program-wide change stamp of texture and UV maps.
#include <atomic>

#include "scene/scene.h"

int Scene::nextStamp()
{
    static std::atomic<int> counter{1000};
    return ++counter;
}

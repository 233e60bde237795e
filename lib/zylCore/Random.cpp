#include <zylCore/Random.h>

#include <cstdint>
#include <ctime>
#include <random>

namespace zyl::Core::Math
{
namespace
{
std::mt19937& rng()
{
    static std::mt19937 out(std::random_device{}());
    return out;
}

// The largest draws round to 2^32 in single precision, which makes the unit value 1.
float unit()
{
    return static_cast<float>(rng()()) * 2.3283064e-10F;
}

// The whole-number part of the unit value times count, never count itself.
int64_t scaled(int64_t count, int64_t last)
{
    const float countF = static_cast<float>(count);
    const float product = unit() * countF;
    return product >= countF ? last : static_cast<int64_t>(product);
}
} // namespace

void setRandomSeed(unsigned int seed)
{
    rng().seed(seed);
}

void setRandomSeed()
{
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    setRandomSeed(static_cast<unsigned int>(local.tm_sec));
}

float getRandom()
{
    return unit();
}

float getRandom(float max)
{
    return unit() * max;
}

float getRandom(float min, float max)
{
    const float range = max - min;
    return min + unit() * range;
}

int getRandom(int max)
{
    return static_cast<int>(scaled(int64_t(max) + 1, max));
}

int getRandom(int min, int max)
{
    const int64_t count = int64_t(max) - int64_t(min) + 1;
    return static_cast<int>(min + scaled(count, int64_t(max) - int64_t(min)));
}
} // namespace zyl::Core::Math

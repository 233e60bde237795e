// Random numbers from one process-wide generator.
#pragma once

namespace zyl::Core::Math
{
//! The generator is shared by the whole process and not locked: callers on more than one
//! thread serialise their calls. Every draw below takes one 32-bit value from it.

//! Reseeds the generator with the given seed.
void setRandomSeed(unsigned int seed);

//! Reseeds the generator with the seconds field of the current local time.
void setRandomSeed();

//! A value in [0, 1]; the upper bound can come out.
float getRandom();

//! A value in [0, max].
float getRandom(float max);

//! A value in [min, max].
float getRandom(float min, float max);

//! A whole number in [0, max].
int getRandom(int max);

//! A whole number in [min, max].
int getRandom(int min, int max);
} // namespace zyl::Core::Math

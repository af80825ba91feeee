// Bounded random integers from the system's cryptographic generator.
#pragma once

#include <cstdint>

// A number in [low, high] (low <= high).
uint32_t RandomNumber(uint32_t low, uint32_t high);

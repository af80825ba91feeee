/*
 * Keeps one level per debug category, zero until set, and prints to stdout whatever the levels
 * are; a category out of range reads as 0 and cannot be set.
 */
#include "support/debug.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<int> levels[DT_LAST];
}

int DebugLevel(int category)
{
    if (category < 0 || category >= DT_LAST)
        return 0;
    // Relaxed order is enough, as no other data is published through a level.
    return levels[category].load(std::memory_order_relaxed);
}

void DebugOutput::SetLevel(int category, int level)
{
    if (category >= 0 && category < DT_LAST)
        levels[category].store(level, std::memory_order_relaxed);
}

void DebugOutput::VPrintf(const char* format, va_list args)
{
    std::vfprintf(stdout, format, args);
}

void DebugOutput::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

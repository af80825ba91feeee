/*
 * Setters store a value and raise its dirty bit, while Position and Increment also call Report.
 * Report lets a final state through at once and holds running ones to the timer. DoReport forwards
 * the flagged values and clears the flags.
 */
#include "client/connection/clientprogress.h"

ProgressReport::ProgressReport(Timer::TickSource ticks) : timer(ticks)
{
    timer.Start();
}

void ProgressReport::Description(const StrPtr& text)
{
    description.Set(text);
    dirty |= kDescription;
}

void ProgressReport::Units(int u)
{
    units = u;
    dirty |= kUnits;
}

void ProgressReport::Total(int t)
{
    total = t;
    dirty |= kTotal;
}

void ProgressReport::Position(int p, int state)
{
    if (p != position) {
        position = p;
        dirty |= kPosition;
    }
    Report(state);
}

void ProgressReport::Increment(int amount, int state)
{
    if (amount) {
        position += amount;
        dirty |= kPosition;
    }
    Report(state);
}

void ProgressReport::Report(int state)
{
    if (state != kRunning) {
        DoReport(state);
        return;
    }
    // A report held back loses nothing, as its dirty bits stay set: changes at 100 and 300 ms go
    // out with a report at 500 ms.
    if (timer.Time() < kIntervalMs)
        return;
    timer.Restart();
    DoReport(kRunning);
}

void ClientProgressReport::DoReport(int state)
{
    if (!progress)
        return;
    if (dirty & (kDescription | kUnits))
        progress->Description(description, units);
    if (dirty & kTotal)
        progress->Total(total);
    if (dirty & kPosition)
        progress->Update(position);
    dirty = 0;
    if (state == kCancelled || state == kFinished)
        progress->Done(state == kFinished ? 1 : 0);
}

// Starting the threads of the lanes. A thread that cannot be started is
// reported ("cannot start a thread") and the lane's work is done in line
// instead, on the caller's thread.
#pragma once

#include <functional>
#include <system_error>
#include <thread>

// Makes a running thread; throws std::system_error when none can be had.
// Tests pass one that fails.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

std::thread StartThread(std::function<void()> body);

// To the error log: the work goes on in line, so nothing fails.
void ReportNoThread(const std::system_error& failure);

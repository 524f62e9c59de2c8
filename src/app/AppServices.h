#pragma once

#include "base/Paths.h"

#include <functional>
#include <memory>

class CalendarSource;
class Clock;
class Defaults;
class Feedback;
class PowerAssertions;
class PowerSource;
class ProcessTable;
class Scheduler;

// What the app model is built over: the real system in the app, fakes and a
// temporary folder in tests. A platform backend left empty gives the
// manager's neutral stand-in.
struct AppServices {
    Defaults &defaults;
    Clock &clock;
    Scheduler &scheduler;
    Feedback &feedback;
    Paths paths;

    std::function<std::unique_ptr<PowerAssertions>()> makePowerAssertions = {};
    std::function<std::unique_ptr<PowerSource>()> makePowerSource = {};
    std::function<std::unique_ptr<ProcessTable>()> makeProcessTable = {};
    // The calendar store; without it, the .ics files of <data folder>/Calendars only.
    std::function<std::unique_ptr<CalendarSource>()> makeCalendarStore = {};
};

#pragma once

#include "base/Paths.h"

#include <functional>
#include <memory>

class AppcastFetcher;
class CalendarSource;
class Clock;
class Defaults;
class DisplayBrightness;
class Feedback;
class LyricsClient;
class LoginItem;
class MediaKeyTap;
class PlayerBridge;
class NotificationSource;
class PowerAssertions;
class PowerSource;
class ProcessTable;
class Scheduler;
class UpdateNotifier;
class SystemAudio;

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
    std::function<std::unique_ptr<LyricsClient>()> makeLyricsClient = {};
    // Launch at login (none: kept in memory); the update feed's reader (none:
    // never fetched) and the update notification (none: nobody is told).
    std::function<std::unique_ptr<LoginItem>()> makeLoginItem = {};
    std::function<std::unique_ptr<AppcastFetcher>()> makeAppcastFetcher = {};
    std::function<std::unique_ptr<UpdateNotifier>()> makeUpdateNotifier = {};
    std::function<std::unique_ptr<SystemAudio>()> makeSystemAudio = {};
    std::function<std::unique_ptr<DisplayBrightness>()> makeDisplayBrightness = {};
    std::function<std::unique_ptr<MediaKeyTap>()> makeMediaKeyTap = {};
    std::function<std::unique_ptr<PlayerBridge>()> makePlayerBridge = {};
    std::function<std::unique_ptr<NotificationSource>()> makeNotificationSource = {};
    // The calendar store; without it, the .ics files of <data folder>/Calendars only.
    std::function<std::unique_ptr<CalendarSource>()> makeCalendarStore = {};
};

#pragma once

#include <QString>

// Elapsed time as the agent and build views show it: the seconds rounded up,
// "m:ss" below an hour, "h:mm:ss" from an hour on (59.2 gives "1:00", 3599.5
// gives "1:00:00", 3725 gives "1:02:05"). Negative times show as "0:00".
QString countdownText(double seconds);

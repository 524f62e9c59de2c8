/*
 * Exposes the shared countdown formatter to QML as a static method of a singleton.
 */
#include "base/Format.h"

#include "base/CountdownText.h"

QString Format::countdownText(double seconds)
{
    return ::countdownText(seconds);
}

/*
 * Rounds up to whole seconds, treats non-finite or non-positive input as zero, and zero-pads
 * minutes and seconds to two digits.
 */
#include "base/CountdownText.h"

#include <cmath>

QString countdownText(double seconds)
{
    const double rounded = std::ceil(seconds);
    const qint64 total = std::isfinite(rounded) && rounded > 0 ? qint64(rounded) : 0;
    const QChar zero(u'0');
    if (total < 3600)
        return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3").arg(total / 3600).arg(total / 60 % 60, 2, 10, zero).arg(total % 60, 2, 10, zero);
}

#pragma once

#include "base/Feedback.h"

#include <QStringList>

// Records taps and sounds instead of making them.
class FakeFeedback final : public Feedback
{
public:
    void hapticTap() override { ++taps; }
    void playSound(const QString &name) override { sounds.append(name); }

    int taps = 0;
    QStringList sounds;
};

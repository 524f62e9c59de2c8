#pragma once

#include <QString>

#include <memory>

// Haptic taps and short named sounds that announce events.
class Feedback
{
public:
    virtual ~Feedback() = default;

    // One light tap. Linux laptops have no haptic trackpad, so the system
    // implementation does nothing.
    virtual void hapticTap() = 0;
    // Plays a named sound ("Glass", "Basso", "Purr") and returns at once. A
    // name without a sound, or no audio device, plays nothing.
    virtual void playSound(const QString &name) = 0;
};

// Sounds through libcanberra from the freedesktop sound theme.
class SystemFeedback final : public Feedback
{
public:
    SystemFeedback();
    ~SystemFeedback() override;

    void hapticTap() override;
    void playSound(const QString &name) override;

    // The sound-theme event id that stands for a named sound, or an empty
    // string when the name has none.
    static QString eventIdForSound(const QString &name);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

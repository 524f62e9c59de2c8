#pragma once

#include "base/Scheduler.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class Clock;

// Five bars moving to the music. Their level eases from dots (paused) to full
// motion (playing) over 0.5 s; frames are drawn only while playing or while
// that change settles, and only while the item is visible.
class AudioVisualizer : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setIsPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Whether frames are being drawn.
    Q_PROPERTY(bool isAnimating READ isAnimating NOTIFY isAnimatingChanged)

public:
    explicit AudioVisualizer(QQuickItem *parent = nullptr);
    ~AudioVisualizer() override;

    static constexpr double changeDuration = 0.5;
    static constexpr double settleDuration = 0.55;
    static constexpr double frameInterval = 1.0 / 60.0;

    bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool isPlaying);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool isAnimating() const { return m_frames.isPending(); }

    // The level (0 dots .. 1 full motion) `elapsed` seconds into a change from `from` to `to`.
    static double level(double from, double to, double elapsed);
    // The height of bar `index` (0-4) at time t for a canvas `height` high and a level.
    static double barHeight(int index, double t, double height, double level);

    // Tests drive time by hand; the app uses the system clock and the event loop.
    void setTime(Clock *clock, Scheduler *scheduler);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void isPlayingChanged();
    void colorChanged();
    void isAnimatingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    double now() const;
    double currentLevel() const;
    void updateAnimation();

    Clock *m_clock;
    Scheduler *m_scheduler;
    bool m_isPlaying = false;
    bool m_isSettling = false;
    bool m_started = false;
    QColor m_color = Qt::white;
    double m_from = 0;
    double m_to = 0;
    double m_start = 0;
    TaskHandle m_settle;
    TaskHandle m_frames;
};

/*
 * Draws five rounded bars whose heights come from two sine waves each, scaled by a level that
 * eases between m_from and m_to starting at m_start. setIsPlaying starts each change and schedules
 * the end of settling. updateAnimation starts or stops a repeating task that repaints at
 * frameInterval. Time and scheduling come from a Clock and a Scheduler. By default these are
 * statics shared by every instance, and setTime can replace them.
 */
#include "music/AudioVisualizer.h"

#include "base/Clock.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
struct Bar {
    double scale, f1, f2, phase;
};
// For each bar: a height scale, two sine frequencies and a phase, all used by barHeight.
constexpr std::array<Bar, 5> bars{{{0.6, 6.1, 9.7, 0.0}, {0.9, 7.4, 4.3, 1.3}, {0.75, 5.3, 11.2, 2.9},
                                   {1.0, 8.2, 6.6, 4.1}, {0.65, 6.7, 8.9, 5.6}}};

// Function-local statics are created on first use and shared by all visualizers.
SystemClock &systemClock()
{
    static SystemClock clock;
    return clock;
}

EventLoopScheduler &eventLoopScheduler()
{
    static EventLoopScheduler scheduler;
    return scheduler;
}
} // namespace

AudioVisualizer::AudioVisualizer(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_clock(&systemClock())
    , m_scheduler(&eventLoopScheduler())
{
    setAntialiasing(true);
}

AudioVisualizer::~AudioVisualizer() = default;

void AudioVisualizer::setTime(Clock *clock, Scheduler *scheduler)
{
    // Pending tasks belong to the old scheduler, so they are cancelled before switching.
    m_settle.cancel();
    m_frames.cancel();
    m_clock = clock;
    m_scheduler = scheduler;
    // The change is restarted on the new clock, so elapsed time is never measured across two
    // clocks.
    m_start = now();
    updateAnimation();
}

double AudioVisualizer::now() const
{
    return static_cast<double>(m_clock->now().toMSecsSinceEpoch()) / 1000.0;
}

double AudioVisualizer::level(double from, double to, double elapsed)
{
    const double p = std::clamp(elapsed / changeDuration, 0.0, 1.0);
    // This is a cubic ease-out. Example: elapsed 0.25 gives p 0.5 and eased 0.875, so a change
    // from 0 to 1 is at 0.875.
    const double eased = 1.0 - std::pow(1.0 - p, 3.0);
    return from + eased * (to - from);
}

double AudioVisualizer::barHeight(int index, double t, double height, double level)
{
    const Bar &bar = bars.at(static_cast<size_t>(index));
    const double s1 = std::sin(t * bar.f1 + bar.phase) * 0.3 + 0.5;
    const double s2 = std::sin(t * bar.f2 + bar.phase * 1.7) * 0.2;
    const double v = (s1 + s2) * 0.58 + 0.42;
    // The sum s1 + s2 lies in 0..1, so v lies in 0.42..1. At level 0 every bar is 3 high, a dot as
    // wide as the bar. At level 1 it is 42–100 % of height × scale.
    return (height * bar.scale * v - 3.0) * level + 3.0;
}

double AudioVisualizer::currentLevel() const
{
    return level(m_from, m_to, now() - m_start);
}

void AudioVisualizer::setIsPlaying(bool isPlaying)
{
    // The first call always proceeds, even when it matches the default of false.
    if (m_isPlaying == isPlaying && m_started)
        return;
    const double target = isPlaying ? 1.0 : 0.0;
    if (!m_started) {
        // First shown: no motion towards the first state.
        m_from = m_to = target;
    } else {
        // The change starts from the level currently shown, so reversing halfway through does not
        // jump.
        m_from = currentLevel();
        m_to = target;
    }
    m_start = now();
    const bool changed = m_isPlaying != isPlaying;
    m_isPlaying = isPlaying;
    if (m_started) {
        m_isSettling = true;
        // Settling lasts slightly longer than the 0.5 s ease, so frames keep running until the
        // level has arrived.
        m_settle = m_scheduler->after(settleDuration, [this] {
            m_isSettling = false;
            updateAnimation();
        });
    }
    m_started = true;
    // No signal is emitted on a first call that keeps the default state.
    if (changed)
        Q_EMIT isPlayingChanged();
    updateAnimation();
}

void AudioVisualizer::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void AudioVisualizer::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateAnimation();
}

void AudioVisualizer::updateAnimation()
{
    // window() is null while the item is outside any scene.
    const bool wanted = (m_isPlaying || m_isSettling) && isVisible() && window();
    const bool was = m_frames.isPending();
    if (wanted && !was)
        m_frames = m_scheduler->every(frameInterval, [this] { update(); });
    else if (!wanted && was)
        m_frames.cancel();
    // isAnimating reads m_frames, so its signal follows the start or stop of that task.
    if (wanted != was)
        Q_EMIT isAnimatingChanged();
    // One last frame shows the settled state.
    update();
}

void AudioVisualizer::paint(QPainter *painter)
{
    const double w = width();
    const double h = height();
    const double l = currentLevel();
    const double t = now();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    // Alpha runs from 0.55 at level 0 to 1.0 at level 1.
    fill.setAlphaF(static_cast<float>(l * 0.45 + 0.55));
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    // Five 3-wide bars spaced 5.5 apart span 4 × 5.5 + 3 = 25 units, centred horizontally.
    const double x0 = (w - 25.0) / 2.0;
    for (int i = 0; i < 5; ++i) {
        const double bh = barHeight(i, t, h, l);
        painter->drawRoundedRect(QRectF(x0 + i * 5.5, (h - bh) / 2.0, 3.0, bh), 1.5, 1.5);
    }
}

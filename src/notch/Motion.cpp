/*
 * Turns a response and damping pair into an animation duration and a QEasingCurve. Custom easing
 * curves take plain function pointers, so each distinct pair is stored in one of 24 static slots.
 * A table built at compile time holds one ease<N> instance per slot, and each instance reads its
 * own slot's parameters. spring() looks the pair up, or assigns a slot, under a lock.
 */
#include "notch/Motion.h"

#include <QHash>
#include <QMutex>

#include <cmath>
#include <numbers>

namespace {
// QEasingCurve takes a plain function, so each spring in use gets a slot
// holding its parameters.
struct Slot {
    double response;
    double damping;
    double duration;
};
constexpr int slotCount = 24;
Slot springSlots[slotCount];
int springSlotsUsed = 0;

template<int N>
qreal ease(qreal progress)
{
    const Slot &s = springSlots[N];
    // At the end the curve returns exactly 1, although the spring itself is still up to 0.5 %
    // short.
    if (progress >= 1.0)
        return 1.0;
    return Motion::springPosition(s.response, s.damping, progress * s.duration);
}

template<int... N>
constexpr std::array<QEasingCurve::EasingFunction, sizeof...(N)> functions(std::integer_sequence<int, N...>)
{
    return {&ease<N>...};
}
const auto easingFunctions = functions(std::make_integer_sequence<int, slotCount>());

double settleSeconds(double response, double damping)
{
    const double omega = 2 * std::numbers::pi / response;
    // Until the motion stays within 0.5 % of the target.
    return std::clamp(-std::log(0.005) / (std::min(damping, 1.0) * omega) + (damping >= 1.0 ? response * 0.3 : 0.0), 0.05, 3.0);
}
} // namespace

double Motion::springPosition(double response, double z, double t)
{
    const double omega = 2 * std::numbers::pi / response;
    // Damping fractions above 1 use this critically damped form too.
    if (z >= 1.0)
        return 1.0 - std::exp(-omega * t) * (1.0 + omega * t);
    const double wd = omega * std::sqrt(1.0 - z * z);
    return 1.0 - std::exp(-z * omega * t) * (std::cos(wd * t) + z / std::sqrt(1.0 - z * z) * std::sin(wd * t));
}

Spring Motion::spring(double response, double dampingFraction)
{
    static QMutex mutex;
    static QHash<QPair<double, double>, int> index;
    QMutexLocker lock(&mutex);
    const auto key = qMakePair(response, dampingFraction);
    int slot = index.value(key, -1);
    if (slot < 0) {
        slot = springSlotsUsed < slotCount ? springSlotsUsed++ : slotCount - 1;
        springSlots[slot] = {response, dampingFraction, settleSeconds(response, dampingFraction)};
        index.insert(key, slot);
    }
    Spring spring;
    spring.duration = static_cast<int>(std::lround(springSlots[slot].duration * 1000));
    spring.easing.setCustomType(easingFunctions[static_cast<size_t>(slot)]);
    return spring;
}

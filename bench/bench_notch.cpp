// The pointer path: handleMouse and the hit test run for every pointer
// movement and on the 0.15 s poll, so they must be cheap and allocate nothing.
#include "app/AppModel.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Feedback.h"
#include "notch/NotchViewModel.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> allocations{0};

class SilentFeedback final : public Feedback
{
public:
    void hapticTap() override { }
    void playSound(const QString &) override { }
};

struct Setup {
    MemoryDefaults defaults;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    SilentFeedback feedback;
    AppModel app{AppServices{defaults, clock, scheduler, feedback, Paths(QDir::tempPath() + QStringLiteral("/halvio-bench"))}};
    NotchViewModel &notch = *app.notch();
    Setup()
    {
        ScreenInfo screen;
        screen.frame = QRectF(0, 0, 1920, 1080);
        screen.availableFrame = QRectF(0, 32, 1920, 1048);
        notch.configure(screen);
    }
};

// Pointer positions the poll sees in steady use: moving around far from
// the notch while closed, and inside the open card.
void runPointer(benchmark::State &state, bool open)
{
    Setup s;
    if (open)
        s.notch.open(std::nullopt);
    QPointF points[64];
    for (int i = 0; i < 64; ++i)
        points[i] = open ? QPointF(700 + i * 8, 20 + i * 2) : QPointF(100 + i * 20, 300 + i * 5);
    // Warm up: the first call may create what later calls reuse.
    s.notch.handleMouse(points[0], false);

    const long long before = allocations.load();
    long long calls = 0;
    for (auto _ : state) {
        s.notch.handleMouse(points[calls & 63], false);
        benchmark::DoNotOptimize(s.notch.hitRect().contains(points[calls & 63]));
        ++calls;
    }
    state.counters["allocs/call"] = calls ? double(allocations.load() - before) / double(calls) : 0.0;
}

void BM_HandleMouseClosedOutside(benchmark::State &state)
{
    runPointer(state, false);
}
void BM_HandleMouseOpenInside(benchmark::State &state)
{
    runPointer(state, true);
}
BENCHMARK(BM_HandleMouseClosedOutside);
BENCHMARK(BM_HandleMouseOpenInside);
} // namespace

void *operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

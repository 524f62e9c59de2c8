// The developer tools' hot paths: reading a build log index (done only when
// its modification date changes), counting diagnostics in build output as it
// passes through `halvio build`, and parsing lsof's listing every 4 s while
// the dev tab shows.
#include "agents/ProcessTable.h"
#include "base/Clock.h"
#include "dev/BuildCommand.h"
#include "dev/BuildManifest.h"
#include "dev/DevServerScanner.h"
#include "dev/XcodeBuildMonitor.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {
// An index of `count` builds, as `halvio build` writes it, read back.
QByteArray manifestWith(int count)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.plist"));
    const QDateTime start = BuildManifest::dateFromReferenceSeconds(800000000);
    for (int i = 0; i < count; ++i)
        BuildManifest::appendEntry(path, {QStringLiteral("App"), start.addSecs(i * 60), start.addSecs(i * 60 + 30), i % 3, i % 5,
                                          QStringLiteral("S")}, count);
    return *BuildManifest::readRegularFile(path, BuildManifest::maxFileSize);
}
} // namespace

static void BM_LatestResult(benchmark::State &state)
{
    const QByteArray data = manifestWith(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildManifest::latestResult(data));
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
}
BENCHMARK(BM_LatestResult)->Arg(20)->Arg(200);

static void BM_DiagnosticCounter(benchmark::State &state)
{
    QByteArray output;
    for (int i = 0; i < 2000; ++i) {
        output += "[" + QByteArray::number(i) + "/2000] Building CXX object src/CMakeFiles/x.dir/file.cpp.o\n";
        if (i % 50 == 0)
            output += "src/file.cpp:12:7: \x1b[1;35mwarning: \x1b[0munused variable 'x'\n";
    }
    for (auto _ : state) {
        DiagnosticCounter counter;
        for (qsizetype at = 0; at < output.size(); at += 4096)
            counter.feed(QByteArrayView(output).sliced(at, std::min<qsizetype>(4096, output.size() - at)));
        counter.finish();
        benchmark::DoNotOptimize(counter.warnings());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * output.size());
}
BENCHMARK(BM_DiagnosticCounter);

static void BM_ParseLsof(benchmark::State &state)
{
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("p%1\ncnode\nf%2\nn*:%3\nn[::1]:%3\n").arg(1000 + i).arg(20 + i).arg(3000 + i);
    for (auto _ : state)
        benchmark::DoNotOptimize(DevServerScanner::parse(text));
}
BENCHMARK(BM_ParseLsof);

// One build-service scan of this machine's /proc, alone and as the second
// reader of a shared snapshot.
static void BM_ScanBuildService(benchmark::State &state)
{
    SystemClock clock;
    CachedProcessTable shared(std::make_unique<SystemProcessTable>(), clock);
    const bool reuse = state.range(0) != 0;
    for (auto _ : state) {
        if (!reuse)
            shared.dropCachedSnapshot();
        benchmark::DoNotOptimize(XcodeBuildMonitor::scanBuildService(shared));
    }
}
BENCHMARK(BM_ScanBuildService)->Arg(0)->Arg(1);

BENCHMARK_MAIN();

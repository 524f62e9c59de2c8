// The synced lyrics' hot code: parsing a fetched LRC text (once per track)
// and finding the current line (five times a second per view on screen).
#include "music/LRCParser.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {
// A long LRC file as a real one looks: metadata, CRLF line ends, two-digit
// fractions, some lines with two tags and some empty timed lines.
QString longLrc(int lines)
{
    QString text = QStringLiteral("\xFEFF[ar:Artist]\r\n[ti:Title]\r\n[offset:+0]\r\n");
    for (int i = 0; i < lines; ++i) {
        const int centis = i * 237;
        const QString tag = QStringLiteral("[%1:%2.%3]")
                                .arg(centis / 6000, 2, 10, QLatin1Char('0'))
                                .arg(centis / 100 % 60, 2, 10, QLatin1Char('0'))
                                .arg(centis % 100, 2, 10, QLatin1Char('0'));
        if (i % 10 == 9)
            text += tag + QStringLiteral("\r\n");
        else if (i % 7 == 0)
            text += tag + QStringLiteral("[99:59.99] Chorus line number ") + QString::number(i) + QStringLiteral("\r\n");
        else
            text += tag + QStringLiteral(" Some words of the song, line ") + QString::number(i) + QStringLiteral("\r\n");
    }
    return text;
}

void BM_ParseLrc(benchmark::State &state)
{
    const QString text = longLrc(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LRCParser::parse(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseLrc)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_IndexAt(benchmark::State &state)
{
    const QList<LyricLine> lines = LRCParser::parse(longLrc(int(state.range(0))));
    const double end = lines.last().time;
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LRCParser::index(lines, t));
        t += 0.2;
        if (t > end)
            t = 0;
    }
}
BENCHMARK(BM_IndexAt)->Arg(100)->Arg(5000);
} // namespace

BENCHMARK_MAIN();

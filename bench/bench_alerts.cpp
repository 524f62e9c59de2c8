// Notification alert costs, each against a reference measured in the same run:
// - matching one banner against 20 rules of 3 terms (whole words, any case)
//   against a plain case-insensitive contains() of the same 60 terms (goal: at
//   most 5 times the plain search; compiled patterns are reused across calls);
// - reading a 16 KiB hostile body (unclosed tags, bare ampersands, entities)
//   against a 1 KiB one (goal: about 16 times, i.e. linear, never quadratic).
#include "alerts/AlertRule.h"
#include "alerts/NotificationText.h"

#include <benchmark/benchmark.h>

#include <QList>
#include <QString>

namespace {
QList<AlertRule> rules()
{
    QList<AlertRule> result;
    for (int i = 0; i < 20; ++i)
        result.append(
            {QUuid::createUuid(), QStringLiteral("word%1, phrase number %1, other%1").arg(i), AlertRule::Mode::any, true});
    return result;
}

const QString banner
    = QStringLiteral("Messages Mom Call me when you're free, it's about the deploy that failed on main last night");

void BM_MatchRules(benchmark::State &state)
{
    const QList<AlertRule> all = rules();
    for (auto _ : state) {
        for (const AlertRule &rule : all)
            benchmark::DoNotOptimize(rule.matches(banner));
    }
}
BENCHMARK(BM_MatchRules);

void BM_PlainContainsReference(benchmark::State &state)
{
    QStringList terms;
    for (const AlertRule &rule : rules())
        terms.append(rule.terms());
    for (auto _ : state) {
        for (const QString &term : std::as_const(terms))
            benchmark::DoNotOptimize(banner.contains(term, Qt::CaseInsensitive));
    }
}
BENCHMARK(BM_PlainContainsReference);

void BM_HostileBody(benchmark::State &state)
{
    const QString unit = QStringLiteral("<b>&amp; &&&& <i <a href='x'>&#233;</a> text\n");
    QString body;
    while (body.size() < state.range(0))
        body += unit;
    body.truncate(state.range(0));
    const PostedNotification posted {QStringLiteral("app"), QStringLiteral("summary"), body, true};
    for (auto _ : state)
        benchmark::DoNotOptimize(NotificationText::banner(posted));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_HostileBody)->Arg(1024)->Arg(16 * 1024);
} // namespace

BENCHMARK_MAIN();

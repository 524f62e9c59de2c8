/*
 * Fans one fetch out to every source and answers once, after the last source replies, with each
 * source's events in source order; watch hands the same callback to every source.
 */
#include "calendar/CalendarStore.h"

CalendarStore::CalendarStore(std::vector<std::unique_ptr<CalendarSource>> sources)
    : m_sources(std::move(sources))
{
}

CalendarStore::~CalendarStore() = default;

void CalendarStore::fetch(const QDateTime &start, const QDateTime &end, Done done)
{
    struct Gather {
        std::vector<Events> parts;
        size_t pending = 0;
        Done done;
    };
    // With no sources the answer is an empty list, given before fetch returns.
    if (m_sources.empty()) {
        done({});
        return;
    }
    auto gather = std::make_shared<Gather>();
    // Parts are slotted by source index, so replies that arrive in any order still merge in source
    // order.
    gather->parts.resize(m_sources.size());
    gather->pending = m_sources.size();
    gather->done = std::move(done);
    for (size_t i = 0; i < m_sources.size(); ++i) {
        m_sources[i]->fetch(start, end, [gather, i](Events events) {
            gather->parts[i] = std::move(events);
            if (--gather->pending > 0)
                return;
            Events merged;
            for (Events &part : gather->parts)
                merged.append(std::move(part));
            gather->done(std::move(merged));
        });
    }
}

void CalendarStore::watch(std::function<void()> changed)
{
    for (const auto &source : m_sources)
        source->watch(changed);
}

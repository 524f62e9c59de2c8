/*
 * Gives a session its string and JSON forms for the views and the state dump. Both use the same
 * toString mappings, so the JSON and the view properties agree.
 */
#include "agents/AgentSession.h"
#include "base/StateJson.h"

QVariant AgentSession::detailVariant() const
{
    // An invalid QVariant stands for no detail.
    return detail ? QVariant(*detail) : QVariant();
}

QString AgentSession::kindName() const
{
    return toString(kind);
}

QString AgentSession::kindDisplayName() const
{
    return AgentEnums::displayName(kind);
}

QString AgentSession::stateName() const
{
    return toString(state);
}

QString AgentSession::sourceName() const
{
    return toString(source);
}

QJsonObject AgentSession::toJson() const
{
    // detail, and pid for hook sessions, become JSON null rather than empty or 0. Times go through
    // StateJson::time, as the monitor's workingSince does.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), toString(kind)},
        {QStringLiteral("project"), project},
        {QStringLiteral("state"), toString(state)},
        {QStringLiteral("stateSince"), StateJson::time(stateSince)},
        {QStringLiteral("lastEvent"), StateJson::time(lastEvent)},
        {QStringLiteral("detail"), detail ? QJsonValue(*detail) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("source"), toString(source)},
        {QStringLiteral("pid"), source == Source::process ? QJsonValue(pid) : QJsonValue(QJsonValue::Null)},
    };
}

QString toString(AgentSession::State state)
{
    switch (state) {
    case AgentSession::State::working:
        return QStringLiteral("working");
    case AgentSession::State::needsInput:
        return QStringLiteral("needsInput");
    case AgentSession::State::idle:
        return QStringLiteral("idle");
    }
    // Reached only for a value outside the enum.
    return {};
}

QString toString(AgentSession::Source source)
{
    switch (source) {
    case AgentSession::Source::process:
        return QStringLiteral("process");
    case AgentSession::Source::hooks:
        return QStringLiteral("hooks");
    }
    return {};
}

#include "alerts/AlertManager.h"

#include "alerts/NotificationBannerReader.h"

#include <QJsonArray>

AlertManager::AlertManager(AppSettings *settings, Defaults *defaults, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_defaults(defaults)
    , m_reader(new NotificationBannerReader(this))
{
}

QList<AlertRule> AlertManager::rules() const
{
    return m_rules;
}

std::optional<NotchAlert> AlertManager::currentAlert() const
{
    return m_currentAlert;
}

QVariant AlertManager::currentAlertVariant() const
{
    return m_currentAlert ? QVariant::fromValue(*m_currentAlert) : QVariant();
}

NotificationBannerReader *AlertManager::bannerReader() const
{
    return m_reader;
}

void AlertManager::setRules(const QList<AlertRule> &rules)
{
    if (m_rules == rules)
        return;
    m_rules = rules;
    Q_EMIT rulesChanged();
}

void AlertManager::setCurrentAlert(const std::optional<NotchAlert> &alert)
{
    if (m_currentAlert == alert)
        return;
    m_currentAlert = alert;
    Q_EMIT currentAlertChanged();
}

QString AlertManager::storageKey()
{
    return QStringLiteral("alertRules");
}

void AlertManager::addRule()
{
}

void AlertManager::update(const AlertRule &rule)
{
    Q_UNUSED(rule)
}

void AlertManager::remove(const AlertRule &rule)
{
    Q_UNUSED(rule)
}

void AlertManager::dismiss()
{
}

void AlertManager::present(const NotchAlert &alert)
{
    Q_UNUSED(alert)
}

void AlertManager::handle(const NotificationBanner &banner)
{
    Q_UNUSED(banner)
}

void AlertManager::save()
{
}

QJsonObject AlertManager::stateJson() const
{
    QJsonArray rules;
    for (const AlertRule &rule : m_rules)
        rules.append(rule.toJson());
    return {
        {QStringLiteral("rules"), rules},
        {QStringLiteral("currentAlert"),
         m_currentAlert ? QJsonValue(m_currentAlert->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("isReaderRunning"), m_reader->isRunning()},
    };
}

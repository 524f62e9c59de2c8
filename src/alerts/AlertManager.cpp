/*
 * Keeps the alert rules and the alert on show, and ties them to the notification reader, the
 * scheduler and feedback. The constructor loads the stored rules and then hooks the reader's
 * onBanner to handle. handle matches a banner's full text against the rules and presents an alert
 * for the first hit. present sets the current alert, plays feedback as the settings allow and
 * schedules dismiss after displayDuration. Every rule edit goes through setRules, which also
 * refreshes the list model, and then save writes the whole list as compact JSON.
 */
#include "alerts/AlertManager.h"

#include "alerts/AlertHighlight.h"
#include "alerts/AlertRuleListModel.h"
#include "alerts/NotificationBannerReader.h"
#include "alerts/NotificationSource.h"
#include "app/AppSettings.h"
#include "base/Defaults.h"
#include "base/Feedback.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

AlertManager::AlertManager(AppSettings *settings, Defaults *defaults, Clock &clock, Scheduler &scheduler, Feedback &feedback,
    std::unique_ptr<NotificationSource> source, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_feedback(feedback)
    , m_reader(std::make_unique<NotificationBannerReader>(std::move(source), clock, scheduler))
    , m_ruleModel(new AlertRuleListModel(this))
{
    // Stored rules are loaded first; setRules here also fills the rule model.
    load();
    QPointer<AlertManager> self(this);
    // The callback holds a QPointer and does nothing once the manager is destroyed.
    m_reader->onBanner = [self](const NotificationBanner &banner) {
        if (self)
            self->handle(banner);
    };
}

AlertManager::~AlertManager() = default;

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
    return m_reader.get();
}

void AlertManager::setRules(const QList<AlertRule> &rules)
{
    // An equal list changes nothing and emits nothing; the editing callers still save afterwards.
    if (m_rules == rules)
        return;
    m_rules = rules;
    m_ruleModel->setRules(m_rules);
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

NotchAlert AlertManager::previewAlert()
{
    return {QUuid::createUuid(), QStringLiteral("Messages"), QStringLiteral("Mom"),
        QStringLiteral("Call me when you're free, it's urgent"), {QStringLiteral("urgent")}};
}

void AlertManager::addRule()
{
    QList<AlertRule> rules = m_rules;
    // Empty keywords give no terms, so the new rule fires on nothing until keywords are filled in.
    rules.append(AlertRule {QUuid::createUuid(), QString(), AlertRule::Mode::any, true});
    setRules(rules);
    save();
}

void AlertManager::update(const AlertRule &rule)
{
    // Matches by id only; the first hit is replaced and the rest of the list is untouched.
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        if (m_rules.at(i).id != rule.id)
            continue;
        QList<AlertRule> rules = m_rules;
        rules[i] = rule;
        setRules(rules);
        save();
        return;
    }
}

void AlertManager::remove(const AlertRule &rule)
{
    QList<AlertRule> rules = m_rules;
    // Removes every rule with the id. When nothing matches, the list is unchanged and is still
    // saved.
    rules.removeIf([&](const AlertRule &r) { return r.id == rule.id; });
    setRules(rules);
    save();
}

void AlertManager::updateRule(const QString &id, const QString &keywords, const QString &mode, bool isEnabled)
{
    const std::optional<AlertRule::Mode> parsedMode = alertRuleModeFromString(mode);
    const QUuid uuid = QUuid::fromString(id);
    // A mode other than "any" or "all", or an id that does not parse, is ignored silently.
    if (!parsedMode || uuid.isNull())
        return;
    update(AlertRule {uuid, keywords, *parsedMode, isEnabled});
}

void AlertManager::removeRule(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    // remove() uses only the id of this placeholder rule.
    if (!uuid.isNull())
        remove(AlertRule {uuid, {}, AlertRule::Mode::any, true});
}

void AlertManager::dismiss()
{
    // Cancels the pending timer so that it cannot fire after a manual dismiss.
    m_dismissTask.cancel();
    setCurrentAlert(std::nullopt);
}

void AlertManager::presentPreview()
{
    present(previewAlert());
}

void AlertManager::present(const NotchAlert &alert)
{
    setCurrentAlert(alert);
    // The settings are read on each call, so a toggle takes effect with the next alert.
    if (m_settings->hapticsEnabled())
        m_feedback.hapticTap();
    if (m_settings->alertSoundEnabled())
        m_feedback.playSound(QStringLiteral("Glass"));
    QPointer<AlertManager> self(this);
    // m_dismissTask keeps the latest timer, the one dismiss() cancels; the callback checks that
    // the manager still exists.
    m_dismissTask = m_scheduler.after(displayDuration, [self] {
        if (self)
            self->dismiss();
    });
}

void AlertManager::handle(const NotificationBanner &banner)
{
    if (!m_settings->notificationAlertsEnabled())
        return;
    // Rules are tried in list order and the first that fires wins; later rules are not consulted.
    const QString text = banner.fullText();
    for (const AlertRule &rule : std::as_const(m_rules)) {
        const std::optional<QStringList> matched = rule.matches(text);
        if (!matched)
            continue;
        NotchAlert alert;
        alert.id = QUuid::createUuid();
        alert.appName = banner.appName;
        // The first text becomes the title and the rest, joined by single spaces, the body; a
        // banner with no texts gives an empty title and body.
        alert.title = banner.texts.value(0);
        alert.body = banner.texts.mid(1).join(QLatin1Char(' '));
        alert.matchedTerms = *matched;
        present(alert);
        return;
    }
}

void AlertManager::load()
{
    const QByteArray data = m_defaults->dataValue(storageKey());
    // With nothing stored or more than maxStoredSize bytes, the rules stay as they are, empty at
    // construction.
    if (data.isEmpty() || data.size() > maxStoredSize)
        return;
    // One bad rule makes the whole list unreadable.
    const std::optional<QList<AlertRule>> rules = AlertRule::listFromJson(data);
    if (!rules)
        return;
    setRules(*rules);
}

void AlertManager::save()
{
    QJsonArray array;
    for (const AlertRule &rule : std::as_const(m_rules))
        array.append(rule.toJson());
    // The whole list is rewritten each time as a compact JSON array of rule objects.
    m_defaults->setValue(storageKey(), QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QAbstractItemModel *AlertManager::ruleModel() const
{
    return m_ruleModel;
}

QStringList AlertManager::modeNames() const
{
    QStringList names;
    for (const AlertRule::Mode mode : allAlertRuleModes())
        names.append(toString(mode));
    return names;
}

QString AlertManager::highlighted(const QString &text, const QStringList &terms)
{
    return AlertHighlight::markup(text, AlertHighlight::ranges(text, terms),
        QStringLiteral("<span style=\"color:#ff9f0a; font-weight:900; font-size:12.5px\">"), QStringLiteral("</span>"));
}

QJsonObject AlertManager::stateJson() const
{
    QJsonArray rules;
    for (const AlertRule &rule : m_rules)
        rules.append(rule.toJson());
    return {
        {QStringLiteral("rules"), rules},
        {QStringLiteral("currentAlert"), m_currentAlert ? QJsonValue(m_currentAlert->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("isReaderRunning"), m_reader->isRunning()},
        {QStringLiteral("isReaderMonitoring"), m_reader->isMonitoring()},
        {QStringLiteral("readerHasBaseline"), m_reader->hasBaseline()},
        {QStringLiteral("readerPassCount"), qint64(m_reader->passCount())},
    };
}

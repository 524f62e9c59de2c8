#pragma once

#include "alerts/AlertRule.h"
#include "alerts/NotchAlert.h"
#include "alerts/NotificationBanner.h"
#include "alerts/NotificationSource.h"
#include "base/Scheduler.h"

#include <QAbstractItemModel>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

class AppSettings;
class Clock;
class Defaults;
class Feedback;
class NotificationBannerReader;
class AlertRuleListModel;

// Publishes the user's keyword rules and the alert the notch shows, and owns
// the reader of on-screen notifications. Each banner the reader reports is
// matched against the rules in order; the first rule that fires raises an
// alert, with a tap and a sound, for 7 seconds. The rules live as JSON under
// "alertRules" in the user defaults. Main thread only.
class AlertManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<AlertRule> rules READ rules NOTIFY rulesChanged)
    Q_PROPERTY(QVariant currentAlert READ currentAlertVariant NOTIFY currentAlertChanged)
    Q_PROPERTY(QAbstractItemModel *ruleModel READ ruleModel CONSTANT)
    Q_PROPERTY(QStringList modeNames READ modeNames CONSTANT)

public:
    // How long an alert stays, in seconds.
    static constexpr double displayDuration = 7.0;
    // Largest stored rule list read, in bytes; more is taken as corrupt.
    static constexpr qsizetype maxStoredSize = 1024 * 1024;

    // Without a source the reader hears nothing.
    AlertManager(AppSettings *settings, Defaults *defaults, Clock &clock, Scheduler &scheduler, Feedback &feedback,
        std::unique_ptr<NotificationSource> source, QObject *parent = nullptr);
    ~AlertManager() override;

    // The rules in the user's order, which is also the matching order.
    QList<AlertRule> rules() const;
    // The alert on show; none when there is none.
    std::optional<NotchAlert> currentAlert() const;
    QVariant currentAlertVariant() const;
    // The reader of on-screen notifications, owned by this manager.
    NotificationBannerReader *bannerReader() const;

    // Each stores the value and notifies only when it changed.
    void setRules(const QList<AlertRule> &rules);
    void setCurrentAlert(const std::optional<NotchAlert> &alert);

    // The user-defaults key the rules are stored under.
    static QString storageKey();
    // The alert the rules editor previews.
    static NotchAlert previewAlert();

    // Appends an empty, enabled rule of mode any, and saves.
    Q_INVOKABLE void addRule();
    // Replaces the first rule with the same id and saves; nothing when there is none.
    Q_INVOKABLE void update(const AlertRule &rule);
    // Removes every rule with this rule's id, and saves.
    Q_INVOKABLE void remove(const AlertRule &rule);
    // For views, which hold plain values: update() and remove() by the rule's id text.
    Q_INVOKABLE void updateRule(const QString &id, const QString &keywords, const QString &mode, bool isEnabled);
    Q_INVOKABLE void removeRule(const QString &id);
    // Hides the current alert and cancels its timer.
    Q_INVOKABLE void dismiss();
    // Shows the sample alert.
    Q_INVOKABLE void presentPreview();
    // Shows an alert, with a tap and a sound, for 7 seconds; replaces one on show.
    void present(const NotchAlert &alert);
    // Matches a reported banner against the rules and presents an alert for
    // the first rule that fires. Ignored while notification alerts are off.
    void handle(const NotificationBanner &banner);
    // Writes the rules to the user defaults.
    void save();

    // The rules for views, as a list model kept in step with rules.
    QAbstractItemModel *ruleModel() const;
    // The raw mode names in picker order.
    QStringList modeNames() const;

    // A title or body as rich text with every occurrence of the terms marked
    // (orange, heavy), ignoring case and accents.
    Q_INVOKABLE static QString highlighted(const QString &text, const QStringList &terms);

    QJsonObject stateJson() const;

Q_SIGNALS:
    void rulesChanged();
    void currentAlertChanged();

private:
    void load();

    AppSettings *m_settings;
    Defaults *m_defaults;
    Clock &m_clock;
    Scheduler &m_scheduler;
    Feedback &m_feedback;
    std::unique_ptr<NotificationBannerReader> m_reader;
    AlertRuleListModel *m_ruleModel;
    QList<AlertRule> m_rules;
    std::optional<NotchAlert> m_currentAlert;
    TaskHandle m_dismissTask;
};

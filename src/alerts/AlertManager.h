#pragma once

#include "alerts/AlertRule.h"
#include "alerts/NotchAlert.h"
#include "alerts/NotificationBanner.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariant>

#include <optional>

class AppSettings;
class Defaults;
class NotificationBannerReader;

// Publishes the user's keyword rules and the alert the notch shows, and owns the reader of
// on-screen notifications. Not wired yet: the rules are neither loaded nor saved, no banner
// is matched, and every property keeps its initial value (no rules, no alert).
class AlertManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<AlertRule> rules READ rules NOTIFY rulesChanged)
    Q_PROPERTY(QVariant currentAlert READ currentAlertVariant NOTIFY currentAlertChanged)

public:
    AlertManager(AppSettings *settings, Defaults *defaults, QObject *parent = nullptr);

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

    // Appends an empty, enabled rule of mode any. Does nothing yet.
    Q_INVOKABLE void addRule();
    // Replaces the rule with the same id. Does nothing yet.
    Q_INVOKABLE void update(const AlertRule &rule);
    // Removes every rule with this rule's id. Does nothing yet.
    Q_INVOKABLE void remove(const AlertRule &rule);
    // Hides the current alert. Does nothing yet.
    Q_INVOKABLE void dismiss();
    // Shows an alert, with a tap and a sound, for 7 seconds. Does nothing yet.
    void present(const NotchAlert &alert);
    // Matches a reported banner against the rules. Does nothing yet.
    void handle(const NotificationBanner &banner);
    // Writes the rules to the user defaults. Does nothing yet.
    void save();

    QJsonObject stateJson() const;

Q_SIGNALS:
    void rulesChanged();
    void currentAlertChanged();

private:
    AppSettings *m_settings;
    Defaults *m_defaults;
    NotificationBannerReader *m_reader;
    QList<AlertRule> m_rules;
    std::optional<NotchAlert> m_currentAlert;
};

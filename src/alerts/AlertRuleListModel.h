#pragma once

#include "alerts/AlertRule.h"

#include <QAbstractListModel>
#include <QList>

// The alert rules as a list model for the rules editor. A change to one rule
// updates that row alone, so the row being edited keeps its focus.
class AlertRuleListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KeywordsRole,
        ModeRole,
        IsEnabledRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the new list with the smallest change: rows changed in place, one
    // row added or removed, or else a reset.
    void setRules(const QList<AlertRule> &rules);

private:
    QList<AlertRule> m_rules;
};

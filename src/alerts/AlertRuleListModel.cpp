/*
 * Presents alert rules to views one row per rule, with one role per rule field, and swaps in a new
 * list using the narrowest model signal that fits. setRules compares rule ids to tell an edit in
 * place from a single append or removal; any other change resets the model.
 */
#include "alerts/AlertRuleListModel.h"

namespace {
// The rules' ids in list order. Two lists with equal results hold the same rules at the same rows.
QList<QUuid> ids(const QList<AlertRule> &rules)
{
    QList<QUuid> result;
    for (const AlertRule &rule : rules)
        result.append(rule.id);
    return result;
}
} // namespace

int AlertRuleListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rules.size());
}

QVariant AlertRuleListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AlertRule &rule = m_rules.at(index.row());
    switch (role) {
    case IdRole:
        return rule.id.toString(QUuid::WithoutBraces);
    case KeywordsRole:
        return rule.keywords;
    case ModeRole:
        return toString(rule.mode);
    case IsEnabledRole:
        return rule.isEnabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> AlertRuleListModel::roleNames() const
{
    return {{IdRole, "ruleId"}, {KeywordsRole, "keywords"}, {ModeRole, "mode"}, {IsEnabledRole, "isEnabled"}};
}

void AlertRuleListModel::setRules(const QList<AlertRule> &rules)
{
    const QList<QUuid> oldIds = ids(m_rules);
    const QList<QUuid> newIds = ids(rules);
    // Same ids in the same order means an edit in place. Only rows that differ emit dataChanged,
    // so a view keeps its rows. For example, editing the keywords of row 2 of 3 emits dataChanged
    // for row 2 alone.
    if (oldIds == newIds) {
        for (qsizetype i = 0; i < rules.size(); ++i) {
            if (m_rules.at(i) == rules.at(i))
                continue;
            m_rules[i] = rules.at(i);
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at);
        }
        return;
    }
    // When one rule is appended at the end and every earlier rule is unchanged, this becomes a
    // one-row insert at the old size.
    if (newIds.size() == oldIds.size() + 1 && newIds.mid(0, oldIds.size()) == oldIds && rules.mid(0, m_rules.size()) == m_rules) {
        beginInsertRows({}, int(m_rules.size()), int(m_rules.size()));
        m_rules = rules;
        endInsertRows();
        return;
    }
    // Tries each old row in turn. If dropping that row gives exactly the new list, it becomes a
    // single removal; otherwise the reset below runs.
    if (newIds.size() + 1 == oldIds.size()) {
        for (qsizetype i = 0; i < oldIds.size(); ++i) {
            QList<AlertRule> without = m_rules;
            without.removeAt(i);
            if (without == rules) {
                beginRemoveRows({}, int(i), int(i));
                m_rules = rules;
                endRemoveRows();
                return;
            }
        }
    }
    beginResetModel();
    m_rules = rules;
    endResetModel();
}

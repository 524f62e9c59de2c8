// The stored alert rules (a JSON array in the settings), then each rule
// matched against a text and written back.
#include "FuzzSupport.h"

#include "alerts/AlertRule.h"

#include <QJsonArray>
#include <QJsonDocument>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayList parts = fuzz::fields(fuzz::bytes(data, size), 2);
    const std::optional<QList<AlertRule>> rules = AlertRule::listFromJson(parts[0]);
    if (!rules)
        return 0;
    const QString text = QString::fromUtf8(parts[1]);
    QJsonArray stored;
    for (const AlertRule &rule : *rules) {
        if (const std::optional<QStringList> matched = rule.matches(text))
            FUZZ_CHECK(!matched->isEmpty());
        stored.append(rule.toJson());
    }
    // What is saved reads back as the same rules.
    const std::optional<QList<AlertRule>> again = AlertRule::listFromJson(QJsonDocument(stored).toJson());
    FUZZ_CHECK(again && *again == *rules);
    return 0;
}

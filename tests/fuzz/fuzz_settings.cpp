// Halvio's own settings file (INI) as the preferences and the alert rules
// read it. A file that cannot be read is never written; a change to one
// that can keeps every other preference.
#include "FuzzSupport.h"

#include "alerts/AlertRule.h"
#include "app/AppSettings.h"
#include "base/Defaults.h"

#include <QSettings>

namespace {
// What QSettings makes of text alone; anything else came out of QDataStream.
bool isPlain(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
    case QMetaType::QDateTime:
    case QMetaType::QRect:
    case QMetaType::QSize:
    case QMetaType::QPoint:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant &item : value.toList()) {
            if (!isPlain(item))
                return false;
        }
        return true;
    default:
        return false;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A new name each time: QSettings keeps parsed files by name.
    static int serial = 0;
    const QByteArray original = fuzz::bytes(data, size);
    const QString path = fuzz::scratch() + QStringLiteral("/settings-%1.conf").arg(++serial);
    fuzz::writeFile(path, original);

    QJsonObject before;
    bool writable = false;
    {
        SettingsDefaults defaults(path);
        writable = defaults.isWritable();
        if (writable) {
            const QSettings raw(path, QSettings::IniFormat);
            for (const QString &key : raw.allKeys())
                FUZZ_CHECK(isPlain(raw.value(key)));
        }
        AppSettings settings(defaults);
        AlertRule::listFromJson(defaults.dataValue(QStringLiteral("alertRules")));
        before = settings.stateJson();
        settings.setFullChargeTarget(settings.fullChargeTarget() == 80 ? 90 : 80);
        before = settings.stateJson();
    }
    if (!writable) {
        FUZZ_CHECK(fuzz::readFile(path) == original);
        return 0;
    }
    SettingsDefaults again(path);
    FUZZ_CHECK(again.isWritable());
    FUZZ_CHECK(AppSettings(again).stateJson() == before);
    return 0;
}

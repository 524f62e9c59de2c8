#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include <QColor>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

class ScreenColorPicker;

// Receives the desktop portal's one Response to a colour pick.
class PortalColorResponse : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    std::function<void(std::optional<QColor>)> done;
    void finish(std::optional<QColor> color);

public Q_SLOTS:
    void response(uint code, const QVariantMap &results);
};

// The dev tab's two one-click tools: pretty-print the JSON on the clipboard,
// and pick a colour from the screen as a hex code on the clipboard.
class DevUtilities : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    // Clipboard text larger than this is not parsed.
    static constexpr qsizetype maxJsonSize = 8 * 1024 * 1024;
    // Longest wait for the desktop portal's colour picker, in milliseconds.
    static constexpr int portalTimeoutMs = 120000;

    explicit DevUtilities(QObject *parent = nullptr);
    ~DevUtilities() override;

    // A JSON object or array pretty-printed with sorted keys and forward
    // slashes left as they are; none for anything else.
    static std::optional<QString> formatJson(const QString &text);

    // Reformats the clipboard's text in place; true on success.
    Q_INVOKABLE bool formatClipboardJSON();
    // Lets the user pick a colour on screen: the desktop portal's picker
    // where one answers, else Halvio's own over a grab of the screen (X11).
    // colorPicked follows with "#RRGGBB" (also put on the clipboard), or an
    // empty string when cancelled.
    Q_INVOKABLE void pickColor();
    // The same with Halvio's own picker only.
    void pickColorOnScreen();

    // "#RRGGBB" of red, green and blue in 0...1, each cut to a whole 0...255.
    static QString hexCode(double red, double green, double blue);

Q_SIGNALS:
    void colorPicked(const QString &code);

private:
    void finishPick(const std::optional<QString> &code);
    bool pickThroughPortal();

    std::unique_ptr<ScreenColorPicker> m_picker;
    bool m_picking = false;
};

#pragma once

#include <QQuickView>
#include <QtQml/qqmlregistration.h>

// The borderless, transparent window the notch is drawn in: always on top,
// on every workspace, undecorated and unlisted. It takes keyboard focus only
// once clicked, so text fields in the open card can be typed into without
// the notch stealing focus on hover.
class NotchPanel : public QQuickView
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the notch window controller")
    // A drag carrying files is over the notch (set by the root view's drop area).
    Q_PROPERTY(bool fileDragActive READ fileDragActive WRITE setFileDragActive NOTIFY fileDragActiveChanged)

public:
    static constexpr int panelWidth = 780;
    static constexpr int panelHeight = 300;

    explicit NotchPanel(QWindow *parent = nullptr);

    bool fileDragActive() const { return m_fileDragActive; }
    void setFileDragActive(bool value);

    // Gives up keyboard focus; the next click takes it again.
    void resignFocus();

Q_SIGNALS:
    void fileDragActiveChanged();
    // The pointer entered, left, moved or pressed inside the panel, or a
    // drag crossed it.
    void pointerActivity();
    // A button went down inside the panel.
    void pressed();

protected:
    bool event(QEvent *event) override;

private:
    bool m_fileDragActive = false;
};

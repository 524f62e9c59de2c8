#pragma once

#include <QImage>
#include <QPoint>
#include <QRasterWindow>

#include <functional>
#include <optional>

// A full-screen picker over a grab of the screen under the pointer: a
// magnified loupe follows the pointer, a click picks the pixel below it,
// Escape (or another button) cancels. For X11, where no portal picks colours.
class ScreenColorPicker : public QRasterWindow
{
public:
    // done gets the picked colour, or none when cancelled; called once.
    explicit ScreenColorPicker(std::function<void(std::optional<QColor>)> done);

    // Grabs the screen and shows the picker over it; false (done not
    // called) when the screen cannot be grabbed.
    bool begin();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QColor colorAt(QPoint point) const;
    void finish(std::optional<QColor> color);

    std::function<void(std::optional<QColor>)> m_done;
    QImage m_image;
    QPoint m_pointer;
};

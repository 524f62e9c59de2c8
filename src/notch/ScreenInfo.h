#pragma once

#include <QRectF>

#include <optional>

// What the notch model needs to know of a screen, in Qt's screen
// coordinates (y grows downward).
struct ScreenInfo {
    QRectF frame;
    // The frame less the desktop's panels; a top panel makes its top lower
    // than the frame's.
    QRectF availableFrame;
    // Only a screen with a camera notch reports these; none do on Linux yet.
    double topSafeAreaInset = 0.0;
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;
};

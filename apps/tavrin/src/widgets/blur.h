#pragma once

#include <QImage>

namespace tavrin {

// An approximate Gaussian blur (three box blurs per direction) of the image with the given sigma in pixels; edges
// repeat the border pixels, so the result stays clipped to the image without darkening at its sides. Linear in
// the image size whatever the sigma.
QImage gaussianBlur(const QImage& image, double sigma);

} // namespace tavrin

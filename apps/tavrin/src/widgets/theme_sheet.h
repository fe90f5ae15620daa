#pragma once

#include "tavrin/widgets/theme.h"

#include <QPalette>
#include <QString>

namespace tavrin {

// The palette of a built theme.
QPalette buildPalette(const BuiltTheme& theme);

// The one style sheet of a built theme, applied to the root window. Besides the standard widgets it styles:
//   tavrin--Page                  the page background (transparent where the theme paints a background)
//   *[typo="<role>"]              the text styles (see Typo)
//   *[tone="muted|danger|warning|income|accent"]   role colours for text
//   QPushButton (filled), [variant="outlined"|"text"|"tonal"|"danger"]
//   QToolButton[variant="icon"]   round icon buttons
QString buildStyleSheet(const BuiltTheme& theme);

} // namespace tavrin

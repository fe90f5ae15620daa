#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tavrin {

// Icons: the project's own small SVGs (the navigation destinations outlined and filled, and a few common marks),
// and any glyph of the Material Icons font of the Debian package fonts-material-design-icons-iconfont.
namespace Icons {

enum Name {
    home,
    homeFilled,
    inbox,
    inboxFilled,
    chat,
    chatFilled,
    receipt,
    receiptFilled,
    more,
    back,
    add,
    close,
    check,
    chevronRight,
};

// The SVG source of an own icon drawn in the colour (24 x 24 view box).
QString svg(Name name, const QColor& color);
QPixmap pixmap(Name name, const QColor& color, int size = 24, qreal devicePixelRatio = 2.0);
QIcon icon(Name name, const QColor& color, int size = 24);

// Code points of the Material Icons font, for Icons::material.
namespace Glyph {
inline constexpr char16_t accountBalanceWallet = 0xe850;
inline constexpr char16_t barChart = 0xe26b;
inline constexpr char16_t calendarToday = 0xe935;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t cloudDownload = 0xe2c0;
inline constexpr char16_t cloudUpload = 0xe2c3;
inline constexpr char16_t contentCopy = 0xe14d;
inline constexpr char16_t deleteIcon = 0xe872;
inline constexpr char16_t edit = 0xe3c9;
inline constexpr char16_t errorOutline = 0xe001;
inline constexpr char16_t eventRepeat = 0xeb7b;
inline constexpr char16_t expandLess = 0xe5ce;
inline constexpr char16_t expandMore = 0xe5cf;
inline constexpr char16_t fileDownload = 0xe2c4;
inline constexpr char16_t fileUpload = 0xe2c6;
inline constexpr char16_t filterList = 0xe152;
inline constexpr char16_t history = 0xe889;
inline constexpr char16_t image = 0xe3f4;
inline constexpr char16_t importExport = 0xe0c3;
inline constexpr char16_t info = 0xe88e;
inline constexpr char16_t keyboard = 0xe312;
inline constexpr char16_t label = 0xe892;
inline constexpr char16_t mic = 0xe029;
inline constexpr char16_t moreVert = 0xe5d4;
inline constexpr char16_t notificationsActive = 0xe7f7;
inline constexpr char16_t palette = 0xe40a;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t photoCamera = 0xe412;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t savings = 0xe2eb;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t send = 0xe163;
inline constexpr char16_t smartToy = 0xf06c;
inline constexpr char16_t stop = 0xe047;
inline constexpr char16_t sync = 0xe627;
inline constexpr char16_t systemUpdate = 0xe62a;
inline constexpr char16_t tune = 0xe429;
inline constexpr char16_t undo = 0xe166;
inline constexpr char16_t warning = 0xe002;
} // namespace Glyph

// The font family of the Material Icons glyphs (loaded from the package's file when fontconfig lacks it); empty
// when the font is missing, and then material() draws nothing.
QString materialFamily();
QPixmap materialPixmap(char16_t glyph, const QColor& color, int size = 24, qreal devicePixelRatio = 2.0);
QIcon material(char16_t glyph, const QColor& color, int size = 24);

} // namespace Icons

} // namespace tavrin

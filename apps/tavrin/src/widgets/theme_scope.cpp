/*
 * Holds the theme applied to one host widget and animates changes between themes. setTheme builds
 * the target theme and either shows it at once or starts a 0..1 animation; each step shows
 * m_from.lerp(m_target, t), and the finished handler settles on the target. show stores the
 * current theme, pushes palette and style sheet to the host, limiting the sheet to one update per
 * kSheetStepMs while unsettled, and emits themeChanged. Lookups walk up the ancestors, then fall
 * back to a single application-wide scope.
 */
#include "tavrin/widgets/theme_scope.h"

#include "tavrin/widgets/ancestors.h"

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

QPointer<ThemeScope>& applicationScope() {
    // A QPointer, so it reads as null once the scope it points to is destroyed.
    static QPointer<ThemeScope> scope;
    return scope;
}

bool& animationEnabled() {
    static bool enabled = true;
    return enabled;
}

} // namespace

ThemeScope::ThemeScope(QWidget* host)
    : QObject(host), m_host(host), m_spec(&themeById(u"glass"_s)), m_fromSpec(m_spec) {
    setObjectName(u"themeScope"_s);
    m_target = m_spec->theme(m_spec->colors.accent);
    m_current = m_target;
    m_from = m_target;
    m_animation.setDuration(kAnimationMs);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        m_progress = t;
        if (t >= 1.0) {
            show(m_target);
        } else {
            show(m_from.lerp(m_target, t), false);
        }
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        m_progress = 1.0;
        m_from = m_target;
        m_fromSpec = m_spec;
        show(m_target);
        emit themeSettled();
    });
}

ThemeScope::~ThemeScope() = default;

void ThemeScope::setTheme(const AppThemeSpec& spec, const QColor& seedIn) {
    QColor seed = seedIn;
    seed.setAlpha(255);
    // The seed is compared after being made opaque, so seeds that differ only in alpha count as
    // equal.
    if (m_hasTheme && m_spec == &spec && m_target.seed == seed) {
        return;
    }
    m_fromSpec = m_spec;
    m_spec = &spec;
    // Starting from the theme currently shown, not the old target, lets a change that arrives
    // mid-animation continue from the colours on screen without a jump.
    m_from = m_current;
    m_target = spec.theme(seed);
    m_animation.stop();
    // The first theme a scope receives is always applied at once, so there is never an animation
    // starting from the placeholder glass theme.
    if (!m_hasTheme || !animationEnabled()) {
        m_hasTheme = true;
        m_progress = 1.0;
        m_from = m_target;
        m_fromSpec = m_spec;
        show(m_target);
        emit themeSettled();
        return;
    }
    m_progress = 0.0;
    m_animation.start();
}

bool ThemeScope::animating() const {
    return m_animation.state() == QAbstractAnimation::Running;
}

void ThemeScope::show(const BuiltTheme& theme, bool settled) {
    m_current = theme;
    if (m_host) {
        // For example, animation steps at 16, 32 and 48 ms after a sheet update skip the sheet,
        // and the step at 64 ms applies it; update() still repaints on every step.
        if (settled || !m_sinceSheet.isValid() || m_sinceSheet.elapsed() >= kSheetStepMs) {
            m_host->setPalette(m_current.palette);
            m_host->setStyleSheet(m_current.styleSheet);
            m_sinceSheet.start();
        }
        m_host->update();
    }
    emit themeChanged();
}

ThemeScope* ThemeScope::of(const QWidget* widget) {
    if (ThemeScope* scope = findInAncestors<ThemeScope>(widget)) {
        return scope;
    }
    return applicationScope().data();
}

ThemeScope* ThemeScope::application() {
    return applicationScope().data();
}

void ThemeScope::makeApplicationScope() {
    applicationScope() = this;
}

void ThemeScope::setAnimationEnabled(bool enabled) {
    animationEnabled() = enabled;
}

} // namespace tavrin

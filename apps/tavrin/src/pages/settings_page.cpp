/*
 * Implements the settings page and two helpers: ThemeCard, a button that paints a preview of one
 * app theme, and ModelPicker, a bottom sheet for choosing a model name from a listed set.
 * SettingsPage copies the stored settings into its fields and member flags and writes the combined
 * draft through AppState::saveSettings only on save; a theme pick or a persona import saves at
 * once. Probing and model listing run as coroutines on a config built from the current fields,
 * with m_probing and m_listing turning away a second run and updateBusy showing them on the
 * buttons. The probe, listing, import and save coroutines recheck a QPointer to the page after
 * awaiting.
 */
#include "tavrin/pages/settings_page.h"

#include "common/regex.h"
#include "common/text.h"
#include "persona/persona_event.h"
#include "persona/persona_pack.h"
#include "providers/anthropic_provider.h"
#include "providers/capability_probe.h"
#include "providers/model_listing.h"
#include "providers/openai_compat_provider.h"
#include "providers/provider_tools.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/display.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/navigator.h"
#include "tavrin/widgets/progress_ring.h"
#include "tavrin/widgets/segmented_control.h"
#include "tavrin/widgets/switch_button.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/typo.h"
#include "tavrin/widgets/wrap_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

namespace Glyph {
inline constexpr char16_t visibility = 0xe8f4;
inline constexpr char16_t visibilityOff = 0xe8f5;
inline constexpr char16_t list = 0xe896;
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t check = 0xe5ca;
} // namespace Glyph

// Segment ids of the provider selector; the second maps to its own provider type and any other id
// to the compatible type.
enum ProviderSegment { openaiSegment = 0, anthropicSegment = 1 };

// Without a ThemeScope above the widget, the caller's fallback is returned by reference, so that
// colour must outlive the use.
const QColor& primaryOf(const QWidget* widget, const QColor& fallback) {
    const ThemeScope* scope = ThemeScope::of(widget);
    return scope ? scope->theme().scheme.primary : fallback;
}

QString mark(bool ok) {
    return ok ? SettingsText::yes : SettingsText::no;
}

QString probeText(const Capabilities& caps) {
    // An error replaces the whole capability line.
    if (caps.error) {
        QString text = SettingsText::unreachable + *caps.error;
        // The bad-model hint is added only when the error text both names a model and says
        // something is wrong.
        if (looksLikeBadModel(*caps.error)) {
            text += SettingsText::badModelHint;
        }
        return text;
    }
    // The latency count is divided by 1000 before the millisecond suffix, truncating, so 1999
    // gives 1; a missing latency shows its own text.
    const QString latency = caps.latency ? QString::number(caps.latency->count() / 1000) : SettingsText::probeNoLatency;
    return SettingsText::probeChat + mark(caps.chat) + SettingsText::probeJson +
           (caps.jsonOutput ? SettingsText::yes : SettingsText::noJson) + SettingsText::probeVision +
           mark(caps.vision.value_or(false)) + SettingsText::probeLatency + latency + SettingsText::probeMs;
}

// The rows of the model list: the current name in the primary colour at weight 600 with a check at the end.
class ModelRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The decoration, the check icon set on the current item, is drawn at 18×18 to the right of
    // the text.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->decorationPosition = QStyleOptionViewItem::Right;
        option->decorationSize = QSize(18, 18);
    }
};

// Called as namesModelRe() and saysWrongRe() in looksLikeBadModel.
TAVRIN_PATTERN(namesModelRe, u"model|模型", QRegularExpression::CaseInsensitiveOption)
TAVRIN_PATTERN(saysWrongRe, u"not (found|exist|support)|invalid|unknown|supported|does not exist|不存在|不支持",
               QRegularExpression::CaseInsensitiveOption)

} // namespace

bool looksLikeBadModel(const QString& error) {
    // Each pattern may match anywhere: "model foo not found" counts, while "invalid key" does not
    // because it never names a model.
    return namesModelRe().match(error).hasMatch() && saysWrongRe().match(error).hasMatch();
}

QStringList filterModels(const QStringList& models, const QString& filter) {
    // Case-insensitive substring match on lowered text; an empty filter keeps every name, in the
    // given order.
    const QString needle = filter.toLower();
    QStringList shown;
    for (const QString& name : models) {
        if (name.toLower().contains(needle)) {
            shown.append(name);
        }
    }
    return shown;
}

// ---- ThemeCard ----

ThemeCard::ThemeCard(const AppThemeSpec& spec, const QColor& seed, bool selected, QWidget* parent)
    : QAbstractButton(parent), m_spec(spec), m_seed(seed), m_selected(selected) {
    // The object name carries the theme id, so each card can be found by it.
    setObjectName(u"themeCard_"_s + spec.id);
    setFixedSize(kSize);
    setCursor(Qt::PointingHandCursor);
    setToolTip(spec.name);
    if (spec.hasBackground()) {
        // The background is rendered once here and reused on every paint; a spec without one gets
        // a fill colour instead.
        m_background = spec.background(kSize, seed, 2.0);
    }
}

void ThemeCard::paintEvent(QPaintEvent*) {
    // The card's theme is rebuilt from the spec and the seed on each paint.
    const BuiltTheme theme = m_spec.theme(m_seed);
    const TavrinColors& c = theme.colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1 px inset keeps the 2 px selection frame inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = 14;
    QPainterPath outline;
    outline.addRoundedRect(box, radius, radius);

    p.save();
    // Clipping to the rounded outline keeps the background and the sample inside the corners.
    p.setClipPath(outline);
    if (!m_background.isNull()) {
        p.drawPixmap(rect(), m_background);
    } else {
        // A fully transparent page background falls back to the canvas colour, so the card always
        // shows a fill.
        p.fillRect(rect(), theme.pageBackground.alpha() == 0 ? theme.canvas : theme.pageBackground);
    }

    // A sample card with an amount.
    // Room at the top right for the check of the chosen card.
    const QRectF sample(10, 10, box.width() - 38, 42);
    // The sample's corners follow the theme's radius, capped at 12.
    const double sampleRadius = std::min(c.radius, 12.0);
    // The theme with id "cartoon" gets a 2 px sample border; every other theme gets 1 px.
    const bool cartoon = m_spec.id == u"cartoon"_s;
    p.setPen(QPen(c.cardBorder, cartoon ? 2.0 : 1.0));
    p.setBrush(c.cardFill);
    p.drawRoundedRect(sample.adjusted(0.5, 0.5, -0.5, -0.5), sampleRadius, sampleRadius);
    QFont amountFont = font();
    amountFont.setPixelSize(15);
    amountFont.setWeight(QFont::DemiBold);
    p.setFont(amountFont);
    p.setPen(c.accent);
    p.drawText(sample.adjusted(12, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, SettingsText::sampleAmount);

    // Two bars: the seed and the income colour.
    p.setPen(Qt::NoPen);
    p.setBrush(m_seed);
    // The bars are 55% and 35% of the card's width.
    p.drawRoundedRect(QRectF(10, 62, box.width() * 0.55, 6), 3, 3);
    p.setBrush(c.income);
    p.drawRoundedRect(QRectF(10, 74, box.width() * 0.35, 6), 3, 3);

    // The name and the description on one line.
    QFont nameFont = font();
    nameFont.setPixelSize(14);
    nameFont.setWeight(QFont::DemiBold);
    p.setFont(nameFont);
    p.setPen(theme.text.titleMedium.color);
    p.drawText(QRectF(10, 90, box.width() - 20, 22), Qt::AlignLeft | Qt::AlignVCenter, m_spec.name);
    QFont descFont = font();
    descFont.setPixelSize(11);
    p.setFont(descFont);
    p.setPen(c.muted);
    const QString description =
        QFontMetrics(descFont).elidedText(m_spec.description, Qt::ElideRight, int(box.width() - 20));
    p.drawText(QRectF(10, 114, box.width() - 20, 20), Qt::AlignLeft | Qt::AlignVCenter, description);
    // Restoring ends the clip, so the frame below can be drawn on the edge.
    p.restore();

    // The frame: the page's primary colour when chosen, else a thin divider line.
    const TavrinColors page = TavrinColors::of(this);
    // The frame takes the page's colours, not the card's theme, so selection looks the same on
    // every card.
    const QColor primary = primaryOf(this, page.accent);
    p.setBrush(Qt::NoBrush);
    p.setPen(m_selected ? QPen(primary, 2.0) : QPen(page.hairline, 1.0));
    p.drawRoundedRect(box, radius, radius);
    if (m_selected) {
        const QPixmap check = Icons::materialPixmap(Glyph::checkCircle, primary, 20, devicePixelRatioF());
        // The check sits 26 px in from the right and 6 px down, in the room the sample leaves
        // free.
        p.drawPixmap(QPoint(width() - 26, 6), check);
    }
    if (hasFocus()) {
        p.setPen(QPen(primary, 1.0, Qt::DotLine));
        p.drawRoundedRect(box.adjusted(3, 3, -3, -3), radius - 3, radius - 3);
    }
}

// ---- ModelPicker ----

ModelPicker::ModelPicker(QWidget* parent, QStringList models, QString current)
    : BottomSheet(parent), m_models(std::move(models)), m_current(std::move(current)) {
    setObjectName(u"modelPicker"_s);
    // The search icon takes its colour from the parent's theme.
    const TavrinColors colors = TavrinColors::of(parent);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(u"modelFilter"_s);
    // The placeholder includes the number of models given.
    m_filter->setPlaceholderText(SettingsText::filterPrefix + QString::number(m_models.size()) +
                                 SettingsText::filterSuffix);
    m_filter->addAction(Icons::material(Glyph::search, colors.muted, 18), QLineEdit::LeadingPosition);
    m_filter->setClearButtonEnabled(true);
    body()->addWidget(m_filter);

    m_list = new QListWidget(this);
    m_list->setObjectName(u"modelList"_s);
    // Parented to the list, the delegate is deleted with it.
    m_list->setItemDelegate(new ModelRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(18, 18));
    m_list->setStyleSheet(u"QListWidget { background: transparent; } QListWidget::item { padding: 6px 4px; }"_s);
    body()->addWidget(m_list, 1);
    // Shown in place of the list when nothing matches.
    m_empty = Typo::label(SettingsText::noMatch, TypoRole::bodySmall, this);
    m_empty->setObjectName(u"modelNoMatch"_s);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(80);
    body()->addWidget(m_empty, 1);

    connect(m_filter, &QLineEdit::textChanged, this, &ModelPicker::applyFilter);
    // A click stores the name and accepts; pick reads it only for an accepted result.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_chosen = item->text();
        accept();
    });
    // Fills the list with every model before the sheet is shown.
    applyFilter(QString());
}

void ModelPicker::applyFilter(const QString& filter) {
    // Each filter change rebuilds the items from m_models; the current name is matched exactly,
    // not by the filter's case rule.
    const QStringList shown = filterModels(m_models, filter);
    m_list->clear();
    const QColor primary = primaryOf(parentWidget(), TavrinColors::of(parentWidget()).accent);
    for (const QString& name : shown) {
        auto* item = new QListWidgetItem(name, m_list);
        if (name == m_current) {
            QFont bold = m_list->font();
            bold.setWeight(QFont::DemiBold);
            item->setFont(bold);
            item->setForeground(primary);
            item->setIcon(Icons::material(Glyph::check, primary, 18));
        }
    }
    // Exactly one of the list and the no-match note is visible.
    m_list->setVisible(!shown.isEmpty());
    m_empty->setVisible(shown.isEmpty());
}

// The names now listed, in their filtered order.
QStringList ModelPicker::shown() const {
    QStringList names;
    for (int i = 0; i < m_list->count(); ++i) {
        names.append(m_list->item(i)->text());
    }
    return names;
}

void ModelPicker::fitHeight() {
    // With no parent there is nothing to fit to, and the geometry is left as it is.
    QWidget* window = parentWidget();
    if (!window) {
        return;
    }
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    // The sheet spans the window's width and a kHeightFraction share of its height; frame.bottom()
    // + 1 is the window's bottom edge, so the sheet sits on it.
    const int height = int(frame.height() * kHeightFraction);
    setGeometry(frame.left(), frame.bottom() + 1 - height, frame.width(), height);
}

void ModelPicker::showEvent(QShowEvent* event) {
    BottomSheet::showEvent(event);
    // Sized once it is shown; the filter then takes focus so typing filters at once.
    fitHeight();
    m_filter->setFocus();
}

bool ModelPicker::eventFilter(QObject* watched, QEvent* event) {
    // The base class sees the event first, and its answer is returned unchanged.
    const bool result = BottomSheet::eventFilter(watched, event);
    // While visible, resizes, moves and layout requests on the objects this filter watches refit
    // the sheet.
    if (isVisible() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::LayoutRequest)) {
        fitHeight();
    }
    return result;
}

QCoro::Task<std::optional<QString>> ModelPicker::pick(QWidget* parent, QStringList models, QString current) {
    // Parented to the top-level window, so fitHeight measures the whole window.
    QWidget* window = parent ? parent->window() : nullptr;
    QPointer<ModelPicker> picker = new ModelPicker(window, std::move(models), std::move(current));
    const int result = co_await picker->run();
    std::optional<QString> chosen;
    // Only a sheet that still exists is read and handed to deleteLater; a sheet already gone gives
    // none.
    if (picker) {
        if (result == QDialog::Accepted) {
            chosen = picker->chosen();
        }
        picker->deleteLater();
    }
    co_return chosen;
}

// ---- SettingsPage ----

SettingsPage::SettingsPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"settingsPage"_s);
    setFocusPolicy(Qt::ClickFocus);
    addHeader(SettingsText::title);
    QVBoxLayout* body = addScrollBody(8);
    const Settings& settings = state.settings();
    // The choices and switches live in these members until saved, the texts in the fields; draft
    // combines both.
    m_personaId = settings.personaId;
    m_providerType = settings.providerType;
    m_localOnly = settings.localOnly;
    m_redact = settings.redact;

    body->addWidget(Typo::label(SettingsText::modelHeading, TypoRole::titleMedium, this));
    body->addWidget(Typo::label(SettingsText::modelIntro, TypoRole::bodySmall, this, true));

    m_provider = new SegmentedControl(this);
    m_provider->setObjectName(u"providerSelector"_s);
    m_provider->addSegment(openaiSegment, SettingsText::openaiSegment);
    m_provider->addSegment(anthropicSegment, SettingsText::anthropicSegment);
    // Any stored type other than the dedicated one shows the first segment.
    m_provider->setCurrentId(m_providerType == kAnthropicProviderType ? anthropicSegment : openaiSegment);
    connect(m_provider, &SegmentedControl::idClicked, this, [this](int id) {
        // Only the member changes; nothing is stored until save.
        m_providerType = id == anthropicSegment ? kAnthropicProviderType : SettingsText::openaiType;
        updateHints();
    });
    body->addWidget(m_provider);

    m_baseUrl = addField(body, u"baseUrlField"_s, SettingsText::baseUrlLabel, QString(), QString());
    m_baseUrl->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    // An unset setting shows as an empty field.
    m_baseUrl->setText(settings.baseUrl.value_or(QString()));

    m_eye = new QToolButton(this);
    m_eye->setObjectName(u"apiKeyEye"_s);
    m_eye->setAutoRaise(true);
    m_eye->setCursor(Qt::PointingHandCursor);
    connect(m_eye, &QToolButton::clicked, this, [this] {
        m_keyVisible = !m_keyVisible;
        updateKeyVisibility();
    });
    m_apiKey = addField(body, u"apiKeyField"_s, SettingsText::apiKeyLabel, SettingsText::apiKeyHelp, QString(), m_eye);
    m_apiKey->setText(settings.apiKey.value_or(QString()));

    // makeListButton appends to m_listButtons as each field is built, so the buttons keep field
    // order: model, vision, transcribe.
    m_model = addField(body, u"modelField"_s, SettingsText::modelLabel, SettingsText::modelHelp,
                       SettingsText::modelHint, makeListButton(u"modelListButton"_s));
    m_model->setText(settings.model.value_or(QString()));
    m_visionModel = addField(body, u"visionModelField"_s, SettingsText::visionLabel, SettingsText::visionHelp,
                             SettingsText::visionHint, makeListButton(u"visionListButton"_s));
    m_visionModel->setText(settings.visionModel.value_or(QString()));
    m_transcribeModel =
        addField(body, u"transcribeModelField"_s, SettingsText::transcribeLabel, SettingsText::transcribeHelp,
                 SettingsText::transcribeHint, makeListButton(u"transcribeListButton"_s));
    m_transcribeModel->setText(settings.transcribeModel.value_or(QString()));
    const QList<QLineEdit*> modelFields{m_model, m_visionModel, m_transcribeModel};
    // Pairs each list button with its field by index; both lists hold three entries here.
    for (int i = 0; i < m_listButtons.size(); ++i) {
        QLineEdit* field = modelFields.at(i);
        connect(m_listButtons.at(i), &QToolButton::clicked, this,
                [this, field] { launchGuarded(this, pickModel(field)); });
    }
    // The first list button turns into a small progress ring while listing.
    m_listRing = new ProgressRing(18, 2, m_listButtons.first());
    m_listRing->setObjectName(u"listingProgress"_s);
    m_listRing->hide();

    auto* probeRow = new QHBoxLayout;
    probeRow->setSpacing(12);
    m_probeButton = new QPushButton(SettingsText::testButton, this);
    m_probeButton->setObjectName(u"probeButton"_s);
    m_probeButton->setProperty("variant", u"outlined"_s);
    m_probeButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_probeButton, &QPushButton::clicked, this, [this] { launchGuarded(this, probe()); });
    probeRow->addWidget(m_probeButton, 0, Qt::AlignTop);
    m_probeLine = Typo::label(QString(), TypoRole::bodySmall, this, true);
    m_probeLine->setObjectName(u"probeLine"_s);
    // Selectable, so a probe error can be copied.
    m_probeLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_probeLine->hide();
    probeRow->addWidget(m_probeLine, 1);
    body->addSpacing(4);
    body->addLayout(probeRow);

    // The switch writes straight into m_localOnly through the pointer passed last.
    addSwitchRow(body, u"localOnlySwitch"_s, SettingsText::localOnlyTitle, SettingsText::localOnlySubtitle, m_localOnly,
                 &m_localOnly);
    addSwitchRow(body, u"redactSwitch"_s, SettingsText::redactTitle, SettingsText::redactSubtitle, m_redact, &m_redact);

    QLabel* personaHeading = Typo::label(SettingsText::personaHeading, TypoRole::titleMedium, this);
    personaHeading->setContentsMargins(0, 12, 0, 0);
    body->addWidget(personaHeading);
    body->addWidget(Typo::label(SettingsText::personaIntro, TypoRole::bodySmall, this, true));
    m_personaRows = new QVBoxLayout;
    m_personaRows->setSpacing(0);
    body->addLayout(m_personaRows);
    m_importButton = new QPushButton(SettingsText::importPersona, this);
    m_importButton->setObjectName(u"importPersonaButton"_s);
    m_importButton->setProperty("variant", u"text"_s);
    connect(m_importButton, &QPushButton::clicked, this, [this] { launchGuarded(this, importPersonaPack()); });
    body->addWidget(m_importButton, 0, Qt::AlignLeft);

    QLabel* looksHeading = Typo::label(SettingsText::looksHeading, TypoRole::titleMedium, this);
    looksHeading->setContentsMargins(0, 12, 0, 0);
    body->addWidget(looksHeading);
    body->addWidget(Typo::label(SettingsText::looksIntro, TypoRole::bodySmall, this, true));
    // With widgetResizable false, the strip keeps its content at the size rebuildThemes gives it.
    auto* strip = m_themeStrip = new QScrollArea(this);
    strip->setObjectName(u"themeStrip"_s);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(false);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    auto* stripContent = new QWidget(strip);
    m_themeRow = new QHBoxLayout(stripContent);
    m_themeRow->setContentsMargins(0, 2, 0, 2);
    m_themeRow->setSpacing(10);
    strip->setWidget(stripContent);
    // Card height plus the 2 px top and bottom margins plus the scroll bar's height, so the bar
    // never covers the cards.
    strip->setFixedHeight(ThemeCard::kSize.height() + 4 + strip->horizontalScrollBar()->sizeHint().height());
    body->addWidget(strip);

    auto* save = new QPushButton(SettingsText::saveButton, this);
    save->setObjectName(u"saveSettingsButton"_s);
    connect(save, &QPushButton::clicked, this, [this] { launchGuarded(this, saveAndClose()); });
    body->addSpacing(8);
    body->addWidget(save);
    body->addStretch(1);

    // Sets the base URL hint, the key's echo mode and the busy state once; refresh reapplies the
    // last two.
    updateHints();
    updateKeyVisibility();
    updateBusy();
}

QLineEdit* SettingsPage::addField(QVBoxLayout* body, const QString& objectName, const QString& label,
                                  const QString& help, const QString& hint, QWidget* trailing) {
    QLabel* caption = Typo::label(label, TypoRole::bodySmall, this);
    caption->setContentsMargins(4, 6, 0, 0);
    body->addWidget(caption);
    auto* field = new QLineEdit(this);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    // The buddy lets the caption's mnemonic move focus to the field.
    caption->setBuddy(field);
    // A trailing widget, the eye or a list button, goes to the right of the field, which takes the
    // spare width.
    if (trailing) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(field, 1);
        row->addWidget(trailing);
        body->addLayout(row);
    } else {
        body->addWidget(field);
    }
    // An empty help adds no line; the help label's object name is the field's plus "Help".
    if (!help.isEmpty()) {
        QLabel* helpLine = Typo::label(help, TypoRole::bodySmall, this, true);
        helpLine->setObjectName(objectName + u"Help"_s);
        helpLine->setContentsMargins(4, 0, 0, 0);
        body->addWidget(helpLine);
    }
    return field;
}

QToolButton* SettingsPage::makeListButton(const QString& objectName) {
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setToolTip(SettingsText::listTip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(22, 22));
    // Every button made is recorded here; the constructor and updateBusy rely on this order.
    m_listButtons.append(button);
    return button;
}

QWidget* SettingsPage::addSwitchRow(QVBoxLayout* body, const QString& objectName, const QString& title,
                                    const QString& subtitle, bool on, bool* target) {
    auto* row = new WrapRow(title, subtitle, this);
    row->setObjectName(objectName + u"Row"_s);
    auto* toggle = new Switch(row);
    toggle->setObjectName(objectName);
    toggle->setChecked(on);
    row->setTrailing(toggle);
    // target points at a member flag, m_localOnly or m_redact, which lives as long as the page.
    connect(toggle, &Switch::clicked, this, [target](bool checked) { *target = checked; });
    // A click anywhere on the row clicks the switch, which then sets the flag through the handler
    // above.
    connect(row, &ListRow::clicked, toggle, [toggle] { toggle->click(); });
    body->addWidget(row);
    return row;
}

void SettingsPage::updateHints() {
    m_baseUrl->setPlaceholderText(m_providerType == kAnthropicProviderType ? SettingsText::anthropicBaseUrlHint
                                                                           : SettingsText::openaiBaseUrlHint);
}

void SettingsPage::updateKeyVisibility() {
    m_apiKey->setEchoMode(m_keyVisible ? QLineEdit::Normal : QLineEdit::Password);
    m_eye->setIcon(Icons::material(m_keyVisible ? Glyph::visibilityOff : Glyph::visibility, colors().muted, 22));
    m_eye->setToolTip(m_keyVisible ? SettingsText::hideKey : SettingsText::showKey);
}

void SettingsPage::updateBusy() {
    // Focus leaves a button about to be disabled for the page, not for the next field (which would select it).
    const bool focusedGoesOff = (m_probing && m_probeButton->hasFocus()) ||
                                (m_listing && std::any_of(m_listButtons.begin(), m_listButtons.end(),
                                                          [](QToolButton* b) { return b->hasFocus(); }));
    if (focusedGoesOff) {
        setFocus(Qt::OtherFocusReason);
    }
    // The button stays disabled and relabelled for the whole probe.
    m_probeButton->setEnabled(!m_probing);
    m_probeButton->setText(m_probing ? SettingsText::testing : SettingsText::testButton);
    const QColor muted = colors().muted;
    for (int i = 0; i < m_listButtons.size(); ++i) {
        QToolButton* button = m_listButtons.at(i);
        button->setEnabled(!m_listing);
        // The first one shows the ring instead of its icon while listing.
        const bool ring = i == 0 && m_listing;
        // An empty icon leaves the first button blank under the ring.
        button->setIcon(ring ? QIcon() : Icons::material(Glyph::list, muted, 22));
    }
    if (m_listRing) {
        QToolButton* first = m_listButtons.first();
        // Centred on each call, since the button's size may have changed: a 36 px button and an 18
        // px ring give (9, 9).
        m_listRing->move((first->width() - m_listRing->width()) / 2, (first->height() - m_listRing->height()) / 2);
        m_listRing->setVisible(m_listing);
    }
}

void SettingsPage::themeChanged() {
    // The icons are drawn in theme colours, so they are made again when the theme changes.
    updateKeyVisibility();
    updateBusy();
    update();
}

void SettingsPage::setProbeLine(const QString& text) {
    m_probeLine->setText(text);
    // Empty text hides the line, which also removes its space.
    m_probeLine->setVisible(!text.isEmpty());
}

Settings SettingsPage::draft() const {
    // copyWith keeps every setting not listed here, such as the theme id and the custom persona;
    // the field texts are trimmed.
    return state().settings().copyWith({
        .apiKey = trimmed(m_apiKey->text()),
        .baseUrl = trimmed(m_baseUrl->text()),
        .localOnly = m_localOnly,
        .model = trimmed(m_model->text()),
        .personaId = m_personaId,
        .providerType = m_providerType,
        .redact = m_redact,
        .transcribeModel = trimmed(m_transcribeModel->text()),
        .visionModel = trimmed(m_visionModel->text()),
    });
}

void SettingsPage::refresh() {
    // Both lists are rebuilt from the current settings on each refresh.
    rebuildPersonas();
    rebuildThemes();
    // Once a custom persona is stored, the import button offers to replace it.
    m_importButton->setText(state().settings().customPersona ? SettingsText::replacePersona
                                                             : SettingsText::importPersona);
    m_importButton->setIcon(Icons::material(Glyph::add, primaryOf(this, colors().accent), 20));
    updateKeyVisibility();
    updateBusy();
}

void SettingsPage::rebuildPersonas() {
    clearRows(m_personaRows);
    // The built-in packs come first, then the stored custom one.
    QList<PersonaPack> packs = builtinPersonas();
    if (const std::optional<Json>& custom = state().settings().customPersona) {
        try {
            packs.append(PersonaPack::fromJson(*custom));
        } catch (const Error&) {
            // A stored pack that no longer reads is left out; the built-in ones stay choosable.
        }
    }
    for (const PersonaPack& pack : packs) {
        const QString recorded = pack.templateFor(PersonaEvent::recorded).value_or(QString());
        // The sample line is the recorded template with {n} replaced by 1; a pack without that
        // template shows an empty quote.
        const QString subtitle = pack.tagline() + SettingsText::personaQuoteOpen +
                                 QString(recorded).replace(u"{n}"_s, u"1"_s) + SettingsText::personaQuoteClose;
        auto* row = new ListRow(pack.name(), subtitle, this);
        row->setObjectName(u"personaRow_"_s + pack.id());
        auto* radio = new QRadioButton(row);
        radio->setObjectName(u"personaRadio_"_s + pack.id());
        // Not auto-exclusive, since the radios sit in separate rows; choosePersona sets their
        // checks by hand.
        radio->setAutoExclusive(false);
        radio->setChecked(pack.id() == m_personaId);
        row->setLeading(radio);
        row->setTrailing(new PersonaAvatar(pack, 36, row));
        const QString id = pack.id();
        // Both the row and its radio choose; the choice is stored only when the page is saved.
        connect(row, &ListRow::clicked, this, [this, id] { choosePersona(id); });
        connect(radio, &QRadioButton::clicked, this, [this, id] { choosePersona(id); });
        m_personaRows->addWidget(row);
    }
}

void SettingsPage::choosePersona(const QString& id) {
    m_personaId = id;
    // Picks the persona radios out by object-name prefix and checks only the one for id, so at
    // most one stays checked.
    for (QRadioButton* radio : findChildren<QRadioButton*>()) {
        if (radio->objectName().startsWith(u"personaRadio_"_s)) {
            radio->setChecked(radio->objectName() == u"personaRadio_"_s + id);
        }
    }
}

void SettingsPage::rebuildThemes() {
    QLayoutItem* item;
    // takeAt(0) until empty removes every old card and the old stretch.
    while ((item = m_themeRow->takeAt(0)) != nullptr) {
        if (QWidget* widget = item->widget()) {
            // Hiding takes the card off screen at once; deleteLater defers the deletion to the
            // event loop.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const ThemeScope* scope = ThemeScope::of(this);
    // The seed is the primary colour in force, or the accent without a scope.
    const QColor seed = scope ? scope->theme().scheme.primary : colors().accent;
    const QString current = state().settings().themeId;
    QPointer<ThemeCard> chosen;
    for (const AppThemeSpec* spec : appThemes()) {
        // The cards are parented to the strip's content widget.
        auto* card = new ThemeCard(*spec, seed, spec->id == current, m_themeRow->parentWidget());
        const QString id = spec->id;
        // A click saves the theme at once through chooseTheme.
        connect(card, &ThemeCard::clicked, this, [this, id] { launchGuarded(this, chooseTheme(id)); });
        m_themeRow->addWidget(card);
        card->show(); // counted by the size below at once
        if (card->selected()) {
            chosen = card;
        }
    }
    m_themeRow->addStretch(1);
    // The strip's content is as wide as its cards (the strip scrolls sideways).
    m_themeRow->activate();
    // adjustSize widens the content to the cards' total width, which the strip then scrolls.
    m_themeRow->parentWidget()->adjustSize();
    // The chosen card in view, once the strip has laid the new cards out.
    QTimer::singleShot(0, m_themeStrip, [strip = QPointer<QScrollArea>(m_themeStrip), chosen] {
        if (strip && chosen) {
            // The 8 px horizontal margin leaves space beside the chosen card.
            strip->ensureWidgetVisible(chosen, 8, 0);
        }
    });
}

QCoro::Task<void> SettingsPage::chooseTheme(QString themeId) {
    // Only the theme id changes, applied to the stored settings, so unsaved edits on the page are
    // not written.
    SettingsChanges changes;
    changes.themeId = themeId;
    const Settings next = state().settings().copyWith(changes);
    co_await state().saveSettings(next);
}

QCoro::Task<void> SettingsPage::probe() {
    // A click while a probe runs does nothing.
    if (m_probing) {
        co_return;
    }
    const std::optional<ProviderConfig> config = draft().providerConfig();
    if (!config) {
        const QString url = trimmed(m_baseUrl->text());
        // Tells a base URL refused by the local-only switch apart from fields still missing.
        setProbeLine(m_localOnly && !url.isEmpty() && !isLocalEndpoint(url) ? SettingsText::localOnlyRefused
                                                                            : SettingsText::fillFirst);
        co_return;
    }
    QPointer<SettingsPage> self(this);
    // Set before the await so a second click is turned away; updateBusy disables the button.
    m_probing = true;
    setProbeLine(QString());
    updateBusy();
    // A provider of its own, with its own HTTP client, for this one test.
    std::unique_ptr<ChatProvider> provider;
    if (config->type == ProviderType::anthropic) {
        provider = std::make_unique<AnthropicProvider>(*config);
    } else {
        provider = std::make_unique<OpenAICompatProvider>(*config);
    }
    QString line;
    try {
        // Library errors and standard exceptions alike become the probe line.
        const Capabilities caps = co_await CapabilityProbe::run(*provider);
        line = probeText(caps);
    } catch (const Error& e) {
        line = SettingsText::unreachable + e.toString();
    } catch (const std::exception& e) {
        line = SettingsText::unreachable + QString::fromUtf8(e.what());
    }
    // A page deleted meanwhile is not touched.
    if (!self) {
        co_return;
    }
    // The flag clears even on a closed page; only its widgets are left alone.
    m_probing = false;
    if (!self->isClosed()) {
        setProbeLine(line);
        updateBusy();
    }
}

QCoro::Task<void> SettingsPage::pickModel(QLineEdit* field) {
    const QString url = trimmed(m_baseUrl->text());
    // The URL check comes before the busy check; a missing URL is reported by a snack, not the
    // probe line.
    if (url.isEmpty()) {
        snack(SettingsText::fillBaseUrl);
        co_return;
    }
    if (m_listing) {
        co_return;
    }
    // Listing sends the API key too: with only local endpoints allowed, a public one is never asked.
    if (m_localOnly && !isLocalEndpoint(url)) {
        setProbeLine(SettingsText::localOnlyRefused);
        co_return;
    }
    QPointer<SettingsPage> self(this);
    QPointer<QLineEdit> target(field);
    m_listing = true;
    updateBusy();
    ProviderConfig config;
    // Only two kinds: the dedicated type, or the compatible one for anything else.
    config.type = m_providerType == kAnthropicProviderType ? ProviderType::anthropic : ProviderType::openaiCompat;
    config.baseUrl = url;
    config.apiKey = trimmed(m_apiKey->text());
    // listingModel fills the config's model, which listing does not choose.
    config.model = SettingsText::listingModel;
    config.temperature = kProviderTemperature;
    config.extraBody = Json::object();
    QStringList models;
    std::optional<QString> failure;
    try {
        models = co_await listModels(config);
    } catch (const ProviderException& e) {
        failure = e.message();
    } catch (const Error& e) {
        failure = e.toString();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    m_listing = false;
    // A closed page gets no snack and no picker.
    if (self->isClosed()) {
        co_return;
    }
    updateBusy();
    if (failure) {
        snack(SettingsText::listFailedPrefix + *failure + SettingsText::listFailedSuffix);
        co_return;
    }
    // An empty result is reported instead of opening an empty picker.
    if (models.isEmpty()) {
        snack(SettingsText::emptyList);
        co_return;
    }
    // The field's current text marks the current entry; after this await the page and the field
    // are checked again.
    const std::optional<QString> name = co_await ModelPicker::pick(this, models, trimmed(field->text()));
    if (name && self && !self->isClosed() && target) {
        target->setText(*name);
    }
}

QCoro::Task<void> SettingsPage::importPersonaPack() {
    QPointer<SettingsPage> self(this);
    QPointer<ActionDialog> dialog = new ActionDialog(this, SettingsText::importTitle);
    dialog->setObjectName(u"personaImportDialog"_s);
    auto* input = new QPlainTextEdit(dialog);
    input->setObjectName(u"personaJsonInput"_s);
    input->setPlaceholderText(SettingsText::importHint);
    input->setTabChangesFocus(true);
    const int lines = 8;
    // Caps the input at eight text lines plus the document margins and the frame.
    input->setMaximumHeight(input->fontMetrics().lineSpacing() * lines + 2 * int(input->document()->documentMargin()) +
                            2 * input->frameWidth());
    input->setMinimumWidth(320);
    dialog->body()->addWidget(input);
    dialog->addButton(u"dialogCancel"_s, SettingsText::importCancel, false);
    dialog->addButton(u"dialogOk"_s, SettingsText::importOk, true, "");
    const int result = co_await dialog->run();
    // Reads the text before the dialog is handed to deleteLater; a dialog already gone gives empty
    // text.
    const QString text = dialog ? input->toPlainText() : QString();
    if (dialog) {
        dialog->deleteLater();
    }
    if (result != QDialog::Accepted || !self || self->isClosed()) {
        co_return;
    }
    try {
        const Json object = parseJson(text);
        // A JSON array or scalar is refused.
        if (!object.is_object()) {
            throw FormatError(SettingsText::notObject);
        }
        const PersonaPack pack = PersonaPack::fromJson(object);
        bool builtin = false;
        for (const PersonaPack& known : builtinPersonas()) {
            // builtin turns true if any built-in pack has the same id.
            builtin = builtin || known.id() == pack.id();
        }
        // An empty id, or one a built-in pack already has, is refused.
        if (pack.id().isEmpty() || builtin) {
            throw FormatError(SettingsText::badId);
        }
        QStringList missing;
        // Every persona event needs a template; the missing ones are listed by name, joined with
        // the separator.
        for (PersonaEvent event : personaEvents()) {
            if (!pack.templateFor(event)) {
                missing.append(personaEventName(event));
            }
        }
        if (!missing.isEmpty()) {
            throw FormatError(SettingsText::missingTemplates + missing.join(SettingsText::templateSeparator));
        }
        // Built before the await: GCC 12 mishandles braced temporaries inside a co_await expression.
        SettingsChanges changes;
        // The raw object is stored, not the parsed pack; rebuildPersonas parses it again on each
        // refresh.
        changes.customPersona = object;
        changes.personaId = pack.id();
        // Applied to the stored settings, so unsaved edits on the page are not written here.
        const Settings next = state().settings().copyWith(changes);
        co_await state().saveSettings(next);
        if (self && !self->isClosed()) {
            // Marks the new pack's radio; the refresh then rebuilds the list with the pack in it
            // and relabels the import button.
            choosePersona(pack.id());
            scheduleRefresh();
        }
    } catch (const FormatError& e) {
        if (self && !self->isClosed()) {
            snack(SettingsText::badPersona + e.message());
        }
    } catch (const Error& e) {
        if (self && !self->isClosed()) {
            snack(SettingsText::badPersona + e.toString());
        }
    }
}

QCoro::Task<void> SettingsPage::saveAndClose() {
    QPointer<SettingsPage> self(this);
    // The draft is taken before the await, so edits made while saving are left out.
    const Settings next = draft();
    co_await state().saveSettings(next);
    if (!self || self->isClosed()) {
        co_return;
    }
    snack(SettingsText::saved);
    // After a save the page is popped off its navigator, if it has one.
    if (Navigator* nav = navigator()) {
        nav->pop();
    }
}

} // namespace tavrin

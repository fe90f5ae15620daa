/*
 * Renders one group of drafts as a card. DraftGroupCard keeps one DraftRow per draft id in m_rows,
 * places the rows in the order of the list given to setDrafts, and works out its action row and
 * committed count from the drafts' statuses. Each row builds its title and details from the
 * draft's kind and payload through the helpers below. A row emits tapped only for a pending create
 * draft; the card answers by awaiting the edit sheet with a commit function that calls
 * AppState::commit. Confirm and dismiss go to AppState::commitGroup and dismissGroup, and each
 * action ends by running a copied onChanged so the page may rebuild or drop the card.
 */
#include "tavrin/widgets/draft_group_card.h"

#include "common/errors.h"
#include "common/json.h"
#include "ledger_core/create_payload.h"
#include "ledger_core/models/ledger_exception.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/occurred_at.h"
#include "tavrin/app_state.h"
#include "tavrin/widgets/amount_field.h"
#include "tavrin/widgets/display.h"
#include "tavrin/widgets/draft_edit_sheet.h"
#include "tavrin/widgets/edit_texts.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/payload_entries.h"
#include "tavrin/widgets/snack_host.h"
#include "tavrin/widgets/theme.h"
#include "tavrin/widgets/typo.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// A value of an update's payload as plain text: texts as they are, null as "null", everything else as JSON.
QString plainValue(const Json& value) {
    if (value.is_string()) {
        return fromStd(value.get<std::string>());
    }
    if (value.is_null()) {
        return CardText::nullValue;
    }
    // Numbers, booleans, arrays and objects come out as JSON text from dump, so 1200 shows as 1200
    // and an object keeps its braces and quoted keys.
    return fromStd(value.dump());
}

QString fieldLabel(const QString& key) {
    // Built once on first call; keys missing from the table fall back to the key itself, so a key
    // such as "merchant" shows unchanged.
    static const QHash<QString, QString> labels{
        {PayloadKey::accountId, FieldLabel::accountId},   {PayloadKey::toAccountId, FieldLabel::toAccountId},
        {PayloadKey::categoryId, FieldLabel::categoryId}, {PayloadKey::amountMinor, FieldLabel::amountMinor},
        {PayloadKey::occurredAt, FieldLabel::occurredAt}, {PayloadKey::currency, FieldLabel::currency},
        {PayloadKey::refundOfId, FieldLabel::refundOfId}, {PayloadKey::description, FieldLabel::description},
    };
    return labels.value(key, key);
}

QString createTitle(const Json& payload) {
    // A payload without a type reads as an expense and one without a currency uses the app
    // default; when payloadInteger gives no amount, the title keeps the "金额？" placeholder.
    const QString type = payloadText(payload, PayloadKey::type).value_or(dbName(TransactionType::expense));
    const QString currency = payloadText(payload, PayloadKey::currency).value_or(AppText::defaultCurrency);
    QString amount = CardText::unknownAmount;
    if (const std::optional<qint64> minor = payloadInteger(payload, PayloadKey::amountMinor)) {
        amount = displayAmount(*minor, currency);
    }
    return typeLabel(type) + u' ' + amount;
}

QString createDetails(AppState& state, const Json& payload) {
    const QString type = payloadText(payload, PayloadKey::type).value_or(dbName(TransactionType::expense));
    QString text;
    // A transfer shows "source → target"; every other type shows "category · account".
    if (type == dbName(TransactionType::transfer)) {
        text = state.accountName(payloadId(payload, PayloadKey::accountId)) + CardText::arrow +
               state.accountName(payloadId(payload, PayloadKey::toAccountId));
    } else {
        text = state.categoryName(payloadId(payload, PayloadKey::categoryId)) + CardText::dot +
               state.accountName(payloadId(payload, PayloadKey::accountId));
    }
    if (const std::optional<QString> when = payloadText(payload, PayloadKey::occurredAt)) {
        // A time that does not read as an instant with an offset shows no date rather than a wrong one.
        try {
            // The instant is moved from UTC to local time before its date is taken, so an instant
            // late in the UTC day can show as the next local day; state.today() is passed to
            // fmtDate alongside it.
            const QDate local = OccurredAt::parse(*when).utc().toLocalTime().date();
            text += CardText::dot + fmtDate(local.toString(u"yyyy-MM-dd"_s), state.today());
        } catch (const Error&) {
        }
    }
    if (const std::optional<QString> description = payloadText(payload, PayloadKey::description)) {
        text += CardText::dot + *description;
    }
    return text;
}

// An update lists its payload's raw keys, not field labels, each as "key → value" joined by "，".
// For example, amount 1200 and description "lunch" give "… → 1200，… → lunch". A payload that is
// not an object gives an empty string, which redraw then hides.
QString updateDetails(const Json& payload) {
    QStringList entries;
    if (payload.is_object()) {
        for (auto it = payload.begin(); it != payload.end(); ++it) {
            entries.append(fromStd(it.key()) + CardText::arrow + plainValue(it.value()));
        }
    }
    return entries.join(CardText::entrySeparator);
}

// The mark at the end of a row, painted in the theme's muted colour at paint time so it follows theme changes.
class MarkView : public QWidget {
public:
    explicit MarkView(QWidget* parent) : QWidget(parent) {
        // Mouse events pass through to the DraftRow underneath, which alone decides what counts as
        // a tap.
        setFixedSize(20, 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setMark(DraftMark mark) {
        m_mark = mark;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The pixmap is rendered at the widget's width and device pixel ratio. Any mark other than
        // chevron or check falls to the close icon.
        const Icons::Name name = m_mark == DraftMark::chevron ? Icons::chevronRight
                                 : m_mark == DraftMark::check ? Icons::check
                                                              : Icons::close;
        QPainter painter(this);
        painter.drawPixmap(rect(), Icons::pixmap(name, TavrinColors::of(this).muted, width(), devicePixelRatioF()));
    }

private:
    DraftMark m_mark = DraftMark::chevron;
};

} // namespace

// ---- DraftRow ----

DraftRow::DraftRow(AppState& state, const Draft& draft, QWidget* parent)
    : QWidget(parent), m_state(state), m_draft(draft) {
    setObjectName(u"draftRow"_s);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = Typo::label(QString(), TypoRole::titleMedium, this);
    m_title->setObjectName(u"draftRowTitle"_s);
    m_details = Typo::label(QString(), TypoRole::bodySmall, this, true);
    m_details->setObjectName(u"draftRowDetails"_s);
    m_problems = Typo::label(QString(), TypoRole::bodySmall, this, true);
    m_problems->setObjectName(u"draftRowProblems"_s);
    // The problems line is always drawn in the danger tone; redraw hides it when it is empty.
    Typo::tone(m_problems, Tone::danger);
    column->addWidget(m_title);
    column->addWidget(m_details);
    column->addWidget(m_problems);
    row->addLayout(column, 1);
    // Kept as a plain QWidget pointer and cast back to MarkView in redraw.
    m_markView = new MarkView(this);
    row->addWidget(m_markView, 0, Qt::AlignVCenter);
    redraw();
}

void DraftRow::setDraft(const Draft& draft) {
    if (draft == m_draft) {
        // Names and "today" may still have changed: redraw anyway, it is cheap.
        redraw();
        return;
    }
    m_draft = draft;
    redraw();
}

bool DraftRow::editable() const {
    return m_draft.status == DraftStatus::pending && m_draft.kind == DraftKind::create;
}

void DraftRow::redraw() {
    // Any status other than pending counts as resolved and mutes the title.
    const bool resolved = m_draft.status != DraftStatus::pending;
    QString title;
    QString details;
    switch (m_draft.kind) {
    case DraftKind::create:
        title = createTitle(m_draft.payload);
        details = createDetails(m_state, m_draft.payload);
        break;
    case DraftKind::update:
        title = CardText::updateTitle;
        details = updateDetails(m_draft.payload);
        break;
    case DraftKind::void_:
        title = CardText::voidTitle;
        // A void draft's details are its payload's "reason" text, or empty when there is none,
        // which hides the line.
        details = payloadText(m_draft.payload, u"reason"_s).value_or(QString());
        break;
    }
    m_title->setText(title);
    Typo::tone(m_title, resolved ? Tone::muted : Tone::normal);
    m_details->setText(details);
    m_details->setHidden(details.isEmpty());

    QStringList problems;
    // Missing keys are shown through fieldLabel. For example, PayloadKey::categoryId and
    // PayloadKey::accountId give "缺 分类、账户"; the duplicate warning follows after " · ".
    if (!m_draft.missingFields.isEmpty()) {
        QStringList labels;
        for (const QString& key : m_draft.missingFields) {
            labels.append(fieldLabel(key));
        }
        problems.append(CardText::missingPrefix + labels.join(CardText::labelSeparator));
    }
    if (m_draft.possibleDuplicateOf) {
        problems.append(CardText::possibleDuplicate);
    }
    m_problems->setText(problems.join(CardText::dot));
    m_problems->setHidden(problems.isEmpty());

    // Pending gives a chevron, committed a check, and any other status a cross.
    m_mark = m_draft.status == DraftStatus::pending     ? DraftMark::chevron
             : m_draft.status == DraftStatus::committed ? DraftMark::check
                                                        : DraftMark::cross;
    static_cast<MarkView*>(m_markView)->setMark(m_mark);
    // Only rows a tap acts on show the pointer cursor and take keyboard focus.
    setCursor(editable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(editable() ? Qt::StrongFocus : Qt::NoFocus);
}

void DraftRow::mousePressEvent(QMouseEvent* event) {
    // A press remembers whether it began with the left button, so a release without a matching
    // press is ignored.
    m_pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void DraftRow::mouseReleaseEvent(QMouseEvent* event) {
    // A tap needs a left press and a left release inside the row; dragging out before releasing
    // cancels it. m_pressed is cleared either way.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
    // editable() is checked again here, so a draft that stopped being pending since the press
    // emits nothing.
    if (tap && editable()) {
        emit tapped(m_draft.id);
    }
}

void DraftRow::keyPressEvent(QKeyEvent* event) {
    // Return, Enter and Space act as a tap on an editable row; any other key, or any key on a row
    // that cannot be edited, goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        editable()) {
        emit tapped(m_draft.id);
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- DraftGroupCard ----

DraftGroupCard::DraftGroupCard(AppState& state, const QList<Draft>& drafts, Changed onChanged, Committed onCommitted,
                               QWidget* parent)
    : Card(parent), m_state(state), m_onChanged(std::move(onChanged)), m_onCommitted(std::move(onCommitted)) {
    setObjectName(u"draftGroupCard"_s);
    column()->setSpacing(4);
    // Rows live in their own layout, so setDrafts can reorder them by index without moving the
    // action row or the committed label.
    m_rowColumn = new QVBoxLayout;
    m_rowColumn->setSpacing(0);
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    column()->addLayout(m_rowColumn);

    m_actions = new QWidget(this);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 6, 0, 0);
    actions->setSpacing(8);
    m_hint = Typo::label(CardText::missingHint, TypoRole::bodySmall, m_actions, true);
    m_hint->setObjectName(u"draftHint"_s);
    actions->addWidget(m_hint, 1);
    actions->addStretch(0);
    m_dismiss = new QPushButton(CardText::dismiss, m_actions);
    m_dismiss->setObjectName(u"draftDismiss"_s);
    m_dismiss->setProperty("variant", u"text"_s);
    m_dismiss->setCursor(Qt::PointingHandCursor);
    actions->addWidget(m_dismiss);
    m_confirm = new QPushButton(CardText::confirmOne, m_actions);
    m_confirm->setObjectName(u"draftConfirm"_s);
    m_confirm->setCursor(Qt::PointingHandCursor);
    actions->addWidget(m_confirm);
    column()->addWidget(m_actions);

    m_committed = Typo::label(QString(), TypoRole::bodySmall, this);
    m_committed->setObjectName(u"draftCommittedCount"_s);
    column()->addWidget(m_committed);

    connect(m_confirm, &QPushButton::clicked, this, [this] { guardUi(this, [this] { confirmGroup(); }); });
    connect(m_dismiss, &QPushButton::clicked, this, [this] { guardUi(this, [this] { dismissGroup(); }); });
    // Called last because redrawActions touches every action widget created above.
    setDrafts(drafts);
}

QString DraftGroupCard::groupId() const {
    // An empty id makes confirmGroup and dismissGroup return without doing anything.
    return m_drafts.isEmpty() ? QString() : m_drafts.first().groupId;
}

// Follows the order of m_drafts and skips ids whose row no longer exists.
QList<DraftRow*> DraftGroupCard::rows() const {
    QList<DraftRow*> list;
    for (const Draft& draft : m_drafts) {
        if (DraftRow* r = row(draft.id)) {
            list.append(r);
        }
    }
    return list;
}

DraftRow* DraftGroupCard::row(const QString& draftId) const {
    // An unknown id yields a null QPointer, as does a row already deleted, so both return nullptr.
    return m_rows.value(draftId).data();
}

void DraftGroupCard::setDrafts(const QList<Draft>& drafts) {
    m_drafts = drafts;
    QSet<QString> kept;
    for (const Draft& draft : drafts) {
        kept.insert(draft.id);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        // Rows are dropped when their id is no longer given, or when their QPointer went null
        // because the row was deleted elsewhere. Hiding and removing the row from the layout makes
        // it vanish at once, even though the deletion itself is deferred.
        if (!kept.contains(it.key()) || it.value().isNull()) {
            if (DraftRow* gone = it.value().data()) {
                gone->hide();
                m_rowColumn->removeWidget(gone);
                gone->deleteLater(); // a row may be inside its own handler
            }
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // Each draft gets a new or updated row, which is then moved to position i. For example, with
    // the layout at [a, b] and new drafts [b, a], b sits at index 1 and is reinserted at 0, giving
    // [b, a]; a is then already at 1.
    for (qsizetype i = 0; i < drafts.size(); ++i) {
        const Draft& draft = drafts[i];
        DraftRow* r = row(draft.id);
        if (r == nullptr) {
            r = new DraftRow(m_state, draft, this);
            // Only the id travels; editDraft looks the row up again and checks it before opening
            // anything.
            connect(r, &DraftRow::tapped, this, [this](const QString& id) { launchGuarded(this, editDraft(id)); });
            m_rows.insert(draft.id, r);
        } else {
            r->setDraft(draft);
        }
        if (m_rowColumn->indexOf(r) != i) {
            m_rowColumn->removeWidget(r);
            m_rowColumn->insertWidget(int(i), r);
        }
    }
    redrawActions();
}

void DraftGroupCard::redrawActions() {
    qsizetype pending = 0;
    qsizetype committed = 0;
    bool missing = false;
    for (const Draft& draft : m_drafts) {
        if (draft.status == DraftStatus::pending) {
            ++pending;
            // Missing fields count only on pending drafts; a committed or dismissed draft with
            // gaps does not disable confirm.
            missing = missing || !draft.missingFields.isEmpty();
        } else if (draft.status == DraftStatus::committed) {
            ++committed;
        }
    }
    m_actions->setVisible(pending > 0);
    // The hint keeps its place when hidden, so the buttons stay at the end of the row.
    QSizePolicy keep = m_hint->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_hint->setSizePolicy(keep);
    m_hint->setVisible(missing);
    // Two or more pending drafts give "全部确认", one gives "确认". Confirm stays disabled while any
    // pending draft lacks fields, while dismiss stays enabled.
    m_confirm->setText(pending >= 2 ? CardText::confirmAll : CardText::confirmOne);
    m_confirm->setEnabled(!missing);
    // Three committed drafts give "已记账 3 笔"; the label shows only once nothing is pending and at
    // least one draft was committed.
    m_committed->setText(CardText::committedPrefix + QString::number(committed) + CardText::committedSuffix);
    m_committed->setVisible(pending == 0 && committed > 0);
}

void DraftGroupCard::confirmGroup() {
    const QString group = groupId();
    if (group.isEmpty()) {
        return;
    }
    // The callbacks are copied: onChanged may make the page drop this card.
    const Changed onChanged = m_onChanged;
    const Committed onCommitted = m_onCommitted;
    // If the card is destroyed during commitGroup, self turns null and the snack is given nullptr
    // instead of a destroyed widget.
    QPointer<DraftGroupCard> self(this);
    try {
        // onCommitted receives the number of transactions commitGroup returned. A LedgerException
        // skips it and shows the message; any other exception propagates past both callbacks.
        const QList<Transaction> committed = m_state.commitGroup(group);
        if (onCommitted) {
            onCommitted(committed.size());
        }
    } catch (const LedgerException& e) {
        showSnack(self ? static_cast<QWidget*>(self) : nullptr, e.message());
    }
    // Runs after a refused confirm too, so the page re-reads the drafts in either case.
    if (onChanged) {
        onChanged();
    }
}

void DraftGroupCard::dismissGroup() {
    const QString group = groupId();
    if (group.isEmpty()) {
        return;
    }
    // Copied before dismissGroup, as in confirmGroup; if dismissGroup throws, onChanged is not
    // run.
    const Changed onChanged = m_onChanged;
    m_state.dismissGroup(group);
    if (onChanged) {
        onChanged();
    }
}

// draftId is taken by value because the coroutine suspends, and a reference to the signal's
// argument would not outlive the emission.
QCoro::Task<void> DraftGroupCard::editDraft(QString draftId) {
    DraftRow* r = row(draftId);
    // Between the tap and this point the row may have been removed or its draft resolved; either
    // way nothing opens.
    if (r == nullptr || !r->editable()) {
        co_return;
    }
    // The draft and the state are copied into the coroutine frame before suspending, since the row
    // and the card may be redrawn or destroyed while the sheet is open.
    const Draft draft = r->draft();
    QPointer<DraftGroupCard> self(this);
    AppState& state = m_state;
    // The sheet belongs to the window, not to the row or card, which a redraw may replace.
    QWidget* host = window();
    // Set once commit has run at least once, even if it threw. It lives in the coroutine frame, so
    // the lambda's reference stays valid while the sheet is awaited.
    bool attempted = false;
    // Named before the co_await: GCC 12 may destroy a temporary of a co_await expression twice.
    DraftCommitFn commit = [&state, &attempted, draftId](const Json& e) {
        attempted = true;
        // A LedgerException thrown here reaches the sheet, which shows it and stays open with the
        // user's input.
        state.commit(draftId, e);
    };
    const std::optional<Json> edits = co_await showDraftEditSheet(state, host, draft, std::move(commit));
    if (!self) {
        co_return; // the card is gone: the page that made it no longer wants its callbacks
    }
    // The sheet returns edits only after a commit succeeded, so exactly one transaction was
    // committed.
    if (edits && self->m_onCommitted) {
        self->m_onCommitted(1);
    }
    // onChanged also runs after a failed attempt the user then dismissed, so the page reloads the
    // drafts whenever commit was tried. It is called through a copy, as in confirmGroup.
    if ((edits || attempted) && self->m_onChanged) {
        const Changed onChanged = self->m_onChanged;
        onChanged();
    }
}

} // namespace tavrin

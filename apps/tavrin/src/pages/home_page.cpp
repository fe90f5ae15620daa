/*
 * Draws the home tab from a HomeData snapshot. refresh reads the snapshot from the page's AppState
 * and hands it to render, which empties the scroll body and rebuilds it from the top down. The
 * order is fixed: the summary card with the balance and the three monthly figures, the talk
 * button, then the budget, anomaly, upcoming and latest sections. Each section is added only when
 * its list is non-empty. The two helpers in the anonymous namespace build the summary figures and
 * the two-part section lines. talk sends the button either to the injected callback or to the chat
 * tab of the enclosing Shell.
 */
#include "tavrin/pages/home_page.h"

#include "tavrin/pages/budget_bar.h"
#include "tavrin/pages/ledger_page_texts.h"
#include "tavrin/pages/page_registry.h"
#include "tavrin/pages/planning_view.h"
#include "tavrin/pages/transaction_tile.h"
#include "tavrin/shell/shell.h"
#include "tavrin/widgets/card.h"
#include "tavrin/widgets/display.h"
#include "tavrin/widgets/elided_label.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/theme.h"
#include "tavrin/widgets/typo.h"

#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The colour is set through a per-label style sheet, so this replaces any style sheet the label
// already had.
void colorText(QLabel* label, const QColor& color) {
    label->setStyleSheet(u"color: %1;"_s.arg(cssColor(color)));
}

// One figure of the summary card: its label over its value.
QWidget* stat(QWidget* parent, const QString& objectName, const QString& label, const QString& value,
              const QColor& color) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(Typo::label(label, TypoRole::bodySmall, box));
    auto* figure = Typo::label(value, TypoRole::titleMedium, box);
    // The object name goes on the value label, not on the box, so the figure itself can be found
    // by name (statSpent, statIncome, statNet).
    figure->setObjectName(objectName);
    colorText(figure, color);
    column->addWidget(figure);
    return box;
}

// A line of a section: the text at the start (elided), the small text at the end.
QWidget* sectionLine(QWidget* parent, const QString& objectName, const QString& lead, const QString& trail) {
    auto* line = new QWidget(parent);
    line->setObjectName(objectName);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(12);
    // The lead gets stretch 1 and elides, so a long lead is shortened while the trail keeps its
    // full width at the end of the row.
    auto* start = new ElidedLabel(lead, line);
    start->setObjectName(u"lineLead"_s);
    Typo::apply(start, TypoRole::bodyMedium);
    auto* end = Typo::label(trail, TypoRole::bodySmall, line);
    end->setObjectName(u"lineTrail"_s);
    row->addWidget(start, 1);
    row->addWidget(end);
    return line;
}

} // namespace

// The title is worked out from today's date here and again on every render, so after the first
// draw it follows data.today.
HomePage::HomePage(AppState& state, std::function<void()> onTalk, QWidget* parent)
    : Page(state, parent), m_onTalk(std::move(onTalk)) {
    setObjectName(u"homePage"_s);
    m_header = addHeader(homeTitle(state.today()), false);
    m_rows = addScrollBody(12);
}

// An injected callback wins. Otherwise the parent chain is walked up to the first Shell, and the
// chat tab is selected there. If no Shell is found, the tap does nothing.
void HomePage::talk() {
    if (m_onTalk) {
        m_onTalk();
        return;
    }
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* shell = qobject_cast<Shell*>(w)) {
            shell->selectTab(int(Tab::chat));
            return;
        }
    }
}

void HomePage::refresh() {
    render(HomeData::read(state()));
}

// This needs m_header and m_rows, which the constructor sets. Every widget is created anew on each
// call, so m_talk points at a new button after every draw. A pointer taken earlier from
// talkButton() refers to the button of an earlier draw.
void HomePage::render(const HomeData& data) {
    // The previous draw's rows go before anything is added, because everything below is built
    // again from data.
    clearRows(m_rows);
    m_header->setTitle(homeTitle(data.today));
    const TavrinColors colors = this->colors();

    auto* card = new Card(this);
    card->setObjectName(u"summaryCard"_s);
    QVBoxLayout* summary = card->column();
    summary->setSpacing(6);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* wallet = new QLabel(card);
    wallet->setPixmap(
        Icons::materialPixmap(Icons::Glyph::accountBalanceWallet, colors.accent, 18, devicePixelRatioF()));
    auto* balanceLabel = Typo::label(HomeTabText::balance, TypoRole::bodySmall, card);
    balanceLabel->setStyleSheet(u"color: %1; font-weight: 600;"_s.arg(cssColor(colors.accent)));
    heading->addWidget(wallet);
    heading->addWidget(balanceLabel);
    heading->addStretch(1);
    summary->addLayout(heading);
    auto* balance = Typo::label(moneyText(data.balanceMinor, HomeText::currency), TypoRole::headlineLarge, card);
    balance->setObjectName(u"homeBalance"_s);
    colorText(balance, colors.accent);
    summary->addWidget(balance);
    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    stats->addWidget(
        stat(card, u"statSpent"_s, HomeTabText::monthSpent, moneyText(data.spentMinor, HomeText::currency), colors.ink),
        1);
    stats->addWidget(stat(card, u"statIncome"_s, HomeTabText::monthIncome,
                          moneyText(data.incomeMinor, HomeText::currency), colors.income),
                     1);
    // Only a negative net is drawn in the danger colour. A zero or positive net stays in ink, like
    // the spent figure.
    const qint64 net = data.netMinor();
    stats->addWidget(stat(card, u"statNet"_s, HomeTabText::net, moneyText(net, HomeText::currency),
                          net < 0 ? colors.danger : colors.ink),
                     1);
    summary->addSpacing(6);
    summary->addLayout(stats);
    m_rows->addWidget(card);

    m_talk = new QPushButton(Icons::material(Icons::Glyph::edit, colors.ink, 18), HomeTabText::talk, this);
    m_talk->setObjectName(u"talkButton"_s);
    m_talk->setProperty("variant", u"tonal"_s);
    // The slot goes through guardUi, so talk() and any injected callback run inside that wrapper
    // rather than straight from the clicked signal.
    connect(m_talk, &QPushButton::clicked, this, [this] { guardUi(this, [this] { talk(); }); });
    m_rows->addWidget(m_talk);

    // Each section is a titled box appended to m_rows at once. The returned column is where its
    // lines go, and column->parentWidget() is that box, which parents every line added below.
    const auto section = [&](const QString& objectName, const QString& title) {
        auto* box = new QWidget(this);
        box->setObjectName(objectName);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 8, 0, 0);
        column->setSpacing(4);
        column->addWidget(Typo::label(title, TypoRole::bodySmall, box));
        m_rows->addWidget(box);
        return column;
    };

    if (!data.budgets.isEmpty()) {
        QVBoxLayout* column = section(u"budgetSection"_s, HomeTabText::sectionBudgets);
        for (const BudgetStatusEntry& entry : data.budgets) {
            // An entry without a status still gets a line: a danger-toned text from
            // unreadableBudgetLine. A budget that could not be evaluated is therefore shown, not
            // dropped.
            if (entry.status) {
                column->addWidget(new BudgetBar(*entry.status, {}, column->parentWidget()));
            } else {
                auto* line =
                    Typo::label(unreadableBudgetLine(entry), TypoRole::bodySmall, column->parentWidget(), true);
                line->setObjectName(u"budgetUnreadable"_s);
                Typo::tone(line, Tone::danger);
                column->addWidget(line);
            }
        }
    }
    if (!data.anomalies.isEmpty()) {
        QVBoxLayout* column = section(u"anomalySection"_s, HomeTabText::sectionAnomalies);
        for (const Anomaly& anomaly : data.anomalies) {
            column->addWidget(sectionLine(column->parentWidget(), u"anomalyLine"_s, anomalyLead(anomaly, data.names),
                                          anomalyTrail(anomaly)));
        }
    }
    if (!data.upcoming.isEmpty()) {
        QVBoxLayout* column = section(u"upcomingSection"_s, HomeTabText::sectionUpcoming);
        for (const Recurring& rule : data.upcoming) {
            column->addWidget(sectionLine(column->parentWidget(), u"upcomingLine"_s, rule.name, upcomingTrail(rule)));
        }
    }
    if (!data.latest.isEmpty()) {
        QVBoxLayout* column = section(u"latestSection"_s, HomeTabText::sectionLatest);
        // The latest records share one card with zero spacing, so the tiles stack as one list.
        // Each tile gets data.names along with its transaction.
        auto* list = new Card(column->parentWidget(), QMargins(0, 4, 0, 4));
        list->column()->setSpacing(0);
        for (const Transaction& tx : data.latest) {
            list->column()->addWidget(new TransactionTile(tx, data.names, list));
        }
        column->addWidget(list);
    }
}

} // namespace tavrin

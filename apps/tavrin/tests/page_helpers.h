#pragma once

// Small helpers of the page tests: finding what a page shows, answering its dialogs, waiting for its redraws, and
// writing confirmed expenses in any account and currency.

#include "ui_fixture.h"

#include "tavrin/widgets/list_row.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

namespace tavrin::test {

// Pushes the page, waits for its first refresh and lets the rows it added show (a widget added to a shown page
// shows on a later event-loop turn).
template <typename P> P* pushPage(UiFixture& f, P* page) {
    f.push(page);
    settle();
    return page;
}

// The dialog open now, waited for; none when none came.
inline QWidget* modal(int timeoutMs = 2000) {
    QElapsedTimer timer;
    timer.start();
    while (!QApplication::activeModalWidget() && timer.elapsed() < timeoutMs) {
        QTest::qWait(5);
    }
    return QApplication::activeModalWidget();
}

// A widget of the open dialog by object name.
template <typename T> T* field(const QString& name) {
    QWidget* dialog = modal();
    return dialog ? dialog->findChild<T*>(name) : nullptr;
}

// The visible widget of that type and name in the page (rows being retired are hidden or gone).
template <typename T> T* visible(QWidget* page, const QString& name) {
    for (T* w : page->findChildren<T*>(name)) {
        if (w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}
inline ListRow* row(QWidget* page, const QString& name) {
    return visible<ListRow>(page, name);
}

// The visible rows whose object names start with the prefix, top to bottom.
inline QList<ListRow*> rows(QWidget* page, const QString& prefix) {
    QList<ListRow*> out;
    for (ListRow* r : page->findChildren<ListRow*>()) {
        if (r->objectName().startsWith(prefix) && r->isVisible()) {
            out.append(r);
        }
    }
    std::sort(out.begin(), out.end(), [page](ListRow* a, ListRow* b) {
        return a->mapTo(page, QPoint(0, 0)).y() < b->mapTo(page, QPoint(0, 0)).y();
    });
    return out;
}

inline QStringList titles(const QList<ListRow*>& list) {
    QStringList out;
    for (ListRow* r : list) {
        out.append(r->title());
    }
    return out;
}

// Waits for the page's next refresh (after an announcement or a write) and lets its new rows show.
inline void waitRefreshed(Page* page) {
    const int before = page->refreshCount();
    QElapsedTimer timer;
    timer.start();
    while (page->refreshCount() == before && timer.elapsed() < 500) {
        QTest::qWait(5);
    }
    settle();
}

// A confirmed expense in the account's currency, proposed and committed as every write is.
inline Transaction expense(AppFixture& f, qint64 minor, const QString& categoryId, const QString& at,
                           const QString& accountId = QStringLiteral("wechat"),
                           const QString& currency = QStringLiteral("CNY"), Source source = Source::manual,
                           const std::optional<QString>& description = std::nullopt) {
    DraftInput input;
    input.payload = Json{{"type", "expense"},
                         {"amount_minor", minor},
                         {"currency", toStd(currency)},
                         {"account_id", toStd(accountId)},
                         {"category_id", toStd(categoryId)},
                         {"occurred_at", toStd(at)}};
    if (description) {
        input.payload["description"] = toStd(*description);
    }
    const QList<Draft> drafts =
        f.ledger->propose({input}, source, source == Source::notification ? Actor::automation : Actor::user);
    return f.ledger->commit(drafts.first().id);
}

} // namespace tavrin::test

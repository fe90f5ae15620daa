#pragma once

#include "tavrin/pages/home_data.h"
#include "tavrin/widgets/page.h"

#include <QLabel>
#include <QPushButton>

#include <functional>

namespace tavrin {

class HeaderBar;

// The home tab ("首页"): the month at a glance. The CNY balance, this month's spending, income and their difference,
// the button that leads to the conversation, and the sections that have something to say: budgets past their alert
// line, the month's unusually large expenses, bills due within seven days and the five latest records. Reads the
// ledger on every draw.
class HomePage : public Page {
    Q_OBJECT
public:
    // onTalk runs behind 说一句话记一笔; by default it selects the shell's conversation tab.
    explicit HomePage(AppState& state, std::function<void()> onTalk = {}, QWidget* parent = nullptr);

    // One draw from the ledger (public so that benchmarks can time it).
    void refresh() override;
    // Draws what was read; refresh() is HomeData::read followed by this.
    void render(const HomeData& data);

    QPushButton* talkButton() const noexcept { return m_talk; }

private:
    void talk();

    std::function<void()> m_onTalk;
    HeaderBar* m_header;
    QVBoxLayout* m_rows;
    QPushButton* m_talk = nullptr;
};

} // namespace tavrin

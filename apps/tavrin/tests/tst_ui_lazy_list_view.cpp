#include "tavrin/chat/chat_message_model.h"
#include "tavrin/widgets/lazy_list_view.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// A row of some height: every tenth is a long wrapped text, the rest one line.
QWidget* makeRow(const ChatMessageModel& model, int row) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(model.at(row).body());
    label->setWordWrap(true);
    label->setObjectName(u"row%1"_s.arg(row));
    layout->addWidget(label);
    return widget;
}

} // namespace

class TestLazyListView : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_model = std::make_unique<ChatMessageModel>();
        m_view = std::make_unique<LazyListView>();
        m_view->resize(360, 480);
        m_view->setModel(m_model.get());
        m_view->setRowFactory([this](int row) { return makeRow(*m_model, row); });
    }
    void cleanup() {
        m_view.reset();
        m_model.reset();
    }

    // Of thousands of rows only those on screen get a widget, at the top and at the end.
    void makesOnlyTheRowsOnScreen() {
        appendRows(3000);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_VERIFY(!m_view->liveRows().isEmpty());
        QCOMPARE(m_view->liveRows().first(), 0);
        QVERIFY(m_view->liveRows().size() < 40);

        m_view->scrollToEnd(false);
        QTRY_VERIFY(m_view->liveRows().contains(2999));
        QVERIFY(m_view->isAtEnd());
        QVERIFY(m_view->liveRows().size() < 40);
        QVERIFY(m_view->rowsMade() < 100);
        QTRY_VERIFY(m_view->findChildren<QLabel*>().size() < 40); // the rows left behind are gone
    }

    // The last row's bottom lines up with the bottom of the view, also when the rows near the end turn out taller
    // than estimated.
    void endShowsTheLastRowWhole() {
        appendRows(200);
        m_model->append(ChatMessage::text(QString(u"很长的一句话"_s).repeated(60)));
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->scrollToEnd(false);
        QTRY_VERIFY(m_view->rowWidget(200) != nullptr);
        QWidget* last = m_view->rowWidget(200);
        QTRY_VERIFY(last->height() > 100);
        QTRY_COMPARE(last->geometry().bottom() + 1 + 12, m_view->viewport()->height());
    }

    // At the end the list follows what is appended; scrolled up, it stays where the user is.
    void followsAppendsOnlyAtTheEnd() {
        appendRows(100);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->scrollToEnd(false);
        QTRY_VERIFY(m_view->isAtEnd());
        m_model->append(ChatMessage::text(u"new"_s));
        QTRY_VERIFY(m_view->rowWidget(100) != nullptr);
        QVERIFY(m_view->isAtEnd());

        m_view->verticalScrollBar()->setValue(0);
        m_model->append(ChatMessage::text(u"newer"_s));
        QTest::qWait(20);
        QCOMPARE(m_view->verticalScrollBar()->value(), 0);
        QVERIFY(m_view->rowWidget(101) == nullptr);
    }

    // The animated move ends at the end even though the end moves while rows are measured.
    void animatedScrollReachesTheEnd() {
        appendRows(500);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->scrollToEnd(true);
        QTRY_VERIFY(m_view->rowWidget(499) != nullptr);
        QTRY_VERIFY(m_view->isAtEnd());
    }

    void clearingRemovesEveryRow() {
        appendRows(50);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_VERIFY(!m_view->liveRows().isEmpty());
        m_model->clear();
        QTRY_VERIFY(m_view->liveRows().isEmpty());
        QTRY_COMPARE(m_view->verticalScrollBar()->maximum(), 0);
    }

    // A row that grows after it was shown moves the rows below it.
    void rowThatGrowsMovesTheOthers() {
        appendRows(5);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_VERIFY(m_view->rowWidget(1) != nullptr);
        const int before = m_view->rowWidget(1)->y();
        auto* label = m_view->rowWidget(0)->findChild<QLabel*>();
        label->setText(QString(u"变长了"_s).repeated(80));
        QTRY_VERIFY2(m_view->rowWidget(1)->y() > before + 50,
                     qPrintable(QString::number(m_view->rowWidget(1)->y()) + u" "_s + QString::number(before)));
    }

private:
    void appendRows(int count) {
        QList<ChatMessage> messages;
        for (int i = 0; i < count; ++i) {
            messages.append(ChatMessage::text(i % 10 == 0 ? u"长消息 %1 "_s.arg(i).repeated(12) : u"消息 %1"_s.arg(i)));
        }
        m_model->append(messages);
    }

    std::unique_ptr<ChatMessageModel> m_model;
    std::unique_ptr<LazyListView> m_view;
};

} // namespace tavrin

QTEST_MAIN(tavrin::TestLazyListView)
#include "tst_ui_lazy_list_view.moc"

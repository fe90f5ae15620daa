/*
 * Exercises the coroutine helpers by driving each task to its end with test::awaitTask. Worker and
 * PlainWorker put the lifetime guard around one awaited step: one on a QObject, the other through
 * an owned Lifetime. lockedStep records entry order and any overlap so the mutex tests can check
 * exclusion. Many tests start a task, then change state (delete an object, settle an outcome, drop
 * the mutex), and only then await, so the assertions fix what happens between a task's start and
 * its resume.
 */
#include "common/async.h"
#include "common/errors.h"
#include "test_support/await_task.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace tavrin;
using namespace std::chrono_literals;

namespace {

// Sleeps, then answers; fails instead when told to.
QCoro::Task<int> answerLater(std::chrono::milliseconds delay, int value, bool fail = false) {
    // The sleep suspends the task, so callers can act before the result or the failure arrives.
    co_await QCoro::sleepFor(delay);
    if (fail) {
        throw std::runtime_error("failed");
    }
    co_return value;
}

// Works for a QObject across one awaited step, as a member coroutine would.
struct Worker : QObject {
    int touched = 0;
    QCoro::Task<int> work(std::chrono::milliseconds delay, bool fail = false) {
        // Wrapping the awaited task in alive(...) is what lets the tests expect ObjectGone,
        // instead of the step's own value or exception, once the worker is deleted during the
        // step.
        const LifetimeGuard alive(this);
        const int value = co_await alive(answerLater(delay, 7, fail));
        // Reached only when the guarded await returned normally, so touched counts finished steps:
        // 1 after success, 0 after a failure.
        ++touched;
        co_return value;
    }
};

// The same for an object that is no QObject.
struct PlainWorker {
    int touched = 0;
    Lifetime lifetime;
    QCoro::Task<void> work() {
        const LifetimeGuard alive(lifetime);
        co_await QCoro::sleepFor(20ms);
        // The tests expect check() to throw ObjectGone when the PlainWorker was destroyed during
        // the sleep, so ++touched never runs on it.
        alive.check();
        ++touched;
    }
};

// Appends its id on entry and sets overlap if another step is still between lock and release. The
// 10 ms sleep under the lock gives a queued step the chance to enter if exclusion did not hold.
QCoro::Task<int> lockedStep(AsyncMutex& mutex, QList<int>& order, int id, bool& overlap, bool& inside) {
    // The Lock lives to the end of the frame, so the mutex stays held across the sleep below.
    const AsyncMutex::Lock lock = co_await mutex.lock();
    overlap = overlap || inside;
    inside = true;
    order.append(id);
    co_await QCoro::sleepFor(10ms);
    inside = false;
    co_return id;
}

} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private slots:
    void guardPassesResultWhileAlive() {
        Worker worker;
        QCOMPARE(test::awaitTask(worker.work(10ms)), 7);
        QCOMPARE(worker.touched, 1);
    }

    void guardPassesFailureWhileAlive() {
        Worker worker;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::awaitTask(worker.work(10ms, true)));
        // Stays 0 because the exception leaves work() before the increment.
        QCOMPARE(worker.touched, 0);
    }

    void guardEndsTaskWhenObjectGone_data() {
        QTest::addColumn<bool>("fail");
        QTest::newRow("step answers") << false;
        QTest::newRow("step fails") << true; // the failure's handlers would touch the object: ObjectGone instead
    }
    void guardEndsTaskWhenObjectGone() {
        QFETCH(bool, fail);
        auto worker = std::make_unique<Worker>();
        auto task = worker->work(30ms, fail);
        // The task was started first, so the worker is deleted while the 30 ms step is still
        // pending.
        worker.reset();
        QVERIFY_THROWS_EXCEPTION(ObjectGone, test::awaitTask(std::move(task)));
    }

    void lifetimeGuardsPlainObjects() {
        PlainWorker kept;
        test::awaitTask(kept.work());
        QCOMPARE(kept.touched, 1);

        auto gone = std::make_unique<PlainWorker>();
        auto task = gone->work();
        gone.reset();
        QVERIFY_THROWS_EXCEPTION(ObjectGone, test::awaitTask(std::move(task)));
    }

    void copiedLifetimeIsItsOwn() {
        auto original = std::make_unique<PlainWorker>();
        // The copy gets its own Lifetime, so destroying the original must not end guards made on
        // the copy.
        PlainWorker copy = *original;
        const LifetimeGuard guard(copy.lifetime);
        original.reset();
        QVERIFY(guard.alive());
    }

    void nextTurnResumesFromEventLoop() {
        bool resumed = false;
        // The flag is a parameter: a coroutine lambda's captures go with the lambda, before the frame is done.
        auto task = [](bool& flag) -> QCoro::Task<void> {
            // Suspends even though nothing is pending, so the flag can change only once the event
            // loop gets a turn.
            co_await NextEventLoopTurn{};
            flag = true;
        }(resumed);
        QVERIFY(!resumed); // not inside the call that started it
        test::awaitTask(std::move(task));
        QVERIFY(resumed);
    }

    void releaseLaterDeletesOnTheEventLoop() {
        QPointer<QObject> object = new QObject;
        { const ReleaseLater release(object); }
        QVERIFY(object); // still there right after the scope
        // QTRY_VERIFY spins the event loop until the pointer is nulled or the timeout passes.
        QTRY_VERIFY(!object);
    }

    void outcomeReachesEveryWaiterLater() {
        Outcome<int> outcome;
        // Each waiter takes its own copy, yet settle() on the original reaches them, so copies
        // share one state.
        auto waiter = [](Outcome<int> o) -> QCoro::Task<int> { co_return co_await o; };
        auto first = waiter(outcome);
        auto second = waiter(outcome);
        QVERIFY(outcome.settle(5));
        QVERIFY(!outcome.settle(6)); // the first settlement decides
        QVERIFY(!first.isReady());   // resumed on the next turn, not inside settle()
        QCOMPARE(test::awaitTask(std::move(first)), 5);
        QCOMPARE(test::awaitTask(std::move(second)), 5);
        QCOMPARE(test::awaitTask(waiter(outcome)), 5); // a late waiter gets it at once
    }

    void outcomeFailureAndAbandon() {
        Outcome<int> failed;
        auto waiter = [](Outcome<int> o) -> QCoro::Task<int> { co_return co_await o; };
        auto failing = waiter(failed);
        failed.fail(std::make_exception_ptr(StateError(QStringLiteral("no"))));
        QVERIFY_THROWS_EXCEPTION(StateError, test::awaitTask(std::move(failing)));

        Outcome<int> abandoned;
        auto waiting = waiter(abandoned);
        // Ending with no value resumes the waiters with ObjectGone.
        abandoned.abandon();
        QVERIFY_THROWS_EXCEPTION(ObjectGone, test::awaitTask(std::move(waiting)));
    }

    void deadlineRace_data() {
        QTest::addColumn<int>("taskMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("inTime");
        QTest::newRow("task first") << 5 << 500 << true;
        QTest::newRow("deadline first") << 400 << 20 << false;
        // A 0 ms limit must end before even a 50 ms task.
        QTest::newRow("zero limit") << 50 << 0 << false;
    }
    void deadlineRace() {
        QFETCH(int, taskMs);
        QFETCH(int, limitMs);
        QFETCH(bool, inTime);
        QElapsedTimer clock;
        clock.start();
        const std::optional<int> result = test::awaitTask(
            withDeadline(answerLater(std::chrono::milliseconds(taskMs), 3), std::chrono::milliseconds(limitMs)));
        QCOMPARE(result.has_value(), inTime);
        if (inTime) {
            QCOMPARE(*result, 3);
        } else {
            // Shows the deadline returned without waiting out the task.
            QVERIFY(clock.elapsed() < taskMs);
            // The task runs on to its end; its late answer reaches nobody.
            QTest::qWait(taskMs + 20);
        }
    }

    void deadlineRacePassesFailure() {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::awaitTask(withDeadline(answerLater(5ms, 0, true), 500ms)));
    }

    void mutexTakesTurnsInOrder() {
        AsyncMutex mutex;
        QList<int> order;
        bool overlap = false;
        bool inside = false;
        auto a = lockedStep(mutex, order, 1, overlap, inside);
        auto b = lockedStep(mutex, order, 2, overlap, inside);
        auto c = lockedStep(mutex, order, 3, overlap, inside);
        // Task a takes the lock at once, and b and c queue behind it.
        QVERIFY(mutex.isLocked());
        // Awaiting c first still yields order 1, 2, 3: waiters are served in queue order, not in
        // await order.
        QCOMPARE(test::awaitTask(std::move(c)), 3);
        QCOMPARE(test::awaitTask(std::move(a)), 1);
        QCOMPARE(test::awaitTask(std::move(b)), 2);
        QCOMPARE(order, (QList<int>{1, 2, 3}));
        QVERIFY(!overlap);
        QVERIFY(!mutex.isLocked());
    }

    void mutexGoneEndsWaiters() {
        auto mutex = std::make_unique<AsyncMutex>();
        QList<int> order;
        bool overlap = false;
        bool inside = false;
        auto holder = lockedStep(*mutex, order, 1, overlap, inside);
        auto waiter = lockedStep(*mutex, order, 2, overlap, inside);
        mutex.reset(); // the holder's lock outlives it and lets go of nothing
        // The queued waiter ends with ObjectGone and never appends its id.
        QVERIFY_THROWS_EXCEPTION(ObjectGone, test::awaitTask(std::move(waiter)));
        QCOMPARE(test::awaitTask(std::move(holder)), 1);
        QCOMPARE(order, QList<int>{1});
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"

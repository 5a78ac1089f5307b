// The keyring thread: answers come back through callbacks on the caller's
// thread in the order asked, a keyring that never answers costs the caller
// its time-out and nothing more, and after the application quit every call
// fails at once.
#include "service/credential_store.h"
#include "tests/support/memory_credential_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using vd::SavedTokens;
using vd::test::MemoryCredentialStore;

class TestCredentialStore : public QObject {
    Q_OBJECT
private slots:
    void answers_in_the_order_asked();
    void a_failing_store_reads_as_no_tokens();
    void a_silent_store_costs_the_time_out_only();
    void no_answer_once_the_receiver_is_gone();
    // Last: it ends the keyring thread of this process.
    void calls_after_quit_fail_at_once();
};

// The first read is queued before the write and the second after it, so "old" in before and "at-1"
// in after show that the calls run in the order they were made; QTRY_VERIFY spins the event loop
// that delivers the callbacks.
void TestCredentialStore::answers_in_the_order_asked()
{
    const auto store = std::make_shared<MemoryCredentialStore>();
    store->put(QStringLiteral("access_token"), QStringLiteral("old"));
    QObject receiver;
    std::optional<SavedTokens> before;
    std::optional<SavedTokens> after;
    std::optional<bool> removed;
    vd::read_saved_tokens(store, &receiver, [&](const SavedTokens& saved) { before = saved; });
    vd::write_tokens(store, QStringLiteral("at-1"), QStringLiteral("rt-1"));
    vd::read_saved_tokens(store, &receiver, [&](const SavedTokens& saved) { after = saved; });
    QVERIFY(!before); // never within the call
    QTRY_VERIFY(before && after);
    QVERIFY(before->ok);
    QCOMPARE(before->access_token, QStringLiteral("old"));
    // The store held only an access token, so the missing refresh token reads as an empty text
    // while the read still counts as ok.
    QCOMPARE(before->refresh_token, QString());
    QCOMPARE(after->access_token, QStringLiteral("at-1"));
    QCOMPARE(after->refresh_token, QStringLiteral("rt-1"));

    vd::remove_saved_tokens(store, &receiver, [&](bool ok) { removed = ok; });
    QTRY_VERIFY(removed);
    QVERIFY(*removed);
    // Removal is checked both through the callback's flag and through the store itself.
    QVERIFY(store->entries().isEmpty());
}

void TestCredentialStore::a_failing_store_reads_as_no_tokens()
{
    const auto store = std::make_shared<MemoryCredentialStore>();
    store->put(QStringLiteral("access_token"), QStringLiteral("kept"));
    store->set_failing(true);
    // The failing store still answers, so the waiting read returns with ok false and no token even
    // though an entry exists; 5000 ms is only an upper bound.
    const SavedTokens saved = vd::read_saved_tokens_waiting(store, 5000);
    QVERIFY(!saved.ok);
    QVERIFY(saved.access_token.isEmpty());
    QVERIFY(!vd::remove_saved_tokens_waiting(store, 5000));
}

void TestCredentialStore::a_silent_store_costs_the_time_out_only()
{
    const auto store = std::make_shared<MemoryCredentialStore>();
    store->put(QStringLiteral("access_token"), QStringLiteral("kept"));
    // After hold the store leaves calls unanswered until release, so the 600 ms time-out is what
    // ends the read.
    store->hold();
    QObject receiver;
    std::optional<SavedTokens> answer;
    int ticks = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, [&ticks] { ++ticks; });
    // The heartbeat fires every 20 ms on the caller's thread; at least 10 ticks during a wait of
    // at least 550 ms show that the event loop kept running while the read was open.
    heartbeat.start(20);
    QElapsedTimer clock;
    clock.start();
    vd::read_saved_tokens(store, &receiver, [&](const SavedTokens& saved) { answer = saved; }, 600);
    QVERIFY(clock.elapsed() < 200); // the caller does not wait
    QTRY_VERIFY(answer);
    // 550 rather than 600 leaves room for timer coarseness.
    QVERIFY(clock.elapsed() >= 550);
    QVERIFY(!answer->ok);
    QVERIFY(ticks >= 10);

    // A waiting caller gives up after its time-out as well.
    clock.restart();
    QVERIFY(!vd::read_saved_tokens_waiting(store, 300).ok);
    QVERIFY(clock.elapsed() >= 250);

    // The late answers change nothing.
    store->release();
    // After release the held calls can finish; the 50 ms wait gives a late callback the chance to
    // overwrite answer, which must still read as failed.
    QTest::qWait(50);
    QVERIFY(!answer->ok);
}

void TestCredentialStore::no_answer_once_the_receiver_is_gone()
{
    const auto store = std::make_shared<MemoryCredentialStore>();
    store->hold();
    bool answered = false;
    auto receiver = std::make_unique<QObject>();
    vd::read_saved_tokens(store, receiver.get(), [&](const SavedTokens&) { answered = true; }, 100);
    // The receiver is destroyed only once the store reports two held calls, so the callback's
    // owner goes away while the work is still parked in the store.
    QTRY_COMPARE(store->held_calls(), 2);
    receiver.reset();
    store->release();
    // 300 ms passes both the release and the 100 ms time-out, so neither path may call back to the
    // destroyed receiver.
    QTest::qWait(300); // past the time-out too
    QVERIFY(!answered);
}

void TestCredentialStore::calls_after_quit_fail_at_once()
{
    const auto store = std::make_shared<MemoryCredentialStore>();
    // A first successful read shows the keyring thread is running before the application quits.
    QVERIFY(vd::read_saved_tokens_waiting(store, 5000).ok); // the thread runs
    // A zero-delay single shot queues quit so that exec returns right after it starts.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec(); // emits aboutToQuit on the way out

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!vd::read_saved_tokens_waiting(store, 5000).ok);
    QVERIFY(!vd::remove_saved_tokens_waiting(store, 5000));
    vd::write_tokens(store, QStringLiteral("at-late"), QStringLiteral("rt-late"));
    QObject receiver;
    std::optional<SavedTokens> answer;
    vd::read_saved_tokens(store, &receiver, [&](const SavedTokens& saved) { answer = saved; }, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(answer, 4000);
    QVERIFY(!answer->ok);
    // Each call below has a 5000 ms time-out, so a total under 2000 ms shows that none of them
    // waited it out.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // The write made after quit must not reach the store.
    QVERIFY(store->entries().isEmpty());
}

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credential_store.moc"

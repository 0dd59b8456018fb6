/*
 * Drives ChatModel against a scripted fake claude and compares two sides: what the process was
 * given, and which messages, input text and settings the model holds afterwards. A test sets the
 * script, fills the input, calls send() and waits for the turn to end, unless it means to
 * interrupt it. The fake's records are looked up by run number, counted from 1.
 */
#include "TalvoViews/ClaudeWindow/ChatModel.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/ClaudeModelFixture.h"

#include "TalvoCore/Writer/ChatPrompt.h"

#include <QtTest>

using Role = ChatModel::Message::Role;

class ChatModelTest : public QObject {
    Q_OBJECT

    ClaudeModelPrefs m_prefs;

    // For turns that end by themselves. Tests that cancel, reset or send again in mid-turn call
    // send() directly.
    static void sendAndWait(ChatModel& model, const QString& text)
    {
        model.setInput(text);
        model.send();
        waitForClaudeTurn(model);
    }

private slots:
    void initTestCase() { m_prefs.start(); }
    // QtTest calls this before each test and again for each data row, so a model name stored by
    // one case cannot decide the next.
    void init() { m_prefs.clear(); }

    // A turn's outcome decides whether the next one creates or resumes the conversation.
    void conversationIdentity_data()
    {
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QStringList>("options");   // what each turn passed
        QTest::addColumn<QList<bool>>("sameId");    // id equal to the previous turn's
        QTest::addColumn<QList<int>>("roles");      // roles of the messages at the end
        const int u = int(Role::User), c = int(Role::Claude), e = int(Role::Error);
        // The first sameId is false in each row, because there is no earlier id to match.
        QTest::newRow("two successes") << QStringList{"ok", "ok"} << QStringList{"--session-id", "--resume"}
                                       << QList<bool>{false, true} << QList<int>{u, c, u, c};
        // A failed first turn leaves nothing to resume, so the second turn creates a conversation
        // under a new id, and only the third resumes it.
        QTest::newRow("first fails") << QStringList{"fail", "ok", "ok"}
                                     << QStringList{"--session-id", "--session-id", "--resume"}
                                     << QList<bool>{false, false, true} << QList<int>{u, e, u, c, u, c};
        // Once a turn has succeeded the conversation exists, and a later failure does not discard
        // it: the same id is resumed.
        QTest::newRow("second fails") << QStringList{"ok", "fail", "ok"}
                                      << QStringList{"--session-id", "--resume", "--resume"}
                                      << QList<bool>{false, true, true} << QList<int>{u, c, u, e, u, c};
        // The fake keeps the id it registered: reusing it would be refused as "already in use".
        QTest::newRow("registered then failed") << QStringList{"register-then-fail", "ok"}
                                                << QStringList{"--session-id", "--session-id"}
                                                << QList<bool>{false, false} << QList<int>{u, e, u, c};
        // Cancelling adds no message of its own, so the question stays unanswered and two user
        // messages follow each other.
        QTest::newRow("cancelled first") << QStringList{"cancel", "ok"} << QStringList{"--session-id", "--session-id"}
                                         << QList<bool>{false, false} << QList<int>{u, u, c};
        QTest::newRow("cancelled later") << QStringList{"ok", "cancel", "ok"}
                                         << QStringList{"--session-id", "--resume", "--resume"}
                                         << QList<bool>{false, true, true} << QList<int>{u, c, u, u, c};
    }

    void conversationIdentity()
    {
        QFETCH(QStringList, outcomes);
        QFETCH(QStringList, options);
        QFETCH(QList<bool>, sameId);
        QFETCH(QList<int>, roles);
        FakeClaudeModel<ChatModel> chat(m_prefs.preferences());
        auto& [fake, model] = chat;
        // Scripts are numbered from 1 and are all set before the first send, so each turn finds
        // its own. An outcome other than the three named here is passed on as register-then-fail.
        for (int i = 0; i < outcomes.size(); ++i) {
            const QString& o = outcomes[i];
            fake.setScript(i + 1, o == "ok" ? "stdout odpowiedź" : o == "fail" ? "stderr zepsute\nexit 1"
                                  : o == "cancel"                   ? "wait-term"
                                                                    : "register-then-fail");
        }
        QString previous;
        for (int i = 0; i < outcomes.size(); ++i) {
            model.setInput(QStringLiteral("pytanie %1").arg(i));
            model.send();
            if (outcomes[i] == "cancel") {
                // The arguments of a cancelled turn are read below too, so the process must be up
                // before cancel() stops it.
                QTRY_VERIFY(fake.started(i + 1));
                model.cancel();
                // The model is free again as soon as cancel() returns, without waiting for the
                // process to end.
                QVERIFY(!model.busy());
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 30000);
            }
            const QStringList argv = fake.arguments(i + 1);
            // The size is checked first because the option and the id are read by position, as the
            // last two arguments.
            QCOMPARE(argv.size(), 14);
            QCOMPARE(argv[12], options[i]);
            QCOMPARE(argv[13] == previous, sameId[i]);
            // 36 characters are a UUID with its hyphens and no braces: 32 hex digits and 4
            // hyphens.
            QCOMPARE(argv[13].size(), 36);
            QCOMPARE(argv[13], argv[13].toLower());
            previous = argv[13];
        }
        QList<int> got;
        for (const auto& m : model.messages()) got << int(m.role);
        QCOMPARE(got, roles);
        // A cancelled turn never reports late.
        QTest::qWait(100);
        QCOMPARE(int(model.messages().size()), roles.size());
    }

    void sendsTrimmedTextWithTheFullCommandLine()
    {
        // The doubled backslashes leave a literal \n in the script for the fake to expand, so the
        // reply arrives with white space around it for the model to trim.
        FakeClaudeModel<ChatModel> chat(m_prefs.preferences(), QStringLiteral("stdout \\n  Cześć!  \\n"));
        auto& [fake, model] = chat;
        sendAndWait(model, QStringLiteral("\n  Hej, co słychać?\n\n"));
        QCOMPARE(model.input(), QString());
        QCOMPARE(fake.input(1), QByteArray("Hej, co słychać?"));
        QCOMPARE(model.messages()[0].text, QStringLiteral("Hej, co słychać?"));
        QCOMPARE(model.messages()[1].text, QStringLiteral("Cześć!"));
        QStringList expected;
        // The expected list is built with the id the model reports, because the id is new on each
        // run. This proves that the model passes on what ChatPrompt produces, not that the list
        // itself is right.
        for (const auto& a : TalvoCore::Writer::ChatPrompt::arguments("sonnet", model.conversation().toStdString(), true))
            expected << QString::fromStdString(a);
        QCOMPARE(fake.arguments(1), expected);
        QVERIFY(fake.workingDirectory(1).endsWith(QStringLiteral("/Talvomat/czat")));
    }

    // Claude Code takes a message starting with "/" for one of its commands; the
    // chat hands it over so that it reaches Claude as text, and shows it as typed.
    void messagesStartingWithASlashReachClaudeAsText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        // One leading space is enough to keep the slash from being the first character.
        QTest::newRow("command") << "/cost" << QByteArray(" /cost");
        // Trimming comes first and the space second; the other way round the space would be
        // trimmed off again.
        QTest::newRow("path after trimming") << "  \n/usr/bin/python nie działa" << QByteArray(" /usr/bin/python nie działa");
        QTest::newRow("slash later") << "a /help" << QByteArray("a /help");
    }

    void messagesStartingWithASlashReachClaudeAsText()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        FakeClaudeModel<ChatModel> chat(m_prefs.preferences(), QStringLiteral("stdout ok"));
        auto& [fake, model] = chat;
        sendAndWait(model, typed);
        QCOMPARE(fake.input(1), sent);
        // The added space exists only in what is sent, so the shown message still equals the
        // trimmed input.
        QCOMPARE(model.messages()[0].text, typed.trimmed());
    }

    void ignoredSends()
    {
        FakeClaudeModel<ChatModel> chat(m_prefs.preferences(), QStringLiteral("wait-term"));
        auto& [fake, model] = chat;
        // White space alone starts no turn, and the input is left exactly as typed, not trimmed or
        // cleared.
        model.setInput(QStringLiteral("  \n \t"));
        model.send();
        QVERIFY(!model.busy());
        QCOMPARE(model.input(), QStringLiteral("  \n \t"));
        QVERIFY(model.messages().empty());

        // The wait-term script keeps this turn running, so the second send() meets a busy model.
        // It has to leave the draft in the input and add no message.
        model.setInput(QStringLiteral("pierwsze"));
        model.send();
        model.setInput(QStringLiteral("drugie"));
        model.send();
        QCOMPARE(model.input(), QStringLiteral("drugie"));
        QCOMPARE(int(model.messages().size()), 1);
        // reset() should find a live process, otherwise the check for the termination signal below
        // would have nothing to observe.
        QTRY_VERIFY(fake.started(1));

        // A new conversation while the turn is in flight: cleared at once, the reply never comes.
        model.reset();
        QVERIFY(model.messages().empty());
        QVERIFY(!model.busy());
        QCOMPARE(model.input(), QString());
        QTRY_VERIFY(fake.receivedTerm(1));
        QTest::qWait(100);
        QVERIFY(model.messages().empty());
    }

    void modelNameIsStoredOnEveryAssignment()
    {
        {
            ChatModel model(m_prefs.preferences());
            QCOMPARE(model.model(), QStringLiteral("sonnet"));
            // Falling back to the default name does not write it to the store.
            QVERIFY(!SettingsStore::object(Preferences::kChatModel).isValid());
            // Assigning the name already in effect must still store it, so the setter cannot skip
            // equal values.
            model.setModel(QStringLiteral("sonnet"));
            QCOMPARE(SettingsStore::stringValue(Preferences::kChatModel), QStringLiteral("sonnet"));
            model.setModel(QStringLiteral("opus"));
        }
        // The first model is gone by now, so "opus" can only have come from the store.
        ChatModel again(m_prefs.preferences());
        QCOMPARE(again.model(), QStringLiteral("opus"));
        // A stored value of the wrong type counts as no value, and the default applies.
        SettingsStore::setBool(Preferences::kChatModel, true);
        ChatModel wrongType(m_prefs.preferences());
        QCOMPARE(wrongType.model(), QStringLiteral("sonnet"));
    }

    void notInstalledEndsInAnErrorBubble()
    {
        FakeClaude fake;
        ChatModel model(m_prefs.preferences());
        const auto env = fake.environmentWithoutClaude();
        // The model takes a function that yields the environment, not the environment itself. The
        // lambda holds its own copy, and it has to be set before the send.
        model.setEnvironment([env] { return env; });
        sendAndWait(model, QStringLiteral("halo"));
        // A failure to start ends the turn like any other error, as a message in the conversation.
        QCOMPARE(model.messages().back().role, Role::Error);
        QCOMPARE(model.messages().back().text, QStringLiteral("Nie znaleziono polecenia claude (zainstaluj Claude Code)."));
    }
};

QTEST_MAIN(ChatModelTest)
#include "ChatModelTest.moc"

/*
 * Checks the writer window's model: how stored preferences become its starting state, which
 * arguments and input it hands to `claude`, and how a reply is cleaned, copied, reworked or
 * dropped. The model tests that start a run pair the model with a fake `claude` that plays
 * scripted replies and records its calls by number. A prompt goes in through send(), the turn is
 * awaited, and then both the model's state and the recorded call are compared. The preferences are
 * shared by the whole class and cleared before every test, so a model has to be built after the
 * values it should read are stored.
 */
#include "TalvoViews/ClaudeWindow/WriterModel.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/ClaudeModelFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

namespace WP = TalvoCore::Writer::WriterPrompt;

class WriterModelTest : public QObject {
    Q_OBJECT

    ClaudeModelPrefs m_prefs;

    // Blocks until the turn is over, so the caller may read the result and the recorded call
    // straight away. Tests that look at a run still in progress call send() themselves.
    static void sendAndWait(WriterModel& model, const QString& prompt)
    {
        model.send(prompt);
        waitForClaudeTurn(model);
    }

private slots:
    void initTestCase() { m_prefs.start(); }
    // Qt Test calls this before every data row too, so a value stored by one row of
    // storedChoices() is gone before the next.
    void init() { m_prefs.clear(); }

    void storedChoices_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("straight");
        const int reply = int(WP::Kind::Reply), plain = int(WP::Tone::Plain);
        QTest::newRow("nothing stored") << QString() << QVariant() << reply << plain << "sonnet" << true;
        // Stored names are matched exactly: "e-mail" is not "E-mail", so the kind falls back to
        // Reply.
        QTest::newRow("kind lower case") << Preferences::kWriterKind << QVariant("e-mail") << reply << plain << "sonnet" << true;
        QTest::newRow("kind exact") << Preferences::kWriterKind << QVariant("E-mail") << int(WP::Kind::Email) << plain << "sonnet" << true;
        QTest::newRow("tone lower case") << Preferences::kWriterTone << QVariant("ciepły") << reply << plain << "sonnet" << true;
        QTest::newRow("tone exact") << Preferences::kWriterTone << QVariant("Formalny") << reply << int(WP::Tone::Formal) << "sonnet" << true;
        // A model name is not checked against a list, unlike kind and tone; whatever string is
        // stored is taken over.
        QTest::newRow("unknown model kept") << Preferences::kWriterModel << QVariant("claude-sonnet-5") << reply << plain << "claude-sonnet-5" << true;
        // QVariant("false").toBool() would give false. The expected true shows that a string is
        // not accepted as a switch value and the default stays.
        QTest::newRow("quotes as a string") << Preferences::kWriterStraightQuotes << QVariant("false") << reply << plain << "sonnet" << true;
        QTest::newRow("quotes off") << Preferences::kWriterStraightQuotes << QVariant(false) << reply << plain << "sonnet" << false;
    }

    void storedChoices()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, kind);
        QFETCH(int, tone);
        QFETCH(QString, model);
        QFETCH(bool, straight);
        // The "nothing stored" row has a null key and writes nothing, which leaves the defaults to
        // be seen.
        if (!key.isEmpty()) SettingsStore::settings().setValue(key, stored);
        WriterModel writer(m_prefs.preferences());
        QCOMPARE(int(writer.kind()), kind);
        QCOMPARE(int(writer.tone()), tone);
        QCOMPARE(writer.model(), model);
        QCOMPARE(writer.straightQuotes(), straight);
        // Nothing is written until a field is assigned; then also an equal value is written.
        QCOMPARE(SettingsStore::object(Preferences::kWriterTone).isValid(), key == Preferences::kWriterTone);
        // Assigning the tone the model already has still replaces the stored text. In the "tone
        // lower case" row "ciepły" was read as Plain, so the raw value of Plain is stored
        // afterwards.
        writer.setTone(writer.tone());
        QCOMPARE(SettingsStore::stringValue(Preferences::kWriterTone),
                 QString::fromUtf8(WP::rawValue(WP::Tone(tone)).data()));
    }

    // Every kind and tone reaches `claude` as the core's system prompt.
    void everyKindAndToneBuildsTheCorePrompt()
    {
        FakeClaudeModel<WriterModel> run(m_prefs.preferences(), QStringLiteral("stdout Gotowe."));
        // Both names refer to parts of `run`, so the fake and the model live exactly as long as it
        // does.
        auto& [fake, writer] = run;
        writer.setModel(QStringLiteral("claude-sonnet-5"));
        int call = 0;
        for (auto kind : WP::allKinds()) {
            for (auto tone : WP::allTones()) {
                writer.setKind(kind);
                writer.setTone(tone);
                const QString prompt = QString::fromStdString(WP::request("napisz", "materiał"));
                sendAndWait(writer, prompt);
                // Calls are numbered from 1, so the counter goes up before it is used to look up
                // the run that has just ended.
                ++call;
                QStringList expected;
                // The expected list comes from the same core functions the app relies on, so this
                // checks that the model passes kind, tone and model name through, not the wording
                // of the prompt.
                for (const auto& a : WP::arguments("claude-sonnet-5", WP::system(kind, tone))) expected << QString::fromStdString(a);
                QCOMPARE(fake.arguments(call), expected);
                QCOMPARE(fake.input(call), prompt.toUtf8());
                QVERIFY(fake.workingDirectory(call).endsWith(QStringLiteral("/Talvomat/pisarz")));
            }
        }
        QCOMPARE(writer.result(), QStringLiteral("Gotowe."));
    }

    void replyIsCleanedWithReportAndTells()
    {
        // One reply holds a long dash, typographic quotes, bold marks and an ellipsis, so a single
        // cleaning has something to count in the three report fields checked below.
        FakeClaudeModel<WriterModel> run(m_prefs.preferences(), QStringLiteral("stdout **Dzień dobry** — krzesło „wytrzyma” 120 kg…"));
        auto& [fake, writer] = run;
        sendAndWait(writer, QStringLiteral("x"));
        QVERIFY(!writer.result().contains(QChar(0x2014)));
        QVERIFY(writer.result().contains(QStringLiteral("\"wytrzyma\"")));
        QVERIFY(!writer.result().contains(QStringLiteral("**")));
        QVERIFY(writer.report().has_value());
        QVERIFY(writer.report()->dashes > 0 && writer.report()->quotes > 0 && writer.report()->markdown > 0);
        // The tells describe the reply as it came: the long dash is named here although the result
        // no longer contains it.
        QCOMPARE(writer.tells().last(), QStringLiteral("długi myślnik —"));
        QVERIFY(!writer.error());

        // "Wyczyść tekst" on the untouched result: no long dash left, so no such tell.
        writer.apply(writer.result());
        QVERIFY(!writer.tells().contains(QStringLiteral("długi myślnik —")));
        QVERIFY(writer.report()->isEmpty());

        // Typographic quotes kept when the switch is off; the copy follows the switch as it is now.
        writer.setStraightQuotes(false);
        // With the switch off apply() leaves the quotes alone. copy() then cleans the text again
        // with the switch on, and only the clipboard gets straight quotes; the result on screen is
        // unchanged.
        writer.apply(QStringLiteral("To „ważne”."));
        QCOMPARE(writer.result(), QStringLiteral("To „ważne”."));
        writer.setStraightQuotes(true);
        writer.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("To \"ważne\"."));
        QCOMPARE(writer.result(), QStringLiteral("To „ważne”."));
    }

    void copyCleansAndResetsTheFlag()
    {
        WriterModel writer(m_prefs.preferences());
        // The text is put in without a run, so the clean clipboard text below can come only from
        // copy() itself.
        writer.setResult(QStringLiteral("Tekst — **pogrubiony**"));
        writer.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Tekst - pogrubiony"));
        QVERIFY(writer.copied());
        QTest::qWait(700);
        writer.copy(); // the first reset still comes 1.5 s after the first copy
        // The 30 s are an upper limit, not a delay; the check passes as soon as the flag drops.
        QTRY_VERIFY_WITH_TIMEOUT(!writer.copied(), 30000);
    }

    void humanizeAndFailures()
    {
        FakeClaudeModel<WriterModel> run(m_prefs.preferences());
        auto& [fake, writer] = run;
        fake.setScript(1, QStringLiteral("stdout Mam nadzieję, że to pomoże. Zachęcam do kontaktu — dziękuję."));
        fake.setScript(2, QStringLiteral("stderr przeciążenie\nexit 1"));
        // There is no result to rework yet, so nothing may start: the model is not busy and no
        // call is recorded.
        writer.humanize();
        QVERIFY(!writer.busy());
        QCOMPARE(fake.callCount(), 0);

        sendAndWait(writer, QStringLiteral("pierwsza runda"));
        // The result and tells are copied before the second round, because they are needed both to
        // rebuild its input and to show that its failure changed neither.
        const QString result = writer.result();
        const QStringList tells = writer.tells();
        // Two or more tells make sure the list passed to the second prompt is a real list; on
        // failure the tells found are printed.
        QVERIFY2(tells.size() >= 2, qPrintable(tells.join(" | ")));
        writer.humanize();
        QTRY_VERIFY_WITH_TIMEOUT(!writer.busy(), 30000);
        std::vector<std::string> tellList;
        for (const auto& t : tells) tellList.push_back(t.toStdString());
        QCOMPARE(fake.input(2), QByteArray::fromStdString(WP::humanize(result.toStdString(), tellList)));
        // The failure keeps what the first round gave.
        QCOMPARE(writer.error(), QStringLiteral("Claude zakończył się kodem 1: przeciążenie"));
        QCOMPARE(writer.result(), result);
        QCOMPARE(writer.tells(), tells);
    }

    void stopDropsTheRun()
    {
        FakeClaudeModel<WriterModel> run(m_prefs.preferences(), QStringLiteral("wait-term"));
        auto& [fake, writer] = run;
        writer.send(QStringLiteral("x"));
        // Waits for the process to be running, so that stop() has something to end.
        QTRY_VERIFY(fake.started(1));
        writer.stop();
        // The model is free as soon as stop() returns, without waiting for the process to react to
        // the signal.
        QVERIFY(!writer.busy());
        QTRY_VERIFY(fake.receivedTerm(1));
        // Gives a late completion time to arrive through the event loop; it may leave neither an
        // error nor a result.
        QTest::qWait(100);
        QVERIFY(!writer.error());
        QCOMPARE(writer.result(), QString());
    }
};

// The Q_OBJECT class is declared in a .cpp, so its moc output has to be included after it, or the
// meta-object code would be missing at link time.
QTEST_MAIN(WriterModelTest)
#include "WriterModelTest.moc"

#pragma once

// What the tests of the Claude window's chat and writer models share: the
// preferences in a temporary file emptied before every case, SIGPIPE ignored
// (a fake `claude` that ends before reading its input must not end the test
// program), a model wired to a fresh fake `claude`, and the wait for a turn.

#include "Support/FakeClaude.h"
#include "Support/TemporaryPrefs.h"

#include <QtTest>

#include <csignal>
#include <memory>

class ClaudeModelPrefs {
public:
    /// From the test class's initTestCase.
    void start()
    {
        std::signal(SIGPIPE, SIG_IGN);
        m_prefs = std::make_unique<TemporaryPrefs>();
    }
    /// From the test class's init.
    void clear() { m_prefs->clear(); }
    /// What the models read and write; valid from start() on.
    Preferences& preferences() { return m_prefs->preferences(); }

private:
    std::unique_ptr<TemporaryPrefs> m_prefs;
};

/// A model whose `claude` is a fresh fake, answering with `script` when one is given.
template <class Model>
struct FakeClaudeModel {
    explicit FakeClaudeModel(Preferences& preferences, const QString& script = {})
        : model(preferences)
    {
        if (!script.isEmpty())
            fake.setScript(script);
        model.setEnvironment(fake.environmentSource());
    }
    FakeClaude fake;
    Model model;
};

/// After a send: the model is busy, then idle again once the turn has ended.
template <class Model>
void waitForClaudeTurn(Model& model)
{
    QVERIFY(model.busy());
    QTRY_VERIFY(!model.busy());
}

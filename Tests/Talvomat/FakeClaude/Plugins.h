#pragma once

// The fake's `claude plugin …` commands and its translation answers
// (FakeClaude/Plugins.cpp).

#include <string>
#include <vector>

namespace FakePlugins {

/// `plugin …` after the program name. Prints what Claude Code 2.1 would and
/// returns the exit status; state in <dir>/plugins.json.
int run(const std::string& dir, const std::vector<std::string>& args);

struct TranslationPlan {
    std::vector<int> only;   ///< answer only these numbers (empty: all)
    std::string wrap;        ///< "", "prose" or "fence"
    bool malformed = false;  ///< a broken JSON object
};

/// A translation batch ("-p --model haiku"): numbered lines of the input in,
/// a JSON object keyed by number out. Records the batch size in <dir>/batches.
int translate(const std::string& dir, const std::string& input, const TranslationPlan& plan);

/// The live-run counter of translation runs: enter() before the work, leave()
/// after; the highest number of runs at once is kept in <dir>/max-live.
void enterLive(const std::string& dir, int call);
void leaveLive(const std::string& dir, int call);

} // namespace FakePlugins

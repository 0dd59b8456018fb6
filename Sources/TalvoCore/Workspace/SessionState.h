#pragma once

// Where a session stands: six cases, three of them with a payload. Equality
// compares the payload too; sameKind compares only the case, and a change of
// case is what the store reports as a transition.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace TalvoCore::Workspace {

struct SessionState {
    /// Created, restored or restarted; no hook event has moved it on yet.
    struct Starting {
        bool operator==(const Starting&) const = default;
    };
    /// Claude is working; `activity` is a one-line description of the tool in
    /// use, absent when none is known.
    struct Working {
        std::optional<std::string> activity;
        bool operator==(const Working&) const = default;
    };
    /// Claude waits for the user; `reason` is shown to the user.
    struct Waiting {
        std::string reason;
        bool operator==(const Waiting&) const = default;
    };
    /// Claude has finished its turn.
    struct Done {
        bool operator==(const Done&) const = default;
    };
    /// Ready and quiet (a started Claude session, a shell, a file view).
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    /// The pane's process ended with `code`.
    struct Exited {
        std::int32_t code = 0;
        bool operator==(const Exited&) const = default;
    };

    /// The case alone, in the order of `value`'s alternatives.
    enum class Kind { Starting, Working, Waiting, Done, Idle, Exited };

    std::variant<Starting, Working, Waiting, Done, Idle, Exited> value;

    bool operator==(const SessionState&) const = default;

    static SessionState starting() { return {Starting{}}; }
    static SessionState working(std::optional<std::string> activity = std::nullopt)
    {
        return {Working{std::move(activity)}};
    }
    static SessionState waiting(std::string reason) { return {Waiting{std::move(reason)}}; }
    static SessionState done() { return {Done{}}; }
    static SessionState idle() { return {Idle{}}; }
    static SessionState exited(std::int32_t code) { return {Exited{code}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    /// Same case, whatever the payloads.
    bool sameKind(const SessionState& other) const { return value.index() == other.value.index(); }

    template <typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }
    /// The payload when the state is that case, else nullptr.
    template <typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }
};

} // namespace TalvoCore::Workspace

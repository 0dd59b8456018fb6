# Sourced by the benchmarks that run the real Claude Code.
#
#   claude=$(claude_code_binary "$given")
#
# The given `claude`, or else Claude Code installed with npm into
# ~/.cache/talvomat-bench/claude-code (once); printed as an absolute path.
claude_code_binary() {
    local claude=${1:-}
    if [ -z "$claude" ]; then
        local cache=${XDG_CACHE_HOME:-$HOME/.cache}/talvomat-bench/claude-code
        if [ ! -x "$cache/node_modules/.bin/claude" ]; then
            mkdir -p "$cache"
            npm install --prefix "$cache" --no-audit --no-fund @anthropic-ai/claude-code >/dev/null
        fi
        claude=$cache/node_modules/.bin/claude
    fi
    realpath "$claude"
}

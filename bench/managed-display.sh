# Sourced by the benchmarks that show real windows: starts Xvfb on a free
# display number (two runs at once must not share one server) with openbox
# managing it, exports DISPLAY, and adds both to the caller's `children`,
# which its exit trap ends. BENCH_DISPLAYS chooses the numbers tried (on a
# shared machine, those given to you), as a list ("80 81 82") or a range
# ("80-84"); by default 90 to 130.
bench_start_managed_display() {
    local display= n range=${BENCH_DISPLAYS:-90-130} numbers
    case $range in
        *-*) numbers=$(seq "${range%-*}" "${range#*-}") ;;
        *) numbers=$range ;;
    esac
    for n in $numbers; do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
            display=$n
            break
        fi
    done
    [ -n "$display" ] || { echo "no free display number" >&2; exit 1; }
    Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    children+=($!)
    export DISPLAY=":$display"
    for _ in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    openbox >/dev/null 2>&1 &
    children+=($!)
    sleep 1
    unset QT_QPA_PLATFORM
}

# A work folder of its own in `work`, removed at exit, and `children`, ended
# at exit (bench_start_managed_display's among them).
bench_with_work_folder() {
    work=$(mktemp -d)
    children=()
    trap 'for child in "${children[@]}"; do kill "$child" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
}

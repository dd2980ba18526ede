# What every X server test shares: failing and skipping, its scratch folder and its Xvfb;
# sourced first by each x11_*.sh.
#
# The folder goes on every exit: the end of the script, a failure, SIGHUP, SIGINT or SIGTERM.
# (ctest ends a test that overran its TIMEOUT with SIGKILL, which nothing can catch: the
# tests keep well inside it.)
#
# The server runs in a session of its own (setsid), so that a signal to the test's process
# group, such as a Ctrl-C at the terminal, reaches the test, whose cleanup then ends the
# server; it stays a child of the test, so that ctest, which kills a test that overran with
# all the processes below it, kills the server too. Nothing waits for the server with
# `wait`, which has no time limit: an X server can miss a SIGTERM (one that comes while it
# resets is lost), and a wait for it would then hang the test. stop_xvfb sends SIGTERM, then
# SIGKILL, and gives the server 5 seconds after each.

work=
xvfb_pid=

# A check that failed ends the test; record_failure counts one and lets it go on (the test
# then ends by the count in $failures).
fail() { echo "FAIL: $*" >&2; exit 1; }
failures=0
record_failure() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# What the test needs is missing: skipped (77), but a failure under CI=true, where
# scripts/install-deps has installed it.
skip() {
    [ "${CI:-}" = true ] && fail "$* (required under CI)"
    echo "SKIP: $*"
    exit 77
}

# Makes the scratch folder $work, removed on every exit.
make_work_folder() {
    trap remove_work_folder EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    work=$(mktemp -d)
}

remove_work_folder() {
    stop_xvfb
    [ -z "$work" ] || rm -rf "$work"
}

# start_xvfb FONT-PATH: starts Xvfb with that font path and exports DISPLAY. -noreset: a bare
# Xvfb resets when its last client disconnects, which drops every `xset +fp`. The server
# picks a free display itself and writes its number, then a newline, to -displayfd.
start_xvfb() {
    setsid Xvfb -displayfd 3 -noreset -nolisten tcp -fp "$1" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local number=
    for _ in $(seq 100); do
        [ "$(wc -l <"$work/display")" -ge 1 ] && number=$(head -n 1 "$work/display") && break
        xvfb_ended "$xvfb_pid" && fail "Xvfb did not start: $(cat "$work/xvfb.log")"
        sleep 0.1
    done
    [ -n "$number" ] || fail "Xvfb gave no display number: $(cat "$work/xvfb.log")"
    export DISPLAY=:$number
}

# True once process $1 has ended: gone, or a zombie that the shell has not reaped yet.
xvfb_ended() {
    local state=
    kill -0 "$1" 2>/dev/null || return 0
    read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" || return 0
    [ "$state" = Z ]
}

stop_xvfb() {
    local pid=$xvfb_pid signal
    [ -n "$pid" ] || return 0
    xvfb_pid=
    for signal in TERM KILL; do
        kill -s "$signal" "$pid" 2>/dev/null || return 0
        for _ in $(seq 50); do
            xvfb_ended "$pid" && return 0
            sleep 0.1
        done
    done
    echo "Xvfb (process $pid) did not end after SIGKILL" >&2
}

#!/usr/bin/env bash
# The argument and exit rules of scripts/run, against a stand-in player that
# writes a log and ends the way each case asks (GANNET_RUN_TEST_PLAYER), so
# that nothing is installed, built or drawn.
set -uo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build="$work/build"
mkdir -p "$build"

# The stand-in: records its arguments, then behaves as STUB_CASE says.
stub="$work/player"
cat >"$stub" <<'STUB'
#!/usr/bin/env bash
log=""
terrain=0
culling=0
while [ $# -gt 0 ]; do
    [ "$1" = "-logFile" ] && log="$2"
    [ "$1" = "-open-terrain" ] && terrain=1
    [ "$1" = "-open-culling" ] && culling=1
    echo "$1" >>"$STUB_ARGS"
    shift
done
case "$STUB_CASE" in
no-log) exit 1 ;;
esac
if [ "$culling" = 1 ]; then
    echo "Script: OpenCullingGate: 32 frames, quitting" >"$log"
    touch "$(dirname "$log")/culling-frame30.png"
elif [ "$terrain" = 1 ]; then
    for frame in 1 2 3; do echo "Script: OpenSampleScene: terrain frame $frame"; done >"$log"
    touch "$(dirname "$log")/terrain-frame30.png"
else
    {
        echo "Script: TurnCubes: frame 1"
        echo "Script: TurnCubes: frame 2"
    } >"$log"
    touch "$(dirname "$log")/sample-frame30.png"
fi
case "$STUB_CASE" in
ok) exit 0 ;;
code) exit 3 ;;
errors)
    # The error lines far above the tail, the player's closing list below.
    {
        echo "The shader could not be built; the default shader is used"
        echo "A texture could not be read"
        echo "The shader could not be built; the default shader is used"
        for line in $(seq 20); do echo "Script: a later line $line"; done
        echo "Error line, 2 times: The shader could not be built; the default shader is used"
        echo "Error line, 1 time: A texture could not be read"
        echo "The run logged 3 error lines."
    } >>"$log"
    exit 0
    ;;
many-errors)
    {
        echo "Error line, 1 time: one text"
        echo "Error lines of 4 more records are not listed (more than 32 distinct texts)."
        echo "The run logged 5 error lines."
    } >>"$log"
    exit 0
    ;;
null-capture)
    # A null-device run's one expected line, alone or beside another error.
    {
        echo "Error line, 1 time: Lighting: albedo and emission can only be captured on a graphics device that draws"
        if [ -n "${STUB_MORE:-}" ]; then
            echo "Error line, 1 time: A texture could not be read"
            echo "The run logged 2 error lines."
        else
            echo "The run logged 1 error line."
        fi
    } >>"$log"
    exit 0
    ;;
hang)
    trap 'echo "stopped by SIGTERM" >>"$log"; exit 0' TERM
    while :; do sleep 0.05; done
    ;;
esac
STUB
chmod +x "$stub"

failures=0
# run NAME EXPECTED-CODE STUB-CASE ARGS... : runs scripts/run, keeps its output.
run() {
    local name="$1" expected="$2" case="$3"
    shift 3
    rm -f "$work/args"
    STUB_CASE="$case" STUB_ARGS="$work/args" GANNET_RUN_TEST_PLAYER="$stub" GANNET_BUILD_DIR="$build" \
        bash "$repo/scripts/run" "$@" >"$work/out" 2>&1
    local code=$?
    if [ "$code" != "$expected" ]; then
        echo "FAIL $name: exit code $code, expected $expected"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    fi
}
# said NAME TEXT : the last run's output holds TEXT.
said() {
    if ! grep -qF -- "$2" "$work/out"; then
        echo "FAIL $1: the output does not say '$2'"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    fi
}
# started NAME yes|no : whether the stand-in ran.
started() {
    local ran=no
    [ -f "$work/args" ] && ran=yes
    if [ "$ran" != "$2" ]; then
        echo "FAIL $1: the player started: $ran, expected $2"
        failures=$((failures + 1))
    fi
}
# passed NAME OPTION yes|no : whether the player got the option.
passed() {
    local got=no
    grep -qx -- "$2" "$work/args" 2>/dev/null && got=yes
    if [ "$got" != "$3" ]; then
        echo "FAIL $1: the player got $2: $got, expected $3"
        failures=$((failures + 1))
    fi
}

run help 0 ok --help
said help "usage: scripts/run"
started help no
run help-after-others 0 ok --null 5 -h
started help-after-others no

# Refused before anything starts, with the usage line.
for bad in abc 0 -5 1234567 --nul "5 6"; do
    # shellcheck disable=SC2086
    run "refused '$bad'" 2 ok $bad
    said "refused '$bad'" "usage: scripts/run"
    started "refused '$bad'" no
done

# Options in any order.
for order in "--null 5" "5 --null" "--null"; do
    # shellcheck disable=SC2086
    run "null '$order'" 0 ok $order
    passed "null '$order'" -no-window yes
    passed "null '$order'" -force-glcore no
    said "null '$order'" "The run succeeded."
done
run drawn 0 ok 5
passed drawn -force-glcore yes
passed drawn -open-terrain no
said drawn "after 2 frames of the sample scene"
said drawn "Screenshot: $build/sample-frame30.png"

# The terrain scene, drawn or on the null device, options in any order; the
# frames counted are the terrain's and its screenshot is the one named.
for order in "--terrain" "5 --terrain" "--terrain --null"; do
    # shellcheck disable=SC2086
    run "terrain '$order'" 0 ok $order
    passed "terrain '$order'" -open-terrain yes
    said "terrain '$order'" "after 3 frames of the terrain scene"
    said "terrain '$order'" "The run succeeded."
done
run terrain-drawn 0 ok --terrain
passed terrain-drawn -force-glcore yes
said terrain-drawn "Screenshot: $build/terrain-frame30.png"
run terrain-help 0 ok --terrain --help
said terrain-help "--terrain"
started terrain-help no
run terrain-refused 2 ok --terrain --terrains
said terrain-refused "unknown argument '--terrains'"
started terrain-refused no

# Vulkan and Direct3D 12 draw the same scenes as OpenGL does; one device and
# one scene at a time.
for device in vulkan d3d12; do
    run "$device" 0 ok "--$device"
    passed "$device" "-force-$device" yes
    passed "$device" -force-glcore no
    said "$device" "after 2 frames of the sample scene"
    said "$device" "Screenshot: $build/sample-frame30.png"
done
run culling 0 ok 5 --culling
passed culling -open-culling yes
passed culling -force-glcore yes
said culling "after 32 frames of the culling scene"
said culling "Screenshot: $build/culling-frame30.png"
run culling-vulkan 0 ok --culling --vulkan
passed culling-vulkan -force-vulkan yes
passed culling-vulkan -open-culling yes
for pair in "--null --vulkan" "--d3d12 --vulkan" "--terrain --culling"; do
    # shellcheck disable=SC2086
    run "refused '$pair'" 2 ok $pair
    said "refused '$pair'" "usage: scripts/run"
    started "refused '$pair'" no
done

# The previous run's log and screenshots go before the run.
echo "a line of the previous run" >"$build/gannet-run.log"
touch "$build/sample-frame30.png" "$build/sample-frame31.png" "$build/terrain-frame30.png" "$build/culling-frame30.png"
run no-log 1 no-log
said no-log "it wrote no log"
said no-log "exited with code 1"
if grep -q "previous run" "$work/out" || [ -e "$build/sample-frame30.png" ] || [ -e "$build/terrain-frame30.png" ] ||
    [ -e "$build/culling-frame30.png" ] ||
    [ -e "$build/gannet-run.log" ]; then
    echo "FAIL no-log: something of the previous run was left or shown"
    failures=$((failures + 1))
fi

run code 3 code
said code "The run failed: it exited with code 3."
run errors 1 errors
said errors "The run failed: its log holds 3 error lines."
# Each distinct error text once, with its count, though the tail does not reach it.
said errors "  2 x The shader could not be built; the default shader is used"
said errors "  1 x A texture could not be read"
if [ "$(grep -c 'Error line, ' "$work/out")" != 0 ] ||
    [ "$(grep -c 'The shader could not be built' "$work/out")" != 1 ]; then
    echo "FAIL errors: the error list is not shown once, in its own form"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
fi
run many-errors 1 many-errors
said many-errors "  1 x one text"
said many-errors "  Error lines of 4 more records are not listed"
# A clean run shows no list.
run ok-no-list 0 ok
if grep -q "error lines, each once" "$work/out"; then
    echo "FAIL ok-no-list: a clean run shows an error list"
    failures=$((failures + 1))
fi
# The null device's lighting capture line is expected there, and only there.
run null-capture 0 null-capture --null
said null-capture "The run succeeded."
run null-capture-drawn 1 null-capture
said null-capture-drawn "The run failed: its log holds an error line."
STUB_MORE=1 run null-capture-more 1 null-capture --null
said null-capture-more "The run failed: its log holds an error line."
said null-capture-more "  1 x A texture could not be read"
run stopped 124 hang 1
said stopped "The run failed: it had to be stopped after the time limit of 1 seconds."

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "scripts/run: all cases passed"

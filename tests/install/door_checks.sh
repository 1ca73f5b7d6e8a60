# What an installed door tree must hold and do, for installed_door.sh and
# debian_package.sh: check_tree PREFIX VERSION, with PREFIX the tree's /usr or its
# --prefix. Runs the installed door as a BBS would: --help, --version, a start with a
# drop file, a start without one.

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The 31-line DOOR.SYS of a caller on node 12 with ANSI and 30 minutes.
door_sys() {
    local lines=("COM1:" 38400 8 12 38400 Y N Y Y "Frank Boyd" Town "" "" Pa55word 20 5
        12-01-26 1800 30 GR 24 N 1 1 01/01/99 7 Z 0 0 0 9999)
    printf '%s\r\n' "${lines[@]}"
}

check_tree() {
    local prefix=$1 version=$2
    local door=$prefix/bin/trevallo
    local docs=$prefix/share/doc/trevallo
    local man=$prefix/share/man/man6/trevallo.6.gz
    [ -x "$door" ] || fail "no program at $door"
    for f in "$docs/README.md" "$docs/trevallo.cfg" "$man"; do
        [ -s "$f" ] || fail "missing or empty: $f"
    done

    # The manual page formats without a warning, and names the program.
    local warnings
    warnings=$(zcat "$man" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) ||
        fail "groff failed on the manual page: $warnings"
    [ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
    zcat "$man" | grep -q '^trevallo \\- ' || fail "the manual page's NAME line"
    zcat "$man" | grep -q "^\.TH TREVALLO 6 [0-9-]* \"trevallo $version\" " ||
        fail "the manual page is not of version $version"

    # --version and --help answer on standard output, with nothing on standard error.
    local out err
    out=$("$door" --version 2>"$scratch/err") || fail "--version exited with $?"
    [ "$out" = "trevallo $version" ] || fail "--version said: $out"
    [ ! -s "$scratch/err" ] || fail "--version wrote to standard error"
    out=$("$door" --help 2>"$scratch/err") || fail "--help exited with $?"
    [ ! -s "$scratch/err" ] || fail "--help wrote to standard error"
    echo "$out" | grep -q "^Usage: trevallo " || fail "--help has no usage line: $out"
    for option in -C -D -L -P -A -I --help --version; do
        echo "$out" | grep -q -- "^  $option" || fail "--help does not list $option"
    done

    # A start as a BBS makes it, from the data directory with the sample configuration and
    # the node's drop file, on standard input and output. Standard input is a pipe that
    # ends at once, so the call ends as a lost line does, with the caller's record saved.
    local run=$scratch/run
    rm -rf "$run"
    mkdir -p "$run/node12"
    cp "$docs/trevallo.cfg" "$run/"
    door_sys >"$run/node12/DOOR.SYS"
    local status=0
    (cd "$run" && true | "$door" -D "$run/node12" >"$scratch/out" 2>"$scratch/err") ||
        status=$?
    [ "$status" -eq 1 ] || fail "the start with a drop file ended with $status"
    [ ! -s "$scratch/err" ] || fail "standard error: $(cat "$scratch/err")"
    local log=$run/trevallo.log
    [ -f "$log" ] || fail "no log"
    head -1 "$log" | grep -q "^---------- .* \[node 12\] Quintrel .002 Beta (trevallo $version)\$" ||
        fail "log header: $(cat "$log")"
    grep -q "\[node 12\] Start: Frank Boyd, node 12, standard input and output, 30 minutes, seed [0-9]*, drop file $run/node12/DOOR.SYS$" "$log" ||
        fail "log start line: $(cat "$log")"
    grep -q '\[node 12\] Exit: carrier lost, errorlevel 1, caller Frank Boyd$' "$log" ||
        fail "log exit line: $(cat "$log")"
    ! grep -q 'Configuration' "$log" || fail "the sample configuration left notes: $(cat "$log")"
    grep -q 'Frank Boyd' "$run/players.dat" || fail "the caller's record was not saved"

    # The seed in the start line deals the same cards again.
    local seed
    seed=$(sed -n 's/.*Start: .*, seed \([0-9]*\), .*/\1/p' "$log")
    rm "$log"
    (cd "$run" && true | TREVALLO_SEED=$seed "$door" "-D$run/node12" >/dev/null 2>&1) || true
    grep -q ", seed $seed, " "$log" || fail "TREVALLO_SEED=$seed was not used: $(cat "$log")"

    # Without a drop file the door says why on standard error, under its command name.
    mkdir -p "$scratch/empty"
    status=0
    (cd "$scratch/empty" && "$door" </dev/null >/dev/null 2>"$scratch/err") || status=$?
    [ "$status" -eq 1 ] || fail "the start without a drop file ended with $status"
    grep -q '^trevallo: No usable drop file' "$scratch/err" ||
        fail "standard error without a drop file: $(cat "$scratch/err")"
}

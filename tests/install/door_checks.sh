# What an installed door tree must hold and do, for installed_door.sh and
# scripts/package.sh: check_tree PREFIX VERSION [DOOR], with PREFIX the tree's /usr or its
# --prefix and DOOR the program (PREFIX/bin/trevallo unless given). Runs the installed door as a BBS would: --help, --version, a start with a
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
    local door=${3:-$prefix/bin/trevallo}
    local docs=$prefix/share/doc/trevallo
    local man=$prefix/share/man/man6/trevallo.6.gz
    local man5=$prefix/share/man/man5/trevallo.cfg.5.gz
    [ -x "$door" ] || fail "no program at $door"
    for f in "$docs/trevallo.cfg" "$man" "$man5"; do
        [ -s "$f" ] || fail "missing or empty: $f"
    done
    [ -s "$docs/README.md" ] || [ -s "$docs/README.md.gz" ] || fail "no README in $docs"

    # The manual pages format without a warning, name the program and its version, and
    # point to each other.
    local page warnings
    for page in "$man" "$man5"; do
        warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) ||
            fail "groff failed on $page: $warnings"
        [ -z "$warnings" ] || fail "$page has warnings: $warnings"
        zcat "$page" | grep -q "^\.TH TREVALLO[.A-Z]* [56] [0-9-]* \"trevallo $version\" " ||
            fail "$page is not of version $version"
        zcat "$page" | grep -q '^\.SH SEE ALSO' || fail "$page has no SEE ALSO"
    done
    zcat "$man" | grep -q '^trevallo \\- ' || fail "the manual page's NAME line"
    zcat "$man" | grep -q '^\.BR trevallo.cfg (5)' || fail "trevallo(6) does not name trevallo.cfg(5)"
    zcat "$man5" | grep -q '^\.BR trevallo (6)' || fail "trevallo.cfg(5) does not name trevallo(6)"

    # --version and --help answer on standard output, with nothing on standard error.
    local out err
    out=$("$door" --version 2>"$scratch/err") || fail "--version exited with $?"
    [ "$out" = "trevallo $version" ] || fail "--version said: $out"
    [ ! -s "$scratch/err" ] || fail "--version wrote to standard error"
    out=$("$door" --help 2>"$scratch/err") || fail "--help exited with $?"
    [ ! -s "$scratch/err" ] || fail "--help wrote to standard error"
    grep -q "^Usage: trevallo " <<<"$out" || fail "--help has no usage line: $out"
    for option in -C -D -W -L -P -A -I --bulletin --players --remove-player --reset-month --maint --league-bulletin --league-send --league-receive --help --version; do
        grep -q -- "^  $option" <<<"$out" || fail "--help does not list $option"
    done

    # A start as a BBS makes it, from the data directory with the sample configuration and
    # the node's drop file, on standard input and output. Standard input is a pipe that
    # ends at once, so the call ends as a lost line does, with the caller's record saved.
    local run=$scratch/run
    rm -rf "$run"
    mkdir -p "$run/node12"
    # The sample, with the data and the log here (an installed door's defaults may be
    # elsewhere).
    cp "$docs/trevallo.cfg" "$run/"
    printf 'DataDir %s\nLogFileName %s\n' "$run" "$run/trevallo.log" >>"$run/trevallo.cfg"
    door_sys >"$run/node12/DOOR.SYS"
    local status=0
    (cd "$run" && true | "$door" -C "$run/trevallo.cfg" -D "$run/node12" >"$scratch/out" 2>"$scratch/err") ||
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
    (cd "$run" && true | TREVALLO_SEED=$seed "$door" "-C$run/trevallo.cfg" "-D$run/node12" \
        >/dev/null 2>&1) || true
    grep -q ", seed $seed, " "$log" || fail "TREVALLO_SEED=$seed was not used: $(cat "$log")"

    # Without a drop file the door says why on standard error, under its command name.
    mkdir -p "$scratch/empty"
    printf 'DataDir %s\n' "$scratch/empty" >"$scratch/empty.cfg"
    status=0
    (cd "$scratch/empty" && "$door" -C "$scratch/empty.cfg" </dev/null >/dev/null 2>"$scratch/err") ||
        status=$?
    [ "$status" -eq 1 ] || fail "the start without a drop file ended with $status"
    grep -q '^trevallo: No usable drop file' "$scratch/err" ||
        fail "standard error without a drop file: $(cat "$scratch/err")"
}

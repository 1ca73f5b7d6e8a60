#!/usr/bin/env bash
# Checks that includes in the door kit run one way: each folder of src/door may include
# its own headers and those of the layers below it, never one above (docs/design.md
# draws the layers). The platform's two forms (platform/posix, platform/win32) are
# reached only through the platform's interface: nothing outside a form includes one of
# its headers (but file_status.h, the file status type of the interface, which each form
# defines). Inside the session its parts are ranked the same way, so that none calls
# back into one that calls it. The game, outside src/door, includes only the kit's
# public headers: door.h, offline.h, cp437.h and the platform's files, process and crypto.
# Prints every include that breaks the rule and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files 'src/*.cpp' 'src/*.h' | awk '
# Layers, lowest first. A file may include files of its own rank or a lower one.
function rank(layer) {
    return layer == "platform" ? 0 : layer == "kit" ? 1 : layer == "config" ? 2 : \
        layer == "screen" ? 3 : layer == "wire" ? 4 : layer == "line" ? 5 : \
        layer == "dropfile" ? 6 : layer == "console" ? 7 : layer == "system" ? 8 : \
        layer == "session" ? 9 : -1
}
function layer_of(path, parts, n) {
    if (path !~ /^src\/door\//)
        return "game"
    n = split(path, parts, "/")
    if (n == 3)
        return "kit" # door.h and kit.h: what every layer shares
    if (parts[3] == "platform")
        # file_status.h: the file status type of the interface, which each form defines
        return n == 4 || parts[n] == "file_status.h" ? "platform" : "system"
    return parts[3]
}
# The parts of the session, lowest first: a part includes only the headers of lower parts.
function part_rank(path, base) {
    base = path
    sub(/^.*\//, "", base)
    sub(/\.(cpp|h)$/, "", base)
    return base == "log" ? 1 : base == "status_line" ? 1 : base == "time_limits" ? 2 : \
        base == "exits" ? 3 : base == "sysop_keys" ? 4 : 5
}
function part_of(path, base) {
    base = path
    sub(/^.*\//, "", base)
    sub(/\.(cpp|h)$/, "", base)
    return base
}
# platform/posix or platform/win32, for the files of a system form.
function form_of(path, parts) {
    split(path, parts, "/")
    return parts[3] "/" parts[4]
}
function dir_of(path) {
    sub(/\/[^\/]*$/, "", path)
    return path
}
{ files[++count] = $0; known[$0] = 1 }
END {
    # The include paths of the build: every folder of src/door, searched after the
    # folder of the including file. A name found in several is resolved to the one in the
    # form or folder of the includer or folder.
    for (i = 1; i <= count; i++) {
        f = files[i]
        if (f !~ /^src\/door\// || f !~ /\.h$/)
            continue
        dirs[dir_of(f)] = 1
    }
    # The headers of the game, which its include paths find first.
    for (i = 1; i <= count; i++)
        if (files[i] !~ /^src\/door\// && files[i] ~ /\.h$/) {
            base = files[i]
            sub(/^.*\//, "", base)
            game_header[base] = 1
        }
    public["door.h"] = public["offline.h"] = public["cp437.h"] = 1
    public["platform_files.h"] = public["platform_process.h"] = public["file_status.h"] = 1
    public["platform_crypto.h"] = 1
    bad = 0
    for (i = 1; i <= count; i++) {
        f = files[i]
        from = layer_of(f)
        line_number = 0
        while ((getline text < f) > 0) {
            line_number++
            if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/)
                continue
            name = text
            sub(/^[^"]*"/, "", name)
            sub(/".*$/, "", name)
            target = ""
            if (from == "game" && name in game_header)
                continue
            if ((dir_of(f) "/" name) in known)
                target = dir_of(f) "/" name
            else {
                matches = 0
                for (d in dirs)
                    if ((d "/" name) in known) {
                        candidate = d "/" name
                        matches++
                        if (from == "system" && index(candidate, form_of(f) "/") == 1)
                            preferred = candidate
                        else if (matches == 1)
                            first = candidate
                    }
                if (matches == 1)
                    target = first
                else if (matches > 1)
                    target = preferred != "" ? preferred : first
                preferred = first = ""
            }
            if (target == "")
                continue # not a header of the kit
            to = layer_of(target)
            why = ""
            if (from == "game") {
                base = target
                sub(/^.*\//, "", base)
                if (!(base in public))
                    why = "the game includes only the public headers of the kit"
            } else if (to == "system" && (from != "system" || form_of(f) != form_of(target)))
                why = "a system form is reached only through the platform interface"
            else if (rank(to) > rank(from))
                why = "a " from " file includes the higher " to " layer"
            else if (from == "session" && to == "session" && part_of(f) != part_of(target) && \
                     part_rank(target) >= part_rank(f))
                why = "the session part " part_of(f) " includes " part_of(target) ", not below it"
            if (why != "") {
                printf "%s:%d: includes %s: %s\n", f, line_number, target, why
                bad = 1
            }
        }
        close(f)
    }
    if (bad) {
        print "Includes must run down the layers of docs/design.md."
        exit 1
    }
}'

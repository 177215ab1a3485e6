# Doxygen's input filter for the public headers: the one-line banner and the
# comment block under it become the file's documentation, so each unit gets a
# page that says what it holds. Lines keep their numbers, so warnings point
# at the header's own lines.
NR == 1 && /^\/\/===- / {
    line = $0
    sub(/^\/\/===- */, "", line)
    sub(/ *-*===\/\/ *$/, "", line)
    path = line
    sub(/ .*/, "", path)
    text = line
    sub(/^[^ ]* +- */, "", text)
    print "/// \\file " path " " text
    banner = 1
    next
}
banner && /^\/\/===-*===\/\/ *$/ { print "///"; banner = 0; next }
banner && /^\/\/( |$)/ { print "/" $0; next }
{ banner = 0; print }

# Doxygen's input filter for the public headers: the one-line banner and the
# comment block under it become the file's documentation, so each unit gets a
# page that says what it holds. Lines keep their numbers, so warnings point
# at the header's own lines. Backslashes (Windows paths) are doubled, so
# Doxygen prints them instead of reading commands.
NR == 1 && /^\/\/===- / {
    line = $0
    sub(/^\/\/===- */, "", line)
    sub(/ *-*===\/\/ *$/, "", line)
    path = line
    sub(/ .*/, "", path)
    text = line
    sub(/^[^ ]* +- */, "", text)
    gsub(/\\/, "\\\\\\\\", text)
    print "/// \\file " path " " text
    banner = 1
    next
}
banner && /^\/\/===-*===\/\/ *$/ { print "///"; banner = 0; next }
banner && /^\/\/( |$)/ { line = $0; gsub(/\\/, "\\\\\\\\", line); print "/" line; next }
{ banner = 0; print }

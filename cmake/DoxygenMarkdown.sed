# Doxygen's input filter for the Markdown pages (sed -E): a code span whose
# text begins or ends with an apostrophe (`'X' is not a number`) is one that
# Doxygen does not close where it should, so it is given double backticks,
# which Doxygen and other Markdown readers take as the same span. Lines keep
# their numbers.
s/(^|[^`])`('[^`]*|[^`]*')`([^`]|$)/\1``\2``\3/g

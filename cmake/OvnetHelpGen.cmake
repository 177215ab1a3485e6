# Writes ovnet's manual page (MAN) and bash completion (COMPLETION) from the
# tool's own help: the command list of `OVNET --help`, each command's
# `OVNET COMMAND --help` (synopsis and description) and `OVNET --version`.
# Examples are the README's command table rows whose command exists.
# Run by cmake/OvnetHelpFiles.cmake: cmake -DOVNET=... -DREADME=... -DMAN=...
# -DCOMPLETION=... -P OvnetHelpGen.cmake. Fails when the tool's help fails.
cmake_minimum_required(VERSION 3.25)

function(run_ovnet out)
  execute_process(COMMAND ${OVNET} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE result
                  ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ovnet ${ARGN} failed (${result}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text for roff: backslashes and minus signs escaped, a leading dot or quote kept literal.
function(roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run_ovnet(help --help)
run_ovnet(version --version)
string(REGEX REPLACE "\n.*" "" version "${version}")
string(REGEX MATCH "usage: [^\n]*\n[ ]+ovnet[^\n]*" usage "${help}")
string(REGEX REPLACE "usage: |\n *" ";" usage "${usage}")
list(FILTER usage EXCLUDE REGEX "^$")

# The commands, in the order of the list.
string(REGEX MATCHALL "\n  ovnet [^ \n]+" commands "${help}")
list(TRANSFORM commands REPLACE "\n  ovnet " "")
if(NOT commands)
  message(FATAL_ERROR "ovnet --help lists no commands")
endif()

file(READ ${README} readme)
set(man_commands "")
set(man_examples "")
set(cases "")
foreach(command IN LISTS commands)
  run_ovnet(command_help ${command} --help)
  # "usage: ovnet SYNOPSIS" then the description, one or more lines.
  string(REGEX MATCH "^usage: ovnet ([^\n]*)\n(.*)$" _ "${command_help}")
  set(synopsis "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" description)
  string(REGEX REPLACE "\n *" "\n.br\n" description "${description}")
  string(REGEX REPLACE "^${command} ?" "" arguments "${synopsis}")
  roff(arguments "${arguments}")
  roff(description "${description}")
  string(APPEND man_commands ".TP\n\\fB${command}\\fR ${arguments}\n${description}\n")

  # The options: every word of the synopsis that starts with a hyphen. The
  # brackets and bars go first (brackets would also group CMake list items).
  set(words " ${synopsis}")
  foreach(mark "[" "]" "|")
    string(REPLACE "${mark}" " " words "${words}")
  endforeach()
  string(REGEX MATCHALL " -[-A-Za-z0-9]+" options "${words}")
  list(TRANSFORM options STRIP)
  list(APPEND options --help)
  list(REMOVE_DUPLICATES options)
  list(JOIN options " " options)
  string(APPEND cases "        ${command}) options=\"${options}\" ;;\n")

  # The README row of this command: | `command ...` | what | `ovnet example` |
  if(readme MATCHES "\n\\| `${command}[ `][^\n]*\\| `(ovnet [^`\n]*)` \\|")
    roff(example "${CMAKE_MATCH_1}")
    string(APPEND man_examples ".TP\n.B ${example}\n${description}\n")
  endif()
endforeach()

roff(version_text "${version}")
set(synopsis_lines "")
foreach(line IN LISTS usage)
  string(REPLACE " | " ";" alternatives "${line}")
  foreach(alternative IN LISTS alternatives)
    roff(alternative "${alternative}")
    string(REGEX REPLACE "^ovnet ?" "" alternative "${alternative}")
    string(APPEND synopsis_lines ".B ovnet\n${alternative}\n.br\n")
  endforeach()
endforeach()

file(WRITE ${MAN} ".\\\" Generated from the help of ${version} by OvnetHelpGen.cmake; do not edit.
.TH OVNET 1 \"\" \"${version_text}\" \"User Commands\"
.SH NAME
ovnet \\- command\\-line tool and demo of the Orvo System library
.SH SYNOPSIS
${synopsis_lines}.SH DESCRIPTION
.B ovnet
runs one command of the Orvo System library: name resolution, IP address and
text encoding conversions, the local addresses, checksums, TCP connections and
file transfers, and a short tour of the library
.RB ( \"ovnet demo\" ).
.B \"ovnet \\-\\-help\"
lists the commands,
.BI \"ovnet \" COMMAND \" \\-\\-help\"
shows the usage of one, and
.B \"ovnet \\-\\-version\"
prints the library and platform versions. Arguments are read in the
character encoding of the locale.
.SH COMMANDS
${man_commands}.SH EXIT STATUS
.TP
.B 0
success
.TP
.B 1
failure; the reason is on standard error, prefixed \"ovnet: \"
.TP
.B 2
wrong usage; the usage of the command is on standard error
.SH EXAMPLES
${man_examples}")

list(JOIN commands " " command_words)
file(WRITE ${COMPLETION} "# bash completion for ovnet, generated from the help of ${version}; do not edit.
_ovnet() {
    local cur=\${COMP_WORDS[COMP_CWORD]} options
    COMPREPLY=()
    if [[ \$COMP_CWORD -eq 1 ]]; then
        COMPREPLY=(\$(compgen -W \"${command_words} help --help --version\" -- \"\$cur\"))
        return
    fi
    case \${COMP_WORDS[1]} in
        help | --help | -h)
            [[ \$COMP_CWORD -eq 2 ]] && COMPREPLY=(\$(compgen -W \"${command_words}\" -- \"\$cur\"))
            return ;;
${cases}        *) return ;;
    esac
    # Options after a hyphen; anything else falls back to file names.
    if [[ \$cur == -* ]]; then
        COMPREPLY=(\$(compgen -W \"\$options\" -- \"\$cur\"))
    fi
}
complete -o default -F _ovnet ovnet
")

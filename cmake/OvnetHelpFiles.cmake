# The manual page ovnet.1 and the bash completion of ovnet, written at build
# time from the built tool's own help (`ovnet --help`, `ovnet COMMAND --help`,
# `ovnet --version`) by cmake/OvnetHelpGen.cmake, so they list exactly the
# commands and options the tool has. The examples are the README's command
# table. OVNET_MAN_PAGE and OVNET_COMPLETION name the files to install
# (cmake/OrvoInstall.cmake, component ovnet); OVNET_HELP_DIR holds both.
set(OVNET_HELP_DIR ${PROJECT_BINARY_DIR}/ovnet-help)
set(_ovnet_man ${OVNET_HELP_DIR}/ovnet.1)
set(OVNET_COMPLETION ${OVNET_HELP_DIR}/ovnet)
add_custom_command(OUTPUT ${_ovnet_man} ${OVNET_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -DOVNET=$<TARGET_FILE:ovnet> -DREADME=${PROJECT_SOURCE_DIR}/README.md
          -DMAN=${_ovnet_man} -DCOMPLETION=${OVNET_COMPLETION}
          -P ${PROJECT_SOURCE_DIR}/cmake/OvnetHelpGen.cmake
  DEPENDS ovnet ${PROJECT_SOURCE_DIR}/cmake/OvnetHelpGen.cmake ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "ovnet manual page and bash completion from its help" VERBATIM)
set(OVNET_MAN_PAGE ${_ovnet_man})
find_program(ORVO_GZIP gzip)
if(ORVO_GZIP)
  # Debian installs manual pages compressed; -n keeps the name and time out.
  set(OVNET_MAN_PAGE ${_ovnet_man}.gz)
  add_custom_command(OUTPUT ${OVNET_MAN_PAGE}
    COMMAND ${ORVO_GZIP} -9nc ${_ovnet_man} > ${OVNET_MAN_PAGE}
    DEPENDS ${_ovnet_man} VERBATIM)
endif()
add_custom_target(ovnet_help_files ALL DEPENDS ${OVNET_MAN_PAGE} ${OVNET_COMPLETION})

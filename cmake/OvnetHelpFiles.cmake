# The manual page ovnet.1 and the bash completion of ovnet, written at build
# time from the built tool's own help (`ovnet --help`, `ovnet COMMAND --help`,
# `ovnet --version`) by cmake/OvnetHelpGen.cmake, so they list exactly the
# commands and options the tool has. The examples are the README's command
# table. Both install with the ovnet component.
set(_ovnet_help_dir ${PROJECT_BINARY_DIR}/ovnet-help)
set(_ovnet_man ${_ovnet_help_dir}/ovnet.1)
set(_ovnet_completion ${_ovnet_help_dir}/ovnet)
add_custom_command(OUTPUT ${_ovnet_man} ${_ovnet_completion}
  COMMAND ${CMAKE_COMMAND} -DOVNET=$<TARGET_FILE:ovnet> -DREADME=${PROJECT_SOURCE_DIR}/README.md
          -DMAN=${_ovnet_man} -DCOMPLETION=${_ovnet_completion}
          -P ${PROJECT_SOURCE_DIR}/cmake/OvnetHelpGen.cmake
  DEPENDS ovnet ${PROJECT_SOURCE_DIR}/cmake/OvnetHelpGen.cmake ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "ovnet manual page and bash completion from its help" VERBATIM)
set(_ovnet_installed_man ${_ovnet_man})
find_program(ORVO_GZIP gzip)
if(ORVO_GZIP)
  # Debian installs manual pages compressed; -n keeps the name and time out.
  set(_ovnet_installed_man ${_ovnet_man}.gz)
  add_custom_command(OUTPUT ${_ovnet_installed_man}
    COMMAND ${ORVO_GZIP} -9nc ${_ovnet_man} > ${_ovnet_installed_man}
    DEPENDS ${_ovnet_man} VERBATIM)
endif()
add_custom_target(ovnet_help_files ALL DEPENDS ${_ovnet_installed_man} ${_ovnet_completion})
install(FILES ${_ovnet_installed_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ovnet)
install(FILES ${_ovnet_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        COMPONENT ovnet)

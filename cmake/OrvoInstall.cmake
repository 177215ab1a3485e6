# Install rules: the two libraries, the public headers, ovnet, the CMake
# package (find_package(OrvoSystem)) and the pkg-config files orvosystem.pc and
# orvosystem-static.pc. Both package files are relocatable: they find the
# prefix from where they lie. Three install components, one per Debian package
# (cmake/OrvoPackages.cmake): runtime (the shared library), development
# (everything a build against the library needs) and ovnet (the tool, its
# manual page and its bash completion).
include(CMakePackageConfigHelpers)

set(ORVO_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrvoSystem)

install(TARGETS OrvoSystem EXPORT OrvoSystemTargets
        LIBRARY COMPONENT runtime NAMELINK_COMPONENT development)
install(TARGETS OrvoSystemStatic EXPORT OrvoSystemTargets ARCHIVE COMPONENT development)
if(TARGET ovnet)
  install(TARGETS ovnet COMPONENT ovnet)
  # The manual page, and the completion where bash-completion looks for it.
  install(FILES ${OVNET_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ovnet)
  install(FILES ${OVNET_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          COMPONENT ovnet)
endif()

# The headers keep their paths below the include directory.
foreach(header IN LISTS ORVO_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${ORVO_INCLUDE_ROOT}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir}
          COMPONENT development)
endforeach()
get_filename_component(dir ${ORVO_VERSION_HEADER} DIRECTORY)
install(FILES ${ORVO_GENERATED_INCLUDE}/${ORVO_VERSION_HEADER}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir} COMPONENT development)

install(EXPORT OrvoSystemTargets NAMESPACE OrvoSystem:: DESTINATION ${ORVO_PACKAGE_DIR}
        COMPONENT development)
configure_package_config_file(cmake/OrvoSystemConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrvoSystemConfig.cmake INSTALL_DESTINATION ${ORVO_PACKAGE_DIR})
# A new major version may break the interface; minor versions add to it.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvoSystemConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrvoSystemConfig.cmake
        ${PROJECT_BINARY_DIR}/OrvoSystemConfigVersion.cmake DESTINATION ${ORVO_PACKAGE_DIR}
        COMPONENT development)

# pkg-config: the prefix as a path from the .pc file's own directory.
set(ORVO_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${ORVO_PC_DIR})
  message(FATAL_ERROR "orvosystem.pc needs a relative CMAKE_INSTALL_LIBDIR, not ${ORVO_PC_DIR}")
endif()
file(RELATIVE_PATH ORVO_PC_PREFIX /${ORVO_PC_DIR} /)
string(REGEX REPLACE "/$" "" ORVO_PC_PREFIX "${ORVO_PC_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
    set(ORVO_PC_${kind} ${CMAKE_INSTALL_${kind}})
  else()
    set(ORVO_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
# What the static archive needs besides ICU: the thread and loader libraries.
set(ORVO_PC_PRIVATE_LIBS ${CMAKE_THREAD_LIBS_INIT})
foreach(lib ${CMAKE_DL_LIBS})
  list(APPEND ORVO_PC_PRIVATE_LIBS -l${lib})
endforeach()
list(JOIN ORVO_PC_PRIVATE_LIBS " " ORVO_PC_PRIVATE_LIBS)
# orvosystem.pc names the library as -lOrvoSystem, which the linker takes as the
# shared library even under --static; orvosystem-static.pc names the archive
# itself and needs ICU and the rest always, so `pkg-config --libs
# orvosystem-static` links it, with or without --static.
function(orvo_write_pc FILE NAME KIND ICU_FIELD LIBS PRIVATE)
  set(ORVO_PC_NAME ${NAME})
  set(ORVO_PC_KIND ${KIND})
  set(ORVO_PC_ICU_FIELD ${ICU_FIELD})
  set(ORVO_PC_LIBS ${LIBS})
  set(ORVO_PC_PRIVATE ${PRIVATE})
  configure_file(cmake/orvosystem.pc.in ${PROJECT_BINARY_DIR}/${FILE} @ONLY)
endfunction()
orvo_write_pc(orvosystem.pc OrvoSystem "shared library" Requires.private
              "-L\${libdir} -lOrvoSystem" "${ORVO_PC_PRIVATE_LIBS}")
orvo_write_pc(orvosystem-static.pc OrvoSystemStatic "static archive" Requires
              "\${libdir}/libOrvoSystem.a ${ORVO_PC_PRIVATE_LIBS}" "")
install(FILES ${PROJECT_BINARY_DIR}/orvosystem.pc ${PROJECT_BINARY_DIR}/orvosystem-static.pc
        DESTINATION ${ORVO_PC_DIR} COMPONENT development)

include(cmake/OrvoPackages.cmake)

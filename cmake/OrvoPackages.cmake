# Debian packages by CPack, one per install component (cmake/OrvoInstall.cmake):
#   liborvosystem<major>  the shared library (the SONAME's major in the name)
#   liborvosystem-dev     headers, static archive, CMake package, pkg-config files
#   ovnet                 the tool with its manual page and bash completion
# Build with the install prefix /usr, so the library directory is Debian's
# multiarch one:
#   cmake --preset release -DCMAKE_INSTALL_PREFIX=/usr && cmake --build --preset release
#   cpack --preset deb
# Dependencies come from dpkg-shlibdeps; each package carries the copyright
# (LICENSE) and a Debian changelog in /usr/share/doc/<package>/.
set(ORVO_DEB_RUNTIME liborvosystem${PROJECT_VERSION_MAJOR})
set(ORVO_DEB_DEV liborvosystem-dev)
set(ORVO_DEB_REVISION 1)
set(ORVO_DEB_MAINTAINER "Orvo System developers <orvo-system@example.org>")

# The Debian changelog: one entry for this version, dated from SOURCE_DATE_EPOCH
# when it is set (reproducible packages), otherwise from the time of configuring.
string(TIMESTAMP ORVO_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/deb/changelog.Debian CONTENT
"orvosystem (@PROJECT_VERSION@-@ORVO_DEB_REVISION@) unstable; urgency=medium

  * Version @PROJECT_VERSION@ of Orvo System; the changes are listed in
    CHANGELOG.md of the source tree.

 -- @ORVO_DEB_MAINTAINER@  @ORVO_DEB_DATE@
" @ONLY)
find_program(ORVO_GZIP gzip)
set(ORVO_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz)
if(ORVO_GZIP)
  # -n keeps the name and time out of the archive, so it depends on the text only.
  add_custom_command(OUTPUT ${ORVO_DEB_CHANGELOG}
    COMMAND ${ORVO_GZIP} -9nc ${PROJECT_BINARY_DIR}/deb/changelog.Debian > ${ORVO_DEB_CHANGELOG}
    DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.Debian VERBATIM)
  add_custom_target(orvo_deb_changelog ALL DEPENDS ${ORVO_DEB_CHANGELOG})
  # Each component's package gets the changelog and the copyright.
  set(_deb_docs runtime ${ORVO_DEB_RUNTIME} development ${ORVO_DEB_DEV})
  if(TARGET ovnet)
    list(APPEND _deb_docs ovnet ovnet)
  endif()
  while(_deb_docs)
    list(POP_FRONT _deb_docs component package)
    install(FILES ${ORVO_DEB_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            COMPONENT ${component})
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            RENAME copyright COMPONENT ${component})
  endwhile()
endif()

set(CPACK_PACKAGE_NAME orvosystem)
set(CPACK_PACKAGE_VENDOR "Orvo System developers")
set(CPACK_PACKAGE_CONTACT "${ORVO_DEB_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET ovnet)
  list(APPEND CPACK_COMPONENTS_ALL ovnet)
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVO_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVO_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Descriptions: the first line is the synopsis; CPack indents the rest and
# turns empty lines into paragraph breaks.
set(ORVO_DEB_ABOUT
"Orvo System is the system layer of a component library for Internet
protocols, in C++20: a process-wide socket stack, component base classes,
byte buffers and text encodings, IP address text forms, Internet dates,
streams and lazily bound platform functions with Windows interfaces,
implemented over POSIX, ICU and glibc.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ORVO_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file lets packages built against the library depend on this one
# (CPack writes it for every package with a shared library: this one only).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The dynamic linker's cache is rebuilt through dpkg's ldconfig trigger.
file(WRITE ${PROJECT_BINARY_DIR}/deb/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"system layer for Internet-protocol components (shared library)
${ORVO_DEB_ABOUT}

This package holds the shared library libOrvoSystem.so.${PROJECT_VERSION_MAJOR}.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${ORVO_DEB_DEV})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${ORVO_DEB_RUNTIME} (= ${PROJECT_VERSION}-${ORVO_DEB_REVISION}), libicu-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"system layer for Internet-protocol components (development files)
${ORVO_DEB_ABOUT}

This package holds the headers, the static archive, the CMake package
(find_package(OrvoSystem)) and the pkg-config files orvosystem and
orvosystem-static.")

set(CPACK_DEBIAN_OVNET_PACKAGE_NAME ovnet)
set(CPACK_DEBIAN_OVNET_PACKAGE_SECTION net)
set(CPACK_COMPONENT_OVNET_DESCRIPTION
"command-line tool and demo of the Orvo System library
ovnet resolves names, converts IP addresses and text encodings, lists the
local addresses, computes checksums, connects, serves and moves files over
TCP, and runs a short tour of the library, all through Orvo System (linked
in statically).")

include(CPack)

# The `docs` target: the HTML API reference by Doxygen in <build>/docs/html.
# Warnings (an undocumented public member among them) fail the build; configure
# with -DORVO_DOCS_WARN_AS_ERROR=NO to read them all as a list instead.
find_package(Doxygen)
if(NOT DOXYGEN_FOUND)
  add_custom_target(docs COMMAND ${CMAKE_COMMAND} -E echo "docs: doxygen not found (bash .ci/setup)"
                    COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
  return()
endif()
set(ORVO_DOCS_WARN_AS_ERROR FAIL_ON_WARNINGS CACHE STRING
    "Doxygen's WARN_AS_ERROR for the docs target (FAIL_ON_WARNINGS, YES or NO)")
set(ORVO_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
# The pages, then the public headers (each folder on its own: Platform/Linux/ is not input).
set(_docs_input ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/Docs/Namespaces.dox)
# A page added later is taken at the next configure, which a change of Docs/ starts.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Docs)
foreach(page Docs/Conventions.md Docs/Maintaining.md)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${page})
    list(APPEND _docs_input ${PROJECT_SOURCE_DIR}/${page})
  endif()
endforeach()
set(_docs_depends ${_docs_input})
foreach(layer Rtl Platform System)
  list(APPEND _docs_input ${ORVO_INCLUDE_ROOT}/${ORVO_HEADER_PREFIX}${layer})
endforeach()
list(APPEND _docs_input ${ORVO_GENERATED_INCLUDE}/${ORVO_VERSION_HEADER})
list(JOIN _docs_input " " ORVO_DOCS_INPUT)
configure_file(cmake/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
list(APPEND _docs_depends ${PROJECT_BINARY_DIR}/Doxyfile ${PROJECT_SOURCE_DIR}/cmake/DoxygenBanner.awk
     ${PROJECT_SOURCE_DIR}/cmake/DoxygenMarkdown.sed)
foreach(header IN LISTS ORVO_PUBLIC_HEADERS)
  list(APPEND _docs_depends ${ORVO_INCLUDE_ROOT}/${header})
endforeach()
# The stamp is written only when doxygen succeeds, so a failed run is repeated next time.
set(_docs_stamp ${ORVO_DOCS_DIR}/docs.stamp)
add_custom_command(OUTPUT ${_docs_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVO_DOCS_DIR}
  COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/Doxyfile
  COMMAND ${CMAKE_COMMAND} -E touch ${_docs_stamp}
  DEPENDS ${_docs_depends} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "API reference in ${ORVO_DOCS_DIR}/html" VERBATIM)
add_custom_target(docs DEPENDS ${_docs_stamp})

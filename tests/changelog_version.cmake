# The package's version, on the first line of debian/changelog, is the
# project's (CMakeLists.txt), which --version prints: a release changes
# both. The package is native, so the two are equal, with no revision.
# Run as: cmake -DCHANGELOG=FILE -DVERSION=PROJECT_VERSION -P this file
file(STRINGS "${CHANGELOG}" first LIMIT_COUNT 1)
if(NOT first MATCHES "^songentry \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: its first line names no version of "
    "songentry: '${first}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} is at version ${CMAKE_MATCH_1}, the "
    "project at ${VERSION}: add a changelog entry (dch -v ${VERSION})")
endif()
message(STATUS "debian/changelog and the project are both at ${VERSION}")

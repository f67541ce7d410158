# The package's version, on the first line of debian/changelog, is the
# project's (CMakeLists.txt), which --version prints: a release changes
# both. The package is native, so the two are equal, with no revision. The
# README names the package file of that version.
# Run as: cmake -DCHANGELOG=FILE -DREADME=FILE -DVERSION=PROJECT_VERSION
#   -P this file
file(STRINGS "${CHANGELOG}" first LIMIT_COUNT 1)
if(NOT first MATCHES "^songentry \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: its first line names no version of "
    "songentry: '${first}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} is at version ${CMAKE_MATCH_1}, the "
    "project at ${VERSION}: add a changelog entry (dch -v ${VERSION})")
endif()
file(READ "${README}" readme)
string(FIND "${readme}" "songentry_${VERSION}_amd64.deb" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} does not name the package of version "
    "${VERSION}, songentry_${VERSION}_amd64.deb")
endif()
message(STATUS "debian/changelog, the README and the project agree: ${VERSION}")

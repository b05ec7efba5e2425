# Squirrel 3.1 with its standard library, built from the upstream tarball with our patch:
# an interrupt check on backward jumps and calls, a memory budget, nesting limits in the
# compiler and in regular expressions, and classes that scripts cannot change.
# scripts/install-deps.sh downloads and checks the tarball; here it is unpacked and patched
# into the build tree whenever the tarball or the patch changes.
set(SQUIRREL_TARBALL "/usr/local/src/squirrel3/squirrel3_3.1.orig.tar.gz"
  CACHE FILEPATH "Squirrel 3.1's upstream source tarball")
set(SQUIRREL_TARBALL_SHA256 51942b8638a97b673e34ecf3ca50304996fa99bbdbfa7fe93d9744e6769b2f95)
set(SQUIRREL_PATCH ${CMAKE_SOURCE_DIR}/third_party/squirrel/squirrel-3.1-limits.patch)
set(SQUIRREL_UNPACK_DIR ${CMAKE_BINARY_DIR}/third_party)
set(SQUIRREL_SOURCE_DIR ${SQUIRREL_UNPACK_DIR}/squirrel-3.1)

if(NOT EXISTS ${SQUIRREL_TARBALL})
  message(FATAL_ERROR "Squirrel's source tarball is missing: run scripts/install-deps.sh")
endif()
file(SHA256 ${SQUIRREL_TARBALL} squirrel_tarball_hash)
if(NOT squirrel_tarball_hash STREQUAL SQUIRREL_TARBALL_SHA256)
  message(FATAL_ERROR "${SQUIRREL_TARBALL} does not have the expected SHA-256")
endif()
file(SHA256 ${SQUIRREL_PATCH} squirrel_patch_hash)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SQUIRREL_PATCH})

set(squirrel_stamp ${SQUIRREL_UNPACK_DIR}/squirrel.stamp)
set(squirrel_wanted "${squirrel_tarball_hash} ${squirrel_patch_hash}")
set(squirrel_have "")
if(EXISTS ${squirrel_stamp})
  file(READ ${squirrel_stamp} squirrel_have)
endif()
if(NOT squirrel_have STREQUAL squirrel_wanted)
  find_program(PATCH_PROGRAM patch REQUIRED)
  file(REMOVE_RECURSE ${SQUIRREL_SOURCE_DIR})
  file(MAKE_DIRECTORY ${SQUIRREL_UNPACK_DIR})
  file(ARCHIVE_EXTRACT INPUT ${SQUIRREL_TARBALL} DESTINATION ${SQUIRREL_UNPACK_DIR})
  execute_process(COMMAND ${PATCH_PROGRAM} -p1 --quiet --forward -i ${SQUIRREL_PATCH}
    WORKING_DIRECTORY ${SQUIRREL_SOURCE_DIR} RESULT_VARIABLE squirrel_patch_result)
  if(NOT squirrel_patch_result EQUAL 0)
    message(FATAL_ERROR "Squirrel's patch does not apply")
  endif()
  file(WRITE ${squirrel_stamp} "${squirrel_wanted}")
endif()

set(squirrel_sources)
foreach(name sqapi sqbaselib sqclass sqcompiler sqdebug sqfuncstate sqlexer sqmem sqobject sqstate sqtable sqvm)
  list(APPEND squirrel_sources ${SQUIRREL_SOURCE_DIR}/squirrel/${name}.cpp)
endforeach()
foreach(name sqstdaux sqstdblob sqstdio sqstdmath sqstdrex sqstdstream sqstdstring sqstdsystem)
  list(APPEND squirrel_sources ${SQUIRREL_SOURCE_DIR}/sqstdlib/${name}.cpp)
endforeach()
add_library(squirrel3 STATIC ${squirrel_sources})
target_include_directories(squirrel3 SYSTEM PUBLIC ${SQUIRREL_SOURCE_DIR}/include)
# Upstream code: its warnings are not ours to fix. Script integers wrap around, as the
# language has it, instead of being undefined behaviour in C++.
target_compile_options(squirrel3 PRIVATE -w -fno-strict-aliasing -fwrapv)

# Packs SOURCE_DIR into a ustar archive at OUTPUT: regular files only, no directory headers,
# fixed owner, mode and time so that the archive is the same on every build.
file(GLOB_RECURSE members RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
list(SORT members)
list(FILTER members EXCLUDE REGEX "(^|/)\\.")
execute_process(
  COMMAND tar --format=ustar --no-recursion --owner=0 --group=0 --numeric-owner
          --mode=0777 --mtime=@0 -cf ${OUTPUT} -C ${SOURCE_DIR} ${members}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not pack the built-in archive")
endif()

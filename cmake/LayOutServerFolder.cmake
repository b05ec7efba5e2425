# Makes TARGET a ready server folder: default configuration (never overwriting an operator's
# own), and the resources and htdocs folders.
file(MAKE_DIRECTORY ${TARGET}/resources ${TARGET}/htdocs)
file(GLOB_RECURSE defaults RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(item ${defaults})
  if(NOT EXISTS ${TARGET}/${item})
    get_filename_component(dir ${TARGET}/${item} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${SOURCE}/${item} ${TARGET}/${item})
  endif()
endforeach()

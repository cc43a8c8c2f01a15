# The include fence: a library sees its own headers and those of the
# libraries it links, directly or through them, so that a layer cannot reach
# one above it by accident (every library has all of src/ on its include
# path, which alone would let any file include any header).
#
# Included by the top CMakeLists.txt, qv_add_include_fence_test() writes
# what each library may include, from the links its CMakeLists.txt names,
# and adds the check as a test. Run with -P, this file is the check: it reads
# every source and header of each library and fails, naming the file and the
# line, where one includes a header of a library outside its links.

# The qv_* libraries `target` links, directly or through the libraries it
# links, by folder name, into `out`.
function(qv_fence_links target out)
  set(found "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(links ${current} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(link ${links})
      if(TARGET ${link} AND link MATCHES "^qv_" AND NOT link IN_LIST found)
        list(APPEND found ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The folder of src/ a library is built from.
function(qv_fence_folder target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_filename_component(folder ${dir} NAME)
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

function(qv_add_include_fence_test)
  file(GLOB lists ${PROJECT_SOURCE_DIR}/src/*/CMakeLists.txt)
  set(map "")
  foreach(list_file ${lists})
    get_filename_component(dir ${list_file} DIRECTORY)
    get_filename_component(folder ${dir} NAME)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      if(NOT target MATCHES "^qv_")
        continue()
      endif()
      qv_fence_links(${target} links)
      set(seen "")
      foreach(link ${links})
        qv_fence_folder(${link} linked)
        list(APPEND seen ${linked})
      endforeach()
      list(JOIN seen " " seen)
      string(APPEND map "${folder}: ${seen}\n")
    endforeach()
  endforeach()
  set(map_file ${CMAKE_BINARY_DIR}/include_fence.txt)
  file(WRITE ${map_file} "${map}")
  add_test(NAME IncludeFence.NoLibraryIncludesALibraryItDoesNotLink
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DFENCE=${map_file}
                   -P ${PROJECT_SOURCE_DIR}/cmake/include_fence.cmake)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  file(STRINGS ${FENCE} rows)
  set(libraries "")
  foreach(row ${rows})
    string(REGEX MATCH "^([^:]+): ?(.*)$" matched "${row}")
    set(folder ${CMAKE_MATCH_1})
    string(REPLACE " " ";" allowed_${folder} "${CMAKE_MATCH_2}")
    list(APPEND libraries ${folder})
  endforeach()
  set(failures "")
  foreach(folder ${libraries})
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp
         ${SOURCE_DIR}/${folder}/*.inc)
    foreach(file ${files})
      file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
      foreach(line ${includes})
        string(REGEX MATCH "\"(([A-Za-z0-9_]+)/[^\"]*)\"" matched "${line}")
        set(header ${CMAKE_MATCH_1})
        set(target_folder ${CMAKE_MATCH_2})
        if(target_folder STREQUAL folder OR NOT target_folder IN_LIST libraries
           OR target_folder IN_LIST allowed_${folder})
          continue()
        endif()
        string(APPEND failures "  src/${file} includes \"${header}\", but ${folder} does not link ${target_folder}\n")
      endforeach()
    endforeach()
  endforeach()
  if(failures)
    message(FATAL_ERROR "Includes across the fence (link the library, or move the code below it):\n${failures}")
  endif()
  list(LENGTH libraries count)
  message(STATUS "${count} libraries include only what they link")
endif()

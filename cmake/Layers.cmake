# The include rule between the source folders, checked at configure time:
#   app -> ui -> grab -> tx -> rx, station -> platform
# Each folder (and every folder below it, such as platform/linux) may include
# headers only of the folders its rule allows; any other project include stops
# the configure step with the offending line, so the layering cannot erode
# unnoticed. Also runs as a script (cmake -DTAMBLIN_LAYER_ROOT=DIR -P
# cmake/Layers.cmake) over another tree, which is how its own test runs it.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
set(TAMBLIN_LAYER_FOLDERS app ui grab tx rx station platform)
set(TAMBLIN_LAYER_ALLOWS_app app ui grab tx rx station platform)
set(TAMBLIN_LAYER_ALLOWS_ui ui grab tx rx station platform)
set(TAMBLIN_LAYER_ALLOWS_grab grab tx rx station platform)
set(TAMBLIN_LAYER_ALLOWS_tx tx rx station platform)
set(TAMBLIN_LAYER_ALLOWS_rx rx platform)
set(TAMBLIN_LAYER_ALLOWS_station station platform)
set(TAMBLIN_LAYER_ALLOWS_platform platform)

# Stops with an error at the first include across the rule below `root`.
function(tamblin_check_layers root)
  foreach(folder ${TAMBLIN_LAYER_FOLDERS})
    file(GLOB_RECURSE files ${root}/${folder}/*.cpp ${root}/${folder}/*.h)
    foreach(f ${files})
      file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z]+)/.*" "\\1" used "${line}")
        if(used IN_LIST TAMBLIN_LAYER_FOLDERS AND NOT used IN_LIST TAMBLIN_LAYER_ALLOWS_${folder})
          file(RELATIVE_PATH rel ${root} ${f})
          message(FATAL_ERROR "${rel}: ${folder}/ may not include ${used}/ (${line})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  tamblin_check_layers(${TAMBLIN_LAYER_ROOT})
  return()
endif()

tamblin_check_layers(${CMAKE_SOURCE_DIR})
# tamblin_layer(<target> <folder>): a static library of <folder>/*.cpp.
function(tamblin_layer target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# tamblin_layer(<target> <folder> ALLOWED <folder>...)
# A static library of <folder>/*.cpp whose sources and headers may include only
# headers of the ALLOWED folders; any other project include stops the configure
# step with the offending line, so the layering cannot erode unnoticed.
set(TAMBLIN_LAYER_FOLDERS app platform rx station tx)

function(tamblin_layer target folder)
  cmake_parse_arguments(L "" "" "ALLOWED" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  foreach(f ${sources} ${headers})
    file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z]+)/.*" "\\1" used "${line}")
      if(used IN_LIST TAMBLIN_LAYER_FOLDERS AND NOT used IN_LIST L_ALLOWED)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
        message(FATAL_ERROR "${rel}: ${folder}/ may not include ${used}/ (${line})")
      endif()
    endforeach()
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

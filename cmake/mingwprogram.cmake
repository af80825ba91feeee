# Windows programs of the Linux build: cross-built with mingw-w64 from a few
# sources that need nothing but the Windows SDK (and zlib), for Wine to run.
find_program(TARN_MINGW_CXX x86_64-w64-mingw32-g++-posix)

# tarn_mingw_program(TARGET EXE SOURCES s... [RESOURCES] [LIBS l...])
# builds EXE (a path) under the custom target TARGET, a default target;
# RESOURCES links the plug-in's resource script in. The sources see the source
# tree's root and, through a folder of their own, nlohmann JSON's headers.
function(tarn_mingw_program target exe)
  cmake_parse_arguments(P "RESOURCES" "" "SOURCES;LIBS" ${ARGN})
  get_filename_component(dir ${exe} DIRECTORY)
  set(include ${dir}/include)
  file(MAKE_DIRECTORY ${include})
  if(EXISTS /usr/include/nlohmann AND NOT EXISTS ${include}/nlohmann)
    file(CREATE_LINK /usr/include/nlohmann ${include}/nlohmann SYMBOLIC)
  endif()
  set(flags -std=c++20 -O1 -Wall -Wextra -Wno-sign-compare -Wno-cast-function-type -I${CMAKE_SOURCE_DIR} -I${include})
  if(TARN_WERROR)
    list(APPEND flags -Werror)
  endif()
  set(objects)
  foreach(source ${P_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    set(object ${dir}/${name}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${TARN_MINGW_CXX} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source} DEPFILE ${object}.d VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  if(P_RESOURCES)
    set(rc ${CMAKE_SOURCE_DIR}/plugin/resources/tarnlink.rc)
    set(rc_object ${dir}/tarnlink-res.o)
    file(GLOB rc_images CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugin/resources/*.bmp)
    add_custom_command(OUTPUT ${rc_object}
      COMMAND ${TARN_WINDRES} -I ${CMAKE_SOURCE_DIR}/plugin/resources -O coff -o ${rc_object} ${rc}
      DEPENDS ${rc} ${rc_images}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/plugin/resources VERBATIM)
    list(APPEND objects ${rc_object})
  endif()
  add_custom_command(OUTPUT ${exe}
    COMMAND ${TARN_MINGW_CXX} -static -o ${exe} ${objects} ${P_LIBS}
    DEPENDS ${objects} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${exe})
endfunction()

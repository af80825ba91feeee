# Resource scripts: windres compiles a .rc to a .res on every platform. Here
# the .res bytes are embedded in the modules that carry them (platform/ reads
# them the way Windows reads a module's resources).
find_program(TARN_WINDRES x86_64-w64-mingw32-windres REQUIRED)

# tarn_resource_script(RC SYMBOL): OUTPUT_VARIABLE <SYMBOL>_RES names the .res,
# <SYMBOL>_SOURCE the C++ source that defines
# const unsigned char* SYMBOL(std::size_t* size), the bytes.
function(tarn_resource_script rc symbol)
  get_filename_component(dir ${rc} DIRECTORY)
  get_filename_component(name ${rc} NAME_WE)
  set(res ${CMAKE_BINARY_DIR}/generated/${name}.res)
  set(source ${CMAKE_BINARY_DIR}/generated/${symbol}.cpp)
  file(GLOB images CONFIGURE_DEPENDS ${dir}/*.bmp)
  add_custom_command(OUTPUT ${res}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${TARN_WINDRES} -I ${dir} -O res -o ${res} ${rc}
    DEPENDS ${rc} ${images}
    WORKING_DIRECTORY ${dir}
    VERBATIM)
  add_custom_command(OUTPUT ${source}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/embed_text.py ${res} ${source} ${symbol} accessor
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/embed_text.py ${res}
    VERBATIM)
  set(${symbol}_RES ${res} PARENT_SCOPE)
  set(${symbol}_SOURCE ${source} PARENT_SCOPE)
endfunction()

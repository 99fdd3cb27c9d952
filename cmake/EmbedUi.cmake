# Compresses every file under ui/ (gzip) into one blob linked into the program,
# with an index by path. The generator is a small host tool of our own.
add_executable(quorin_embed_tool ${CMAKE_SOURCE_DIR}/cmake/embed_ui.cpp)
target_link_libraries(quorin_embed_tool PRIVATE ZLIB::ZLIB)

# Optional: FONTS <folder> adds the fetched page fonts (scripts/setup) as ui/fonts/.
function(quorin_embed_ui target dir)
  cmake_parse_arguments(EMBED "" "FONTS" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${dir}/*)
  list(SORT files)
  set(lines_list ${files})
  if(EMBED_FONTS)
    file(GLOB fonts CONFIGURE_DEPENDS ${EMBED_FONTS}/*.ttf ${EMBED_FONTS}/*-OFL.txt)
    if(NOT fonts)
      message(WARNING "Page fonts missing in ${EMBED_FONTS}: run scripts/setup (pages fall back to system fonts)")
    endif()
    foreach(f ${fonts})
      get_filename_component(n ${f} NAME)
      list(APPEND lines_list "fonts/${n}\t${f}")  # path in ui/, tab, file
      list(APPEND files ${f})
    endforeach()
  endif()
  set(out ${CMAKE_BINARY_DIR}/ui_embed)
  set(list_file ${out}/files.txt)
  string(REPLACE ";" "\n" lines "${lines_list}")
  file(MAKE_DIRECTORY ${out})
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${lines}\n")
  add_custom_command(
    OUTPUT ${out}/ui_index.cpp ${out}/ui_blob.S ${out}/ui_blob.bin
    COMMAND quorin_embed_tool ${dir} ${list_file} ${out}
    DEPENDS quorin_embed_tool ${files} ${list_file}
    COMMENT "Embedding ui/"
    VERBATIM)
  add_library(${target} STATIC ${out}/ui_index.cpp ${out}/ui_blob.S)
  set_source_files_properties(${out}/ui_blob.S PROPERTIES OBJECT_DEPENDS ${out}/ui_blob.bin)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

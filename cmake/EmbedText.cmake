# Built-in text tables (name lists, role words…) live as plain files beside their module and
# are compiled in: quorin_embed_text(<target> <function> <file>) adds a generated .cpp that
# defines `std::string_view quorin::<function>()` over the file's bytes.
function(quorin_embed_text target function file)
  set(out ${CMAKE_BINARY_DIR}/embedded_text/${function}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DFUNCTION=${function}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# qb_embed_files(<output.cpp> <namespace> <symbol>=<file> ...)
# Generates a source file that holds each file as a byte array, so data and page
# scripts live in their own files yet ship inside the executable. Each symbol
# becomes `extern const std::span<const std::uint8_t> <namespace>::<symbol>`.
function(qb_embed_files out ns)
  set(pairs ${ARGN})
  set(files)
  foreach(pair IN LISTS pairs)
    string(REGEX REPLACE "^[^=]+=" "" f "${pair}")
    list(APPEND files "${f}")
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNS=${ns} "-DPAIRS=${pairs}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    COMMENT "Embedding ${ns} data"
    VERBATIM)
endfunction()

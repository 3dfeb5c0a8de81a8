# Redraws every icon into WORK_DIR and compares it byte for byte with the copy
# committed under SOURCE_DIR. Fails with the list of stale files.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${ICONGEN} ${WORK_DIR}/public ${WORK_DIR}/resources RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "icon generator failed: ${rc}")
endif()

set(pairs
  public/icons/icon-192.png=public/icons/icon-192.png
  public/icons/icon-512.png=public/icons/icon-512.png
  public/icons/maskable-512.png=public/icons/maskable-512.png
  public/icons/apple-touch-icon.png=public/icons/apple-touch-icon.png
  public/favicon.ico=public/favicon.ico
  resources/window-icon-32.rgba=app/resources/window-icon-32.rgba
  resources/quillbrook.ico=app/resources/quillbrook.ico)
foreach(size 16 24 32 48 64 256)
  list(APPEND pairs resources/icon-${size}.png=app/resources/icon-${size}.png)
endforeach()

set(stale)
foreach(pair IN LISTS pairs)
  string(REGEX MATCH "^[^=]+" fresh "${pair}")
  string(REGEX REPLACE "^[^=]+=" "" committed "${pair}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                          ${WORK_DIR}/${fresh} ${SOURCE_DIR}/${committed}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    list(APPEND stale ${committed})
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(stale)
  list(JOIN stale "\n  " text)
  message(FATAL_ERROR "stale icons (build the qb_icons target and commit them):\n  ${text}")
endif()

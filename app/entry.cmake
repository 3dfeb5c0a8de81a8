# The start-up sequence and the program's entry points. Included by this folder's
# CMakeLists before shell/ and bridge/ are added, so their targets are linked by
# name only.
add_library(qb_startup STATIC ${CMAKE_CURRENT_LIST_DIR}/startup.cpp ${CMAKE_CURRENT_LIST_DIR}/record_to_desc.cpp)
target_link_libraries(qb_startup PUBLIC qb_app qb_shell qb_bridge qb_assets)
qb_warnings(qb_startup)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_library(qb_platform_linux STATIC ${CMAKE_CURRENT_LIST_DIR}/platform_linux.cpp)
  target_link_libraries(qb_platform_linux PUBLIC qb_startup)
  qb_warnings(qb_platform_linux)

  add_executable(quillbrook ${CMAKE_CURRENT_LIST_DIR}/main_linux.cpp)
  target_link_libraries(quillbrook PRIVATE qb_platform_linux qb_shell_chromium)
  qb_warnings(quillbrook)
endif()

if(WIN32)
  add_library(qb_platform_windows STATIC ${CMAKE_CURRENT_LIST_DIR}/platform_windows.cpp)
  target_link_libraries(qb_platform_windows PUBLIC qb_startup qb_shell_win32)
  qb_warnings(qb_platform_windows)

  set(QB_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/resources)
  configure_file(${QB_RESOURCES}/quillbrook.rc.in ${CMAKE_CURRENT_BINARY_DIR}/generated/quillbrook.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/generated/quillbrook.rc PROPERTIES
    OBJECT_DEPENDS "${QB_RESOURCES}/quillbrook.ico;${QB_RESOURCES}/quillbrook.manifest")

  # A GUI-subsystem program entered at wWinMain.
  add_executable(quillbrook WIN32 ${CMAKE_CURRENT_LIST_DIR}/main_windows.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/fatal_windows.cpp
                                  ${CMAKE_CURRENT_BINARY_DIR}/generated/quillbrook.rc)
  set_target_properties(quillbrook PROPERTIES OUTPUT_NAME Quillbrook)
  target_compile_options(quillbrook PRIVATE -municode)
  target_link_options(quillbrook PRIVATE -municode -s)
  target_link_libraries(quillbrook PRIVATE qb_platform_windows)
  qb_warnings(quillbrook)
endif()

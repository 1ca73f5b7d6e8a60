# The Windows door (cross-built with cmake/mingw-w64.cmake). The drop-file readers, the
# configuration, the screen, the painter, the session and the game are the code the
# Linux door runs; what waits on a line, a console or a process is in
# src/door/platform/win32 in place of the POSIX sources listed here.
set(TREVALLO_POSIX_ONLY_SOURCES
  src/door/clock.cpp
  src/door/signals.cpp
  src/door/stderr_note.cpp
  src/door/log_signal_safe.cpp
  src/door/terminal_restore.cpp
  src/door/transport/line_io.cpp
  src/door/transport/transport_console.cpp
  src/door/transport/transport_serial.cpp
  src/door/transport/transport_stdio.cpp
  src/door/transport/transport_telnet.cpp
  src/door/data_dir.cpp
  src/door/console/console_client.cpp
  src/door/console/console_endpoint.cpp
  src/door/console/console_place.cpp)
foreach(posix_source ${TREVALLO_POSIX_ONLY_SOURCES})
  list(REMOVE_ITEM DOOR_SOURCES ${PROJECT_SOURCE_DIR}/${posix_source})
endforeach()
file(GLOB WIN32_SOURCES CONFIGURE_DEPENDS src/door/platform/win32/*.cpp)
list(APPEND DOOR_SOURCES ${WIN32_SOURCES})

# Every source file of the Windows build sees the Win32 forms of the few POSIX calls the
# shared code makes.
set(TREVALLO_POSIX_COMPAT ${PROJECT_SOURCE_DIR}/src/door/platform/win32/posix_compat.h)
add_compile_options("SHELL:-include ${TREVALLO_POSIX_COMPAT}")
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 __USE_MINGW_ANSI_STDIO=1)
add_link_options(-static)

function(trevallo_windows_door target)
  target_include_directories(${target} PUBLIC src/door/platform/win32
    src/door/platform/win32/include)
  target_link_libraries(${target} PUBLIC ws2_32)
endfunction()

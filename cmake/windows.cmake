# The Windows door (cross-built with cmake/mingw-w64.cmake). The drop-file readers, the
# configuration, the screen, the painter, the session and the game are the code the
# Linux door runs; what waits on a line, a console or a process is in
# src/door/platform/win32, side by side with the POSIX forms in src/door/platform/posix.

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

# The Windows door (cross-built with cmake/mingw-w64.cmake). The drop-file readers, the
# configuration, the screen, the painter, the session and the game are the code the
# Linux door runs; what waits on a line, a console or a process is in
# src/door/platform/win32, side by side with the POSIX forms in src/door/platform/posix.

# The shared code reaches files, locks and the process only through the interfaces in
# src/door/platform (platform_files.h, platform_process.h); nothing is included ahead of
# it. src/door/platform/win32/include stands in for the header of the system log, which
# Windows lacks (its lines go to the debugger's output).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 __USE_MINGW_ANSI_STDIO=1)
add_link_options(-static)

function(trevallo_windows_door target)
  target_include_directories(${target} PUBLIC src/door/platform/win32
    src/door/platform/win32/include)
  # advapi32: the sysop's console pipe's security (its owner, whose process serves it).
  target_link_libraries(${target} PUBLIC ws2_32 advapi32)
endfunction()

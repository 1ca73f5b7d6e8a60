// The Win32 headers, in the order WinSock needs, for the Windows door's own sources
// only: the shared sources never see their macros.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#undef stat
#undef fstat
#undef rename

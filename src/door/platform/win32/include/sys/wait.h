// waitpid for the shared source's POSIX shell path, which the Windows door never takes:
// declared in posix_compat.h.
#pragma once

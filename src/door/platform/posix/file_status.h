// A file's status on POSIX systems: the system's own struct stat, with its S_IS* tests.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

using Kit_file_info = struct stat;

// The one way out after an internal failure, and the opening of data files shared
// by every node.
#pragma once

#include <cstdio>

[[noreturn]] void abort_program(const char* error_string);
FILE* open_file_for_read(const char* filename);
FILE* open_file_for_read_write(const char* filename);
// Closes a stream from the two above and releases the lock it was opened under.
void close_data_file(FILE* stream);

// Directories as descriptors on Windows: the C runtime opens no directory, so a
// directory's descriptor stands for its full path, kept here.
#pragma once

// The descriptor of the directory at full_path (made once per path, never closed); -1
// when the table is full.
int kit_dir_descriptor(const char* full_path);

// Device numbers: Windows files have none the door can name.
#pragma once

#define major(device) ((void)(device), 0u)
#define minor(device) ((void)(device), 0u)

#pragma once
// The NetCDF C library as Debian builds it is not safe on several threads at once: its table
// of open files and the state behind each are shared without a lock (two files defined at
// once on two threads crashed a server in nc_def_dim). So a file is worked on under one lock
// of the process, taken when it is opened or created and given back when it is closed: files
// are read and written one at a time, whole. The lock is recursive, so that one thread may
// hold a file to read and another to write.

#include <mutex>

namespace eqmap {

std::recursive_mutex& nc_library_lock();

}  // namespace eqmap

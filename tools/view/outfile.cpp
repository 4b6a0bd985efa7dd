/*
 * The temporary name carries the process id, so two processes writing the same path do not share
 * it; the destructor removes that file unless commit() renamed it.
 */
#include "tools/view/outfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/stop.h"

namespace eqmap::view {

OutFile::OutFile(std::string path)
    : path_(std::move(path)), temp_(path_ + ".part" + std::to_string(::getpid())) {}

OutFile::~OutFile() {
  if (!done_) std::remove(temp_.c_str());
}

void OutFile::commit() {
  if (std::rename(temp_.c_str(), path_.c_str()) != 0)
    output_error(path_ + ": cannot write the file: " + std::strerror(errno));
  done_ = true;
}

}  // namespace eqmap::view

#pragma once
// For tests that write NetCDF files with the C library: a call that must succeed, as a test
// assertion that shows the call and the library's reason.

#include <gtest/gtest.h>
#include <netcdf.h>

#define NC_OK(call)                                                \
  do {                                                             \
    const int rc_ = (call);                                        \
    ASSERT_EQ(rc_, NC_NOERR) << #call << ": " << nc_strerror(rc_); \
  } while (0)

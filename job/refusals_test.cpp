// The refusals of testing/refusals.txt as eqmap gives them (its standard error and status, to
// the byte) and as the library gives them to every front end, from the settings text and from
// the request's named fields: the same field and the same words. A refusal the settings alone
// decide comes with the request, before any input is read.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "eqmap/error.h"
#include "eqmap/inputs.h"
#include "eqmap/make.h"
#include "eqmap/request.h"
#include "eqmap/vocabulary.h"
#include "landmask/landmask.h"
#include "sampledata/sampledata.h"
#include "testing/refusals.h"
#include "testing/testkit.h"

namespace eqmap {
namespace {

using testkit::RefusalCase;
using testkit::TempDir;

// The data of the table: eqmap-mkdata --small.
const TempDir& data() {
  static const TempDir d;
  static const bool written = [] {
    SampleOptions o;
    o.small = true;
    write_sample_data(d.path(), o, LandMask::load(default_mask_path()));
    return true;
  }();
  (void)written;
  return d;
}

// The Error f throws (a failure of the test when it throws none).
Error refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no refusal";
  return Error(kNormal, "");
}

void expect_about(const Error& e, const RefusalCase& c) {
  EXPECT_EQ(e.field, c.field);
  EXPECT_EQ(e.words, c.words);
}

TEST(Refusals, EqmapAndEveryFrontEndGiveTheSameFieldAndWords) {
  const Inputs in = Inputs::open(data().file("TS_DATA"), data().file("SST_DATA"));
  // Inputs a run could not read: a request refused by its settings alone never gets to them.
  const Inputs unread = Inputs::from_bytes("not a series file", std::string("nor this"));
  for (const RefusalCase& c : testkit::refusal_cases()) {
    SCOPED_TRACE(c.name);
    // eqmap, its message and status as they were.
    const testkit::JobResult run = testkit::run_in(data().path(), c.settings, 1);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.stderr_text);

    // The settings text through the library, as eqmap reads it: the same Error, with its field
    // and words.
    const Error text = refusal([&] { make_maps(in, Request::parse(c.settings)); });
    EXPECT_EQ(text.status, c.status);
    expect_about(text, c);

    // The named fields: refused with the request when the settings decide it, else by the run.
    if (c.before_input) {
      expect_about(refusal([&] { make_maps(unread, Request::from(spec_of(c.fields))); }), c);
      expect_about(refusal([&] { Request::parse(c.settings).check(); }), c);
    } else {
      const Request request = Request::from(spec_of(c.fields));
      Request::parse(c.settings).check();
      expect_about(refusal([&] { make_maps(in, request); }), c);
      EXPECT_EQ(refusal([&] { make_maps(unread, request); }).field, "");  // the data's fault
    }
  }
}

}  // namespace
}  // namespace eqmap

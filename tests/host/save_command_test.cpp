// The choices of a save: those that make no sense together are refused, and the review callback
// gives the choices to the first review of each drive only, gathering the refused kinds of all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/save_command.h"

using ::testing::HasSubstr;

namespace {

TEST(SaveCommandTest, ChoicesThatMakeNoSenseTogetherAreRefused) {
  struct Case {
    const char* name;
    host::SaveHow how;
    bool withDiagram;
    const char* error;  // null: accepted
  };
  auto how = [](bool review, bool cancel, bool abandon, bool merge, bool twoWay, bool deferred) {
    host::SaveHow h;
    h.review = review;
    if (cancel) h.choices.toggle = {1};
    h.choices.abandon = abandon;
    if (merge) h.merge = 7;
    h.twoWay = twoWay;
    h.deferred = deferred;
    return h;
  };
  const Case cases[] = {
      {"plain", how(false, false, false, false, false, true), true, nullptr},
      {"reviewed choices", how(true, true, true, false, false, true), true, nullptr},
      {"a library alone", how(true, true, false, false, false, true), false, nullptr},
      {"--cancel alone", how(false, true, false, false, false, true), true, "need --review"},
      {"--no alone", how(false, false, true, false, false, true), true, "need --review"},
      {"both merges", how(false, false, false, true, true, true), true, "exclude each other"},
      {"a library's merge", how(false, false, false, true, false, true), false, "need a DIAGRAM"},
      {"a library's --no-deferred", how(false, false, false, false, false, false), false, "need a DIAGRAM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(host::CheckSaveHow(c.how, c.withDiagram, error), c.error == nullptr);
    if (c.error != nullptr) {
      EXPECT_THAT(error, HasSubstr(c.error));
    }
  }
  host::SaveHow zero;
  zero.merge = 0;
  std::string error;
  EXPECT_FALSE(host::CheckSaveHow(zero, true, error));
}

// Toggling a row that the review does not have cancels; only the first review of a drive gets
// the choices, so a merge's replay review is only shown.
TEST(SaveCommandTest, OnlyTheFirstReviewOfADriveTakesTheChoices) {
  std::ostringstream out;
  host::SaveReviews reviews(out, {}, true);
  host::ReviewChoices toggle;
  toggle.toggle = {1};
  reviews.NextDrive(toggle);
  auto review = [&](uint16_t refused) {
    return host::SaveReviews::Callback(0, nullptr, nullptr, nullptr, nullptr, nullptr, "title", 0, refused, 0, nullptr);
  };
  EXPECT_EQ(review(0), 1);
  EXPECT_THAT(out.str(), HasSubstr("There is no row 1"));
  EXPECT_EQ(review(2), 0);
  reviews.NextDrive(toggle);
  EXPECT_EQ(review(0), 1);
  EXPECT_EQ(reviews.Refused(), 2);

  // Unshown reviews print nothing and go on, and still tell the refused kinds.
  std::ostringstream quiet;
  host::SaveReviews unshown(quiet, toggle, false);
  EXPECT_EQ(review(1), 0);
  EXPECT_EQ(review(4), 0);
  EXPECT_EQ(quiet.str(), "");
  EXPECT_EQ(unshown.Refused(), 5);
}

// Without a save's reviews nobody can review, and the save is abandoned.
TEST(SaveCommandTest, ACallbackWithoutReviewsAbandons) {
  EXPECT_EQ(host::SaveReviews::Callback(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), 1);
}

}  // namespace

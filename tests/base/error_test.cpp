/*
 * Checks that base::Error matches by identity and not by text, and that a match is found through
 * wrapping, joining and typed details. The tests share the sentinel ErrSample: they wrap, join or
 * return it and then look for it again with Is, As or the message. The last test carries the same
 * errors through Result and Status.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

#include "base/format.hpp"

namespace {

const base::Error ErrSample = base::Error::New("sample failure");

// As<CodeDetail>() looks this up by its type, through wrappers too, and gives null for an error
// that carries none.
struct CodeDetail : base::ErrorDetail {
  explicit CodeDetail(int c) : code(c) {}
  int code;
};

TEST(Error, EmptyMeansNoError) {
  base::Error none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.Ok());
  EXPECT_EQ(none.Message(), "");
  EXPECT_FALSE(none.Is(ErrSample));
}

TEST(Error, IdentitySurvivesWrapping) {
  base::Error once = base::Errorf("read parameter count: %w", ErrSample);
  base::Error twice = base::Errorf("set component state: %w", once);
  EXPECT_EQ(twice.Message(), "set component state: read parameter count: sample failure");
  EXPECT_TRUE(twice.Is(ErrSample));
  EXPECT_TRUE(twice.Is(once));
  // Matching runs from a wrapper down to its cause, not back up.
  EXPECT_FALSE(once.Is(twice));
  // Same text, other identity.
  EXPECT_FALSE(twice.Is(base::Error::New("sample failure")));
  EXPECT_EQ(twice.Unwrap(), once);
}

TEST(Error, PercentVDoesNotWrap) {
  // %v copies only the text, so the message reads the same as with %w but the cause can no longer
  // be matched.
  base::Error e = base::Errorf("context: %v", ErrSample);
  EXPECT_EQ(e.Message(), "context: sample failure");
  EXPECT_FALSE(e.Is(ErrSample));
}

TEST(Error, JoinKeepsEveryPartMatchable) {
  base::Error other = base::Error::New("other");
  // The empty error in the middle adds no text and no blank line: two parts, one newline.
  base::Error joined = base::Error::Join({base::Errorf("a: %w", ErrSample), {}, other});
  EXPECT_EQ(joined.Message(), "a: sample failure\nother");
  EXPECT_TRUE(joined.Is(ErrSample));
  EXPECT_TRUE(joined.Is(other));
  EXPECT_FALSE(base::Error::Join({}));
  EXPECT_FALSE(base::Error::Join({base::Error{}}));
}

TEST(Error, DetailFoundThroughChain) {
  base::Error coded = base::Error::WithDetail("stream failure", std::make_shared<CodeDetail>(-6));
  base::Error wrapped = base::Errorf("load: %w", coded);
  ASSERT_NE(wrapped.As<CodeDetail>(), nullptr);
  EXPECT_EQ(wrapped.As<CodeDetail>()->code, -6);
  EXPECT_EQ(ErrSample.As<CodeDetail>(), nullptr);
}

TEST(Error, ResultCarriesValueOrError) {
  auto half = [](int v) -> base::Result<int> {
    if (v % 2 != 0) return base::Fail(base::Errorf("half of %d: %w", v, ErrSample));
    return v / 2;
  };
  EXPECT_EQ(half(8).value(), 4);
  ASSERT_FALSE(half(3).has_value());
  EXPECT_EQ(half(3).error().Message(), "half of 3: sample failure");
  // The double negative says that an empty error becomes a status with a value, that is, success.
  EXPECT_FALSE(base::ToStatus({}).has_value() == false);
  EXPECT_FALSE(base::ToStatus(ErrSample).has_value());
}

}  // namespace

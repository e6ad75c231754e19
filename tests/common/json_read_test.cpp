// The JSON reader every JSON-reading part of the program goes through: its bound on nesting,
// counted as the parser counts, and what a value at the bound costs on a worker's stack.
#include "common/json_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/small_stack.h"

namespace quorvane {
namespace {

using test::kSmallStack;
using test::kWorkerStack;
using test::RunOnStack;

// depth arrays one in the other, around a number when there is one: "[[1]]".
std::string NestedArrays(size_t depth, const std::string& inside = "") {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

// depth levels, arrays and objects in turn: [{"a":[{"a":1}]}].
std::string NestedMixed(size_t depth) {
  std::string open, close;
  for (size_t level = 0; level < depth; ++level) {
    open += level % 2 == 0 ? "[" : "{\"a\":";
    close.insert(0, level % 2 == 0 ? "]" : "}");
  }
  return open + "1" + close;
}

TEST(JsonReadTest, NestingIsCountedOutsideStrings) {
  const struct {
    const char* text;
    size_t limit;
    bool within;
  } cases[] = {
      {"", 0, true},
      {"1", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {"[[]]", 1, false},
      {"[[],[],{}]", 2, true},
      {R"({"a":[{"b":1}]})", 3, true},
      {R"({"a":[{"b":1}]})", 2, false},
      {R"("[[[[{{{{")", 0, true},        // inside a string
      {R"(["\"[[[", 1])", 1, true},      // an escaped quote does not end the string
      {R"(["\\",[[1]]])", 2, false},     // an escaped backslash does
      {R"(["\\\"[[",1])", 1, true},      // three backslashes: the quote is escaped
      {R"(["]]]]",[[[1]]]])", 4, true},  // brackets in a string close nothing
      {R"(["]]]]",[[[1]]]])", 3, false},
      {"]]]][[", 1, false},  // stray closers do not make room
      {R"("[[[ never closed)", 0, true},
      {"[1,2][3,4]", 1, true},  // depth is per bracket, not per text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonNestsWithin(c.text, c.limit), c.within) << c.text << " within " << c.limit;
  }
}

// The deepest text read is the bound, and the parser's own count of levels there is the bound
// too: the prescan counts as the parser does.
TEST(JsonReadTest, TheDeepestTextReadIsTheBound) {
  for (const std::string& text :
       {NestedArrays(kMaxJsonNesting, "1"), NestedMixed(kMaxJsonNesting)}) {
    int deepest = -1;
    const nlohmann::json value =
        ReadJson(text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
          if (event == nlohmann::json::parse_event_t::array_start ||
              event == nlohmann::json::parse_event_t::object_start) {
            deepest = std::max(deepest, depth);
          }
          return true;
        });
    ASSERT_FALSE(value.is_discarded()) << text.substr(0, 20);
    EXPECT_EQ(value.dump(), text);
    // The callback's depth counts the containers around the one that opens: 0 for the outermost.
    EXPECT_EQ(deepest + 1, static_cast<int>(kMaxJsonNesting));
  }
  for (const std::string& text :
       {NestedArrays(kMaxJsonNesting + 1, "1"), NestedMixed(kMaxJsonNesting + 1),
        "{\"a\":1,\"b\":" + NestedArrays(kMaxJsonNesting) + "}"}) {
    EXPECT_TRUE(ReadJson(text).is_discarded()) << text.substr(0, 20);
  }
  EXPECT_TRUE(ReadJson("[1,").is_discarded());
  EXPECT_TRUE(ReadJson("").is_discarded());
  EXPECT_EQ(ReadJson(R"({"a":"[[[["})"), nlohmann::json({{"a", "[[[["}}));
}

// A value at the bound is copied, compared and printed (each a recursion per level in the
// library) on a download worker's stack.
TEST(JsonReadTest, AValueAtTheBoundIsCopiedAndPrintedOnAWorkersStack) {
  const std::string at_bound = NestedMixed(kMaxJsonNesting);
  bool copied_equal = false;
  std::string printed;
  RunOnStack(kWorkerStack, [&] {
    const nlohmann::json value = ReadJson(at_bound);
    const nlohmann::json copy = value;
    copied_equal = copy == value;
    printed = copy.dump();
  });
  EXPECT_TRUE(copied_equal);
  EXPECT_EQ(printed, at_bound);
}

// 140,000 levels, far past the bound (a copy of their value overflows any thread's stack), are
// refused before any parsing, with and without a callback, on a 512 KiB stack in every build.
TEST(JsonReadTest, DeeperTextIsRefusedOnASmallStack) {
  const std::string deep = NestedArrays(140000, "1");
  bool refused = false;
  bool refused_with_callback = false;
  RunOnStack(kSmallStack, [&] {
    refused = ReadJson(deep).is_discarded();
    refused_with_callback = ReadJson(deep, [](int, nlohmann::json::parse_event_t, nlohmann::json&) {
                              return true;
                            }).is_discarded();
  });
  EXPECT_TRUE(refused);
  EXPECT_TRUE(refused_with_callback);
}

TEST(JsonReadTest, MemberOfAnObjectOrNull) {
  const nlohmann::json object = {{"a", 1}, {"b", {{"c", "d"}}}};
  EXPECT_EQ(JsonMember(object, "a"), 1);
  EXPECT_EQ(JsonMember(JsonMember(object, "b"), "c"), "d");
  EXPECT_TRUE(JsonMember(object, "x").is_null());
  EXPECT_TRUE(JsonMember(JsonMember(object, "x"), "c").is_null());
  EXPECT_TRUE(JsonMember(nlohmann::json::array({1}), "a").is_null());
  EXPECT_TRUE(JsonMember(nlohmann::json("a"), "a").is_null());
}

}  // namespace
}  // namespace quorvane

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "rpc_frame/frame_splitter.hpp"

namespace zolk::rpc_frame {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

std::string id_text(std::optional<std::uint64_t> id) { return id ? std::to_string(*id) : "-"; }

std::string describe(FrameOutcome const& outcome)
{
    return std::visit(Overloaded{
                          [](FrameMessage const& m) { return "message " + compact_json(m.message); },
                          [](FrameTooLarge const& t) { return "too_large " + id_text(t.request_id); },
                          [](FrameInvalid const& i) { return "invalid " + id_text(i.request_id); },
                          [](FrameEndOfStream const&) { return std::string("end"); },
                          [](FrameReadError const&) { return std::string("read_error"); },
                      },
                      outcome);
}

// Feeds the pieces in order, as a reader would from its buffer, then ends the stream.
struct Run {
    std::vector<std::string> outcomes;
    std::size_t most_held = 0;
};

Run run(std::vector<std::string_view> const& pieces)
{
    FrameSplitter splitter;
    Run result;
    for (auto piece : pieces) {
        while (!piece.empty()) {
            auto step = splitter.feed(piece);
            EXPECT_GT(step.consumed, 0u);
            piece.remove_prefix(step.consumed);
            result.most_held = std::max(result.most_held, splitter.held_bytes());
            if (step.outcome)
                result.outcomes.push_back(describe(*step.outcome));
        }
    }
    result.outcomes.push_back(describe(splitter.finish()));
    return result;
}

std::vector<std::string_view> chunks(std::string_view input, std::size_t size)
{
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < input.size(); at += size)
        pieces.push_back(input.substr(at, size));
    return pieces;
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct Case {
    char const* name;
    std::string input;
    std::vector<std::string> expected;
};

std::vector<Case> const& cases()
{
    static std::vector<Case> const table{
        {"answer", "{\"id\":1,\"result\":{\"ok\":true}}\n", {"message {\"id\":1,\"result\":{\"ok\":true}}", "end"}},
        {"carriage return before the line feed", "{\"id\":1,\"result\":null}\r\n",
         {"message {\"id\":1,\"result\":null}", "end"}},
        {"white space around the value", " \t{\"a\":1} \r\n", {"message {\"a\":1}", "end"}},
        {"any JSON value is a message", "[1,2]\n\"x\"\n3\n",
         {"message [1,2]", "message \"x\"", "message 3", "end"}},
        {"empty line", "\n", {"invalid -", "end"}},
        {"line of spaces", "   \n", {"invalid -", "end"}},
        {"two values on one line", "{} {}\n", {"invalid -", "end"}},
        {"not JSON", "hello\n{\"id\":2}\n", {"invalid -", "message {\"id\":2}", "end"}},
        {"not JSON after an id", "{\"id\":12,oops\n", {"invalid 12", "end"}},
        {"invalid UTF-8", "{\"id\":5,\"text\":\"\xff\"}\n", {"invalid 5", "end"}},
        {"byte order mark", "\xEF\xBB\xBF{}\n", {"invalid -", "end"}},
        {"127 levels", nested_arrays(127) + "\n", {"message " + nested_arrays(127), "end"}},
        {"128 levels", "{\"id\":9,\"x\":" + nested_arrays(127) + "}\n", {"invalid 9", "end"}},
        {"stream cut short", "{\"id\":1}\n{\"id\":3,\"res", {"message {\"id\":1}", "invalid 3"}},
        {"stream cut after a carriage return", "\r", {"invalid -"}},
        {"nothing at all", "", {"end"}},
    };
    return table;
}

TEST(FrameSplitter, GivesTheSameOutcomesHoweverTheBytesArrive)
{
    for (auto const& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run({c.input}).outcomes, c.expected);
        EXPECT_EQ(run(chunks(c.input, 1)).outcomes, c.expected);
        for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
            std::string_view const input = c.input;
            EXPECT_EQ(run({input.substr(0, cut), input.substr(cut)}).outcomes, c.expected) << "cut at " << cut;
        }
    }
}

TEST(FrameSplitter, LeavesTheBytesAfterALineFeedForTheNextCall)
{
    FrameSplitter splitter;
    auto const step = splitter.feed("{}\n{\"id\":2}\n");
    EXPECT_EQ(step.consumed, 3u);
    ASSERT_TRUE(step.outcome);
    EXPECT_EQ(describe(*step.outcome), "message {}");
}

// A frame of exactly `size` bytes: an object whose `id` is 7 and whose other member fills the rest.
std::string frame_of_size(std::size_t size)
{
    std::string const head = "{\"id\":7,\"result\":\"";
    std::string frame = head;
    frame.append(size - head.size() - 2, 'a');
    frame += "\"}";
    return frame;
}

TEST(FrameSplitter, ReportsAnOverlongLineOnceWithItsIdAndHoldsNoMoreThanTheLimit)
{
    std::string const input = frame_of_size(70'000'000) + "\n{\"id\":8,\"result\":1}\n";
    auto const result = run(chunks(input, 64 * 1024));
    EXPECT_EQ(result.outcomes,
              (std::vector<std::string>{"too_large 7", "message {\"id\":8,\"result\":1}", "end"}));
    EXPECT_LE(result.most_held, kMaxFrameBytes);
}

TEST(FrameSplitter, AcceptsAFrameOfExactlyTheLimitAndRefusesOneByteMore)
{
    std::string input = frame_of_size(kMaxFrameBytes) + "\n";
    auto const exact = run(chunks(input, 64 * 1024));
    ASSERT_EQ(exact.outcomes.size(), 2u);
    EXPECT_TRUE(exact.outcomes[0].starts_with("message {\"id\":7,"));

    input = frame_of_size(kMaxFrameBytes + 1) + "\n";
    EXPECT_EQ(run({input}).outcomes, (std::vector<std::string>{"too_large 7", "end"}));
    EXPECT_EQ(run(chunks(input, 64 * 1024)).outcomes, (std::vector<std::string>{"too_large 7", "end"}));
}

}  // namespace
}  // namespace zolk::rpc_frame

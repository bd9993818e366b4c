// The engine connection's frame splitter: throughput over a gigabyte of mixed frames fed the way the reader
// feeds it, and the memory it holds while a 70,000,000-byte line goes by.
// Run: build/bench/bench/zolk_rpc_frame_bench
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <benchmark/benchmark.h>

#include "foundation/json.hpp"
#include "rpc_frame/frame_id_scanner.hpp"
#include "rpc_frame/frame_splitter.hpp"

namespace {

using namespace zolk;
using namespace zolk::rpc_frame;

constexpr std::size_t kGigabyte = std::size_t{1} << 30;

// About 1 MiB of frames shaped like an engine's output: many small deltas and notifications, answers of a
// few kilobytes, texts with escapes, and one large history read.
std::string mixed_frames()
{
    std::string block;
    std::uint64_t id = 1;
    auto add = [&](Json const& message) {
        block += compact_json(message);
        block += '\n';
    };
    std::string const paragraph =
        "La respuesta incluye \"comillas\", barras \\ y saltos\nde línea; también {llaves} y [corchetes]. ";
    while (block.size() < (std::size_t{1} << 20)) {
        Json const delta = {{"threadId", "thr_1"}, {"turnId", "turn_9"}, {"itemId", "msg_3"}, {"delta", "palabra "}};
        for (int i = 0; i < 40; ++i)
            add({{"method", "item/agentMessage/delta"}, {"params", delta}});
        Json const turn = {{"id", "turn_9"}, {"items", Json::array()}};
        add({{"method", "turn/started"}, {"params", {{"threadId", "thr_1"}, {"turn", turn}}}});
        Json items = Json::array();
        for (int i = 0; i < 20; ++i)
            items.push_back({{"id", "item_" + std::to_string(i)}, {"type", "agentMessage"}, {"text", paragraph}});
        Json const read_turn = {{"id", "turn_1"}, {"items", items}};
        add({{"id", id++}, {"result", {{"thread", {{"id", "thr_1"}, {"turns", Json::array({read_turn})}}}}}});
        add({{"id", "srv-1"},
             {"method", "item/commandExecution/requestApproval"},
             {"params", {{"threadId", "thr_1"}}}});
    }
    Json big = Json::array();
    for (int i = 0; i < 2000; ++i)
        big.push_back({{"id", i}, {"type", "commandExecution"}, {"aggregatedOutput", paragraph}});
    add({{"id", id++}, {"result", {{"thread", {{"items", big}}}}}});
    return block;
}

void BM_SplitMixedFrames(benchmark::State& state)
{
    std::string const block = mixed_frames();
    auto const chunk = static_cast<std::size_t>(state.range(0));
    std::size_t const rounds = kGigabyte / block.size();
    std::uint64_t frames = 0;
    std::uint64_t bad = 0;
    for (auto _ : state) {
        FrameSplitter splitter;
        for (std::size_t round = 0; round < rounds; ++round) {
            for (std::size_t at = 0; at < block.size(); at += chunk) {
                std::string_view piece = std::string_view(block).substr(at, chunk);
                while (!piece.empty()) {
                    auto step = splitter.feed(piece);
                    piece.remove_prefix(step.consumed);
                    if (step.outcome) {
                        ++frames;
                        bad += std::holds_alternative<FrameMessage>(*step.outcome) ? 0 : 1;
                        benchmark::DoNotOptimize(step.outcome);
                    }
                }
            }
        }
    }
    if (bad != 0)
        state.SkipWithError("a generated frame did not parse");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rounds * block.size()));
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SplitMixedFrames)->Arg(8 * 1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

// The id scan alone over the same bytes (the splitter's own share of the work; the rest is JSON parsing).
void BM_ScanIds(benchmark::State& state)
{
    std::string const block = mixed_frames();
    std::uint64_t found = 0;
    for (auto _ : state) {
        std::string_view rest = block;
        while (!rest.empty()) {
            std::size_t const line_end = rest.find('\n');
            FrameIdScanner scanner;
            scanner.feed(rest.substr(0, line_end));
            found += scanner.id().has_value() ? 1 : 0;
            rest.remove_prefix(line_end + 1);
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_ScanIds);

// A 70,000,000-byte answer to request 7 in 64 KiB reads, then one ordinary frame; the line is never held
// whole, here or in the splitter.
void BM_OverlongLine(benchmark::State& state)
{
    constexpr std::size_t kLineBytes = 70'000'000;
    constexpr std::size_t kChunk = 64 * 1024;
    std::string const head = "{\"id\":7,\"result\":\"";
    std::string const tail = "\"}\n{\"id\":8,\"result\":1}\n";
    std::string const filler(kChunk, 'a');
    std::size_t most_held = 0;
    bool as_expected = true;

    for (auto _ : state) {
        FrameSplitter splitter;
        std::uint64_t too_large = 0;
        std::uint64_t messages = 0;
        auto feed = [&](std::string_view piece) {
            while (!piece.empty()) {
                auto step = splitter.feed(piece);
                piece.remove_prefix(step.consumed);
                most_held = std::max(most_held, splitter.held_bytes());
                if (step.outcome && std::holds_alternative<FrameTooLarge>(*step.outcome))
                    too_large += std::get<FrameTooLarge>(*step.outcome).request_id == 7u ? 1 : 0;
                if (step.outcome && std::holds_alternative<FrameMessage>(*step.outcome))
                    ++messages;
            }
        };
        feed(head);
        std::size_t left = kLineBytes - head.size() - 2;
        while (left > 0) {
            std::size_t const n = std::min(left, kChunk);
            feed(std::string_view(filler).substr(0, n));
            left -= n;
        }
        feed(tail);
        as_expected = as_expected && too_large == 1 && messages == 1;
    }
    if (!as_expected)
        state.SkipWithError("the long line was not reported once as too large for request 7");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kLineBytes + tail.size() - 2)));
    state.counters["max_buffered_bytes"] = static_cast<double>(most_held);
}
BENCHMARK(BM_OverlongLine)->Unit(benchmark::kMillisecond);

}  // namespace

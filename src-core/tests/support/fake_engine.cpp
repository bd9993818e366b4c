#include "support/fake_engine.hpp"

#include "test_paths.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "foundation/hex.hpp"
#include "foundation/utf8.hpp"

namespace zolk::testing {
namespace {

// Text stays readable in the scenario file; other bytes go as hexadecimal.
Json bytes_step(std::string_view text_key, std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return {{text_key, std::string(bytes)}};
    auto const* data = reinterpret_cast<std::uint8_t const*>(bytes.data());
    return {{std::string(text_key) + "_hex", hex_lower(std::span(data, bytes.size()))}};
}

std::vector<std::string> file_lines(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<Json> parsed_lines(std::filesystem::path const& file)
{
    std::vector<Json> messages;
    for (auto const& line : file_lines(file)) {
        Json parsed = Json::parse(line, nullptr, false);
        if (parsed.is_discarded())
            ADD_FAILURE() << "not JSON in " << file << ": " << line.substr(0, 200);
        messages.push_back(std::move(parsed));
    }
    return messages;
}

}  // namespace

std::filesystem::path fake_engine_path()
{
    char const* path = std::getenv("ZOLK_FAKE_ENGINE");
    return path && *path ? std::filesystem::path(path) : std::filesystem::path(ZOLK_TEST_FAKE_ENGINE);
}

namespace fake_step {

Json reply(Json result) { return {{"reply", std::move(result)}}; }
Json error(std::int64_t code, std::string message)
{
    return {{"error", {{"code", code}, {"message", std::move(message)}}}};
}
Json error_value(Json error) { return {{"error", std::move(error)}}; }
Json answer(Json members) { return {{"answer", std::move(members)}}; }
Json notify(std::string method, Json params) { return {{"notify", std::move(method)}, {"params", std::move(params)}}; }
Json request(Json id, std::string method, Json params)
{
    return {{"id", std::move(id)}, {"params", std::move(params)}, {"request", std::move(method)}};
}
Json send(Json message) { return {{"send", std::move(message)}}; }
Json raw(std::string_view bytes) { return bytes_step("raw", bytes); }
Json huge_line(std::uint64_t bytes, std::optional<Json> id)
{
    Json step = {{"huge_line", bytes}};
    if (id)
        step["id"] = std::move(*id);
    return step;
}
Json to_stderr(std::string_view bytes) { return bytes_step("stderr", bytes); }
Json stderr_flood(std::uint64_t bytes) { return {{"stderr_flood", bytes}}; }
Json sleep_ms(std::uint64_t ms) { return {{"sleep_ms", ms}}; }
Json exit(int code) { return {{"exit", code}}; }
Json close_stdout() { return {{"close_stdout", true}}; }
Json wait_forever() { return {{"wait_forever", true}}; }

Json background(std::vector<Json> steps)
{
    Json list = Json::array();
    for (auto& step : steps)
        list.push_back(std::move(step));
    return Json{{"background", std::move(list)}};
}

}  // namespace fake_step

FakeEngineScenario::FakeEngineScenario(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

FakeEngineScenario& FakeEngineScenario::on_start(std::vector<Json> steps)
{
    m_on_start.insert(m_on_start.end(), steps.begin(), steps.end());
    return *this;
}

FakeEngineScenario& FakeEngineScenario::on(std::string method, std::vector<Json> then)
{
    return rule({.method = std::move(method), .then = std::move(then)});
}

FakeEngineScenario& FakeEngineScenario::rule(FakeEngineRule rule)
{
    Json spec = {{"then", rule.then}};
    if (rule.method)
        spec["method"] = *rule.method;
    if (rule.params)
        spec["params"] = *rule.params;
    if (rule.answer_to)
        spec["answer_to"] = *rule.answer_to;
    if (rule.nth != 0)
        spec["nth"] = rule.nth;
    m_rules.push_back(std::move(spec));
    return *this;
}

FakeEngineScenario& FakeEngineScenario::on_eof(std::vector<Json> steps)
{
    m_on_eof.insert(m_on_eof.end(), steps.begin(), steps.end());
    return *this;
}

FakeEngineScenario& FakeEngineScenario::without_defaults()
{
    m_defaults = false;
    return *this;
}

Json FakeEngineScenario::to_json() const
{
    return {
        {"defaults", m_defaults},
        {"on_eof", m_on_eof},
        {"on_start", m_on_start},
        {"record", record_path().string()},
        {"report", report_path().string()},
        {"rules", m_rules},
    };
}

std::filesystem::path FakeEngineScenario::write() const
{
    auto const file = m_folder / kFakeEngineScenarioFile;
    std::filesystem::create_directories(m_folder);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << to_json().dump(2) << '\n';
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::filesystem::path FakeEngineScenario::record_path() const
{
    return m_folder / "fake-engine-frames.jsonl";
}

std::filesystem::path FakeEngineScenario::report_path() const
{
    return m_folder / "fake-engine-launches.jsonl";
}

std::vector<std::string> FakeEngineScenario::recorded_lines() const
{
    return file_lines(record_path());
}

std::vector<Json> FakeEngineScenario::recorded_messages() const
{
    return parsed_lines(record_path());
}

std::vector<Json> FakeEngineScenario::sent_params(std::string_view method) const
{
    std::vector<Json> out;
    for (auto const& message : recorded_messages())
        if (json_string_member(message, "method") == method)
            out.push_back(message.value("params", Json()));
    return out;
}

std::vector<Json> FakeEngineScenario::launch_reports() const
{
    return parsed_lines(report_path());
}

}  // namespace zolk::testing

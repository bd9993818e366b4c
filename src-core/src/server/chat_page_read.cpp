#include "server/chat_page_read.hpp"

#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "server/query_params.hpp"
#include "server/server_state.hpp"
#include "service/blocking_work.hpp"
#include "service/chat_history_page.hpp"
#include "service/chat_timeline.hpp"
#include "service/service.hpp"

namespace zolk::server {

namespace {

// Digits only, 1 to 200.
std::optional<std::uint64_t> page_turns(std::string_view text)
{
    std::uint64_t value = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > kMostPageTurns)
        return std::nullopt;
    return value;
}

}  // namespace

boost::asio::awaitable<Result<Json>> read_chat_page(ReadRequest const& request)
{
    QueryValues const query = read_query(request.target);
    std::optional<std::string> before;
    std::optional<std::uint64_t> turns;
    for (auto const& [name, value] : query) {
        if (name == "before") {
            before = value;
        } else if (name == "turns") {
            turns = page_turns(value);
            if (!turns)
                co_return std::unexpected(core_error_for_code("invalid_input"));
        } else {
            co_return std::unexpected(core_error_for_code("invalid_input"));
        }
    }

    service::Service& service = request.service;
    std::string const chat_id(request.id);
    if (!before) {
        service::ChatTimelineShared const shared{.cache = service.timeline_pages, .route_lock = *service.route_lock};
        service::TimelinePageRequest page{.chat_id = chat_id, .turns = turns, .turn_ids = std::nullopt};
        std::shared_ptr<service::Service> owner = request.state.service;
        co_return co_await service::chat_timeline_page(std::move(owner), shared, std::move(page));
    }
    if (!turns)
        co_return std::unexpected(core_error_for_code("invalid_input"));
    co_return co_await service::off_io_thread(
        service, [&] { return service::chat_history_page(service, chat_id, *turns, *before); });
}

}  // namespace zolk::server

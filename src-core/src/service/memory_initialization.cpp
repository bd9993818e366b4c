#include "service/memory_initialization.hpp"

#include "memory_store/memory_store.hpp"
#include "service/memory_runtime.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

Json memory_outcome(Service& service)
{
    auto const runtime = service.memory_runtime();
    if (!runtime || !runtime->store)
        return Json{{"available", false}};
    auto const loaded = memory_store::load_profile_memories(*runtime->store);
    if (!loaded)
        return Json{{"available", false}, {"error_code", loaded.error().code}, {"message", loaded.error().message}};
    return Json{{"available", true}, {"issues", Json::array()}};
}

}  // namespace

Result<Json> attach_memory_initialization(Service& service, Result<Json> written)
{
    if (!written || !written->is_object())
        return written;
    (*written)["memory_initialization"] = memory_outcome(service);
    return written;
}

}  // namespace zolk::service

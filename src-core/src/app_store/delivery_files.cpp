#include "app_store/delivery_files.hpp"

namespace zolk::app_store {

// FIXME: the files, images and provenance of a chat delivery come with the deliveries that record them; until
// then no delivery has any, and every event passes as it is.
void attach_delivery_files(AppStore& /*store*/, Json& /*event*/) {}

}  // namespace zolk::app_store

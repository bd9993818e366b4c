// The one translation unit that compiles Asio's implementation (the library is built with
// BOOST_ASIO_SEPARATE_COMPILATION so no other file pays for it).
#include <boost/asio/impl/src.hpp>

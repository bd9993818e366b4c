// The one translation unit that compiles Beast's implementation (the library is built with
// BOOST_BEAST_SEPARATE_COMPILATION so no other file pays for it).
#include <boost/beast/src.hpp>

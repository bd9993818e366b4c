// Boost.URL compiled once for the desktop program, rather than in every file that parses an address.
#include <boost/url/src.hpp>

#include "entry/desktop_main.hpp"

int main()
{
    return zolk::desktop::desktop_main();
}

// Program entry. The application shell replaces this placeholder.
#include <cstdio>

int main()
{
    std::printf("Daskolin %s\n", "0.1.0");
    return 0;
}

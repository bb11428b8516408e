#include <cstdio>

int main()
{
    std::puts("Siteherd: the window is not built yet; the libraries and tests are.");
    return 0;
}

// Process entry.
#include <cstdio>

int main() {
    std::puts("Quorin App " QUORIN_VERSION);
    return 0;
}

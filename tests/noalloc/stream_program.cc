// A program that writes through the standard streams: it shows that the
// stream-library check finds their initialization where it is linked in.
#include <iostream>

int main() { std::cout << "streams\n"; }

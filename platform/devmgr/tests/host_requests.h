// What the test program asks of the host's allocator: operator new is replaced for the whole
// program to record the largest block requested, and to refuse a gigabyte or more at once
// (std::bad_alloc) rather than fill the host's memory; nothing in the program needs that much.
#pragma once

#include <cstddef>

size_t LargestHostRequest();

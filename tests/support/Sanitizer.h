#pragma once

// SITEHERD_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer, whose allocator and address
// space reservations change what a memory limit does to the program; 0 otherwise.
#if defined(__SANITIZE_ADDRESS__)
#define SITEHERD_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SITEHERD_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef SITEHERD_ADDRESS_SANITIZER
#define SITEHERD_ADDRESS_SANITIZER 0
#endif

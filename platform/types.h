// Fixed-width integers for code that compiles hosted, for real-mode DOS and for UEFI.
// They are taken from the compiler's own macros so that they agree with the typedefs the
// UEFI headers make beside them. There is deliberately no int8_t: the UEFI headers declare it
// as plain char, which would clash; signed 8-bit fields use `signed char`.
#pragma once

typedef __UINT8_TYPE__ uint8_t;
typedef __UINT16_TYPE__ uint16_t;
typedef __UINT32_TYPE__ uint32_t;
typedef __UINT64_TYPE__ uint64_t;
typedef __INT16_TYPE__ int16_t;
typedef __INT32_TYPE__ int32_t;
typedef __INT64_TYPE__ int64_t;
typedef __SIZE_TYPE__ size_t;

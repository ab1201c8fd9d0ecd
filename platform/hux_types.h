#pragma once
// Integer widths, truth values and small helpers shared by every unit of libhux and
// by its users. Names follow the platform's own help texts (u8, u16, u32).
#include <stddef.h>
#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

// Truth value of the platform's C interface: 0 is false, anything else true.
typedef int BOOL32;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Opaque host handles of the OS layer (see os_layer.h). A task handle and a semaphore
// handle are addresses of records owned by the OS layer; a mailbox handle names one
// bounded queue (its read and write handles are the same queue).
typedef void *TASKHANDLE;
typedef void *SEMHANDLE;
typedef void *MAILBOXID;
typedef int SOCKHANDLE;
typedef int SERIALHANDLE;

// Entry function of a task; the return value is the thread's exit code.
typedef void *(*HUXTASKENTRY)(void *);

// The invalid socket of the socket wrappers.
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)
// A serial handle that could not be opened.
#define INVALID_SERIALHANDLE (-1)

#define HUX_MIN(a, b) ((a) < (b) ? (a) : (b))
#define HUX_MAX(a, b) ((a) > (b) ? (a) : (b))
#define HUX_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

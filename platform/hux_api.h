#pragma once
// Export macro of libhux: marks every exported function and class, nothing else.
#if defined(_WIN32)
#  ifdef HUX_BUILDING
#    define HUX_API __declspec(dllexport)
#  else
#    define HUX_API __declspec(dllimport)
#  endif
#else
#  define HUX_API __attribute__((visibility("default")))
#endif

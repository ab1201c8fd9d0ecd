#pragma once
// Export macro of libpyxcfg: marks every exported function and class, nothing else.
#if defined(_WIN32)
#  ifdef PYXCFG_BUILDING
#    define PYXCFG_API __declspec(dllexport)
#  else
#    define PYXCFG_API __declspec(dllimport)
#  endif
#else
#  define PYXCFG_API __attribute__((visibility("default")))
#endif

// Stand-in for the compile check (see ../README.md): the unified log calls
// the product makes. The format string goes through clang's own os_log
// builtins, so that it is checked against its arguments as on a Mac.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct os_log_s* os_log_t;
typedef uint8_t os_log_type_t;
enum { OS_LOG_TYPE_DEFAULT = 0x00, OS_LOG_TYPE_INFO = 0x01, OS_LOG_TYPE_DEBUG = 0x02, OS_LOG_TYPE_ERROR = 0x10 };

os_log_t os_log_create(const char* subsystem, const char* category);
void kaldri_stand_in_os_log(os_log_t log, os_log_type_t type, const char* format, void* arguments);

#define os_log_with_type(log, type, format, ...)                                                                      \
    do {                                                                                                              \
        __attribute__((                                                                                               \
            uninitialized)) char kaldri_os_log_arguments[__builtin_os_log_format_buffer_size(format, ##__VA_ARGS__)]; \
        kaldri_stand_in_os_log(log, type, format,                                                                     \
                               __builtin_os_log_format(kaldri_os_log_arguments, format, ##__VA_ARGS__));              \
    } while (0)

#ifdef __cplusplus
}
#endif

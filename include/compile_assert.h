// Compile-time assertions in the target compiler's dialect, which has no static_assert: a false
// condition declares an array of negative size, as the platform's C_ASSERT does. The compiler's
// message names the typedef, so the second argument says what broke:
//   KR_COMPILE_ASSERT(sizeof(DeviceSettingsRecord) == 38, record_is_38_bytes);
#pragma once

#define KR_COMPILE_ASSERT(condition, what) typedef char kr_compile_assert_##what[(condition) ? 1 : -1]

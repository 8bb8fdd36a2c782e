// Lock annotations for clang's thread-safety analysis (-Wthread-safety): which lock guards a
// field, which locks a function needs held, takes or gives back. Other compilers, the target's
// among them, see nothing. The names follow clang's attributes:
//   Mutex mu_;  int count_ KR_GUARDED_BY(mu_);  void Bump() KR_REQUIRES(mu_);
// Written for C++03 as well, since the deliverables annotate their critical sections.
#pragma once
// Variadic macros are the target compiler's too; the pedantic C++03 check must not refuse them here.
#if defined(__GNUC__)
#pragma GCC system_header
#endif

#if defined(__clang__)
#define KR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KR_THREAD_ANNOTATION(x)
#endif

#define KR_CAPABILITY(name) KR_THREAD_ANNOTATION(capability(name))
#define KR_SCOPED_CAPABILITY KR_THREAD_ANNOTATION(scoped_lockable)
#define KR_GUARDED_BY(lock) KR_THREAD_ANNOTATION(guarded_by(lock))
#define KR_PT_GUARDED_BY(lock) KR_THREAD_ANNOTATION(pt_guarded_by(lock))
#define KR_REQUIRES(...) KR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KR_ACQUIRE(...) KR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KR_RELEASE(...) KR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KR_TRY_ACQUIRE(...) KR_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KR_EXCLUDES(...) KR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KR_ASSERT_CAPABILITY(x) KR_THREAD_ANNOTATION(assert_capability(x))
#define KR_RETURN_CAPABILITY(x) KR_THREAD_ANNOTATION(lock_returned(x))
// For the few functions whose locking the analysis cannot follow (a lock handed over between
// threads, a callback that runs with a lock its caller took); each says why.
#define KR_NO_THREAD_SAFETY_ANALYSIS KR_THREAD_ANNOTATION(no_thread_safety_analysis)

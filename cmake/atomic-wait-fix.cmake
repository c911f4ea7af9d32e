# libstdc++ 12's atomic waits on systems without futexes, Windows among them, can lose a
# wake-up: the waiter reads the value before it takes the wait pool's mutex, and the notifier
# signals without holding it (later GCC releases mend this). A std::stop_callback whose callback
# is still running when it is destroyed waits on such a semaphore, so a std::jthread stopped while
# its thread wakes from a stop-token wait of a condition_variable_any could hang for ever; under
# wine a loop of such stops hangs within its first thousand. This build puts a copy of the
# toolchain's bits/atomic_wait.h with the mend (the waiter reads again under the mutex, the
# notifier signals under it) ahead of the toolchain's own. A header that already reads again
# under the mutex gets no copy; one in neither form gets a warning.
find_file(BRINDLEMOOR_ATOMIC_WAIT_H bits/atomic_wait.h
  PATHS ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT BRINDLEMOOR_ATOMIC_WAIT_H)
  message(FATAL_ERROR "bits/atomic_wait.h not found among ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES}")
endif()
file(READ "${BRINDLEMOOR_ATOMIC_WAIT_H}" header)
set(lost_wakeup_wait [=[
	if (__val == __old)
	  {
	    lock_guard<mutex> __l(_M_mtx);
	    _M_cv.wait(_M_mtx);
	  }]=])
set(checked_wait [=[
	if (__val == __old)
	  {
	    lock_guard<mutex> __l(_M_mtx);
	    __atomic_load(__addr, &__val, __ATOMIC_SEQ_CST);
	    if (__val == __old)
	      _M_cv.wait(_M_mtx);
	  }]=])
set(unlocked_notify [=[
#else
	if (__all)
	  _M_cv.notify_all();]=])
set(locked_notify [=[
#else
	lock_guard<mutex> __l(_M_mtx);
	if (__all)
	  _M_cv.notify_all();]=])
string(FIND "${header}" "${lost_wakeup_wait}" wait_at)
string(FIND "${header}" "${unlocked_notify}" notify_at)
if(wait_at GREATER -1 AND notify_at GREATER -1)
  string(REPLACE "${lost_wakeup_wait}" "${checked_wait}" header "${header}")
  string(REPLACE "${unlocked_notify}" "${locked_notify}" header "${header}")
  set(fixed_dir ${CMAKE_BINARY_DIR}/toolchain-fixes)
  file(WRITE ${fixed_dir}/bits/atomic_wait.h "${header}")
  include_directories(BEFORE SYSTEM ${fixed_dir})
  message(STATUS "libstdc++ atomic waits: using the copy with the lost wake-up mended")
elseif(header MATCHES "__atomic_load\\(__addr, &__val, __ATOMIC_RELAXED\\);")
  message(STATUS "libstdc++ atomic waits: the toolchain's header reads again under the mutex")
else()
  message(WARNING "libstdc++ atomic waits: ${BRINDLEMOOR_ATOMIC_WAIT_H} has neither the form "
    "with the lost wake-up nor the mended one; a stop during a stop-token wait may hang")
endif()

# Build conventions shared by every folder.

set(KR_WARNINGS -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
# clang checks the locks against what guards what (kr_thread_safety.h).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND KR_WARNINGS -Wthread-safety)
endif()

set(KR_FUZZ OFF)
if(KR_SANITIZE STREQUAL "address")
  set(KR_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # Built with clang, the same objects also carry libFuzzer's coverage (of the code named in
  # fuzz_coverage_allow.txt), and the fuzz targets are built in this tree (the engine is linked
  # into the fuzzers only).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(allow ${CMAKE_SOURCE_DIR}/cmake/fuzz_coverage_allow.txt)
    list(APPEND KR_SAN_FLAGS -fsanitize=fuzzer-no-link -fsanitize-coverage-allowlist=${allow})
    # The compiler does not name the list among an object's dependencies: its digest on the
    # command line rebuilds everything when it changes.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${allow})
    file(SHA1 ${allow} allow_digest)
    add_compile_definitions(KR_FUZZ_COVERAGE_LIST=${allow_digest})
    set(KR_FUZZ ON)
  endif()
elseif(KR_SANITIZE STREQUAL "thread")
  set(KR_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT KR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KR_SANITIZE must be empty, address or thread")
endif()
add_compile_options(${KR_SAN_FLAGS})
add_link_options(${KR_SAN_FLAGS})
# The sanitizer builds also check the code's assertions, whatever the build type says of NDEBUG.
if(NOT KR_SANITIZE STREQUAL "")
  add_compile_options(-UNDEBUG)
endif()

# Platform code (the machine, devices, tests): warnings are errors. KR_PLATFORM_SIDE hides the
# few runtime declarations of platform/api that would collide with the host's C++ library.
function(kr_project_code target)
  target_compile_options(${target} PRIVATE ${KR_WARNINGS})
  target_compile_definitions(${target} PRIVATE KR_PLATFORM_SIDE)
endfunction()

# Deliverable code is target code: no exceptions, no RTTI, and on its include path only the
# platform/api headers and the deliverables' shared include/, as in the 32-bit target build.
function(kr_target_code target)
  target_compile_options(${target} PRIVATE ${KR_WARNINGS})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(${target} PRIVATE kr_api)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include)
endfunction()

# A module the machine loads by its target name (KRTOUCH.DLL): a shared object that exports only
# what the sources mark for export, built so that unloading really unloads it. A module of
# target code is marked as one the loader may reset in place (platform/kernel/module_marker.cpp).
function(kr_add_module target file_name)
  cmake_parse_arguments(ARG "TARGET_CODE" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${file_name}" SUFFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${KR_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # GCC makes some template statics unique across the process, which would keep a module mapped.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  # Target code links with the machine, which implements its API, but takes none of the
  # machine's include directories: a deliverable cannot include a platform header.
  if(ARG_TARGET_CODE)
    kr_target_code(${target})
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/kernel/module_marker.cpp)
    target_link_libraries(${target} PRIVATE $<LINK_ONLY:kr_machine> ${ARG_LIBS})
    # The loader resets such a module in place: the build checks that its state is plain data
    # (the sanitizers add constructors of their own to every object, so not in their builds).
    if(KR_SANITIZE STREQUAL "")
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=${file_name}
                "-DOBJECTS=$<TARGET_OBJECTS:${target}>" -P ${CMAKE_SOURCE_DIR}/cmake/check_plain_data.cmake
        VERBATIM)
    endif()
  else()
    kr_project_code(${target})
    target_link_libraries(${target} PRIVATE kr_machine ${ARG_LIBS})
  endif()
  # Every symbol resolved at link time, but for clang's sanitizer runtimes, which only the
  # executable links.
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT KR_SANITIZE STREQUAL ""))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# A deliverable (KRCLASS.DLL, KRTOUCH.DLL, KRPANEL.EXE): built here as a module of target code, or
# in pe32 the target build's PE module of that name, copied into the module folder.
function(kr_add_deliverable target file_name)
  if(KR_PE32)
    set(pe ${KR_TARGET_BUILD_DIR}/${file_name})
    set(copy ${KR_MODULE_DIR}/${file_name})
    # Its line tables (NAME.dbg) come along: the machine names code of the target with them.
    add_custom_command(OUTPUT ${copy} ${copy}.dbg
      COMMAND ${CMAKE_COMMAND} -E copy ${pe} ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy ${pe}.dbg ${copy}.dbg
      DEPENDS kr_target_build ${pe}
      COMMENT "The target build's ${file_name}")
    add_custom_target(${target} DEPENDS ${copy})
  else()
    kr_add_module(${target} ${file_name} TARGET_CODE ${ARGN})
  endif()
endfunction()

# pe32: a PE module of target code for the machine's own tests, compiled and linked as the target
# build links the deliverables (platform/target): C++03, no C runtime, against the CE system
# modules' import libraries (IMPORTS: their .def files' stems, default coredll; a path to a .def
# makes an import library of it). Lands in the module folder with its line tables (NAME.dbg).
#   kr_add_guest_module(target FILE.DLL SOURCES a.cpp ... [DEF exports.def] [INCLUDES dirs] [IMPORTS ...])
function(kr_add_guest_module target file_name)
  cmake_parse_arguments(ARG "" "DEF" "SOURCES;INCLUDES;IMPORTS" ${ARGN})
  if(NOT ARG_IMPORTS)
    set(ARG_IMPORTS coredll)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(flags -std=c++03 -pedantic -Wno-long-long -Wall -Wextra -Werror -fno-exceptions -fno-rtti
      -fno-asynchronous-unwind-tables -O2 -g1 -DNDEBUG -DUNICODE -D_UNICODE -I${CMAKE_SOURCE_DIR}/platform/api
      -I${CMAKE_SOURCE_DIR}/include)
  foreach(inc ${ARG_INCLUDES})
    list(APPEND flags -I${inc})
  endforeach()
  set(objects "")
  foreach(src ${ARG_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${dir}/${stem}.obj)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND i686-w64-mingw32-g++ ${flags} -c ${abs} -o ${obj}
      DEPENDS ${abs} IMPLICIT_DEPENDS CXX ${abs}
      COMMENT "Compiling ${src} for the target"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(libs "")
  set(lib_depends kr_target_build)
  foreach(import ${ARG_IMPORTS})
    if(import MATCHES "\\.def$")
      get_filename_component(stem ${import} NAME_WE)
      set(lib ${dir}/lib${stem}.a)
      add_custom_command(OUTPUT ${lib}
        COMMAND i686-w64-mingw32-dlltool --kill-at -d ${import} -l ${lib}
        DEPENDS ${import} VERBATIM)
      list(APPEND libs ${lib})
      list(APPEND lib_depends ${lib})
    else()
      list(APPEND libs ${KR_TARGET_BUILD_DIR}/lib/lib${import}.a)
    endif()
  endforeach()
  set(out ${KR_MODULE_DIR}/${file_name})
  set(def "")
  if(ARG_DEF)
    get_filename_component(def ${ARG_DEF} ABSOLUTE)
  endif()
  add_custom_command(OUTPUT ${out} ${out}.dbg
    COMMAND i686-w64-mingw32-g++ -shared -nostdlib -o ${out} ${objects} ${def} ${libs}
            -Wl,--entry,_DllMain@12 -Wl,--kill-at -Wl,--subsystem,wince:6.0 -Wl,--dynamicbase
            -Wl,--enable-stdcall-fixup
    COMMAND i686-w64-mingw32-objcopy --only-keep-debug ${out} ${out}.dbg
    COMMAND i686-w64-mingw32-objcopy --strip-debug ${out}
    DEPENDS ${objects} ${def} ${lib_depends}
    COMMENT "Linking the PE module ${file_name}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${out})
endfunction()

# Every test's time limit in seconds of host time: far above what the slowest build needs for
# any test but the long ones below, which have limits of their own. A test that hangs fails by
# its machine's limit of machine time or the harness's watchdog (platform/testing/harness.h)
# long before, naming its case and seed; this limit is for what those cannot see. Tests without
# a limit of their own (add_test) get it too, as CTest's default (DART_TESTING_TIMEOUT).
set(KR_TEST_TIMEOUT 60)
set(DART_TESTING_TIMEOUT ${KR_TEST_TIMEOUT})

# A GoogleTest program; its tests are registered with CTest one by one.
function(kr_add_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;MODULES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  kr_project_code(${target})
  target_link_libraries(${target} PRIVATE kr_machine kr_testing ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(ARG_MODULES)
    add_dependencies(${target} ${ARG_MODULES})
  endif()
  gtest_discover_tests(${target}
    PROPERTIES ENVIRONMENT "KR_SHARED_DIR=${KR_SHARED_DIR}" TIMEOUT ${KR_TEST_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

include(GoogleTest)

# A GoogleTest program for a leaf library that needs no machine.
function(kr_add_unit_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  kr_project_code(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target}
    PROPERTIES ENVIRONMENT "KR_SHARED_DIR=${KR_SHARED_DIR}" TIMEOUT ${KR_TEST_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# Tests that run far longer than the rest by design (the seed sweeps; named as GoogleTest names
# them), each with its own time limit in seconds: kr_long_tests(NAME SECONDS NAME SECONDS ...).
# CTest starts them first, so that on few processors they run beside the others instead of after
# them. Call it after the kr_add_test that discovers them.
function(kr_long_tests)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/kr_long_tests.cmake)
  set(text "")
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "kr_long_tests takes pairs of a test's name and its time limit in seconds")
  endif()
  while(args)
    list(POP_FRONT args test seconds)
    string(APPEND text "set_tests_properties(\"${test}\" PROPERTIES COST 100000 TIMEOUT ${seconds})\n")
  endwhile()
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
